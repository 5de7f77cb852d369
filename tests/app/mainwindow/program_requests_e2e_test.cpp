// The Oskora program on the virtual camera at 1920x1080, driven as a user drives it (and the
// camera from outside, OSKORA_VIRTUAL_CONTROL): requests whose outcome depends on an earlier
// choice, plug or press. Stream choices left unapplied change nothing a recording takes, a photo
// reported failed never appears later, two quick applies end with a picture. Judged by the
// files (ffprobe) and the screen.

#include "GuiTest.h"
#include "program_driver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QColor kSelectorBorder("#C3C4C5");
const QColor kListRow("#2f3437");

class ProgramRequests : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(control.isValid());
        env = e2e::cameraEnvironment();
        env.insert("OSKORA_XU_ACCESS_CODE", e2e::randomAccessCode());
        env.insert("OSKORA_MULTISTREAM_ACCESS_CODE", code);
        env.insert("OSKORA_VIRTUAL_CONTROL", control.path());
        env.insert("QT_LOGGING_RULES", "oskora.view.debug=true");
        ASSERT_TRUE(program.start(env));
        ASSERT_TRUE(program.waitForMainWindow()) << qPrintable(program.output());
        ASSERT_TRUE(waitForPicture()) << "the view stays black";
    }

    QImage shot(const QString& name) { return program.screenshot(screen.tag() + "-" + name); }
    QString folder() const { return program.home() + "/Documents/Oskora"; }
    QStringList files(const QString& pattern) const
    {
        return QDir(folder()).entryList({pattern}, QDir::Files).filter(QRegularExpression("^\\d{8}_\\d{6}"));
    }

    // The middle band of view 0 shows a picture.
    bool waitForPicture(int timeoutMs = 30000)
    {
        const QRect band(0, screen.height * 3 / 10, screen.width * 55 / 100, screen.height * 4 / 10);
        return guitest::waitUntil([&] { return e2e::litShare(shot("waiting"), band) > 0.5; }, timeoutMs);
    }
    bool panelShown(const QImage& image) const
    {
        return e2e::applyButton(image, screen).height() >= screen.s(20);
    }
    void openPanel()
    {
        ASSERT_TRUE(program.click(screen.settingsButton()));
        ASSERT_TRUE(guitest::waitUntil([&] { return panelShown(shot("panel")); }, 10000)) << "no settings panel";
    }
    // A press on the picture outside the column and the cards hides the panel.
    void closePanel()
    {
        ASSERT_TRUE(program.click({screen.width * 45 / 100, screen.height / 10}));
        ASSERT_TRUE(guitest::waitUntil([&] { return !panelShown(shot("panel-closed")); }, 5000)) << "the panel stays";
    }
    void apply()
    {
        const QRect band = e2e::applyButton(shot("before-apply"), screen);
        ASSERT_GE(band.height(), screen.s(20)) << "no Apply button";
        ASSERT_TRUE(program.click(band.center()));
    }
    // The column's selector buttons, top to bottom: the camera, then stream 0's format,
    // resolution and frame rate (the bitrate and GOP fields below them look alike). Each is a
    // box between two rows of its light border.
    QList<QRect> selectors(const QImage& image) const
    {
        QList<int> borders;
        const int x = screen.column().width() * 62 / 100;
        for (int y = 0; y < screen.height * 3 / 4; ++y)
            if (guitest::sameColor(image.pixelColor(x, y), kSelectorBorder, 2))
                borders << y;
        QList<QRect> boxes;
        for (int i = 0; i + 1 < borders.size(); ++i) {
            const int gap = borders[i + 1] - borders[i];
            if (gap >= screen.s(30) && gap <= screen.s(70)) {
                boxes << QRect(x, borders[i], 1, gap + 1);
                ++i;
            }
        }
        return boxes;
    }
    // Opens the selector-th selector of the column and picks its row-th entry.
    void pick(int selector, int row, const QString& what)
    {
        QList<QRect> boxes;
        QImage before;
        ASSERT_TRUE(guitest::waitUntil([&] { return (boxes = selectors(before = shot("selectors"))).size() >= 4; },
                                       10000))
            << "not the column's selectors";
        // The whole button: its border rows, across the column's right part.
        const QRect button(screen.column().width() * 3 / 10, boxes[selector].top(), screen.column().width() * 65 / 100,
                           boxes[selector].height());
        ASSERT_TRUE(program.click(boxes[selector].center()));
        // The list opens beside the selector, one dark row per entry.
        const QRect beyond(screen.column().width() + 2, 0, screen.width / 3, screen.height);
        QList<QRect> rows;
        ASSERT_TRUE(guitest::waitUntil(
            [&] {
                const QImage image = shot("list-" + what);
                const QRect list = e2e::colourBox(image, beyond, kListRow, 2);
                rows.clear();
                if (list.isEmpty())
                    return false;
                const int x = list.left() + screen.s(8);
                for (int y = list.top(); y <= list.bottom(); ++y) {
                    if (!guitest::sameColor(image.pixelColor(x, y), kListRow, 2))
                        continue;
                    if (!rows.isEmpty() && rows.last().bottom() >= y - 2)
                        rows.last().setBottom(y);
                    else
                        rows << QRect(list.left(), y, list.width(), 1);
                }
                return rows.size() > row;
            },
            5000))
            << "no list for " << qPrintable(what);
        ASSERT_TRUE(program.click(rows[row].center()));
        // The button shows the entry picked.
        EXPECT_TRUE(guitest::waitUntil(
            [&] { return e2e::changedPixels(before, shot("picked-" + what), button) > screen.s(20); }, 5000))
            << "the pick of " << qPrintable(what) << " did not take";
    }

    // A recording of about four seconds from the record button to the stop button: its file,
    // once the program has finished it.
    QString recordFourSeconds(const QString& name)
    {
        const QStringList before = files("*.mp4");
        if (!program.click(screen.recordButton()))
            return QString();
        QTest::qWait(4000); // the start takes a second of it
        shot(name + "-recording");
        const int from = program.output().size();
        if (!program.click({screen.width / 2, screen.height - screen.s(80)}))
            return QString();
        if (!guitest::waitUntil([&] { return program.output().mid(from).contains("MainWindow: stopRecord ok:"); },
                                15000))
            return QString();
        stopOk = program.output().mid(from).contains("MainWindow: stopRecord ok:1");
        shot(name + "-stopped");
        for (const QString& f : files("*.mp4"))
            if (!before.contains(f))
                return folder() + "/" + f;
        return QString();
    }
    void expectWholeRecording(const QString& path, const QString& codec = "h264")
    {
        ASSERT_FALSE(path.isEmpty()) << "no recording";
        EXPECT_TRUE(stopOk) << "the recording was not reported a success";
        const e2e::MediaInfo info = e2e::probe(path);
        EXPECT_EQ(info.videoCodec, codec) << qPrintable(info.error);
        EXPECT_GT(info.seconds, 2.5) << qPrintable(path);
        EXPECT_LT(info.seconds, 6.0) << qPrintable(path);
        const guitest::ToolResult size = guitest::runTool(
            "ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries", "stream=width,height", "-of",
                        "csv=p=0", path});
        EXPECT_EQ(size.out.trimmed().toStdString(), "1920,1080") << "not the running stream's size";
        const guitest::ToolResult decode =
            guitest::runTool("ffmpeg", {"-nostdin", "-v", "error", "-i", path, "-enc_time_base", "-1", "-f", "null", "-"}, 60000);
        EXPECT_TRUE(decode.ok() && decode.err.trimmed().isEmpty()) << decode.err.toStdString();
    }

    e2e::Screen screen;
    bool stopOk = false; // the last recording's stop reported its file complete
    e2e::VirtualControl control;
    const QString code = QStringLiteral("582947");
    QProcessEnvironment env;
    e2e::Program program{"requests"};
};

TEST_F(ProgramRequests, ChoicesLeftUnappliedChangeNothingTheRecordingTakes)
{
    ASSERT_EQ(screen.width, 1920);
    // The resolution 1280 x 720 (the second of three), picked and left: the picture and the
    // statistics still say 1920x1080.
    openPanel();
    pick(2, 1, "resolution-1280x720");
    closePanel();
    expectWholeRecording(recordFourSeconds("resolution-unapplied"));

    // The format H264 (the third of MJPG, YUY2, H264, H265), picked and left.
    openPanel();
    pick(1, 2, "format-h264");
    closePanel();
    expectWholeRecording(recordFourSeconds("format-unapplied"));
}

TEST_F(ProgramRequests, AChoiceLeftUnappliedChangesNothingInMultiStreamMode)
{
    ASSERT_NO_FATAL_FAILURE(e2e::enterAccessCode(program, screen, code, screen.tag() + "-password"));
    ASSERT_TRUE(guitest::waitUntil([&] { return e2e::streamButtons(shot("stream-buttons"), screen).size() == 3; },
                                   15000))
        << "no stream buttons";
    QTest::qWait(1500); // the cards get their lists
    apply();
    QTest::qWait(3000);
    closePanel();
    ASSERT_TRUE(waitForPicture()) << "no picture with three streams";
    shot("three-streams");

    // Stream 0's format H265 (the second of H264 and H265; H264 runs), picked and left.
    openPanel();
    pick(1, 1, "stream0-format-h265");
    closePanel();
    expectWholeRecording(recordFourSeconds("multistream-unapplied"));
}

// A photo asked for while the camera is away, or while it sends nothing usable for longer than
// the wait, is reported failed, and no file comes later, whatever the camera does next.
TEST_F(ProgramRequests, APhotoReportedFailedNeverAppears)
{
    const QPoint photoButton(screen.recordButton().x() - screen.s(120), screen.recordButton().y());
    ASSERT_TRUE(control.command("unplug 0"));
    ASSERT_TRUE(guitest::waitUntil([&] { return !waitForPicture(500); }, 10000)) << "the picture stays";
    qsizetype reports = program.output().count("sigCaptureFinished");
    ASSERT_TRUE(program.click(photoButton));
    ASSERT_TRUE(guitest::waitUntil([&] { return program.output().count("sigCaptureFinished") > reports; }, 5000))
        << "the photo is not reported";
    shot("photo-without-camera");
    ASSERT_TRUE(control.command("plug rv1126-2007"));
    ASSERT_TRUE(waitForPicture()) << "no picture after the replug";
    QTest::qWait(10000);
    EXPECT_TRUE(files("*.jpg").isEmpty()) << qPrintable(files("*.jpg").join(", "));

    // The camera hangs for five seconds: the photo fails at two and is not written at five.
    ASSERT_TRUE(control.command("bad-frames 0 150"));
    QTest::qWait(300);
    reports = program.output().count("sigCaptureFinished");
    ASSERT_TRUE(program.click(photoButton));
    ASSERT_TRUE(guitest::waitUntil([&] { return program.output().count("sigCaptureFinished") > reports; }, 5000))
        << "the photo is not reported";
    shot("photo-of-a-hanging-camera");
    QTest::qWait(8000);
    EXPECT_TRUE(files("*.jpg").isEmpty()) << qPrintable(files("*.jpg").join(", "));

    // The camera is fine again: a photo is taken and stays.
    ASSERT_TRUE(program.click(photoButton));
    EXPECT_TRUE(guitest::waitUntil([&] { return files("*.jpg").size() == 1; }, 10000)) << "no photo";
}

TEST_F(ProgramRequests, TwoQuickAppliesEndWithThePicture)
{
    openPanel();
    const QRect band = e2e::applyButton(shot("before-apply"), screen);
    ASSERT_GE(band.height(), screen.s(20)) << "no Apply button";
    ASSERT_TRUE(program.click(band.center()));
    QTest::qWait(150);
    ASSERT_TRUE(program.click(band.center()));
    QTest::qWait(1000);
    closePanel();
    QTest::qWait(7000);
    // The picture moves in view 0 and nothing covers its middle.
    const QRect middle(screen.width / 10, screen.height * 3 / 10, screen.width * 4 / 10, screen.height * 4 / 10);
    const QImage first = shot("after-applies");
    EXPECT_GT(e2e::litShare(first, middle), 0.9) << "the view's middle is not the picture";
    EXPECT_TRUE(guitest::waitUntil(
        [&] { return e2e::changedPixels(first, shot("after-applies-later"), QRect(0, 0, screen.width, screen.height)) > 100; },
        3000))
        << "the picture does not move";
    EXPECT_FALSE(program.output().contains("open failed")) << "a start failed";
}

} // namespace
