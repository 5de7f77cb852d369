// The Oskora program's photo and recording actions as a user meets them, on a 1920x1080
// screen with a window manager, the virtual camera and the virtual microphone: the files in
// the output folder are read back with identify and ffprobe.

#include "GuiTest.h"
#include "program_driver.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <csignal>

namespace {

QString outputFolder(const e2e::Program& program) { return program.home() + "/Documents/Oskora"; }

// Files of the output folder whose names match pattern.
QStringList filesMatching(const QString& folder, const QString& pattern)
{
    QStringList names;
    const QRegularExpression re(pattern);
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        if (re.match(name).hasMatch())
            names << name;
    }
    return names;
}

QJsonObject ffprobe(const QString& path)
{
    const guitest::ToolResult r = guitest::runTool(
        "ffprobe", {"-v", "error", "-show_streams", "-show_format", "-of", "json", path}, 30000);
    return QJsonDocument::fromJson(r.out).object();
}

// Waits for the recording's file to stop growing: the program has finished it.
bool waitUntilSettled(const QString& path, int timeoutMs = 15000)
{
    qint64 last = -1;
    return guitest::waitUntil(
        [&] {
            const qint64 size = QFileInfo(path).size();
            const bool same = size > 0 && size == last;
            last = size;
            return same;
        },
        timeoutMs);
}

TEST(ProgramActionsE2E, APhotoAndATenSecondRecording)
{
    e2e::Program program("photo-and-recording");
    ASSERT_TRUE(program.start(e2e::cameraEnvironment()));
    ASSERT_TRUE(program.waitForMainWindow()) << qPrintable(program.output());
    ASSERT_TRUE(e2e::waitForPicture(program)) << "the view stays black";
    const QString folder = outputFolder(program);
    e2e::ControlBar bar{e2e::Screen()};

    // Photo: a yyyyMMdd_HHmmss.jpg of the stream's size.
    ASSERT_TRUE(bar.press(e2e::ControlBar::Photo)) << "no photo button";
    QStringList photos;
    ASSERT_TRUE(guitest::waitUntil([&] {
        photos = filesMatching(folder, "^\\d{8}_\\d{6}\\.jpg$");
        return !photos.isEmpty();
    }, 10000)) << "no photo in " << qPrintable(folder);
    const QString photo = folder + "/" + photos.first();
    ASSERT_TRUE(program.waitForOutput("OverlayWidget::sigCaptureFinished", 10000));
    QTest::qWait(1500); // time enough for a stamp that must not come
    program.screenshot("photo-toast");
    const guitest::ToolResult identify = guitest::runTool("identify", {"-format", "%m %w %h", photo});
    EXPECT_EQ(identify.out.trimmed().toStdString(), "JPEG 1920 1080") << identify.err.toStdString();
    const QImage picture(photo);
    ASSERT_FALSE(picture.isNull());
    guitest::saveImage(picture, "photo");
    // The date display is off by default: the top right corner is the camera's picture (its dark
    // and blue bars), with no white text of a stamp.
    EXPECT_EQ(e2e::countColour(picture, QRect(picture.width() - 700, 0, 700, 200), Qt::white, 60), 0)
        << "a date stamp while the date display is off";

    // Recording: about ten seconds from the record click to the stop click.
    ASSERT_TRUE(bar.press(e2e::ControlBar::Record)) << "no record button";
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(5000);
    program.screenshot("recording");
    QTest::qWait(10000 - int(clock.elapsed()));
    ASSERT_TRUE(bar.press(e2e::ControlBar::Stop)) << "no stop button";
    QStringList videos;
    ASSERT_TRUE(guitest::waitUntil([&] {
        videos = filesMatching(folder, "^\\d{8}_\\d{6}\\.mp4$");
        return !videos.isEmpty();
    }, 5000));
    const QString video = folder + "/" + videos.first();
    ASSERT_TRUE(program.waitForOutput("MainWindow: stopRecord ok:", 15000));
    EXPECT_TRUE(program.output().contains("MainWindow: stopRecord ok:1"));
    ASSERT_TRUE(waitUntilSettled(video));
    program.screenshot("recording-stopped");

    const QJsonObject info = ffprobe(video);
    QString videoCodec, audioCodec;
    int sampleRate = 0, channels = 0, width = 0, height = 0;
    for (const QJsonValue& s : info["streams"].toArray()) {
        const QJsonObject stream = s.toObject();
        if (stream["codec_type"].toString() == "video") {
            videoCodec = stream["codec_name"].toString();
            width = stream["width"].toInt();
            height = stream["height"].toInt();
        } else if (stream["codec_type"].toString() == "audio") {
            audioCodec = stream["codec_name"].toString();
            sampleRate = stream["sample_rate"].toString().toInt();
            channels = stream["channels"].toInt();
        }
    }
    EXPECT_EQ(videoCodec.toStdString(), "h264");
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 1080);
    EXPECT_EQ(audioCodec.toStdString(), "aac");
    EXPECT_EQ(sampleRate, 48000);
    EXPECT_EQ(channels, 2);
    const double seconds = info["format"].toObject()["duration"].toString().toDouble();
    // The recording starts a second after the click (the overlay's start delay).
    EXPECT_GT(seconds, 8.0);
    EXPECT_LT(seconds, 11.5);
}

// Makes the output folder a 300 KiB file system, or, where nothing can be mounted, limits
// the size of every file the program writes.
class TinyOutput {
public:
    explicit TinyOutput(const QString& folder)
        : m_folder(folder)
    {
        QDir().mkpath(folder);
        m_mounted = guitest::runTool("mount", {"-t", "tmpfs", "-o", "size=300k", "tmpfs", folder}).ok();
    }
    ~TinyOutput()
    {
        if (m_mounted)
            guitest::runTool("umount", {"-l", m_folder});
    }
    bool mounted() const { return m_mounted; }
    // Starts program; without the mount, with a file-size limit (and SIGXFSZ ignored) that
    // only the child keeps.
    bool start(e2e::Program& program, const QProcessEnvironment& env)
    {
        if (m_mounted)
            return program.start(env);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit tiny = old;
        tiny.rlim_cur = 300 * 1024;
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &tiny);
        const bool ok = program.start(env);
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
        return ok;
    }

private:
    QString m_folder;
    bool m_mounted = false;
};

TEST(ProgramActionsE2E, ARecordingThatRunsOutOfSpaceIsReportedAsAFailure)
{
    e2e::Program program("out-of-space");
    TinyOutput tiny(outputFolder(program));
    std::cout << (tiny.mounted() ? "output folder: a 300 KiB tmpfs\n" : "output folder: a file-size limit\n");
    ASSERT_TRUE(tiny.start(program, e2e::cameraEnvironment()));
    ASSERT_TRUE(program.waitForMainWindow()) << qPrintable(program.output());
    ASSERT_TRUE(e2e::waitForPicture(program));
    e2e::ControlBar bar{e2e::Screen()};

    ASSERT_TRUE(bar.press(e2e::ControlBar::Record)) << "no record button";
    // The model stops the recording by itself at the first refused write; or the stop click
    // finds the file incomplete (unless the recording ends meanwhile, and the stop button with it).
    const bool stoppedByItself = program.waitForOutput("录像失败", 15000);
    program.screenshot("out-of-space");
    if (!stoppedByItself)
        bar.press(e2e::ControlBar::Stop, 5000);
    ASSERT_TRUE(guitest::waitUntil([&] {
        const QString out = program.output();
        return out.contains("MainWindow: stopRecord ok:") || out.contains("VideoWidget::ShowMessage: \"录像失败");
    }, 15000)) << qPrintable(program.output().right(3000));
    QTest::qWait(1000);
    program.screenshot("out-of-space-after");
    const QString out = program.output();
    EXPECT_FALSE(out.contains("MainWindow: stopRecord ok:1"));
    EXPECT_TRUE(out.contains("VideoWidget::ShowMessage: \"录像失败") || out.contains("MainWindow: stopRecord ok:0"));
    EXPECT_TRUE(program.running()) << "the program ended";

    // The failed recording was stopped (file and microphone released): with room again, the
    // next one starts.
    EXPECT_TRUE(out.contains("MainWindow: stopRecord ok:0")) << qPrintable(out.right(3000));
    for (const QFileInfo& file : QDir(outputFolder(program)).entryInfoList({"*.mp4"}, QDir::Files))
        QFile::remove(file.absoluteFilePath());
    ASSERT_TRUE(bar.press(e2e::ControlBar::Record)) << "no record button after the failure";
    ASSERT_TRUE(guitest::waitUntil([&] { return program.output().count("MainWindow: startRecord") >= 2; }, 15000));
    const QString again = program.output();
    const QString secondStart = again.mid(again.lastIndexOf("MainWindow: startRecord")).section('\n', 0, 0);
    EXPECT_TRUE(secondStart.endsWith("ok: true")) << qPrintable(again.right(4000));
    QTest::qWait(1000);
    if (program.output().count("MainWindow: stopRecord") < 2)
        bar.press(e2e::ControlBar::Stop);
}

} // namespace
