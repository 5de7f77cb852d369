// Camera model: preview start and stop, the frame callback, recording and the audio road.
#include "model_test_util.h"

#include <oskora/platform/sys.h>
#include <zunmuxer.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace modeltest;

namespace {

// The bytes of sound the recordings took.
int SoundBytes(const std::vector<fakes::Muxer>& muxers)
{
    int n = 0;
    for (const auto& m : muxers)
        for (const auto& d : m.data)
            n += d.isAudio ? d.length : 0;
    return n;
}

} // namespace

TEST_F(ModelTest, StartPreviewBuildsEachStreamAndStopReleasesIt)
{
    Open();
    ASSERT_TRUE(model_.SetMaxStreamIndex(2));
    // Stream 1 has no window: it is decoded but gets no render.
    ASSERT_TRUE(model_.StartPreview({&window_, nullptr, &window_}));
    EXPECT_TRUE(model_.IsPreviewing());
    EXPECT_EQ(fakes::LiveDecoders().size(), 3u);
    EXPECT_EQ(fakes::LiveRenders().size(), 2u);
    auto params = fakes::CallsOf("zuncamera_set_preview_params");
    ASSERT_EQ(params.size(), 3u);
    EXPECT_EQ(params[0].args, (std::vector<long long>{0, 0, 1, 1, 640, 480, 30}));
    EXPECT_EQ(params[1].args, (std::vector<long long>{0, 1, 1, 3, 640, 360, 30}));
    EXPECT_EQ(params[2].args, (std::vector<long long>{0, 2, 1, 3, 320, 180, 15}));
    EXPECT_EQ(fakes::Count("zuncamera_set_still_pin_params"), 1);
    const auto names = fakes::Names();
    EXPECT_LT(std::find(names.begin(), names.end(), "zunconver_create_video_decoder"),
              std::find(names.begin(), names.end(), "zuncamera_set_preview_callback"));
    EXPECT_EQ(names.back(), "zuncamera_start_preview");

    EXPECT_FALSE(model_.StartPreview({&window_})) << "a second start while previewing";
    EXPECT_EQ(fakes::LiveDecoders().size(), 3u);

    model_.StopPreview();
    EXPECT_FALSE(model_.IsPreviewing());
    EXPECT_TRUE(fakes::LiveDecoders().empty());
    EXPECT_TRUE(fakes::LiveRenders().empty());

    // A later start with fewer windows draws only into those: no window of the first start.
    ASSERT_TRUE(model_.StartPreview({&window_}));
    EXPECT_EQ(fakes::LiveDecoders().size(), 3u);
    EXPECT_EQ(fakes::LiveRenders().size(), 1u);
    model_.StopPreview();
}

namespace {

struct StartFailure {
    const char* name;
    const char* function;
};

} // namespace

TEST_F(ModelTest, FailedStartReleasesWhatItCreated)
{
    const StartFailure cases[] = {
        {"capture does not start", "zuncamera_start_preview"},
        {"still pin refused", "zuncamera_set_still_pin_params"},
        {"stream parameters refused", "zuncamera_set_preview_params"},
    };
    Open();
    for (const StartFailure& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::Script([&](fakes::State& s) {
            s.results.clear();
            s.results[c.function] = 0;
        });
        EXPECT_FALSE(model_.StartPreview({&window_}));
        EXPECT_FALSE(model_.IsPreviewing());
        EXPECT_TRUE(fakes::LiveDecoders().empty());
        EXPECT_TRUE(fakes::LiveRenders().empty());
    }
    fakes::Script([](fakes::State& s) { s.results.clear(); });
    EXPECT_TRUE(model_.StartPreview({&window_}));
}

TEST_F(ModelTest, StreamsWithoutDecoderOrBuffer)
{
    Open();
    // No window list at all: the capture still starts, nothing is drawn.
    fakes::Script([](fakes::State& s) { s.bufferSize = 0; });
    ASSERT_TRUE(model_.StartPreview({}));
    EXPECT_TRUE(fakes::LiveDecoders().empty()) << "a decoder without a buffer is released";
    EXPECT_TRUE(fakes::LiveRenders().empty());
    EXPECT_TRUE(fakes::Frame(0, 0, 0, 1, 640, 480, -1, Bytes(100, 1)));
    EXPECT_EQ(fakes::Count("zunconvert_video_decode"), 0);
    EXPECT_EQ(fakes::Count("zunrender_render"), 0);
}

TEST_F(ModelTest, IgnoredFrames)
{
    model_.SetStatsCallback(&Reports::OnStats);
    Open();
    ASSERT_TRUE(model_.StartPreview({&window_}));
    model_.StopPreview();
    fakes::ClearCalls();
    // After the stop (the callback stays registered in the engine).
    EXPECT_TRUE(fakes::Frame(0, 0, 0, 1, 640, 480, -1, Bytes(100, 1)));
    EXPECT_TRUE(fakes::Names().empty());

    ASSERT_TRUE(model_.StartPreview({&window_}));
    model_.GrabFrame("/nonexistent-dir/x.jpg");
    fakes::ClearCalls();
    for (int stream : {-2, 3, 200}) {
        EXPECT_TRUE(fakes::Frame(0, 0, stream, 3, 640, 360, 0, Bytes(100, 1)));
        EXPECT_TRUE(fakes::Names().empty()) << "stream " << stream;
    }
    EXPECT_TRUE(Reports::Get().streamsWithStats.empty());
}

TEST_F(ModelTest, SingleStreamModeOnlyDecodesStreamZero)
{
    model_.SetStatsCallback(&Reports::OnStats);
    Preview(1);
    EXPECT_TRUE(fakes::Frame(0, 0, 1, 3, 640, 360, 1, fakes::WithTrailer(Bytes(500, 2), 1, 640, 360)));
    EXPECT_EQ(Reports::Get().streamsWithStats, (std::vector<int>{1}));
    EXPECT_EQ(fakes::Count("zunconvert_video_decode"), 0);
    EXPECT_EQ(fakes::Count("zunrender_render"), 0);

    EXPECT_TRUE(fakes::Frame(0, 0, 0, 3, 1920, 1080, 1, fakes::WithTrailer(Bytes(500, 2), 0, 1920, 1080)));
    EXPECT_EQ(fakes::Count("zunconvert_video_decode"), 1);
    ASSERT_EQ(fakes::Count("zunrender_render"), 1);
    EXPECT_EQ(fakes::CallsOf("zunrender_render")[0].args[0], 1920 * 1080 * 3 / 2);
}

// Before the engine has measured a stream (its first frame) there are no figures to report.
TEST_F(ModelTest, StatisticsOnlyOnceTheEngineHasARate)
{
    model_.SetStatsCallback(&Reports::OnStats);
    Preview(1);
    for (const double fps : {0.0, 30.0}) {
        SCOPED_TRACE(fps);
        Reports::Get().Clear();
        fakes::Script([fps](fakes::State& s) {
            s.fps = fps;
            s.bps = 0;
        });
        EXPECT_TRUE(fakes::Frame(0, 0, 0, 3, 1920, 1080, 1, fakes::WithTrailer(Bytes(500, 2), 0, 1920, 1080)));
        EXPECT_EQ(Reports::Get().streamsWithStats, fps > 0 ? std::vector<int>{0} : std::vector<int>{});
    }
}

TEST_F(ModelTest, FramesBeforeStartAreIgnored)
{
    Open();
    // A callback from an earlier preview can still arrive before the start completes.
    zuncamera_set_preview_callback(0, &FuVideoPreviewCallback2);
    fakes::ClearCalls();
    EXPECT_TRUE(fakes::Frame(0, 0, 0, 1, 640, 480, -1, Bytes(100, 1)));
    EXPECT_TRUE(fakes::Names().empty());
}

TEST_F(ModelTest, RecordingH264HandsFramesWithoutTrailer)
{
    Preview(1);
    ASSERT_TRUE(model_.StartRecord("/tmp/rec-h264.mp4"));
    const auto payload = fakes::H264KeyFrame(1000);
    EXPECT_TRUE(fakes::Frame(0, 0, 0, 3, 1920, 1080, 1, fakes::WithTrailer(payload, 0, 1920, 1080)));
    // Untagged H.264 (flag -1) is handed over whole.
    EXPECT_TRUE(fakes::Frame(0, 0, 0, 3, 1920, 1080, -1, payload));
    // A frame that fails to decode still reaches the recording; stream 1 never does.
    fakes::Script([](fakes::State& s) { s.results["zunconvert_video_decode"] = 0; });
    EXPECT_TRUE(fakes::Frame(0, 0, 0, 3, 1920, 1080, 1, fakes::WithTrailer(payload, 0, 1920, 1080)));
    EXPECT_TRUE(fakes::Frame(0, 0, 1, 3, 640, 360, 1, fakes::WithTrailer(payload, 1, 640, 360)));
    EXPECT_TRUE(model_.StopRecord());

    const auto muxers = fakes::Muxers();
    ASSERT_EQ(muxers.size(), 1u);
    EXPECT_EQ(muxers[0].path, "/tmp/rec-h264.mp4");
    EXPECT_EQ(muxers[0].args, (std::vector<long long>{1920, 1080, 3, 30, 0, 0, 0, 0, 0}));
    ASSERT_EQ(muxers[0].data.size(), 3u);
    for (const auto& d : muxers[0].data) {
        EXPECT_FALSE(d.isAudio);
        EXPECT_EQ(d.data, payload);
    }
    EXPECT_TRUE(muxers[0].released);
}

TEST_F(ModelTest, RecordingMjpegHandsDecodedI420)
{
    Preview(0);
    ASSERT_TRUE(model_.StartRecord("/tmp/rec-mjpeg.mp4"));
    EXPECT_TRUE(fakes::Frame(0, 0, 0, 1, 640, 480, -1, Bytes(3000, 4)));
    fakes::Script([](fakes::State& s) { s.results["zunconvert_video_decode"] = 0; });
    EXPECT_TRUE(fakes::Frame(0, 0, 0, 1, 640, 480, -1, Bytes(3000, 4)));
    model_.StopPreview();
    const auto muxers = fakes::Muxers();
    ASSERT_EQ(muxers.size(), 1u);
    EXPECT_EQ(muxers[0].args[2], ZUNMUXER_INPUT_I420);
    ASSERT_EQ(muxers[0].data.size(), 1u) << "an undecoded MJPEG frame is not recorded";
    EXPECT_EQ(muxers[0].data[0].length, 640 * 480 * 3 / 2);
    EXPECT_TRUE(muxers[0].released) << "StopPreview ends the recording";
}

namespace {

struct RecordCase {
    const char* name;
    bool keepAudio;
    int microphones;
    bool selectMic;
    bool previewing;
    int mediaTypeIndex; // into stream 0's list: MJPG, H264, YUY2, NV12, H265
    int muxerResult;
    bool expected;
    int inputType;
    bool withAudio;
    int audioStarts;
    int audioStops; // by StartRecord itself
    int muxerCreates;
    bool micFails = false; // the microphone's capture does not start
};

} // namespace

TEST_F(ModelTest, RecordDecisionTable)
{
    const RecordCase cases[] = {
        {"with sound", true, 2, true, true, 1, 1, true, 3, true, 1, 0, 1},
        {"without sound", false, 2, false, true, 1, 1, true, 3, false, 0, 0, 1},
        {"no microphone at all", true, 0, false, true, 1, 1, true, 3, false, 0, 0, 1},
        {"preview stopped", true, 2, true, false, 1, 1, false, 0, false, 0, 0, 0},
        {"no microphone chosen: the first one", true, 2, false, true, 1, 1, true, 3, true, 1, 0, 1},
        {"microphone that does not start", true, 2, true, true, 1, 1, true, 3, false, 1, 0, 1, true},
        {"muxer fails with sound", true, 2, true, true, 1, 0, false, 3, true, 1, 1, 1},
        {"muxer answers 2", false, 2, false, true, 1, 2, false, 3, false, 0, 0, 1},
        {"NV12 stream 0 refused", true, 2, true, true, 3, 1, false, 0, false, 0, 0, 0},
        {"MJPEG stream 0", true, 2, true, true, 0, 1, true, 2, true, 1, 0, 1},
        {"YUY2 stream 0", true, 2, true, true, 2, 1, true, 2, true, 1, 0, 1},
        {"H.265 stream 0", false, 2, false, true, 4, 1, true, 4, false, 0, 0, 1},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::Reset();
        fakes::Script(ScriptFamilyCamera);
        fakes::Script([&](fakes::State& s) {
            s.streamFormats[0].push_back({5, {{640, 480, {30}}}});
            s.streamFormats[0].push_back({4, {{1280, 720, {25}}}});
            s.audioDevices.resize(static_cast<size_t>(c.microphones));
        });
        CCameraModel model(TestOutputDir());
        ASSERT_TRUE(model.Init());
        ASSERT_TRUE(model.OpenCamera(0));
        ASSERT_EQ(model.GetAudioInputList().size(), static_cast<size_t>(c.microphones));
        if (c.selectMic) {
            ASSERT_TRUE(model.SelectAudioInput(1));
        }
        if (c.microphones == 0) {
            EXPECT_FALSE(model.SelectAudioInput(0));
        }
        model.SetRecordKeepAudio(c.keepAudio);
        ASSERT_TRUE(model.SetMediaTypeIndex(0, c.mediaTypeIndex));
        if (c.previewing) {
            ASSERT_TRUE(model.StartPreview({&window_}));
        }
        fakes::Script([&](fakes::State& s) {
            s.results["zunmuxer_create_muxer"] = c.muxerResult;
            if (c.micFails)
                s.results["zunaudioinput_start_recording"] = 0;
        });
        fakes::ClearCalls();
        const std::string path = "/tmp/rec-" + std::to_string(&c - cases) + ".mp4";
        EXPECT_EQ(model.StartRecord(QString::fromStdString(path)), c.expected);
        EXPECT_EQ(fakes::Count("zunaudioinput_start_recording"), c.audioStarts);
        EXPECT_EQ(fakes::Count("zunaudioinput_stop_recording"), c.audioStops);
        EXPECT_EQ(fakes::Count("zunmuxer_create_muxer"), c.muxerCreates);
        EXPECT_FALSE(fakes::AudioCapturing() && !c.expected) << "capture left running";
        if (c.audioStarts) {
            EXPECT_EQ(fakes::CallsOf("zunaudioinput_start_recording")[0].args,
                      (std::vector<long long>{c.selectMic ? 1 : 0, 2, 48000, 16}));
        }
        if (c.muxerCreates) {
            const auto args = fakes::CallsOf("zunmuxer_create_muxer").at(0).args;
            EXPECT_EQ(args[2], c.inputType);
            EXPECT_EQ(args[5], c.withAudio ? 1 : 0);
            EXPECT_EQ(args[6], c.withAudio ? 2 : 0);
            EXPECT_EQ(args[7], c.withAudio ? 48000 : 0);
            EXPECT_EQ(args[8], c.withAudio ? 16 : 0);
        }
        EXPECT_EQ(model.IsRecordingSound(), c.expected && c.withAudio);
        if (c.expected) {
            EXPECT_FALSE(model.StartRecord("/tmp/again.mp4")) << "a second start while recording";
            // The recording started the capture, so it stops it although the mark changed.
            model.SetRecordKeepAudio(false);
            model.StopRecord();
            EXPECT_FALSE(fakes::AudioCapturing());
            EXPECT_TRUE(fakes::LiveMuxers().empty());
            EXPECT_FALSE(model.IsRecordingSound());
        }
        model.Uninit();
    }
}

TEST_F(ModelTest, LongUtf8PathGoesToTheMuxerWhole)
{
    Preview(1);
    QString path = "/tmp/";
    while (path.toUtf8().size() < 400)
        path += QString::fromUtf8("录像");
    path += ".mp4";
    ASSERT_TRUE(model_.StartRecord(path));
    EXPECT_EQ(fakes::Muxers().at(0).path, path.toUtf8().toStdString());
    model_.StopRecord();
    QString tooLong = "/tmp/" + QString(5000, 'a') + ".mp4";
    EXPECT_FALSE(model_.StartRecord(tooLong));
}

TEST_F(ModelTest, StopRecordWithNothingRecording)
{
    model_.SetRecordKeepAudio(true);
    model_.StopRecord();
    EXPECT_EQ(fakes::Names(), (std::vector<std::string>{"zunaudioinput_stop_recording"}));
    Open();
    model_.StopPreview();
    EXPECT_EQ(fakes::Count("zuncamera_stop_preview"), 1);
    EXPECT_EQ(fakes::Count("zunmuxer_release_muxer"), 0);
}

TEST_F(ModelTest, AudioBlocksFeedTheRecordingAndTheLevel)
{
    model_.SetVolumeCallback(&Reports::OnVolume);
    Preview(1);
    model_.GetAudioInputList();
    ASSERT_TRUE(model_.SelectAudioInput(0));
    model_.SetRecordKeepAudio(true);
    // Before the recording exists a block only gives a level.
    zunaudioinput_set_callback(&CCameraModel::OnAudioData);
    EXPECT_TRUE(fakes::Audio(Bytes(400, 1)));
    ASSERT_TRUE(model_.StartRecord("/tmp/rec-audio.mp4"));
    EXPECT_TRUE(fakes::Frame(0, 0, 0, 3, 1920, 1080, -1, fakes::H264KeyFrame()));
    EXPECT_TRUE(fakes::Audio(Bytes(400, 2)));
    EXPECT_TRUE(fakes::Audio(Bytes(400, 3)));
    model_.StopRecord();
    EXPECT_EQ(SoundBytes(fakes::Muxers()), 800);
    EXPECT_EQ(Reports::Get().levels, (std::vector<int>{7, 7, 7}));
}

TEST_F(ModelTest, MicrophoneTestWritesPcmAndWav)
{
    Preview(1);
    model_.GetAudioInputList();
    ASSERT_TRUE(model_.SelectAudioInput(0));
    ASSERT_TRUE(model_.StartAudioTest());
    const auto block = Bytes(4000, 5);
    EXPECT_TRUE(fakes::Audio(block));
    EXPECT_TRUE(fakes::Audio(block));
    model_.StopAudioTest();
    EXPECT_FALSE(fakes::AudioCapturing());
    EXPECT_EQ(SoundBytes(fakes::Muxers()), 0) << "test blocks never reach a recording";

    QFile pcm(model_.OutputDir() + "/sound.pcm");
    ASSERT_TRUE(pcm.open(QIODevice::ReadOnly));
    EXPECT_EQ(pcm.size(), 8000);
    QFile wav(model_.OutputDir() + "/sound.wav");
    ASSERT_TRUE(wav.open(QIODevice::ReadOnly));
    const QByteArray w = wav.readAll();
    ASSERT_EQ(w.size(), 44 + 8000);
    EXPECT_EQ(w.left(4), "RIFF");
    EXPECT_EQ(w.mid(8, 8), "WAVEfmt ");
    auto le = [&](int at, int n) {
        unsigned v = 0;
        for (int i = n - 1; i >= 0; --i)
            v = (v << 8) | static_cast<unsigned char>(w[at + i]);
        return v;
    };
    EXPECT_EQ(le(22, 2), 2u);
    EXPECT_EQ(le(24, 4), 48000u);
    EXPECT_EQ(le(34, 2), 16u);
    EXPECT_EQ(le(40, 4), 8000u);
    EXPECT_EQ(w.mid(44, 4000), QByteArray(reinterpret_cast<const char*>(block.data()), 4000));

    // Without a microphone the test does not start.
    fakes::Script([](fakes::State& s) { s.results["zunaudioinput_start_recording"] = 0; });
    EXPECT_FALSE(model_.StartAudioTest());
}

TEST_F(ModelTest, MicrophoneSelectionSurvivesACameraSwitch)
{
    fakes::Script([](fakes::State& s) { s.cameras.push_back({"Second Cam", true, 0x2bdf, 0x0102}); });
    Open();
    model_.GetAudioInputList();
    ASSERT_TRUE(model_.SelectAudioInput(1));
    model_.SetRecordKeepAudio(true);
    ASSERT_TRUE(model_.OpenCamera(1));
    ASSERT_TRUE(model_.SetMediaTypeIndex(0, 1));
    ASSERT_TRUE(model_.StartPreview({&window_}));
    ASSERT_TRUE(model_.StartRecord("/tmp/rec-switch.mp4"));
    EXPECT_EQ(fakes::CallsOf("zunaudioinput_start_recording").at(0).args.at(0), 1);
    model_.StopPreview();
}

namespace {

std::mutex g_micMutex;
std::vector<std::pair<std::vector<QString>, int>> g_micReports;

void OnMicrophones(const std::vector<QString>& names, int current)
{
    std::lock_guard<std::mutex> lock(g_micMutex);
    g_micReports.emplace_back(names, current);
}

struct PlugStep {
    const char* name;
    std::vector<fakes::AudioDevice> devices;
    bool told;                   // the library reported the change
    std::vector<QString> listed; // what the model reported then
    int current;
    int device; // the library's index the next recording captures from; -1: no sound
};

} // namespace

// Microphones plugged and unplugged: a reported change re-lists and reports the list and the
// choice, which stays on its microphone by name while it is listed, else falls to the first;
// a recording re-lists at its start, whether told or not, and captures from the library's
// index of its choice, or records without sound when there is none.
TEST_F(ModelTest, MicrophoneListAndChoiceFollowPlugs)
{
    model_.SetAudioInputListCallback(&OnMicrophones);
    Preview(1);
    model_.SetRecordKeepAudio(true);
    model_.GetAudioInputList();
    ASSERT_TRUE(model_.SelectAudioInput(1)); // Mic B
    const PlugStep steps[] = {
        {"one more, in front", {{"Mic C"}, {"Mic A"}, {"Mic B"}}, true, {"Mic C", "Mic A", "Mic B"}, 2, 2},
        {"moved, not told", {{"Mic B"}, {"Mic C"}}, false, {}, 0, 0},
        {"an unreadable name before it", {{"Mic C"}, {"?", false}, {"Mic B"}}, true, {"Mic C", "Mic B"}, 1, 2},
        {"the chosen one left", {{"Mic C"}, {"Mic A"}}, true, {"Mic C", "Mic A"}, 0, 0},
        {"all left", {}, true, {}, -1, -1},
        {"one came", {{"Mic B"}}, true, {"Mic B"}, 0, 0},
        {"all left, not told", {}, false, {}, -1, -1},
        {"two came, not told", {{"Mic A"}, {"Mic B"}}, false, {}, 0, 0},
    };
    for (const PlugStep& step : steps) {
        SCOPED_TRACE(step.name);
        fakes::Script([&](fakes::State& s) { s.audioDevices = step.devices; });
        {
            std::lock_guard<std::mutex> lock(g_micMutex);
            g_micReports.clear();
        }
        if (step.told) {
            ASSERT_TRUE(fakes::AudioDevicesChanged());
            std::lock_guard<std::mutex> lock(g_micMutex);
            ASSERT_EQ(g_micReports.size(), 1u);
            EXPECT_EQ(g_micReports[0].first, step.listed);
            EXPECT_EQ(g_micReports[0].second, step.current);
        }
        fakes::ClearCalls();
        ASSERT_TRUE(model_.StartRecord("/tmp/rec-plug.mp4"));
        const auto starts = fakes::CallsOf("zunaudioinput_start_recording");
        ASSERT_EQ(starts.size(), step.device >= 0 ? 1u : 0u);
        if (step.device >= 0) {
            EXPECT_EQ(starts[0].args.at(0), step.device);
        }
        EXPECT_EQ(fakes::Muxers().back().args.at(5), step.device >= 0 ? 1 : 0) << "the muxer's audio track";
        EXPECT_EQ(model_.IsRecordingSound(), step.device >= 0);
        model_.StopRecord();
        EXPECT_FALSE(fakes::AudioCapturing());
    }
    model_.Uninit();
    EXPECT_FALSE(fakes::AudioDevicesChanged()) << "the microphone callback outlives Uninit";
}

namespace {

struct OutcomeCase {
    const char* name;
    int mediaTypeIndex;                   // 1 H.264, 0 MJPEG (encoded by the muxer)
    std::vector<bool> keyFrames;          // H.264 frames sent: key or not
    int releaseResult;                    // -1: the fake's own answer
    bool completed;
    const char* message;                  // nullptr: none
};

} // namespace

TEST_F(ModelTest, StopRecordAnswersWhetherTheFileWasCompleted)
{
    const OutcomeCase cases[] = {
        {"H.264 from its first key frame", 1, {false, true, false}, -1, true, nullptr},
        {"H.264 without any key frame", 1, {false, false, false}, -1, false,
         CCameraModel::kRecordNoKeyFrameText},
        {"no frame at all", 1, {}, -1, false, CCameraModel::kRecordNoKeyFrameText},
        {"trailer not written", 1, {true, false}, 0, false, CCameraModel::kRecordIncompleteText},
        {"MJPEG encoded by the muxer", 0, {false, false}, -1, true, nullptr},
    };
    model_.SetMessageCallback(&Reports::OnMessage);
    for (const OutcomeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Reports::Get().Clear();
        fakes::Script([](fakes::State& s) { s.results.clear(); });
        Preview(c.mediaTypeIndex);
        ASSERT_TRUE(model_.StartRecord("/tmp/outcome.mp4"));
        for (bool key : c.keyFrames) {
            if (c.mediaTypeIndex == 1)
                fakes::Frame(0, 0, 0, 3, 1920, 1080, -1, key ? fakes::H264KeyFrame() : fakes::H264Frame());
            else
                fakes::Frame(0, 0, 0, 1, 640, 480, -1, Bytes(500, 1));
        }
        if (c.releaseResult >= 0)
            fakes::Script([&](fakes::State& s) { s.results["zunmuxer_release_muxer"] = c.releaseResult; });
        EXPECT_EQ(model_.StopRecord(), c.completed);
        EXPECT_EQ(Reports::Get().Messages(), c.message ? std::vector<QString>{QString::fromUtf8(c.message)}
                                                       : std::vector<QString>{});
        EXPECT_TRUE(fakes::LiveMuxers().empty());
        EXPECT_FALSE(model_.StopRecord()) << "nothing left to complete";
        model_.StopPreview();
        model_.Uninit();
    }
}

namespace {

int MuxerCallsSince(size_t first)
{
    const auto calls = fakes::Calls();
    int n = 0;
    for (size_t i = first; i < calls.size(); ++i)
        n += calls[i].name == "zunmuxer_muxer" ? 1 : 0;
    return n;
}

} // namespace

// The file system refuses a write: the recording stops at once on the thread that saw it,
// the view is told there, and StopRecord later answers false without a second message.
TEST_F(ModelTest, ARefusedWriteStopsTheRecordingAtOnce)
{
    for (int mediaTypeIndex : {1, 0}) {
        SCOPED_TRACE(mediaTypeIndex == 1 ? "H.264 written as it comes" : "MJPEG encoded by the muxer");
        Reports::Get().Clear();
        fakes::Script([](fakes::State& s) { s.muxerCapacity = 5000000; });
        model_.SetMessageCallback(&Reports::OnMessage);
        model_.SetRecordKeepAudio(true);
        Preview(mediaTypeIndex);
        model_.GetAudioInputList();
        ASSERT_TRUE(model_.SelectAudioInput(0));
        ASSERT_TRUE(model_.StartRecord("/tmp/full.mp4"));

        // The frame and audio threads go on delivering; the failure happens on the frame thread.
        std::atomic<bool> failed{false};
        std::thread frames([&] {
            for (int i = 0; i < 200; ++i) {
                if (mediaTypeIndex == 1)
                    fakes::Frame(0, 0, 0, 3, 1920, 1080, -1,
                                 i == 0 ? fakes::H264KeyFrame(200000) : fakes::H264Frame(200000));
                else
                    fakes::Frame(0, 0, 0, 1, 640, 480, -1, Bytes(500, 1));
                if (!failed && !Reports::Get().Messages().empty())
                    failed = true;
            }
        });
        std::thread audio([&] {
            for (int i = 0; i < 200; ++i)
                fakes::Audio(Bytes(3840, 2));
        });
        frames.join();
        audio.join();
        ASSERT_TRUE(failed);
        EXPECT_EQ(Reports::Get().Messages(),
                  std::vector<QString>{QString::fromUtf8(CCameraModel::kRecordWriteFailedText)});

        // Nothing is handed over after the refused write.
        const auto muxers = fakes::Muxers();
        ASSERT_EQ(muxers.size(), 1u);
        EXPECT_EQ(muxers[0].refusedWrites, 1);
        EXPECT_GT(muxers[0].data.size(), 0u) << "what reached the file is kept";
        EXPECT_FALSE(muxers[0].released) << "the muxer is kept for StopRecord";

        const size_t before = fakes::Calls().size();
        fakes::Frame(0, 0, 0, 3, 1920, 1080, -1, fakes::H264Frame());
        fakes::Audio(Bytes(3840, 3));
        EXPECT_EQ(MuxerCallsSince(before), 0);

        EXPECT_FALSE(model_.StartRecord("/tmp/next.mp4")) << "the failed recording is not stopped yet";
        EXPECT_FALSE(model_.StopRecord());
        EXPECT_EQ(Reports::Get().Messages().size(), 1u);
        EXPECT_TRUE(fakes::Muxers().at(0).released);
        EXPECT_FALSE(fakes::AudioCapturing());
        // Once stopped, the next recording starts.
        EXPECT_TRUE(model_.StartRecord("/tmp/next.mp4"));
        model_.StopRecord();
        model_.StopPreview();
        model_.Uninit();
        fakes::Reset();
        fakes::Script(ScriptFamilyCamera);
    }
}

// A microphone test left running when the preview restarts does not keep the PCM of the
// next recording: stopping the capture ended the test.
TEST_F(ModelTest, RecordingAfterAMicrophoneTestGetsEveryBlock)
{
    Preview(1);
    model_.GetAudioInputList();
    ASSERT_TRUE(model_.SelectAudioInput(0));
    model_.SetRecordKeepAudio(true);
    ASSERT_TRUE(model_.StartAudioTest());
    EXPECT_TRUE(fakes::Audio(Bytes(1000, 1)));
    model_.StopPreview();
    ASSERT_TRUE(model_.StartPreview({&window_}));
    ASSERT_TRUE(model_.StartRecord("/tmp/after-test.mp4"));
    EXPECT_TRUE(fakes::Frame(0, 0, 0, 3, 1920, 1080, -1, fakes::H264KeyFrame()));
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(fakes::Audio(Bytes(1000, static_cast<unsigned char>(i))));
    EXPECT_TRUE(model_.StopRecord());
    EXPECT_EQ(SoundBytes(fakes::Muxers()), 5000);
    QFile pcm(model_.OutputDir() + "/sound.pcm");
    EXPECT_EQ(pcm.size(), 1000) << "the test file took blocks of the recording";
    EXPECT_TRUE(QFile::exists(model_.OutputDir() + "/sound.wav"));
}

namespace {

std::atomic<uint32_t> g_tick{1000};
std::atomic<int> g_soundReports{0};

} // namespace

// The recording's sound as it reaches the file, judged on the frame thread from its blocks:
// ended once no block came for half a second (from the first frame when none came at all),
// flowing again when blocks come again, each change reported once; a microphone that comes
// back brings nothing by itself, and the next recording starts with sound.
TEST_F(ModelTest, RecordingSoundFollowsItsBlocks)
{
    namespace sys = oskora::platform::sys;
    g_tick = 1000;
    g_soundReports = 0;
    sys::SetTickSourceForTesting([] { return g_tick.load(); });
    struct RestoreClock {
        ~RestoreClock() { oskora::platform::sys::SetTickSourceForTesting(nullptr); }
    } restore;
    model_.SetRecordSoundCallback([] { ++g_soundReports; });
    Preview(1);
    model_.GetAudioInputList();
    ASSERT_TRUE(model_.SelectAudioInput(0));
    model_.SetRecordKeepAudio(true);
    const auto frame = [] { return fakes::Frame(0, 0, 0, 3, 1920, 1080, -1, fakes::H264KeyFrame()); };
    const auto block = [] { return fakes::Audio(Bytes(3840, 5)); };
    const auto emptyFrame = [] { return fakes::Frame(0, 0, 0, 3, 1920, 1080, -1, {}); };

    ASSERT_TRUE(model_.StartRecord("/tmp/rec-sound.mp4"));
    EXPECT_TRUE(model_.IsRecordingSound()) << "a recording whose capture started has sound";
    const struct {
        const char* what;
        uint32_t at;
        bool sendBlock;
        bool emptyFrameFirst; // a frame that came without data, as from a camera in error
        bool sound;
        int reports;
    } steps[] = {
        {"first frame, no block yet", 1000, false, false, true, 0},
        {"no block for 490 ms", 1490, false, false, true, 0},
        {"no block for 500 ms", 1500, false, false, false, 1},
        {"a block came", 1600, true, false, true, 2},
        {"490 ms after it", 2090, false, false, true, 2},
        {"500 ms after it, an empty frame first", 2100, false, true, false, 3},
        {"still none", 9000, false, false, false, 3},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        g_tick = step.at;
        if (step.sendBlock) {
            ASSERT_TRUE(block());
        }
        if (step.emptyFrameFirst) {
            ASSERT_TRUE(emptyFrame());
        }
        ASSERT_TRUE(frame());
        EXPECT_EQ(model_.IsRecordingSound(), step.sound);
        EXPECT_EQ(g_soundReports.load(), step.reports);
    }
    // The microphone listed again: the recording's capture is the one that ended.
    fakes::Script([](fakes::State& s) { s.audioDevices = {{"Mic A"}, {"Mic B"}}; });
    ASSERT_TRUE(fakes::AudioDevicesChanged());
    g_tick = 9100;
    ASSERT_TRUE(frame());
    EXPECT_FALSE(model_.IsRecordingSound());
    EXPECT_EQ(g_soundReports.load(), 3);

    model_.StopRecord();
    EXPECT_FALSE(model_.IsRecordingSound());
    ASSERT_TRUE(model_.StartRecord("/tmp/rec-sound-2.mp4"));
    EXPECT_TRUE(model_.IsRecordingSound()) << "the next recording starts with the last one's end";
    ASSERT_TRUE(frame());
    EXPECT_EQ(g_soundReports.load(), 3);
    model_.StopRecord();

    // Without sound kept there is nothing to follow.
    model_.SetRecordKeepAudio(false);
    ASSERT_TRUE(model_.StartRecord("/tmp/rec-video.mp4"));
    g_tick = 20000;
    ASSERT_TRUE(frame());
    EXPECT_FALSE(model_.IsRecordingSound());
    EXPECT_EQ(g_soundReports.load(), 3);
    model_.StopRecord();
}

// A camera listed before the open one leaves: the engine's index of the open camera shifts
// while its frames still carry the index of its start. The statistics are read, and the
// controls sent, by its index now.
TEST_F(ModelTest, TheOpenCameraIsAddressedByItsIndexAfterOneBeforeItLeft)
{
    model_.SetStatsCallback(&Reports::OnStats);
    fakes::Script([](fakes::State& s) {
        s.cameras.insert(s.cameras.begin(), fakes::Camera{"Other Cam"});
        s.fps = 30;
    });
    ASSERT_TRUE(model_.Init());
    ASSERT_TRUE(model_.OpenCamera(1));
    ASSERT_TRUE(model_.SetMediaTypeIndex(0, 1));
    ASSERT_TRUE(model_.StartPreview({&window_}));
    fakes::Script([](fakes::State& s) { s.cameras.erase(s.cameras.begin()); });
    ASSERT_TRUE(fakes::DeviceChanged());
    ASSERT_EQ(model_.CameraIndex(), 0);

    fakes::ClearCalls();
    Reports::Get().Clear();
    ASSERT_TRUE(fakes::Frame(1, 0, 0, 3, 1920, 1080, -1, fakes::H264KeyFrame()));
    const auto reads = fakes::CallsOf("zuncamera_get_fps_bps");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].args.at(0), 0);
    EXPECT_EQ(Reports::Get().streamsWithStats, std::vector<int>{0});
    EXPECT_TRUE(model_.SetMirror(true));
    EXPECT_EQ(fakes::CallsOf("zuncamera_set_mirror").at(0).args.at(0), 0);
}

// The recording's microphone leaving the list ends its sound at once and for good: blocks still
// on their way and the microphone's return bring nothing back. Another microphone coming or
// going changes nothing.
TEST_F(ModelTest, TheRecordingsMicrophoneLeavingEndsItsSoundAtOnce)
{
    g_soundReports = 0;
    model_.SetRecordSoundCallback([] { ++g_soundReports; });
    Preview(1);
    model_.GetAudioInputList();
    ASSERT_TRUE(model_.SelectAudioInput(1)); // Mic B
    model_.SetRecordKeepAudio(true);
    ASSERT_TRUE(model_.StartRecord("/tmp/rec-mic-left.mp4"));
    const struct {
        const char* what;
        std::vector<fakes::AudioDevice> devices;
        bool sound;
        int reports;
    } steps[] = {
        {"another one left", {{"Mic B"}}, true, 0},
        {"another one came", {{"Mic C"}, {"Mic B"}}, true, 0},
        {"the recording's left", {{"Mic C"}}, false, 1},
        {"it came back", {{"Mic C"}, {"Mic B"}}, false, 1},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        fakes::Script([&](fakes::State& s) { s.audioDevices = step.devices; });
        ASSERT_TRUE(fakes::AudioDevicesChanged());
        EXPECT_EQ(model_.IsRecordingSound(), step.sound);
        EXPECT_EQ(g_soundReports.load(), step.reports);
        // A block on its way, then a frame that judges the sound.
        ASSERT_TRUE(fakes::Audio(Bytes(3840, 6)));
        ASSERT_TRUE(fakes::Frame(0, 0, 0, 3, 1920, 1080, -1, fakes::H264KeyFrame()));
        EXPECT_EQ(model_.IsRecordingSound(), step.sound);
        EXPECT_EQ(g_soundReports.load(), step.reports);
    }
    EXPECT_TRUE(model_.StopRecord());
    ASSERT_TRUE(model_.StartRecord("/tmp/rec-mic-left-2.mp4"));
    EXPECT_TRUE(model_.IsRecordingSound()) << "the next recording starts with the last one's end";
    model_.StopRecord();
}

namespace {

// What a recording's muxer took, in order: V for a picture, and the fill value of each sound
// block (blocks of one value each), however the blocks were handed over.
std::string Taken(const fakes::Muxer& muxer)
{
    std::string order;
    for (const fakes::MuxedData& d : muxer.data) {
        if (!d.isAudio) {
            order += 'V';
            continue;
        }
        for (size_t i = 0; i < d.data.size(); ++i)
            if (i == 0 || d.data[i] != d.data[i - 1])
                order += std::to_string(d.data[i]);
    }
    return order;
}

} // namespace

// Sound waits for the next picture before it reaches the file, in the order it came. A
// recording stopped by the user keeps the sound that came after its last picture; one whose
// camera left ends its sound with its last picture, also sound still on its way.
TEST_F(ModelTest, SoundGoesNoFurtherThanThePictures)
{
    for (const bool leaves : {false, true}) {
        SCOPED_TRACE(leaves ? "the camera left" : "stopped");
        Preview(1);
        model_.GetAudioInputList();
        ASSERT_TRUE(model_.SelectAudioInput(0));
        model_.SetRecordKeepAudio(true);
        ASSERT_TRUE(model_.StartRecord("/tmp/rec-sound-end.mp4"));
        const auto frame = [] { return fakes::Frame(0, 0, 0, 3, 1920, 1080, -1, fakes::H264KeyFrame()); };
        ASSERT_TRUE(frame());
        ASSERT_TRUE(fakes::Audio(std::vector<unsigned char>(3840, 1)));
        ASSERT_TRUE(fakes::Audio(std::vector<unsigned char>(3840, 2)));
        ASSERT_TRUE(frame());
        ASSERT_TRUE(fakes::Audio(std::vector<unsigned char>(3840, 3)));
        ASSERT_TRUE(fakes::Audio(std::vector<unsigned char>(3840, 4)));
        EXPECT_EQ(Taken(fakes::Muxers().at(0)), "V12V");
        if (leaves) {
            fakes::Script([](fakes::State& s) { s.cameras.clear(); });
            ASSERT_TRUE(fakes::DeviceChanged());
            ASSERT_TRUE(fakes::Audio(std::vector<unsigned char>(3840, 5)));
        }
        model_.StopRecord();
        EXPECT_EQ(Taken(fakes::Muxers().at(0)), leaves ? "V12V" : "V12V34");
        model_.Uninit();
        fakes::Reset();
        fakes::Script(ScriptFamilyCamera);
    }
}

// Pictures that stay away (a camera that hangs) hold sound back three seconds at most.
TEST_F(ModelTest, SoundWaitsForPicturesThreeSecondsAtMost)
{
    TestClock clock;
    Preview(1);
    model_.GetAudioInputList();
    ASSERT_TRUE(model_.SelectAudioInput(0));
    model_.SetRecordKeepAudio(true);
    ASSERT_TRUE(model_.StartRecord("/tmp/rec-sound-hold.mp4"));
    ASSERT_TRUE(fakes::Frame(0, 0, 0, 3, 1920, 1080, -1, fakes::H264KeyFrame()));
    ASSERT_TRUE(fakes::Audio(std::vector<unsigned char>(3840, 1)));
    clock.Advance(CCameraModel::kSoundHoldMs);
    ASSERT_TRUE(fakes::Audio(std::vector<unsigned char>(3840, 2)));
    EXPECT_EQ(Taken(fakes::Muxers().at(0)), "V") << "released before its time";
    clock.Advance(1);
    ASSERT_TRUE(fakes::Audio(std::vector<unsigned char>(3840, 3)));
    EXPECT_EQ(Taken(fakes::Muxers().at(0)), "V1");
    EXPECT_TRUE(model_.StopRecord());
    EXPECT_EQ(Taken(fakes::Muxers().at(0)), "V123");
}

// Sound the muxer cannot take yet (its queue is full) stays held and goes later, in order, also
// at the stop.
TEST_F(ModelTest, SoundTheMuxerCannotTakeYetIsKept)
{
    Preview(1);
    model_.GetAudioInputList();
    ASSERT_TRUE(model_.SelectAudioInput(0));
    model_.SetRecordKeepAudio(true);
    ASSERT_TRUE(model_.StartRecord("/tmp/rec-sound-full.mp4"));
    const auto frame = [] { return fakes::Frame(0, 0, 0, 3, 1920, 1080, -1, fakes::H264KeyFrame()); };
    ASSERT_TRUE(frame());
    ASSERT_TRUE(fakes::Audio(std::vector<unsigned char>(3840, 1)));
    fakes::Script([](fakes::State& s) { s.soundQueueFull = 1; });
    ASSERT_TRUE(frame());
    ASSERT_TRUE(fakes::Audio(std::vector<unsigned char>(3840, 2)));
    ASSERT_TRUE(frame());
    EXPECT_EQ(Taken(fakes::Muxers().at(0)), "VV12V");
    ASSERT_TRUE(fakes::Audio(std::vector<unsigned char>(3840, 3)));
    fakes::Script([](fakes::State& s) { s.soundQueueFull = 3; });
    EXPECT_TRUE(model_.StopRecord());
    EXPECT_EQ(Taken(fakes::Muxers().at(0)), "VV12V3");
}

// A recording started while a live rate change is judged keeps its start: once the rate is
// known its file takes every picture and all the sound since the press, in the order they
// came, each picture at the time it arrived. Pictures that stay away meanwhile do not hold the
// sound back for long: the file is made at the rate they showed.
TEST_F(ModelTest, AFileThatWaitsForItsRateKeepsItsStart)
{
    TestClock clock;
    Preview(1); // H.264 1920 x 1080 at 30; 25 offered too
    model_.GetAudioInputList();
    ASSERT_TRUE(model_.SelectAudioInput(0));
    model_.SetRecordKeepAudio(true);
    const auto frame = [] { return fakes::Frame(0, 0, 0, 3, 1920, 1080, -1, fakes::H264KeyFrame()); };
    for (const bool stall : {false, true}) {
        SCOPED_TRACE(stall ? "the pictures stay away" : "the rate judged");
        fakes::ClearCalls();
        ASSERT_TRUE(model_.SetFpsIndex(0, stall ? 0 : 1));
        ASSERT_EQ(fakes::Count("zuncamera_set_fps"), 1);
        fakes::Script([](fakes::State& s) { s.fps = 25.0; });
        ASSERT_TRUE(model_.StartRecord("/tmp/rec-waiting.mp4"));
        std::string expected;
        std::vector<uint32_t> arrivals;
        for (int i = 0; i < (stall ? 5 : 16); ++i) {
            arrivals.push_back(clock.Ticks());
            ASSERT_TRUE(frame());
            ASSERT_TRUE(fakes::Audio(std::vector<unsigned char>(1920, static_cast<unsigned char>(1 + i % 9))));
            expected += "V" + std::to_string(1 + i % 9);
            clock.Advance(40);
        }
        if (!stall) {
            ASSERT_EQ(fakes::Count("zunmuxer_create_muxer"), 1) << "no file once the rate is known";
            EXPECT_EQ(fakes::CallsOf("zunmuxer_create_muxer").at(0).args.at(3), 25);
            // The last block came after the last picture: held until the next.
            EXPECT_EQ(Taken(fakes::Muxers().back()), expected.substr(0, expected.size() - 1));
        } else {
            EXPECT_EQ(fakes::Count("zunmuxer_create_muxer"), 0);
            clock.Advance(CCameraModel::kSoundHoldMs);
            ASSERT_TRUE(fakes::Audio(std::vector<unsigned char>(1920, 9)));
            ASSERT_EQ(fakes::Count("zunmuxer_create_muxer"), 1) << "no file while the pictures stay away";
            EXPECT_EQ(fakes::CallsOf("zunmuxer_create_muxer").at(0).args.at(3), 25) << "the rate they showed";
            EXPECT_EQ(Taken(fakes::Muxers().back()), expected);
        }
        std::vector<uint32_t> times;
        const fakes::Muxer file = fakes::Muxers().back();
        for (const fakes::MuxedData& d : file.data)
            if (!d.isAudio)
                times.push_back(d.tick);
        EXPECT_EQ(times, arrivals) << "a picture not at the time it arrived";
        EXPECT_TRUE(model_.StopRecord());
        clock.Advance(1000);
    }
}
