// Camera model with the real libraries, a virtual family camera and a virtual microphone:
// preview into a native window, 10 s recordings of H.264 and MJPEG with sound, and grabs;
// the microphone unplugged and plugged again, before and during recordings.
#include "app/app_test_util.h"

#include <SampleCameraModel.h>
#include <oskora/platform/audio_test.h>
#include <zuncamera.h>
#include <zunrender.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <X11/Xlib.h>

extern "C" {
#include <libavutil/log.h>
}

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> g_statsFrames{0};
std::atomic<int> g_streamFrames[3];

void OnStats(int, int stream, const QString&, int, int, double, double)
{
    if (stream == 0)
        ++g_statsFrames;
    if (stream >= 0 && stream < 3)
        ++g_streamFrames[stream];
}

// FFmpeg's errors and warnings in this process (the test's own log callback).
std::mutex g_logMutex;
std::string g_ffmpegLog;
void CaptureFfmpegLog(void* avcl, int level, const char* fmt, va_list args)
{
    if (level > AV_LOG_WARNING)
        return;
    char line[1024];
    int prefix = 1;
    av_log_format_line(avcl, level, fmt, args, line, sizeof(line), &prefix);
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_ffmpegLog += line;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

using apptest::Shell;

// Whether an H.264 access unit holds an IDR slice.
bool HasIdr(const unsigned char* data, int length)
{
    for (int i = 0; i + 3 < length; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && (data[i + 3] & 0x1F) == 5)
            return true;
    return false;
}

// What the engine callback sees before the model's own callback runs: MJPEG stream-0
// frames while armed, and when the first H.264 key frame after recordStart came.
struct FrameTap {
    std::mutex mutex;
    bool armed = false;
    std::vector<std::vector<unsigned char>> frames;
    Clock::time_point recordStart{};
    Clock::time_point firstKey{};
};
FrameTap g_tap;

void TapCallback(int cameraId, int isStill, int streamIndex, int mediaType, int width, int height,
                 int frameFlag, unsigned char* data, int length)
{
    {
        std::lock_guard<std::mutex> lock(g_tap.mutex);
        if (g_tap.armed && isStill == 0 && streamIndex == 0 && mediaType == ZUN_MT_MJPEG &&
            g_tap.frames.size() < 30)
            g_tap.frames.emplace_back(data, data + length);
        if (isStill == 0 && streamIndex == 0 && mediaType == ZUN_MT_H264 &&
            g_tap.recordStart != Clock::time_point{} && g_tap.firstKey == Clock::time_point{} &&
            HasIdr(data, length))
            g_tap.firstKey = Clock::now();
    }
    FuVideoPreviewCallback2(cameraId, isStill, streamIndex, mediaType, width, height, frameFlag,
                            data, length);
}

// Mean sample of the test picture's leftmost (grey) bar in its bottom quarter, below the
// moving box, in the PPM that command writes to standard output; -1 when there is none.
double GreyBarMean(const std::string& command)
{
    const std::string ppm = Shell(command);
    int w = 0, h = 0, max = 0, header = 0;
    if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &max, &header) != 3 || max != 255 || w < 32 ||
        h < 8 || ppm.size() < size_t(header) + 1 + size_t(w) * h * 3)
        return -1;
    const unsigned char* px = reinterpret_cast<const unsigned char*>(ppm.data()) + header + 1;
    double sum = 0;
    long n = 0;
    for (int y = h * 3 / 4; y < h; ++y)
        for (int x = w / 32; x < w / 8 - w / 32; ++x)
            for (int c = 0; c < 3; ++c, ++n)
                sum += px[(size_t(y) * w + x) * 3 + c];
    return sum / double(n);
}

class NativeWindow {
public:
    NativeWindow(int width, int height)
    {
        for (int attempt = 0; attempt < 50 && !display_; ++attempt) {
            display_ = XOpenDisplay(nullptr);
            if (!display_)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!display_)
            return;
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0,
                                      static_cast<unsigned>(width), static_cast<unsigned>(height),
                                      0, 0, 0);
        XMapRaised(display_, window_);
        XSync(display_, False);
        target_ = IWindow{width, height, window_};
    }
    ~NativeWindow()
    {
        if (display_) {
            XDestroyWindow(display_, window_);
            XCloseDisplay(display_);
        }
    }
    bool ok() const { return display_ && window_; }
    IWindow* target() { return &target_; }

private:
    Display* display_ = nullptr;
    Window window_ = 0;
    IWindow target_{};
};

// The microphone lists the model reported.
std::mutex g_micMutex;
std::vector<std::pair<std::vector<QString>, int>> g_micReports;

void OnMicrophones(const std::vector<QString>& names, int current)
{
    std::lock_guard<std::mutex> lock(g_micMutex);
    g_micReports.emplace_back(names, current);
}

bool WaitForMicrophoneReport(const std::vector<QString>& names, int current)
{
    return WaitFor(
        [&] {
            std::lock_guard<std::mutex> lock(g_micMutex);
            return !g_micReports.empty() && g_micReports.back() == std::make_pair(names, current);
        },
        std::chrono::seconds(10));
}

int IndexOf(const std::vector<QString>& list, const QString& text)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == text)
            return static_cast<int>(i);
    return -1;
}

class ModelIntegration : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "camera_model_integration_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }

    // Selects the media type by its text and the resolution with the given width.
    void Select(const char* mediaType, int width, int* chosenWidth, int* chosenHeight)
    {
        const int mt = IndexOf(model_.GetMediaTypeList(0), mediaType);
        ASSERT_GE(mt, 0) << mediaType;
        ASSERT_TRUE(model_.SetMediaTypeIndex(0, mt));
        const auto resolutions = model_.GetResolutionList(0);
        ASSERT_FALSE(resolutions.empty());
        int pick = 0;
        for (size_t i = 0; i < resolutions.size(); ++i)
            if (resolutions[i].startsWith(QString::number(width) + " x "))
                pick = static_cast<int>(i);
        const QStringList wh = resolutions[static_cast<size_t>(pick)].split(" x ");
        *chosenWidth = wh[0].toInt();
        *chosenHeight = wh[1].toInt();
        ASSERT_TRUE(model_.SetResolutionIndex(0, pick));
        ASSERT_TRUE(model_.SetFpsIndex(0, 0));
    }

    void StartAndWaitForFrames()
    {
        ASSERT_TRUE(model_.StartPreview({window_.target()}));
        ASSERT_TRUE(zuncamera_set_preview_callback(model_.CameraIndex(), &TapCallback));
        const int before = g_statsFrames;
        ASSERT_TRUE(WaitFor([&] { return g_statsFrames > before + 10; }, std::chrono::seconds(20)))
            << "no preview frames";
    }

    // Records for 10 s; answers the seconds the file should hold: from the start, or for
    // camera H.264 from the first key frame that came after it (frames the engine dropped
    // before then never reached the recording).
    double Record(const QString& path, bool fromKeyFrame)
    {
        EXPECT_TRUE(model_.StartRecord(path));
        {
            std::lock_guard<std::mutex> lock(g_tap.mutex);
            g_tap.recordStart = Clock::now();
            g_tap.firstKey = Clock::time_point{};
        }
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const auto stop = Clock::now();
        EXPECT_TRUE(model_.StopRecord()) << "the file was not completed";
        EXPECT_TRUE(QFileInfo(path).size() > 0);
        std::lock_guard<std::mutex> lock(g_tap.mutex);
        const Clock::time_point from = fromKeyFrame ? g_tap.firstKey : g_tap.recordStart;
        EXPECT_NE(from, Clock::time_point{}) << "no key frame came";
        g_tap.recordStart = Clock::time_point{};
        return std::chrono::duration<double>(stop - from).count();
    }

    void CheckRecording(const QString& path, double seconds)
    {
        const std::string file = path.toStdString();
        const std::string streams = Shell(
            "ffprobe -v error -show_entries stream=codec_type,codec_name,sample_rate,channels "
            "-of compact '" + file + "'");
        EXPECT_NE(streams.find("codec_name=h264|codec_type=video"), std::string::npos) << streams;
        EXPECT_NE(streams.find("codec_name=aac|codec_type=audio|sample_rate=48000|channels=2"),
                  std::string::npos)
            << streams;
        const std::string durations = Shell("ffprobe -v error -show_entries stream=codec_type,duration "
                                          "-of compact=nk=1 '" + file + "'");
        std::printf("%s\n%s", file.c_str(), durations.c_str());
        int checked = 0;
        for (const QString& line : QString::fromStdString(durations).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            EXPECT_NEAR(line.section('|', -1).toDouble(), seconds, 0.5) << durations;
            ++checked;
        }
        EXPECT_EQ(checked, 2) << durations;
        EXPECT_EQ(Shell("ffmpeg -nostdin -v error -i '" + file + "' -f null - 2>&1"), "");
    }

    // A failed check must not leave the capture running into the process's exit.
    void TearDown() override { model_.Uninit(); }

    NativeWindow window_{640, 360};
    QTemporaryDir dir_;
    CCameraModel model_{dir_.path()};
};

} // namespace

TEST_F(ModelIntegration, PreviewRecordAndGrab)
{
    ASSERT_TRUE(window_.ok()) << "no X display";
    ASSERT_TRUE(dir_.isValid());
    model_.SetStatsCallback(&OnStats);
    ASSERT_TRUE(model_.Init());
    ASSERT_FALSE(model_.GetCameraList().empty());
    ASSERT_TRUE(model_.OpenCamera(0));
    EXPECT_EQ(model_.GetStreamCount(), 3);
    ASSERT_FALSE(model_.GetAudioInputList().empty());
    ASSERT_TRUE(model_.SelectAudioInput(0));
    model_.SetRecordKeepAudio(true);
    ASSERT_TRUE(model_.SetMaxStreamIndex(0));

    // H.264: recording and a grab of the decoded picture.
    int width = 0;
    int height = 0;
    Select("H264", 1280, &width, &height);
    // Short GOPs: the recording starts at the first key frame after StartRecord.
    if (model_.IsSupportGop(0)) {
        EXPECT_TRUE(model_.SetGop(0, 10));
    }
    StartAndWaitForFrames();
    const QString h264 = dir_.path() + "/h264.mp4";
    const double h264Seconds = Record(h264, true);
    const QString h264Photo = dir_.path() + "/h264.jpg";
    model_.GrabFrame(h264Photo.toUtf8().constData());
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(h264Photo); }, std::chrono::seconds(10)));
    EXPECT_NE(Shell("djpeg -pnm '" + h264Photo.toStdString() + "' | head -c 20")
                  .find("\n" + std::to_string(width) + " " + std::to_string(height) + "\n"),
              std::string::npos);
    model_.StopPreview();
    EXPECT_FALSE(model_.IsPreviewing());

    // MJPEG: recording of decoded pictures and a grab of the decoded picture.
    // A size that the frame callback decodes, draws and hands over at half the camera's
    // rate or better also under a sanitizer: the muxer's timeline gives a raw picture at
    // most two frame periods.
    Select("MJPG", 640, &width, &height);
    StartAndWaitForFrames();
    const QString mjpeg = dir_.path() + "/mjpeg.mp4";
    const double mjpegSeconds = Record(mjpeg, false);
    const QString mjpegPhoto = dir_.path() + "/mjpeg.jpg";
    {
        std::lock_guard<std::mutex> lock(g_tap.mutex);
        g_tap.armed = true;
    }
    model_.GrabFrame(mjpegPhoto.toUtf8().constData());
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(mjpegPhoto); }, std::chrono::seconds(10)));
    {
        std::lock_guard<std::mutex> lock(g_tap.mutex);
        g_tap.armed = false;
    }
    // The photo has the preview's levels: the camera's JPEG read as video levels, as the
    // recording shows the same scene.
    std::vector<unsigned char> delivered;
    {
        std::lock_guard<std::mutex> lock(g_tap.mutex);
        ASSERT_FALSE(g_tap.frames.empty());
        delivered = g_tap.frames.front();
    }
    const QString frameFile = dir_.path() + "/delivered.jpg";
    {
        QFile f(frameFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(delivered.data()), static_cast<qint64>(delivered.size()));
    }
    const double photoGrey = GreyBarMean("djpeg -pnm '" + mjpegPhoto.toStdString() + "'");
    const double frameGrey = GreyBarMean("ffmpeg -nostdin -v error -i '" + frameFile.toStdString() +
                                         "' -vf scale=in_range=limited:out_range=full,format=rgb24"
                                         " -f image2pipe -c:v ppm -");
    EXPECT_NEAR(photoGrey, frameGrey, 2.0);
    // 75 % grey: 180 in video levels.
    EXPECT_NEAR(photoGrey, (180 - 16) * 255 / 219.0, 3.0);

    model_.StopPreview();
    EXPECT_TRUE(model_.CloseCamera());
    model_.Uninit();

    CheckRecording(h264, h264Seconds);
    CheckRecording(mjpeg, mjpegSeconds);
    EXPECT_NEAR(GreyBarMean("ffmpeg -nostdin -v error -ss 2 -i '" + mjpeg.toStdString() +
                            "' -frames:v 1 -pix_fmt rgb24 -f image2pipe -c:v ppm -"),
                photoGrey, 2.0)
        << "the photo and the recording show the grey bar at different levels";
}

// The decoder is fed the camera's stream and nothing else: switching to H.264 and running
// three H.264 streams makes FFmpeg report nothing.
TEST_F(ModelIntegration, H264AndThreeStreamsDecodeWithoutErrors)
{
    ASSERT_TRUE(window_.ok()) << "no X display";
    av_log_set_callback(&CaptureFfmpegLog);
    model_.SetStatsCallback(&OnStats);
    ASSERT_TRUE(model_.Init());
    ASSERT_TRUE(model_.OpenCamera(0));
    ASSERT_TRUE(model_.SetMaxStreamIndex(0));
    int width = 0;
    int height = 0;
    Select("MJPG", 640, &width, &height);
    StartAndWaitForFrames();
    model_.StopPreview();
    Select("H264", 1280, &width, &height);
    StartAndWaitForFrames();
    model_.StopPreview();

    ASSERT_TRUE(model_.SetMaxStreamIndex(2));
    Select("H264", 1920, &width, &height);
    for (int s = 1; s <= 2; ++s) {
        const int mt = IndexOf(model_.GetMediaTypeList(s), "H264");
        ASSERT_GE(mt, 0);
        ASSERT_TRUE(model_.SetMediaTypeIndex(s, mt));
        ASSERT_TRUE(model_.SetResolutionIndex(s, static_cast<int>(model_.GetResolutionList(s).size()) - 1));
        ASSERT_TRUE(model_.SetFpsIndex(s, 0));
    }
    for (auto& n : g_streamFrames)
        n = 0;
    ASSERT_TRUE(model_.StartPreview({})); // decoded, not drawn
    EXPECT_TRUE(WaitFor([] { return g_streamFrames[0] > 30 && g_streamFrames[1] > 30 && g_streamFrames[2] > 30; },
                        std::chrono::seconds(30)))
        << g_streamFrames[0] << " " << g_streamFrames[1] << " " << g_streamFrames[2];
    model_.StopPreview();
    model_.Uninit();
    av_log_set_callback(&av_log_default_callback);
    std::lock_guard<std::mutex> lock(g_logMutex);
    EXPECT_EQ(g_ffmpegLog, "");
}

// The microphone leaves and comes back while the program runs: the model reports each list to
// its callback, a recording without it is video only, one with it has AAC, and one that loses
// it on the way keeps recording to a file that plays to its end.
TEST_F(ModelIntegration, RecordingsFollowTheMicrophoneThroughUnplugAndPlug)
{
    namespace audio = oskora::platform::audio;
    ASSERT_TRUE(window_.ok()) << "no X display";
    model_.SetStatsCallback(&OnStats);
    model_.SetAudioInputListCallback(&OnMicrophones);
    ASSERT_TRUE(model_.Init());
    ASSERT_TRUE(model_.OpenCamera(0));
    const std::vector<QString> microphone = {"Virtual Microphone 1"};
    ASSERT_EQ(model_.GetAudioInputList(), microphone);
    ASSERT_TRUE(model_.SelectAudioInput(0));
    model_.SetRecordKeepAudio(true);
    ASSERT_TRUE(model_.SetMaxStreamIndex(0));
    if (model_.IsSupportGop(0)) {
        EXPECT_TRUE(model_.SetGop(0, 10));
    }

    struct Step {
        const char* name;
        const char* mediaType; // camera H.264 is written as it comes, MJPEG encoded by the muxer
        bool plugged;          // the microphone at the start
        bool unplugMidway;
        bool sound;
    } steps[] = {
        {"unplugged", "H264", false, false, false},
        {"plugged again", "H264", true, false, true},
        {"unplugged midway", "H264", true, true, true},
        {"MJPEG, unplugged midway", "MJPG", true, true, true},
    };
    std::vector<std::pair<QString, Step>> files;
    QString previewing;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (previewing != step.mediaType) {
            if (!previewing.isEmpty())
                model_.StopPreview();
            int width = 0;
            int height = 0;
            Select(step.mediaType, step.mediaType == QString("H264") ? 1280 : 640, &width, &height);
            StartAndWaitForFrames();
            previewing = step.mediaType;
        }
        audio::test::SetVirtualMicrophonePlugged(0, step.plugged);
        ASSERT_TRUE(WaitForMicrophoneReport(step.plugged ? microphone : std::vector<QString>{}, step.plugged ? 0 : -1));
        const QString path = dir_.path() + "/" + QString::number(files.size()) + ".mp4";
        ASSERT_TRUE(model_.StartRecord(path));
        EXPECT_EQ(model_.IsRecordingSound(), step.sound);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        if (step.unplugMidway) {
            audio::test::SetVirtualMicrophonePlugged(0, false);
            EXPECT_TRUE(WaitForMicrophoneReport({}, -1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_TRUE(model_.StopRecord()) << "the file was not completed";
        files.emplace_back(path, step);
    }
    audio::test::SetVirtualMicrophonePlugged(0, true);
    model_.StopPreview();
    model_.Uninit();

    for (const auto& [path, step] : files) {
        SCOPED_TRACE(step.name);
        const std::string file = path.toStdString();
        const std::string streams =
            Shell("ffprobe -v error -show_entries stream=codec_type,codec_name,duration -of csv=p=0 '" + file + "'");
        std::printf("%s\n%s", file.c_str(), streams.c_str());
        const QStringList lines = QString::fromStdString(streams).split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), step.sound ? 2 : 1) << streams;
        EXPECT_TRUE(lines[0].startsWith("h264,video,")) << streams;
        // About 3 s of video (camera H.264 from a key frame, one every 10 frames).
        const double video = lines[0].section(',', 2).toDouble();
        EXPECT_NEAR(video, 3.0, 0.6) << streams;
        if (step.sound) {
            EXPECT_TRUE(lines[1].startsWith("aac,audio,")) << streams;
            const double sound = lines[1].section(',', 2).toDouble();
            EXPECT_NEAR(sound, step.unplugMidway ? 1.5 : 3.0, 0.6) << streams;
        }
        // Decoded to its end without an error.
        EXPECT_EQ(Shell("ffmpeg -nostdin -v error -i '" + file + "' -f null - 2>&1"), "");
        const std::string last = Shell("ffmpeg -nostdin -v error -sseof -0.5 -i '" + file +
                                       "' -map 0:v -f framemd5 - 2>&1 | grep -c '^0,'");
        EXPECT_GT(std::atoi(last.c_str()), 0) << "no picture in the last half second";
    }
}
