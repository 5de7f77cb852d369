#pragma once

// The Oskora program on the virtual camera at the usual screen, started for each test with the
// virtual devices' control FIFO (OSKORA_VIRTUAL_CONTROL), and what a user does with it: the
// settings panel and its selectors, a recording timed by its presses, the checks of a whole file.

#include "GuiTest.h"
#include "program_driver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPair>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace programsession {

const QColor kSelectorBorder("#C3C4C5");
const QColor kListRow("#2f3437");

class ProgramSession : public testing::Test {
protected:
    // name: of the program's log and screenshots. The view's log (and the panel's, with
    // settingsLog) tells the tests what happened; offeredRates reads the panel's.
    explicit ProgramSession(const QString& name = QStringLiteral("requests"), bool settingsLog = false)
        : program(name), logRules(settingsLog ? "oskora.view.debug=true\noskora.settings.debug=true\noskora.model.debug=true"
                                              : "oskora.view.debug=true")
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(control.isValid());
        env = e2e::cameraEnvironment();
        env.insert("OSKORA_XU_ACCESS_CODE", e2e::randomAccessCode());
        env.insert("OSKORA_MULTISTREAM_ACCESS_CODE", code);
        env.insert("OSKORA_VIRTUAL_CONTROL", control.path());
        env.insert("QT_LOGGING_RULES", logRules);
        env.insert(extraEnv);
        ASSERT_TRUE(program.start(env));
        ASSERT_TRUE(program.waitForMainWindow()) << qPrintable(program.output());
        ASSERT_TRUE(waitForPicture()) << "the view stays black";
        ASSERT_TRUE(bar.learn()) << "no control bar";
    }

    // The screen, kept in the test's output folder under name.
    QImage shot(const QString& name) { return program.screenshot(screen.tag() + "-" + name); }
    // The screen read from the display server, for the waits that look at it again and again.
    static QImage grab() { return guitest::grabScreen(); }
    QString folder() const { return program.home() + "/Documents/Oskora"; }
    QStringList files(const QString& pattern) const
    {
        return QDir(folder()).entryList({pattern}, QDir::Files).filter(QRegularExpression("^\\d{8}_\\d{6}"));
    }

    // The middle band of view 0 shows a picture.
    bool pictureShown(const QImage& image) const
    {
        const QRect band(0, screen.height * 3 / 10, screen.width * 55 / 100, screen.height * 4 / 10);
        return e2e::litShare(image, band) > 0.5;
    }
    bool waitForPicture(int timeoutMs = 30000)
    {
        const bool shown = guitest::waitUntil([&] { return pictureShown(grab()); }, timeoutMs);
        shot("waiting");
        return shown;
    }
    // The preview has started again since the program's output had from characters, and the
    // picture shows and moves.
    bool waitForRestart(int from, int timeoutMs = 30000)
    {
        if (!guitest::waitUntil([&] { return program.output().mid(from).contains("startPreview 11111"); }, timeoutMs))
            return false;
        QImage last;
        const bool moving = guitest::waitUntil(
            [&] {
                const QImage now = grab();
                const bool moves = pictureShown(now) && !last.isNull() && pictureShown(last)
                    && e2e::changedPixels(last, now, QRect(0, 0, screen.width, screen.height)) > 100;
                last = now;
                return moves;
            },
            timeoutMs);
        shot("restarted");
        return moving;
    }
    bool panelShown(const QImage& image) const
    {
        return e2e::applyButton(image, screen).height() >= screen.s(20);
    }
    void openPanel()
    {
        ASSERT_TRUE(bar.press(e2e::ControlBar::Settings)) << "no settings button";
        ASSERT_TRUE(guitest::waitUntil([&] { return panelShown(grab()); }, 10000)) << "no settings panel";
    }
    // A press on the picture outside the column and the cards hides the panel.
    void closePanel()
    {
        ASSERT_TRUE(program.click({screen.width * 45 / 100, screen.height / 10}));
        ASSERT_TRUE(guitest::waitUntil([&] { return !panelShown(grab()); }, 5000)) << "the panel stays";
    }
    void apply()
    {
        const QRect band = e2e::waitForApplyButton(screen);
        ASSERT_FALSE(band.isEmpty()) << "no Apply button";
        ASSERT_TRUE(program.click(band.center()));
    }
    // The access code opens multi-stream mode; applied, the three streams show.
    void enterMultiStream()
    {
        ASSERT_NO_FATAL_FAILURE(e2e::enterAccessCode(program, screen, code, screen.tag() + "-password"));
        ASSERT_TRUE(guitest::waitUntil([&] { return e2e::streamButtons(shot("stream-buttons"), screen).size() == 3; },
                                       15000))
            << "no stream buttons";
        QTest::qWait(1500); // the cards get their lists
        ASSERT_NO_FATAL_FAILURE(apply());
        QTest::qWait(3000);
        ASSERT_NO_FATAL_FAILURE(closePanel());
        ASSERT_TRUE(waitForPicture()) << "no picture with three streams";
        shot("three-streams");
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
    // Opens the selector-th selector of the column: its list opens beside it, one dark row per
    // entry. The rows, top to bottom (empty when no list opened); the screenshot before the
    // press goes to before, the last one of the open list to shown.
    QList<QRect> openList(int selector, const QString& what, QImage* before = nullptr, QImage* shown = nullptr)
    {
        QList<QRect> boxes;
        QImage image;
        if (!guitest::waitUntil([&] { return (boxes = selectors(image = grab())).size() >= 4; }, 10000)) {
            ADD_FAILURE() << "not the column's selectors";
            return {};
        }
        if (before)
            *before = image;
        if (!program.click(boxes[selector].center()))
            return {};
        const QRect beyond(screen.column().width() + 2, 0, screen.width / 3, screen.height);
        QList<QRect> rows;
        // The list is whole once two screenshots in a row show the same rows.
        int lastCount = -1;
        QImage list;
        guitest::waitUntil(
            [&] {
                list = grab();
                const QRect box = e2e::colourBox(list, beyond, kListRow, 2);
                rows.clear();
                if (box.isEmpty())
                    return false;
                const int x = box.left() + screen.s(8);
                for (int y = box.top(); y <= box.bottom(); ++y) {
                    if (!guitest::sameColor(list.pixelColor(x, y), kListRow, 2))
                        continue;
                    if (!rows.isEmpty() && rows.last().bottom() >= y - 2)
                        rows.last().setBottom(y);
                    else
                        rows << QRect(box.left(), y, box.width(), 1);
                }
                const bool settled = rows.size() == lastCount;
                lastCount = rows.size();
                return settled;
            },
            5000);
        shot("list-" + what);
        if (shown)
            *shown = list;
        return rows;
    }
    // Opens the selector-th selector of the column and picks its row-th entry; unless told it
    // may be the one shown already, the button must show another.
    void pick(int selector, int row, const QString& what, bool maybeSame = false)
    {
        QImage before;
        const QList<QRect> rows = openList(selector, what, &before);
        ASSERT_GT(rows.size(), row) << "no list for " << qPrintable(what);
        const QList<QRect> boxes = selectors(before);
        // The whole button: its border rows, across the column's right part.
        const QRect button(screen.column().width() * 3 / 10, boxes[selector].top(), screen.column().width() * 65 / 100,
                           boxes[selector].height());
        ASSERT_TRUE(program.click(rows[row].center()));
        if (maybeSame)
            return;
        // The button shows the entry picked.
        EXPECT_TRUE(guitest::waitUntil(
            [&] { return e2e::changedPixels(before, grab(), button) > screen.s(20); }, 5000))
            << "the pick of " << qPrintable(what) << " did not take";
    }

    // The frame rates the panel last received for a stream, as its log names them (settingsLog).
    QList<int> offeredRates(int stream)
    {
        const QRegularExpression line(
            QString("CameraSettingsPanel::setFpsList stream %1 rates \"([0-9,]*)\"").arg(stream));
        QList<int> rates;
        auto it = line.globalMatch(program.output());
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            rates.clear();
            for (const QString& r : m.captured(1).split(',', Qt::SkipEmptyParts))
                rates << r.toInt();
        }
        return rates;
    }

    // The fps selector's button (the fourth selector of the column).
    QRect fpsButton(const QImage& image) const
    {
        const QList<QRect> boxes = selectors(image);
        if (boxes.size() < 4)
            return QRect();
        return QRect(screen.column().width() * 3 / 10, boxes[3].top(), screen.column().width() * 65 / 100,
                     boxes[3].height());
    }
    // Stream 0's camera frame rate in the statistics at the top right, cut from image: the
    // value under the fourth header from the right ("相机帧率"), the headers found as the runs
    // of bright columns in their row. Null when the headers do not show.
    QImage cameraRateCell(const QImage& image) const
    {
        QList<QPair<int, int>> runs; // right to left
        int gap = screen.width;
        for (int x = screen.width - 1; x >= screen.width / 2 && runs.size() <= 4; --x) {
            bool lit = false;
            for (int y = screen.s(25); y <= screen.s(55) && !lit; ++y) {
                const QColor c = image.pixelColor(x, y);
                lit = c.red() > 160 && c.green() > 160 && c.blue() > 160;
            }
            if (!lit) {
                ++gap;
                continue;
            }
            if (runs.isEmpty() || gap > screen.s(12))
                runs << qMakePair(x, x);
            else
                runs.last().first = x;
            gap = 0;
        }
        if (runs.size() < 4)
            return QImage();
        const QPair<int, int> header = runs[3];
        return image.copy(QRect(header.first - screen.s(10), screen.s(72), header.second - header.first + screen.s(20),
                                screen.s(26)));
    }
    static bool sameImage(const QImage& a, const QImage& b)
    {
        return !a.isNull() && a.size() == b.size() && e2e::changedPixels(a, b, a.rect()) < 5;
    }
    // Applies the formatRow-th format at 1920 x 1080 (the format as it is where formatRow is
    // negative) and the rateRow-th rate, and waits for the picture.
    void applyFormat(const QString& what, int formatRow, int rateRow)
    {
        openPanel();
        if (formatRow >= 0) {
            pick(1, formatRow, what + "-format", true);
            pick(2, 0, what + "-resolution", true);
        }
        ASSERT_EQ(offeredRates(0).mid(0, 3), (QList<int>{30, 25, 15})) << "not the family camera's rates";
        pick(3, rateRow, what + "-rate", true);
        const int from = program.output().size();
        apply();
        closePanel();
        ASSERT_TRUE(waitForRestart(from)) << "no picture after " << qPrintable(what);
    }
    // Applies as applyFormat does and, once the statistics settle, reads their rate cell as
    // rateCells does into cells.
    void applyAndReadRate(const QString& what, int formatRow, int rateRow, QList<QImage>* cells)
    {
        ASSERT_NO_FATAL_FAILURE(applyFormat(what, formatRow, rateRow));
        QTest::qWait(1500);
        *cells = rateCells();
        ASSERT_FALSE(cells->isEmpty()) << "no statistics after " << qPrintable(what);
    }
    // The statistics' rate cell as it shows now, sampled over two seconds: a busy machine's
    // measure may read one less for a moment.
    QList<QImage> rateCells()
    {
        QList<QImage> cells;
        for (int i = 0; i < 8; ++i) {
            const QImage cell = cameraRateCell(grab());
            if (!cell.isNull())
                cells << cell;
            QTest::qWait(250);
        }
        return cells;
    }
    // Whether the statistics come to show a rate cell among seen within timeoutMs.
    bool statisticsShow(const QList<QImage>& seen, int timeoutMs = 5000)
    {
        return guitest::waitUntil(
            [&] {
                const QImage cell = cameraRateCell(grab());
                return std::any_of(seen.begin(), seen.end(), [&](const QImage& s) { return sameImage(s, cell); });
            },
            timeoutMs);
    }
    // The panel once its frame-rate button has changed from what before shows.
    QImage changedFrom(const QImage& before)
    {
        QImage now;
        guitest::waitUntil(
            [&] {
                now = grab();
                const QRect button = fpsButton(now);
                return !button.isEmpty() && e2e::changedPixels(before, now, button) >= screen.s(20);
            },
            5000);
        return now;
    }
    // The panel's frame-rate button now, the panel opened and closed again.
    QImage panelNow(const QString& what)
    {
        openPanel();
        QImage now;
        guitest::waitUntil([&] { return !fpsButton(now = grab()).isEmpty(); }, 5000);
        shot(what);
        closePanel();
        return now;
    }
    struct Recording {
        QString path; // empty when no new file came
        bool reportedOk = false;
        double pressedSeconds = 0.0; // from the record press to the stop press
    };
    // Presses record (by pressRecord where given), stop milliseconds later (or once the stop
    // button shows, where it comes later), and waits for the stop to be reported and the file
    // finished. While it records, during (where given, with the time since the press) runs in
    // place of the shot halfway.
    Recording record(const QString& name, int milliseconds, const std::function<bool()>& pressRecord = {},
                     const std::function<void(const QElapsedTimer&)>& during = {})
    {
        Recording r;
        const QStringList before = files("*.mp4");
        if (!(pressRecord ? pressRecord() : bar.press(e2e::ControlBar::Record))) {
            ADD_FAILURE() << "no record button for " << qPrintable(name);
            return r;
        }
        QElapsedTimer pressed;
        pressed.start();
        if (during) {
            during(pressed);
        } else {
            QTest::qWait(milliseconds / 2);
            shot(name + "-recording");
        }
        QTest::qWait(std::max(0, milliseconds - static_cast<int>(pressed.elapsed())));
        const int from = program.output().size();
        if (!bar.press(e2e::ControlBar::Stop)) {
            ADD_FAILURE() << "no stop button for " << qPrintable(name);
            return r;
        }
        r.pressedSeconds = pressed.elapsed() / 1000.0;
        if (!guitest::waitUntil([&] { return program.output().mid(from).contains("MainWindow: stopRecord ok:"); },
                                20000))
            return r;
        r.reportedOk = program.output().mid(from).contains("MainWindow: stopRecord ok:1");
        shot(name + "-stopped");
        for (const QString& f : files("*.mp4"))
            if (!before.contains(f))
                r.path = folder() + "/" + f;
        return r;
    }
    // A recording of about four seconds (the start takes a second of it): its file.
    QString recordFourSeconds(const QString& name)
    {
        const Recording r = record(name, 4000);
        stopOk = r.reportedOk;
        return r.path;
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
        EXPECT_EQ(e2e::decodeErrors(path), QString());
    }

    e2e::Screen screen;
    e2e::ControlBar bar{screen};
    bool stopOk = false; // the last recording's stop reported its file complete
    e2e::VirtualControl control;
    const QString code = QStringLiteral("582947");
    QProcessEnvironment env;
    QProcessEnvironment extraEnv; // a test's own additions, set before SetUp
    e2e::Program program;
    const QString logRules;
};

} // namespace programsession
