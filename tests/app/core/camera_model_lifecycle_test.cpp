// Camera model: lifecycle, gates, device lists, opening, the feature probe and formats.
#include "model_test_util.h"

#include <oskora/platform/sys.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace modeltest;

static ::testing::Environment* const g_qtEnv =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

namespace {

struct InitCase {
    const char* name;
    int cameraInit;
    int convertInit;
    bool expected;
    std::vector<std::string> calls;
};

} // namespace

TEST(CameraModelInit, FailureTable)
{
    const InitCase cases[] = {
        {"capture fails", 0, 1, false, {"zuncamera_init"}},
        {"conversion fails", 1, 0, false, {"zuncamera_init", "zunconvert_init", "zuncamera_uninit"}},
        {"both succeed", 1, 1, true,
         {"zuncamera_init", "zunconvert_init", "zunrender_init",
          "zuncamera_set_device_changed_callback", "zunaudioinput_init",
          "zunaudioinput_set_device_changed_callback"}},
    };
    for (const InitCase& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::Reset();
        fakes::Script([&](fakes::State& s) {
            s.results["zuncamera_init"] = c.cameraInit;
            s.results["zunconvert_init"] = c.convertInit;
            s.results["zunrender_init"] = 0; // never decides the outcome
            s.results["zunaudioinput_init"] = 0;
        });
        CCameraModel model(TestOutputDir());
        EXPECT_EQ(model.Init(), c.expected);
        EXPECT_EQ(fakes::Names(), c.calls);
        EXPECT_EQ(g_pCameraModel.load(), &model);
        fakes::ClearCalls();
        model.Uninit();
        if (!c.expected) {
            EXPECT_TRUE(fakes::Names().empty()) << "Uninit of a failed Init reached a library";
        }
    }
    EXPECT_EQ(g_pCameraModel.load(), nullptr) << "the destructor leaves a dangling model pointer";
}

// The model's own folder lies in the user's data folder, also where the program's folder
// could be written (as root, an install prefix).
TEST(CameraModelOutput, TheDefaultFolderIsInTheUsersDataFolder)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    ASSERT_TRUE(QFileInfo(QCoreApplication::applicationDirPath()).isWritable());
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    {
        CCameraModel model;
        EXPECT_TRUE(model.OutputDir().startsWith(data.path() + "/")) << qPrintable(model.OutputDir());
    }
    if (previous.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", previous);
}

TEST_F(ModelTest, InitTwiceUninitsFirstAndUninitClearsTheDeviceCallback)
{
    ASSERT_TRUE(model_.Init());
    ASSERT_TRUE(model_.OpenCamera(0));
    EXPECT_NE(fakes::RegisteredDeviceCallback(), nullptr);
    fakes::ClearCalls();
    ASSERT_TRUE(model_.Init());
    const auto names = fakes::Names();
    const std::vector<std::string> head(names.begin(), names.begin() + 6);
    EXPECT_EQ(head, (std::vector<std::string>{"zuncamera_set_device_changed_callback",
                                              "zunaudioinput_set_device_changed_callback",
                                              "zuncamera_close", "zuncamera_uninit",
                                              "zunconvert_uninit", "zunrender_uninit"}));
    EXPECT_FALSE(model_.IsOpened());

    fakes::ClearCalls();
    model_.Uninit();
    EXPECT_EQ(fakes::RegisteredDeviceCallback(), nullptr);
    EXPECT_EQ(fakes::Names(), (std::vector<std::string>{"zuncamera_set_device_changed_callback",
                                                        "zunaudioinput_set_device_changed_callback",
                                                        "zuncamera_uninit", "zunconvert_uninit",
                                                        "zunrender_uninit"}));
    fakes::ClearCalls();
    model_.Uninit();
    EXPECT_TRUE(fakes::Names().empty());
}

// Every gated operation answers false/0/empty with no library call before opening
// and after CloseCamera.
TEST_F(ModelTest, GateWalk)
{
    std::vector<std::pair<const char*, std::function<bool()>>> ops = {
        {"GetStreamCount", [&] { return model_.GetStreamCount() == 0; }},
        {"SetMaxStreamIndex", [&] { return !model_.SetMaxStreamIndex(0); }},
        {"GetMaxStreamIndex", [&] { return model_.GetMaxStreamIndex() == -1; }},
        {"GetMediaTypeList", [&] { return model_.GetMediaTypeList(0).empty(); }},
        {"SetMediaTypeIndex", [&] { return !model_.SetMediaTypeIndex(0, 0); }},
        {"GetResolutionList", [&] { return model_.GetResolutionList(0).empty(); }},
        {"SetResolutionIndex", [&] { return !model_.SetResolutionIndex(0, 0); }},
        {"GetFpsList", [&] { return model_.GetFpsList(0).empty(); }},
        {"SetFpsIndex", [&] { return !model_.SetFpsIndex(0, 0); }},
        {"IsSupportSetFps", [&] { return !model_.IsSupportSetFps(0); }},
        {"IsSupportBps", [&] { return !model_.IsSupportBps(0); }},
        {"IsSupportGop", [&] { return !model_.IsSupportGop(0); }},
        {"SetBps", [&] { return !model_.SetBps(0, 1); }},
        {"SetGop", [&] { return !model_.SetGop(0, 1); }},
        {"GetStillMediaTypeList", [&] { return model_.GetStillMediaTypeList().empty(); }},
        {"SetStillMediaTypeIndex", [&] { return !model_.SetStillMediaTypeIndex(0); }},
        {"GetStillResolutionList", [&] { return model_.GetStillResolutionList().empty(); }},
        {"SetStillResolutionIndex", [&] { return !model_.SetStillResolutionIndex(0); }},
        {"GetStillFpsList", [&] { return model_.GetStillFpsList().empty(); }},
        {"SetStillFpsIndex", [&] { return !model_.SetStillFpsIndex(0); }},
        {"IsSupportStillCapture", [&] { return !model_.IsSupportStillCapture(); }},
        {"CaptureStillImage", [&] { return !model_.CaptureStillImage(); }},
        {"StartPreview", [&] { return !model_.StartPreview({&window_}); }},
        {"StartRecord", [&] { return !model_.StartRecord("/tmp/x.mp4"); }},
        {"GetSensorList", [&] { return model_.GetSensorList().empty(); }},
        {"GetAcousticBaffleList", [&] { return model_.GetAcousticBaffleList().empty(); }},
        {"GetVidPid", [&] { return model_.GetVidPid().isEmpty(); }},
        {"GetSdkVersion", [&] { return model_.GetSdkVersion().isEmpty(); }},
        {"GetCameraName", [&] { return model_.GetCameraName().isEmpty(); }},
        {"GetMid", [&] { return model_.GetMid().isEmpty(); }},
        {"GetFwVersion", [&] { return model_.GetFwVersion().isEmpty(); }},
        {"SetFaceTracking", [&] { return !model_.SetFaceTracking(true); }},
        {"IsSupportFlip", [&] { return !model_.IsSupportFlip(); }},
        {"IsSupportAudioMode", [&] { return !model_.IsSupportAudioMode(); }},
        {"GetFlip", [&] { return !model_.GetFlip(); }},
        {"SetMirror", [&] { return !model_.SetMirror(true); }},
        {"GetSensor", [&] { return model_.GetSensor() == 0; }},
        {"GetFrequency", [&] { return model_.GetFrequency() == 0; }},
        {"IsSupportFrequency", [&] { return !model_.IsSupportFrequency(); }},
        {"SetCanvas", [&] { return !model_.SetCanvas(1); }},
        {"PuCtSet", [&] { return !model_.PuCtSet(0, 1, false); }},
        {"IsOpened", [&] { return !model_.IsOpened(); }},
        {"IsPreviewing", [&] { return !model_.IsPreviewing(); }},
    };
    auto walk = [&](const char* when) {
        for (auto& op : ops) {
            fakes::ClearCalls();
            EXPECT_TRUE(op.second()) << op.first << " " << when;
            EXPECT_TRUE(fakes::Names().empty()) << op.first << " called a library " << when;
        }
    };
    walk("before Init");
    ASSERT_TRUE(model_.Init());
    walk("before OpenCamera");
    ASSERT_TRUE(model_.OpenCamera(0));
    ASSERT_TRUE(model_.SetMaxStreamIndex(0));
    ASSERT_TRUE(model_.StartPreview({&window_}));
    ASSERT_TRUE(model_.CloseCamera());
    walk("after CloseCamera");
}

TEST_F(ModelTest, ProbeOrderAndCapabilityEntries)
{
    // Only some features: every support query follows exactly its own feature.
    fakes::Script([](fakes::State& s) { s.euSupported = {ZUN_EU_MIRROR, ZUN_EU_AUDIO_MODE, ZUN_EU_FW_VERSION}; });
    ASSERT_TRUE(model_.Init());
    fakes::ClearCalls();
    ASSERT_TRUE(model_.OpenCamera(0));
    std::vector<long long> ids;
    for (const fakes::Call& c : fakes::CallsOf("zuncamera_eu_support"))
        ids.push_back(c.args.at(1));
    EXPECT_EQ(ids, (std::vector<long long>{0, 1, 4, 5, 12, 17, 13, 7, 9, 10, 15, 19, 18, 20, 16,
                                           17, 21, 23, 22, 24, 25}));
    EXPECT_TRUE(model_.IsSupportFlip());
    EXPECT_TRUE(model_.IsSupportMirror());
    EXPECT_TRUE(model_.IsSupportAudioMode());
    EXPECT_TRUE(model_.IsSupportFwVersion());
    EXPECT_FALSE(model_.IsSupportMid());
    EXPECT_TRUE(model_.GetMid().isEmpty()) << "module id read without its capability";
    EXPECT_FALSE(model_.IsSupportHandGesture());
    EXPECT_FALSE(model_.IsSupportGesture());
    EXPECT_FALSE(model_.IsSupportCanvas());
    EXPECT_FALSE(model_.IsSupportSensor());
    EXPECT_FALSE(model_.IsSupportFactoryTest());
    EXPECT_EQ(model_.GetStreamCount(), 3);
    EXPECT_TRUE(model_.IsSupportStillCapture());
}

TEST_F(ModelTest, OpenCameraReadsItsNameByEngineIndex)
{
    fakes::Script([](fakes::State& s) {
        s.cameras = {{"First", false}, {"Second"}, {"Third"}};
    });
    ASSERT_TRUE(model_.Init());
    EXPECT_EQ(model_.GetCameraList(), (std::vector<QString>{"Second", "Third"}));
    ASSERT_TRUE(model_.OpenCamera(1));
    EXPECT_EQ(model_.GetCameraName(), "Second");
    // The camera is found again at its own index after a device change.
    fakes::DeviceChanged();
    EXPECT_EQ(model_.CameraIndex(), 1);

    fakes::Script([](fakes::State& s) { s.results["zuncamera_open"] = 2; });
    EXPECT_FALSE(model_.OpenCamera(2));
    EXPECT_FALSE(model_.IsOpened()) << "the old camera is closed before opening another";
}

TEST_F(ModelTest, ListTables)
{
    fakes::Script([](fakes::State& s) {
        s.cameras = {{"A", true, 0xab, 0x1234}, {"B", false}, {"C"}};
        s.sensorTypes = {2, 9, 6};
        s.baffleCodes = {1, -1, 3, 7};
        s.audioDevices = {{"Mic 一"}, {"broken", false}, {"Mic 三"}};
        s.version = "2.0.5";
    });
    ASSERT_TRUE(model_.Init());
    EXPECT_EQ(model_.GetCameraList(), (std::vector<QString>{"A", "C"}));
    ASSERT_TRUE(model_.OpenCamera(0));
    EXPECT_EQ(model_.GetSensorList(), (std::vector<QString>{"Standard View", "Ultra-Wide Angle"}));
    EXPECT_EQ(model_.GetAcousticBaffleList(),
              (std::vector<QString>{QString::fromUtf8("全向拾音"), QString::fromUtf8("正前方60度"),
                                    QString::fromUtf8("右前方60度")}));
    EXPECT_EQ(model_.GetVidPid(), "0x00ab / 0x1234");
    EXPECT_EQ(model_.GetSdkVersion(), "2.0.5");
    EXPECT_EQ(model_.GetAudioInputList(),
              (std::vector<QString>{QString::fromUtf8("Mic 一"), QString::fromUtf8("Mic 三")}));
    EXPECT_TRUE(model_.SelectAudioInput(1));
    EXPECT_FALSE(model_.SelectAudioInput(2));

    fakes::Script([](fakes::State& s) {
        s.results["zuncamera_get_acoustic_baffle_count"] = 0;
        s.results["zuncamera_get_camera_vid_pid"] = 0;
        s.results["zuncamera_get_camera_count"] = 0;
        s.results["zunaudioinput_get_device_count"] = 0;
    });
    EXPECT_EQ(model_.GetAcousticBaffleList(),
              (std::vector<QString>{QString::fromUtf8("全向拾音")}));
    EXPECT_TRUE(model_.GetVidPid().isEmpty());
    EXPECT_TRUE(model_.GetCameraList().empty());
    EXPECT_TRUE(model_.GetAudioInputList().empty());
    EXPECT_TRUE(model_.SelectAudioInput(1)) << "a failed count keeps the last list";
}

TEST(CameraModelLists, SelectAudioInputBeforeAnyListFails)
{
    fakes::Reset();
    fakes::Script(ScriptFamilyCamera);
    CCameraModel model(TestOutputDir());
    ASSERT_TRUE(model.Init());
    EXPECT_FALSE(model.SelectAudioInput(0));
    model.Uninit();
}

namespace {

struct DeviceCase {
    const char* name;
    std::vector<fakes::Camera> before;
    int open; // -1: none
    std::vector<fakes::Camera> after;
    Reports::DeviceChange reported;
    int index; // the engine's, of the open camera
};

} // namespace

TEST_F(ModelTest, OnDeviceChangedTable)
{
    const DeviceCase cases[] = {
        {"no camera open", {{"A"}}, -1, {{"A"}, {"B"}}, {{"A", "B"}, -1, false}, -1},
        {"open camera still there, moved", {{"A"}, {"B"}}, 1, {{"B"}, {"A"}}, {{"B", "A"}, 0, false}, 0},
        {"one listed before it left", {{"A"}, {"B"}, {"C"}}, 1, {{"B"}, {"C"}}, {{"B", "C"}, 0, false}, 0},
        {"open camera left", {{"A"}, {"B"}}, 1, {{"A"}}, {{"A"}, -1, true}, -1},
        {"same names: the first wins", {{"X"}, {"A"}}, 1, {{"A"}, {"A"}}, {{"A", "A"}, 0, false}, 0},
        {"same names: the one held open", {{"A"}, {"A"}}, 1, {{"A", true, 0, 0, false}, {"A"}, {"B"}},
         {{"A", "A", "B"}, 1, false}, 1},
        {"unplugged and plugged in again", {{"A"}}, 0, {{"A", true, 0, 0, false}}, {{"A"}, -1, true}, -1},
        {"unreadable name before it", {{"A"}, {"B"}}, 1, {{"Z", false}, {"B"}}, {{"B"}, 0, false}, 1},
        {"case differs", {{"Cam"}}, 0, {{"cam"}}, {{"cam"}, -1, true}, -1},
    };
    for (const DeviceCase& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::Reset();
        Reports::Get().Clear();
        fakes::Script([&](fakes::State& s) { s.cameras = c.before; });
        CCameraModel model(TestOutputDir());
        model.SetDeviceChangedCallback(&Reports::OnDeviceChanged);
        ASSERT_TRUE(model.Init());
        if (c.open >= 0) {
            ASSERT_TRUE(model.OpenCamera(c.open));
        }
        fakes::Script([&](fakes::State& s) { s.cameras = c.after; });
        ASSERT_TRUE(fakes::DeviceChanged());
        ASSERT_EQ(Reports::Get().deviceChanges.size(), 1u);
        EXPECT_EQ(Reports::Get().deviceChanges[0], c.reported);
        EXPECT_EQ(model.CameraIndex(), c.index);
        EXPECT_EQ(model.IsOpened(), c.open >= 0) << "a device change never closes the model";
        model.Uninit();
    }
}

TEST_F(ModelTest, FormatListsAndSelections)
{
    Open();
    EXPECT_EQ(model_.GetMediaTypeList(0), (std::vector<QString>{"MJPG", "H264", "YUY2"}));
    EXPECT_EQ(model_.GetResolutionList(0), (std::vector<QString>{"640 x 480", "1280 x 720"}));
    EXPECT_EQ(model_.GetFpsList(0), (std::vector<QString>{"30", "15"}));
    EXPECT_TRUE(model_.SetMediaTypeIndex(0, 1));
    EXPECT_EQ(model_.GetResolutionList(0), (std::vector<QString>{"1920 x 1080"}));
    EXPECT_FALSE(model_.SetMediaTypeIndex(0, 3));
    EXPECT_FALSE(model_.SetResolutionIndex(0, 1));
    EXPECT_FALSE(model_.SetFpsIndex(0, 2));
    EXPECT_TRUE(model_.SetFpsIndex(0, 1));
    EXPECT_EQ(fakes::Count("zuncamera_set_fps"), 0) << "no live change while not previewing";

    // Single-stream mode uses the single-stream functions only.
    EXPECT_TRUE(fakes::NamesWithPrefix("zuncamera_get_stream_").empty());
    // Multi-stream mode: per-stream functions for streams up to the maximum.
    ASSERT_TRUE(model_.SetMaxStreamIndex(2));
    fakes::ClearCalls();
    EXPECT_EQ(model_.GetMediaTypeList(2), (std::vector<QString>{"H264"}));
    EXPECT_EQ(model_.GetResolutionList(1), (std::vector<QString>{"640 x 360"}));
    EXPECT_EQ(fakes::Count("zuncamera_get_media_type_count"), 0);

    // Streams out of range are refused and touch nothing.
    for (int stream : {-1, 3, 7}) {
        fakes::ClearCalls();
        EXPECT_TRUE(model_.GetMediaTypeList(stream).empty()) << stream;
        EXPECT_FALSE(model_.SetMediaTypeIndex(stream, 0)) << stream;
        EXPECT_FALSE(model_.SetBps(stream, 1)) << stream;
        EXPECT_FALSE(model_.IsSupportGop(stream)) << stream;
        EXPECT_TRUE(fakes::Names().empty()) << stream;
    }
    EXPECT_FALSE(model_.SetMaxStreamIndex(3));
    EXPECT_EQ(model_.GetMaxStreamIndex(), 2);
}

TEST_F(ModelTest, StreamCountBoundsTheMaximumStreamIndex)
{
    fakes::Script([](fakes::State& s) { s.streamCount = 1; });
    Open();
    EXPECT_FALSE(model_.SetMaxStreamIndex(1));
    EXPECT_EQ(model_.GetMaxStreamIndex(), 0);
    EXPECT_TRUE(model_.SetMaxStreamIndex(0));
    EXPECT_TRUE(model_.GetMediaTypeList(1).empty());
}

TEST_F(ModelTest, EncoderSettings)
{
    Open();
    EXPECT_FALSE(model_.IsSupportBps(0)) << "MJPEG stream";
    ASSERT_TRUE(model_.SetMediaTypeIndex(0, 1));
    EXPECT_TRUE(model_.IsSupportBps(0));
    EXPECT_TRUE(model_.IsSupportGop(0));
    EXPECT_TRUE(model_.IsSupportSetFps(0));

    // Refused values are not stored; stored ones are applied at the next start.
    EXPECT_FALSE(model_.SetBps(0, -1));
    EXPECT_FALSE(model_.SetBps(0, INT_MAX / 8192 + 1));
    EXPECT_TRUE(model_.SetBps(0, INT_MAX / 8192));
    EXPECT_TRUE(model_.SetBps(0, 4));
    EXPECT_TRUE(model_.SetGop(0, 60));
    EXPECT_EQ(fakes::Count("zuncamera_set_bps"), 0);
    ASSERT_TRUE(model_.StartPreview({&window_}));
    auto bps = fakes::CallsOf("zuncamera_set_bps");
    ASSERT_EQ(bps.size(), 1u);
    EXPECT_EQ(bps[0].args, (std::vector<long long>{0, 0, 32768}));
    EXPECT_EQ(fakes::CallsOf("zuncamera_set_gop").at(0).args, (std::vector<long long>{0, 0, 60}));

    fakes::ClearCalls();
    EXPECT_TRUE(model_.SetBps(0, 5));
    EXPECT_EQ(fakes::CallsOf("zuncamera_set_bps").at(0).args, (std::vector<long long>{0, 0, 40960}));
    EXPECT_TRUE(model_.SetFpsIndex(0, 1));
    EXPECT_EQ(fakes::CallsOf("zuncamera_set_fps").at(0).args, (std::vector<long long>{0, 0, 25}));
}

TEST_F(ModelTest, NoLiveFrameRateWithoutTheCapability)
{
    fakes::Script([](fakes::State& s) { s.euSupported.erase(ZUN_EU_FPS); });
    Preview(1);
    EXPECT_TRUE(model_.SetFpsIndex(0, 1));
    EXPECT_EQ(fakes::Count("zuncamera_set_fps"), 0);
}

// A choice not yet applied reaches neither the running stream nor a recording: a frame rate
// changes live only for the encoder of the format the stream runs with, and a recording takes
// the stream as it runs, at the rate its frames arrive at.
TEST_F(ModelTest, ChoicesNotYetAppliedLeaveTheRunningStreamAndItsRecordings)
{
    Preview(1); // H.264 1920 x 1080 at 30
    ASSERT_TRUE(model_.SetMediaTypeIndex(0, 0)); // MJPEG 640 x 480, not applied
    ASSERT_TRUE(model_.SetResolutionIndex(0, 0));
    EXPECT_TRUE(model_.SetFpsIndex(0, 1));
    EXPECT_EQ(fakes::Count("zuncamera_set_fps"), 0) << "a rate of a format that does not run";

    ASSERT_TRUE(model_.SetMediaTypeIndex(0, 1));
    ASSERT_TRUE(model_.SetResolutionIndex(0, 0));
    EXPECT_TRUE(model_.SetFpsIndex(0, 1));
    EXPECT_EQ(fakes::CallsOf("zuncamera_set_fps").at(0).args, (std::vector<long long>{0, 0, 25}));

    model_.SetRecordKeepAudio(false);
    fakes::Script([](fakes::State& s) { s.fps = 25.2; }); // the camera's encoder followed
    {
        TestClock clock;
        ASSERT_TRUE(H264Frames(clock, 40, 600));
    }
    ASSERT_TRUE(model_.SetMediaTypeIndex(0, 0)); // MJPEG again, not applied
    ASSERT_TRUE(model_.SetResolutionIndex(0, 1));
    ASSERT_TRUE(model_.StartRecord("/tmp/running-format.mp4"));
    // width, height, input type (3: H.264 as delivered), frame rate
    const auto args = fakes::CallsOf("zunmuxer_create_muxer").at(0).args;
    EXPECT_EQ(std::vector<long long>(args.begin(), args.begin() + 4),
              (std::vector<long long>{1920, 1080, 3, 25}));
    model_.StopRecord();
}

// A stream the camera does not encode has no live rate: the choice waits for the next start.
TEST_F(ModelTest, NoLiveFrameRateForAStreamTheCameraDoesNotEncode)
{
    Preview(0); // MJPEG 640 x 480 at 30
    EXPECT_TRUE(model_.SetFpsIndex(0, 1));
    EXPECT_EQ(fakes::Count("zuncamera_set_fps"), 0);
    model_.SetRecordKeepAudio(false);
    ASSERT_TRUE(model_.StartRecord("/tmp/mjpeg-rate.mp4"));
    EXPECT_EQ(fakes::CallsOf("zunmuxer_create_muxer").at(0).args.at(3), 30);
    model_.StopRecord();
}

// A recording is made at the stream's rate, one its format offers: the rate it was started or
// judged at, until its frames show another offered rate for a whole second (the camera's rate
// by its frame intervals, and the rate its frames come at on average, agree on it). A moment
// near another rate, a busy machine that loses frames, or a measure near no offered rate
// changes nothing.
TEST_F(ModelTest, ARecordingTakesTheRateTheStreamDelivers)
{
    struct Case {
        const char* what;
        double camera;  // by its frame intervals; 0: no measure
        double average; // the rate its frames come at
        uint32_t span;  // ms of frames every 40 ms
        int recorded;
    };
    const Case cases[] = {
        {"the rate it runs at", 30.0, 29.7, 3000, 30},
        {"another offered rate, less than a second", 25.1, 25.0, 960, 30},
        {"another offered rate for a second", 25.1, 25.0, 1100, 25},
        {"frames lost on a busy machine", 30.0, 21.5, 3000, 30},
        {"a camera rate its frames do not come at", 25.0, 21.5, 3000, 30},
        {"near no offered rate", 27.6, 27.6, 3000, 30},
        {"no measure", 0.0, 0.0, 3000, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestClock clock;
        Preview(1); // H.264 1920 x 1080 at 30; 30 and 25 offered
        model_.SetRecordKeepAudio(false);
        fakes::Script([&](fakes::State& s) {
            s.intervalFps = c.camera;
            s.fps = c.average;
        });
        ASSERT_TRUE(H264Frames(clock, 40, c.span));
        fakes::ClearCalls();
        ASSERT_TRUE(model_.StartRecord("/tmp/stream-rate.mp4"));
        EXPECT_EQ(fakes::CallsOf("zunmuxer_create_muxer").at(0).args.at(3), c.recorded);
        model_.StopRecord();
        model_.StopPreview();
    }
}

namespace {

std::atomic<int> g_reportedStream{-1};

} // namespace

// A camera that runs at another offered rate by itself for a while (its frames show it for a
// second): recordings are made at it, but it is no choice of the user's. Nothing is reported,
// nothing settles, the encoder is told nothing and the next start uses the rate applied. Frames
// that show the applied rate for a second bring it back, though their average still holds the
// slow while.
TEST_F(ModelTest, ARateTheCameraRunsAtByItselfIsNeverTheApplied)
{
    TestClock clock;
    g_reportedStream = -1;
    model_.SetStreamRateCallback([](int stream) { g_reportedStream = stream; });
    Preview(1); // H.264 1920 x 1080 at 30; 30 and 25 offered
    model_.SetRecordKeepAudio(false);
    const auto recordedRate = [&] {
        fakes::ClearCalls();
        EXPECT_TRUE(model_.StartRecord("/tmp/stream-rate-self.mp4"));
        const auto created = fakes::CallsOf("zunmuxer_create_muxer");
        model_.StopRecord();
        return created.empty() ? -1LL : created.at(0).args.at(3);
    };
    fakes::ClearCalls();
    fakes::Script([](fakes::State& s) { s.fps = 25.0; });
    ASSERT_TRUE(H264Frames(clock, 40, 1200));
    EXPECT_EQ(fakes::Count("zuncamera_set_fps"), 0);
    EXPECT_EQ(recordedRate(), 25);
    EXPECT_EQ(model_.SettleStreamRate(0), -1);

    fakes::Script([](fakes::State& s) {
        s.intervalFps = 29.9;
        s.fps = 27.0;
    });
    ASSERT_TRUE(H264Frames(clock, 33, 1100));
    EXPECT_EQ(recordedRate(), 30);
    EXPECT_EQ(g_reportedStream.load(), -1);
    EXPECT_EQ(fakes::Count("zuncamera_set_fps"), 0);

    // Gone again when a new start comes: it starts at the rate applied.
    fakes::Script([](fakes::State& s) {
        s.intervalFps = -1;
        s.fps = 25.0;
    });
    ASSERT_TRUE(H264Frames(clock, 40, 1200));
    fakes::ClearCalls();
    model_.StopPreview();
    ASSERT_TRUE(model_.StartPreview({&window_}));
    EXPECT_EQ(fakes::CallsOf("zuncamera_set_preview_params").at(0).args.at(6), 30);
    EXPECT_EQ(fakes::Count("zuncamera_set_fps"), 0);
    EXPECT_EQ(g_reportedStream.load(), -1);
}

namespace {

std::atomic<int> g_keptStream{-1};

} // namespace

// A live rate is the stream's only once its frames show the rate the camera delivers, whichever
// rates were asked before: the one asked for, or another. A recording started before that keeps
// every picture since its start and is made at the rate the frames show; a rate the camera does
// not follow is reported, the choice goes back to the rate delivered (its encoder told that rate
// again), and a later choice of it is judged again.
TEST_F(ModelTest, ALiveRateIsTheRateTheStreamDelivers)
{
    TestClock clock;
    g_keptStream = -1;
    model_.SetStreamRateCallback([](int stream) { g_keptStream = stream; });
    fakes::Script([](fakes::State& s) { s.streamFormats[0][1] = {3, {{1920, 1080, {30, 25, 15}}}}; });
    Preview(1); // H.264 1920 x 1080 at 30; 30, 25 and 15 offered
    model_.SetRecordKeepAudio(false);
    const auto muxerRates = [] {
        std::vector<long long> rates;
        for (const fakes::Call& c : fakes::CallsOf("zunmuxer_create_muxer"))
            rates.push_back(c.args.at(3));
        return rates;
    };

    struct Step {
        const char* what;
        int choice;    // the fps index chosen live
        double camera; // the rate its frames then come at
        long long recorded;
        int kept;      // the stream reported kept, -1 none
    };
    const Step steps[] = {
        {"25 followed", 1, 25.0, 25, -1},
        {"15 followed", 2, 15.0, 15, -1},
        {"25 asked after 15, the camera back at 30", 1, 30.2, 30, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        g_keptStream = -1;
        fakes::ClearCalls();
        ASSERT_TRUE(model_.SetFpsIndex(0, step.choice));
        ASSERT_EQ(fakes::Count("zuncamera_set_fps"), 1);
        fakes::Script([&](fakes::State& s) { s.fps = step.camera; });
        // Started before the frames tell: its file is made once they do, with every picture
        // since the start.
        ASSERT_TRUE(model_.StartRecord("/tmp/live-rate.mp4"));
        ASSERT_TRUE(H264Frames(clock, 40, 400));
        EXPECT_TRUE(muxerRates().empty()) << "a file before the rate is known";
        clock.Advance(40);
        ASSERT_TRUE(H264Frames(clock, 40, 200));
        EXPECT_EQ(muxerRates(), std::vector<long long>{step.recorded});
        EXPECT_EQ(fakes::Muxers().back().data.size(), 17u) << "every picture since the start";
        EXPECT_TRUE(model_.StopRecord());
        EXPECT_EQ(g_keptStream.load(), step.kept);
        // A recording now is made at once, at that rate.
        fakes::ClearCalls();
        ASSERT_TRUE(model_.StartRecord("/tmp/live-rate-after.mp4"));
        EXPECT_EQ(muxerRates(), std::vector<long long>{step.recorded});
        model_.StopRecord();
    }

    // The choice goes back to 30 (position 0), the encoder told 30 again; once.
    fakes::ClearCalls();
    EXPECT_EQ(model_.SettleStreamRate(0), 0);
    EXPECT_EQ(fakes::CallsOf("zuncamera_set_fps").at(0).args, (std::vector<long long>{0, 0, 30}));
    EXPECT_EQ(model_.SettleStreamRate(0), -1);
    // 25 chosen again is asked of the encoder again and judged again: the camera stays at 30.
    fakes::ClearCalls();
    g_keptStream = -1;
    ASSERT_TRUE(model_.SetFpsIndex(0, 1));
    EXPECT_EQ(fakes::CallsOf("zuncamera_set_fps").at(0).args, (std::vector<long long>{0, 0, 25}));
    ASSERT_TRUE(H264Frames(clock, 40, 800));
    EXPECT_EQ(g_keptStream.load(), 0);
    EXPECT_EQ(model_.SettleStreamRate(0), 0);
    // 25 chosen once more is what the next start runs.
    ASSERT_TRUE(model_.SetFpsIndex(0, 1));
    model_.StopPreview();
    ASSERT_TRUE(model_.StartPreview({&window_}));
    EXPECT_EQ(fakes::CallsOf("zuncamera_set_preview_params").at(0).args.at(6), 25);
    fakes::ClearCalls();
    ASSERT_TRUE(model_.SetFpsIndex(0, 0));
    EXPECT_EQ(fakes::Count("zuncamera_set_fps"), 1) << "a new start judges afresh";
    EXPECT_EQ(model_.SettleStreamRate(0), -1) << "nothing refused since the start";
    // The change taken back to the rate in use while a recording waits: its file is made with
    // the next frame, at that rate.
    ASSERT_TRUE(model_.StartRecord("/tmp/live-rate-back.mp4"));
    ASSERT_TRUE(model_.SetFpsIndex(0, 1));
    EXPECT_TRUE(muxerRates().empty());
    ASSERT_TRUE(fakes::Frame(0, 0, 0, 3, 1920, 1080, -1, fakes::H264KeyFrame()));
    EXPECT_EQ(muxerRates(), std::vector<long long>{25});
    EXPECT_TRUE(model_.StopRecord());

    // Stopped before the frames tell: the file holds what came, at the rate they show so far.
    fakes::ClearCalls();
    ASSERT_TRUE(model_.SetFpsIndex(0, 2));
    fakes::Script([](fakes::State& s) { s.fps = 15.1; });
    ASSERT_TRUE(model_.StartRecord("/tmp/live-rate-short.mp4"));
    ASSERT_TRUE(H264Frames(clock, 66, 330));
    EXPECT_TRUE(muxerRates().empty());
    EXPECT_TRUE(model_.StopRecord());
    EXPECT_EQ(muxerRates(), std::vector<long long>{15});
    EXPECT_EQ(fakes::Muxers().back().data.size(), 6u);
}

// A camera that delivers a rate its list does not hold: the stream's rate is the listed one
// nearest it, which recordings are made at and the panel shows.
TEST_F(ModelTest, ADeliveredRateTheListDoesNotHold)
{
    TestClock clock;
    Preview(1); // H.264 1920 x 1080 at 30; 30 and 25 offered
    model_.SetRecordKeepAudio(false);
    ASSERT_TRUE(model_.SetFpsIndex(0, 1));
    fakes::Script([](fakes::State& s) { s.fps = 27.6; }); // within 8% of neither
    ASSERT_TRUE(H264Frames(clock, 36, 2100));
    fakes::ClearCalls();
    ASSERT_TRUE(model_.StartRecord("/tmp/unlisted-rate.mp4"));
    EXPECT_EQ(fakes::CallsOf("zunmuxer_create_muxer").at(0).args.at(3), 30);
    model_.StopRecord();
    fakes::ClearCalls();
    EXPECT_EQ(model_.SettleStreamRate(0), 0) << "30, the nearest";
}

TEST_F(ModelTest, StillPinLists)
{
    Open();
    EXPECT_EQ(model_.GetStillMediaTypeList(), (std::vector<QString>{"MJPG", "YUY2"}));
    ASSERT_TRUE(model_.SetStillMediaTypeIndex(0));
    EXPECT_EQ(model_.GetStillResolutionList(), (std::vector<QString>{"1920 x 1080"}));
    ASSERT_TRUE(model_.SetStillResolutionIndex(0));
    EXPECT_EQ(model_.GetStillFpsList(), (std::vector<QString>{"30"}));
    EXPECT_FALSE(model_.SetStillFpsIndex(1));
    EXPECT_TRUE(model_.SetStillFpsIndex(0));

    fakes::Script([](fakes::State& s) { s.stillSupported = 0; });
    EXPECT_TRUE(model_.GetStillMediaTypeList().empty());
    EXPECT_FALSE(model_.SetStillMediaTypeIndex(0));
}

TEST_F(ModelTest, FeatureOperationsAfterOpening)
{
    fakes::Script([](fakes::State& s) {
        s.values["zuncamera_get_flip"] = 1;
        s.values["zuncamera_get_sensor"] = 3;
        s.results["zuncamera_get_mirror"] = 0;
        s.results["zuncamera_get_frequency"] = 0;
    });
    Open();
    EXPECT_TRUE(model_.GetFlip());
    EXPECT_FALSE(model_.GetMirror());
    EXPECT_EQ(model_.GetSensor(), 3);
    EXPECT_EQ(model_.GetFrequency(), -1);
    EXPECT_TRUE(model_.SetFaceTracking(true));
    EXPECT_EQ(fakes::CallsOf("zuncamera_set_face_tracking").at(0).args,
              (std::vector<long long>{0, 1}));
    EXPECT_FALSE(model_.GetGesture());
    EXPECT_FALSE(model_.SetGesture(true));
}

TEST(CameraModelLifecycle, DestroyingAfterUninitCallsNoLibrary)
{
    fakes::Reset();
    fakes::Script(ScriptFamilyCamera);
    {
        CCameraModel model(TestOutputDir());
        ASSERT_TRUE(model.Init());
        ASSERT_TRUE(model.OpenCamera(0));
        IWindow window{640, 480, 1};
        ASSERT_TRUE(model.StartPreview({&window}));
        model.Uninit();
        EXPECT_TRUE(fakes::LiveDecoders().empty());
        fakes::ClearCalls();
    }
    EXPECT_TRUE(fakes::Names().empty());
    EXPECT_EQ(g_pCameraModel.load(), nullptr);
    // The library callbacks find no model and do nothing.
    EXPECT_TRUE(fakes::Frame(0, 0, 0, 1, 640, 480, -1, Bytes(10, 1)));
    CCameraModel::OnAudioData(nullptr, 0);
    CCameraModel::OnDeviceChanged(2);
    EXPECT_TRUE(fakes::Names().empty());
}

namespace {

// A model of the family camera behind freshly reset fakes.
CCameraModel* NewModel()
{
    fakes::Reset();
    fakes::Script(ScriptFamilyCamera);
    Reports::Get().Clear();
    return new CCameraModel(TestOutputDir());
}

// Holds a library callback inside the fake function pauseAt while another thread
// uninitialises and deletes the model: the deletion waits for the callback, which ends on
// a live model.
void DeleteDuringCallback(CCameraModel* model, const char* pauseAt,
                          const std::function<void()>& fire)
{
    fakes::PauseNext(pauseAt);
    std::thread callback(fire);
    const bool paused = fakes::WaitPaused(pauseAt);
    EXPECT_TRUE(paused) << "the callback never reached " << pauseAt;
    std::atomic<bool> deleted{false};
    std::thread owner([&] {
        model->Uninit();
        delete model;
        deleted = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(deleted) << "the model was deleted under a running callback";
    fakes::Resume(pauseAt);
    callback.join();
    owner.join();
    EXPECT_TRUE(deleted);
    EXPECT_EQ(g_pCameraModel.load(), nullptr);
}

} // namespace

TEST(CameraModelTeardown, DeviceChangeInsideTheEngineDuringDeletion)
{
    CCameraModel* model = NewModel();
    model->SetDeviceChangedCallback(&Reports::OnDeviceChanged);
    ASSERT_TRUE(model->Init());
    ASSERT_TRUE(model->OpenCamera(0));
    DeleteDuringCallback(model, "zuncamera_get_camera_count", [] { fakes::DeviceChanged(); });
    EXPECT_EQ(Reports::Get().deviceChanges.size(), 1u);
    EXPECT_FALSE(fakes::DeviceChanged()) << "Uninit left the callback registered";
}

TEST(CameraModelTeardown, MicrophoneTestBlockDuringDeletion)
{
    CCameraModel* model = NewModel();
    model->SetVolumeCallback(&Reports::OnVolume);
    ASSERT_TRUE(model->Init());
    model->GetAudioInputList();
    ASSERT_TRUE(model->SelectAudioInput(0));
    ASSERT_TRUE(model->StartAudioTest());
    DeleteDuringCallback(model, "zunaudioinput_calculate_volume",
                         [] { fakes::Audio(Bytes(960, 1)); });
    EXPECT_EQ(Reports::Get().levels, (std::vector<int>{7}));
    // Blocks of the capture that outlives the model reach nothing.
    EXPECT_TRUE(fakes::Audio(Bytes(960, 2)));
    EXPECT_EQ(Reports::Get().levels.size(), 1u);
    zunaudioinput_stop_recording();
}
