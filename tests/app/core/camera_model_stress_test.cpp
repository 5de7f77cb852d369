// Camera model under load: frame and audio threads, and a thread of device notices that also
// asks whether the recording has sound, run while another thread loops preview start/stop,
// recording start/stop and grabs. The fakes count every use of a released decoder, render or
// muxer handle and every release of a handle in use.
#include "model_test_util.h"

#include <QTemporaryDir>

#include <atomic>
#include <thread>

using namespace modeltest;

static ::testing::Environment* const g_qtEnv =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

namespace {
std::atomic<int> g_soundReports{0};
} // namespace

TEST_F(ModelTest, FrameAndAudioThreadsAgainstStartStopLoops)
{
    fakes::Script([](fakes::State& s) {
        s.streamCount = 2;
        s.streamFormats[0] = {{3, {{320, 240, {30}}}}, {1, {{320, 240, {30}}}}};
        s.streamFormats[1] = {{3, {{160, 120, {30}}}}};
    });
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(model_.Init());
    ASSERT_TRUE(model_.OpenCamera(0));
    model_.GetAudioInputList();
    ASSERT_TRUE(model_.SelectAudioInput(0));
    model_.SetRecordKeepAudio(true);
    ASSERT_TRUE(model_.SetMaxStreamIndex(1));
    model_.SetStatsCallback(&Reports::OnStats);
    model_.SetVolumeCallback(&Reports::OnVolume);
    model_.SetDeviceChangedCallback(&Reports::OnDeviceChanged);
    model_.SetRecordSoundCallback([] { ++g_soundReports; });

    std::atomic<bool> done{false};
    std::atomic<int> frames{0};
    std::atomic<int> blocks{0};
    std::thread frameThread([&] {
        const auto s0 = fakes::WithTrailer(Bytes(2000, 1), 0, 320, 240);
        const auto s1 = fakes::WithTrailer(Bytes(500, 2), 1, 160, 120);
        const auto bad = Bytes(300, 3);
        while (!done) {
            if (fakes::Frame(0, 0, 0, 3, 320, 240, 1, s0))
                ++frames;
            fakes::Frame(0, 0, 1, 3, 160, 120, 1, s1);
            fakes::Frame(0, 0, -2, 3, 0, 0, 0, bad);
            fakes::Frame(0, 0, 0, 1, 320, 240, -1, bad);
            std::this_thread::yield();
        }
    });
    std::thread audioThread([&] {
        const auto pcm = Bytes(1920, 4);
        while (!done) {
            if (fakes::Audio(pcm))
                ++blocks;
            std::this_thread::yield();
        }
    });
    // The microphone comes and goes, the camera list is told of a change, and the record
    // clock asks.
    std::atomic<int> notices{0};
    std::thread noticeThread([&] {
        while (!done) {
            const bool present = notices % 2 == 0;
            fakes::Script([&](fakes::State& s) {
                s.audioDevices = present ? std::vector<fakes::AudioDevice>{{"Mic A"}, {"Mic B"}}
                                         : std::vector<fakes::AudioDevice>{{"Mic B"}};
            });
            fakes::AudioDevicesChanged();
            fakes::DeviceChanged();
            model_.IsRecordingSound();
            ++notices;
            std::this_thread::yield();
        }
    });

    IWindow window{320, 240, 0x42};
    int recordings = 0;
    for (int round = 0; round < 300; ++round) {
        ASSERT_TRUE(model_.SetMediaTypeIndex(0, round % 2));
        ASSERT_TRUE(model_.StartPreview({&window, &window}));
        if (round % 3 != 2 && model_.StartRecord(dir.path() + "/r.mp4"))
            ++recordings;
        model_.GrabFrame((dir.path() + "/g" + QString::number(round % 4) + ".jpg").toUtf8().constData());
        std::this_thread::yield();
        if (round % 2 == 0)
            model_.StopRecord();
        model_.StopPreview();
    }
    done = true;
    frameThread.join();
    audioThread.join();
    noticeThread.join();

    EXPECT_EQ(recordings, 200);
    EXPECT_GT(frames.load(), 0);
    EXPECT_GT(blocks.load(), 0);
    EXPECT_GT(notices.load(), 0);
    EXPECT_TRUE(fakes::LiveDecoders().empty());
    EXPECT_TRUE(fakes::LiveRenders().empty());
    EXPECT_TRUE(fakes::LiveMuxers().empty());
    EXPECT_FALSE(fakes::AudioCapturing());
    EXPECT_EQ(fakes::Violations(), 0);
}
