// Recordings through the presenter with the real libraries and a virtual family camera, on
// a machine without any microphone (its one virtual microphone unplugged, ALSA with an empty
// configuration) until one is plugged in: the files as ffprobe reads them, the answers of
// StopRecord and the microphone lists the view gets.
#include "CameraPresenter.h"
#include "app/app_test_util.h"
#include "SampleCameraModel.h"
#include "integration_util.h"
#include "oskora/platform/audio_test.h"
#include "test_camera_view.h"

#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include <sys/resource.h>

namespace {

using namespace integration;

::testing::Environment* const g_qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// The virtual microphone is out from the start.
class WithoutMicrophone : public ::testing::Environment {
public:
    void SetUp() override { oskora::platform::audio::test::SetVirtualMicrophonePlugged(0, false); }
};
::testing::Environment* const g_withoutMicrophone =
    ::testing::AddGlobalTestEnvironment(new WithoutMicrophone);

using apptest::Shell;

// Process CPU time in milliseconds.
double CpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// CPU milliseconds the process uses per second of wall time while the event loop runs.
double CpuRateOverOneSecond()
{
    const double before = CpuMs();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    processEventsUntil([&] { return std::chrono::steady_clock::now() >= until; });
    return CpuMs() - before;
}

// A file-size limit for the process (files stop growing at it; SIGXFSZ ignored), lifted
// again at the end of the scope.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &before_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = before_;
        limit.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    bool ok() const { return ok_; }

private:
    rlimit before_{};
    void (*oldHandler_)(int) = nullptr;
    bool ok_ = false;
};

// One presenter with the main view on a native window, started as the program's start
// task does.
class RecordIntegration : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        window_.resize(640, 360);
        window_.show();
        view_.setNativeWindow(window_.winId(), 640, 360);
        presenter_ = std::make_unique<CCameraPresenter>(&view_, new CCameraModel(dir_.path()));
        view_.setPresenter(presenter_.get());
        presenter_->RegisterView(0, &view_);
    }

    void TearDown() override
    {
        runOnTaskThread([&] {
            presenter_->StopPreview();
            presenter_->Uninit();
        });
        view_.setPresenter(nullptr);
        presenter_.reset();
    }

    // Uninit, Init, keep audio, microphone 0, one stream, start: the preview start task.
    void StartTask()
    {
        bool initOk = false;
        runOnTaskThread([&] {
            presenter_->Uninit();
            initOk = presenter_->Init();
            presenter_->SetRecordKeepAudio(true);
            presenter_->SelectAudioInput(0);
            presenter_->SetMaxStreamIndex(0);
            presenter_->StartPreview();
        });
        ASSERT_TRUE(initOk);
        for (const ViewReport& r : named(view_, "ShowMessage"))
            ADD_FAILURE() << "message: " << r.args.toStdString();
        ASSERT_TRUE(processEventsUntil([&] { return named(view_, "SetVideoInfo").size() > 10; }))
            << "no preview frames";
    }

    // Restarts the preview with stream 0 in the named media type.
    void UseMediaType(const QString& name)
    {
        const QString list = named(view_, "SetMediaTypeList").back().args.section(';', 1, 1);
        const int index = list.mid(1, list.size() - 2).split('|').indexOf(name);
        ASSERT_GE(index, 0) << list.toStdString();
        const size_t frames = named(view_, "SetVideoInfo").size();
        runOnTaskThread([&] {
            presenter_->StopPreview();
            presenter_->SetMediaType(0, index);
            presenter_->StartPreview();
        });
        ASSERT_TRUE(processEventsUntil([&] { return named(view_, "SetVideoInfo").size() > frames + 10; }));
    }

    void RecordFor(const QString& path, int milliseconds)
    {
        ASSERT_TRUE(presenter_->StartRecord(path));
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        processEventsUntil([&] { return std::chrono::steady_clock::now() >= until; });
    }

    QTemporaryDir dir_;
    QWindow window_;
    TestCameraView view_{0};
    std::unique_ptr<CCameraPresenter> presenter_;
};

TEST_F(RecordIntegration, WithoutAnyMicrophoneTheRecordingHasVideoOnly)
{
    StartTask();
    EXPECT_EQ(named(view_, "SetAudioInputList").back().args, "[];0");
    const QString path = dir_.path() + "/silent.mp4";
    RecordFor(path, 3000);
    EXPECT_TRUE(presenter_->StopRecord());
    const std::string streams =
        Shell("ffprobe -v error -show_entries stream=codec_type,codec_name -of compact '" +
              path.toStdString() + "'");
    EXPECT_EQ(streams, "stream|codec_name=h264|codec_type=video\n");
    EXPECT_EQ(Shell("ffmpeg -nostdin -v error -i '" + path.toStdString() + "' -f null - 2>&1"), "");
}

// The panel's choices reach the presenter at once but apply only with the next start: a
// recording made meanwhile is of the stream as it runs, whole and of its length.
TEST_F(RecordIntegration, AChoiceNotYetAppliedChangesNothingTheRecordingTakes)
{
    StartTask();
    // "0.<type>.<width>x<height>.<fps>...": the running stream as the statistics read it.
    const QStringList running = named(view_, "SetVideoInfo").back().args.section(';', 1).split('.');
    ASSERT_GE(running.size(), 4);
    const QString size = running[2];
    const QString mediaTypes = named(view_, "SetMediaTypeList").back().args.section(';', 1, 1);
    const QStringList types = mediaTypes.mid(1, mediaTypes.size() - 2).split('|');
    const QString resolutions = named(view_, "SetResolutionList").back().args.section(';', 1, 1);
    const int other = resolutions.mid(1, resolutions.size() - 2).split('|').indexOf("1280 x 720");
    ASSERT_GE(other, 0) << resolutions.toStdString();

    struct Choice {
        const char* what;
        std::function<void()> make;
    };
    const Choice choices[] = {
        {"resolution 1280 x 720", [&] { presenter_->SetResolution(0, other); }},
        {"format H264", [&] { presenter_->SetMediaType(0, types.indexOf("H264")); }},
        {"format H265", [&] { presenter_->SetMediaType(0, types.indexOf("H265")); }},
        {"format YUY2", [&] { presenter_->SetMediaType(0, types.indexOf("YUY2")); }},
    };
    for (const Choice& choice : choices) {
        SCOPED_TRACE(choice.what);
        choice.make();
        const QString path = dir_.path() + "/" + QString(choice.what).replace(' ', '_') + ".mp4";
        RecordFor(path, 2000);
        EXPECT_TRUE(presenter_->StopRecord());
        const std::string probe =
            Shell("ffprobe -v error -select_streams v -show_entries stream=codec_name,width,height "
                  "-show_entries format=duration -of csv=p=0 '" + path.toStdString() + "'");
        const QStringList lines = QString::fromStdString(probe).split('\n');
        ASSERT_GE(lines.size(), 2) << probe;
        EXPECT_EQ(lines[0].toStdString(), "h264," + QString(size).replace('x', ',').toStdString());
        const double seconds = lines[1].toDouble();
        EXPECT_GT(seconds, 1.5) << probe;
        EXPECT_LT(seconds, 3.0) << probe;
        EXPECT_EQ(Shell("ffmpeg -nostdin -v error -i '" + path.toStdString() + "' -f null - 2>&1"), "");
    }
    // Still the same stream: nothing was restarted.
    const QStringList after = named(view_, "SetVideoInfo").back().args.section(';', 1).split('.');
    EXPECT_EQ(after.mid(1, 2), running.mid(1, 2));
}

// The file system refuses the recording's writes: the recording stops within a second of
// the first refused write, the view is told, StopRecord answers false, what reached the
// disk stays, and nothing spins.
TEST_F(RecordIntegration, AFileSizeLimitStopsTheRecordingAndIsReported)
{
    StartTask();
    UseMediaType("H264"); // the camera's own stream fills a file fastest
    const double idle = CpuRateOverOneSecond();
    const QString path = dir_.path() + "/limited.mp4";
    const qint64 kLimit = 300 * 1024;
    {
        FileSizeLimit limit(kLimit);
        ASSERT_TRUE(limit.ok());
        view_.clear();
        ASSERT_TRUE(presenter_->StartRecord(path));
        // The first refused write is the one that meets the limit.
        std::chrono::steady_clock::time_point full{}, told{};
        ASSERT_TRUE(processEventsUntil([&] {
            const auto now = std::chrono::steady_clock::now();
            if (full == std::chrono::steady_clock::time_point{} && QFileInfo(path).size() >= kLimit)
                full = now;
            if (told == std::chrono::steady_clock::time_point{} && !named(view_, "ShowMessage").empty())
                told = now;
            return full != std::chrono::steady_clock::time_point{} &&
                   told != std::chrono::steady_clock::time_point{};
        }, 60)) << "the file never reached the limit or no message came";
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(told - full).count(), 1000);
        const auto messages = named(view_, "ShowMessage");
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].args.startsWith(QString::fromUtf8("录像失败"))) << messages[0].args.toStdString();

        // The recording has stopped: preview only, no thread busy with the dead file.
        EXPECT_LT(CpuRateOverOneSecond(), idle + 500.0);
        const auto stopStart = std::chrono::steady_clock::now();
        EXPECT_FALSE(presenter_->StopRecord());
        EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                   stopStart).count(), 5);
    }
    EXPECT_EQ(QFileInfo(path).size(), kLimit) << "what reached the disk was not kept";
    EXPECT_EQ(named(view_, "ShowMessage").size(), 1u);
    // The preview goes on, and a new recording works once the space is there.
    const QString next = dir_.path() + "/next.mp4";
    RecordFor(next, 2000);
    EXPECT_TRUE(presenter_->StopRecord());
}

// The picture follows its window: a preview started at 640 x 360 whose window becomes
// 1280 x 960 (a 4:3 window for a 16:9 picture) is letterboxed into the new size.
TEST_F(RecordIntegration, ThePictureFollowsThePreviewSize)
{
    StartTask();
    window_.resize(1280, 960);
    ASSERT_TRUE(processEventsUntil([&] { return window_.width() == 1280 && window_.height() == 960; }));
    presenter_->SetPreviewSize(0, 1280, 960);
    const size_t frames = named(view_, "SetVideoInfo").size();
    ASSERT_TRUE(processEventsUntil([&] { return named(view_, "SetVideoInfo").size() > frames + 10; }));

    const QImage shot = window_.screen()->grabWindow(window_.winId()).toImage();
    ASSERT_EQ(shot.width(), 1280);
    ASSERT_EQ(shot.height(), 960);
    // The picture is 1280 x 720 at y 120; black bars above and below. Sample the sixth
    // colour bar of the test picture, away from the moving box and the frame counter.
    auto lit = [&](int x, int y) { return qGray(shot.pixel(x, y)) > 40; };
    EXPECT_FALSE(lit(880, 60)) << "no bar above the picture";
    EXPECT_FALSE(lit(880, 900)) << "no bar below the picture";
    EXPECT_TRUE(lit(880, 250)) << "the picture does not reach the new size";
    EXPECT_TRUE(lit(880, 780)) << "the picture does not reach the new size";
    EXPECT_TRUE(lit(100, 780));
}

// A microphone plugged in while the program runs is listed and gives the next recording its
// sound; unplugged again, it leaves the list and the next recording is video only.
TEST_F(RecordIntegration, AMicrophonePluggedInIsListedAndHeardByTheNextRecording)
{
    namespace audio = oskora::platform::audio;
    StartTask();
    EXPECT_EQ(named(view_, "SetAudioInputList").back().args, "[];0");
    const struct {
        bool plugged;
        const char* list;
        const char* streams;
    } steps[] = {
        {true, "[Virtual Microphone 1];0",
         "stream|codec_name=h264|codec_type=video\nstream|codec_name=aac|codec_type=audio\n"},
        {false, "[];-1", "stream|codec_name=h264|codec_type=video\n"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.list);
        audio::test::SetVirtualMicrophonePlugged(0, step.plugged);
        ASSERT_TRUE(processEventsUntil([&] { return named(view_, "SetAudioInputList").back().args == step.list; }))
            << named(view_, "SetAudioInputList").back().args.toStdString();
        const QString path = dir_.path() + (step.plugged ? "/heard.mp4" : "/unheard.mp4");
        RecordFor(path, 3000);
        EXPECT_EQ(presenter_->IsRecordingSound(), step.plugged);
        EXPECT_TRUE(presenter_->StopRecord());
        EXPECT_EQ(Shell("ffprobe -v error -show_entries stream=codec_type,codec_name -of compact '" +
                        path.toStdString() + "'"),
                  step.streams);
        EXPECT_EQ(Shell("ffmpeg -nostdin -v error -i '" + path.toStdString() + "' -f null - 2>&1"), "");
    }
}

} // namespace
