// Fakes of the zuncamera_, zunconvert_/zunconver_, zunrender_, zunmuxer_, zunaudioinput_
// and zundefine_ functions, linked in place of the libraries.
//
// Every fake appends a Call to one log and answers from a scripted State:
//   fakes::Reset();                              // empty log, default script
//   fakes::Script([](fakes::State& s) { s.cameras = {{"Cam A"}}; s.results["zuncamera_open"] = 2; });
//   ... drive the code under test ...
//   EXPECT_EQ(fakes::Names(), (std::vector<std::string>{"zuncamera_init", ...}));
//
// Results: a function answers State::results[name] when set, else its default (1, or
// what the data below implies). Out values of the feature getters come from
// State::values[name] (default 0).
//
// Handles: decoders ("dec-N"), renders ("render-N") and muxers ("mux-N") are numbered
// and never reused. Using or releasing a handle that was released, or releasing one while
// another thread is inside a call with it, counts a violation (fakes::Violations()).
//
// The callbacks the code registers (preview frames, device change, audio, microphone change)
// are kept and can be fired with fakes::Frame(), fakes::DeviceChanged(), fakes::Audio() and
// fakes::AudioDevicesChanged().
// All functions are thread-safe; callbacks are fired without the fakes' lock held.
// Like the libraries, zuncamera_set_device_changed_callback(nullptr) and zuncamera_uninit
// return only after a device-change callback in progress has ended (so does
// zunaudioinput_set_device_changed_callback(nullptr)), zuncamera_stop_preview
// after a frame callback, zunaudioinput_set_callback(nullptr) and
// zunaudioinput_stop_recording after an audio callback (each unless called from inside a
// callback).
//
// Recordings follow the muxer's contract: raw-picture recordings have their header at
// creation, encoded ones at the first buffer with a key picture (before it video and audio
// get ZUNMUXER_ERR_NO_HEADER); a write beyond State::muxerCapacity bytes is refused with
// ZUNMUXER_ERR_WRITE, and so is every later one; zunmuxer_release_muxer answers 1 only for a
// recording with a header and no refused write.
#ifndef OSKORA_TESTS_FAKE_LIBS_H
#define OSKORA_TESTS_FAKE_LIBS_H

#include <zunaudioinput.h>
#include <zuncamera.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fakes {

struct Call {
    std::string name;
    std::vector<long long> args; // int arguments in order (out pointers left out)
    std::string text;            // a text argument (path, handle), when there is one
};

struct Resolution {
    int width = 0;
    int height = 0;
    std::vector<int> fps;
};

struct Format {
    int mediaType = 0;
    std::vector<Resolution> resolutions;
};

struct Camera {
    std::string name;
    bool nameReadable = true;
    int vid = 0;
    int pid = 0;
    // Whether the engine answers its streams' rates (has opened it); false: a camera the
    // engine listed afresh.
    bool rates = true;
};

struct AudioDevice {
    std::string name;
    bool readable = true;
};

struct MuxedData {
    bool isAudio = false;
    int length = 0;
    std::vector<unsigned char> data; // at most the first 64 KiB
    uint32_t tick = 0;               // a picture's time: its call's, or the arrival handed over
};

struct Muxer {
    std::string handle;
    std::string path;
    std::vector<long long> args; // width, height, inputType, fps, gop, withAudio, ch, rate, bits
    std::vector<MuxedData> data; // the buffers taken
    bool header = false;
    bool refused = false;        // a write was refused
    int refusedWrites = 0;       // calls answered ZUNMUXER_ERR_WRITE
    long long written = 0;       // bytes taken
    bool released = false;
};

struct State {
    std::map<std::string, int> results;
    std::map<std::string, int> values;

    // zunds
    std::vector<Camera> cameras;
    int streamCount = 1;
    std::set<int> euSupported;                // feature ids answered with 1
    int stillSupported = 0;
    std::vector<Format> streamFormats[3];     // per stream; the single-stream calls use [0]
    std::vector<Format> stillFormats;
    std::vector<int> sensorTypes;             // sensor numbers 1..n; -1 marks an unreadable one
    std::vector<int> baffleCodes;             // baffle numbers 1..n; -1 marks an unreadable one
    std::string version = "1.0.0";
    double fps = 30.0;
    double bps = 1000.0;
    double intervalFps = -1.0; // the camera's rate by its frame intervals; -1: fps

    // zunconvert
    std::set<int> undecodableTypes = {5, 6};   // decoder creation fails for these media types
    int bufferSize = -1;                       // size answer; -1: (int)(w*h*1.5)
    int decodeLength = -1;                     // decoded length; -1: the decoder's w*h*3/2
    std::vector<unsigned char> picture;        // decoded bytes; empty: a repeating pattern

    // zunmuxer
    long long muxerCapacity = -1; // bytes a recording's file takes; -1: unlimited
    int soundQueueFull = 0;       // the next sound buffers answered ZUNMUXER_ERR_QUEUE_FULL, untaken

    // zunaudioinput
    std::vector<AudioDevice> audioDevices;
    int volumeLevel = 7;
};

void Reset();
void Script(const std::function<void(State&)>& edit);

std::vector<Call> Calls();
std::vector<std::string> Names();
std::vector<std::string> NamesWithPrefix(const std::string& prefix);
int Count(const std::string& name);
std::vector<Call> CallsOf(const std::string& name);
void ClearCalls();

int Violations();
std::vector<std::string> ViolationTexts();

std::vector<Muxer> Muxers();
std::set<std::string> LiveDecoders();
std::set<std::string> LiveRenders();
std::set<std::string> LiveMuxers();
bool AudioCapturing();

// Fire the registered callbacks; false when none is registered.
bool Frame(int cameraId, int isStill, int streamIndex, int mediaType, int width, int height,
           int frameFlag, const std::vector<unsigned char>& data);
bool DeviceChanged(int event = 2);
bool Audio(const std::vector<unsigned char>& pcm);
bool AudioDevicesChanged();

PreviewCallback RegisteredPreviewCallback();
DeviceChangedCallback RegisteredDeviceCallback();
AdoFrameCallback RegisteredAudioCallback();

// The next call of the fake function name (zuncamera_get_camera_count,
// zunaudioinput_calculate_volume, zunmuxer_muxer) blocks, outside the fakes' lock, until
// Resume(name). WaitPaused answers whether a call is blocked there within the timeout.
void PauseNext(const std::string& name);
bool WaitPaused(const std::string& name, int timeoutMs = 10000);
void Resume(const std::string& name);

// Annex-B H.264 access units: SPS, PPS and an IDR slice, or one non-IDR slice, of about
// size bytes.
std::vector<unsigned char> H264KeyFrame(size_t size = 600);
std::vector<unsigned char> H264Frame(size_t size = 300);

// A frame ending in a valid 28-byte trailer naming stream, width and height.
std::vector<unsigned char> WithTrailer(std::vector<unsigned char> payload, int stream, int width,
                                       int height, int flag = 1);

} // namespace fakes

#endif
