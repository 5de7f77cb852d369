/*
 * Stands in for the camera model in tests: each operation adds a text entry such as
 * "OpenCamera(0)" to a log, and those that return something answer from tables the test filled in.
 * Operations log first, then write any scripted out-values, then look up their return value,
 * mostly by their own name. No camera state is simulated, so a setter doesn't change what its
 * getter answers; SetMaxStreamIndex is the exception. The log is guarded by a mutex, while the
 * tables and the stored callbacks are used without it.
 */
#include "fake_camera_model.h"

#include <string>

namespace {
// The template below takes at least one value, so LOGCALL() without arguments needs this overload;
// it gives empty parentheses, as in "StopPreview()".
std::string args() { return std::string(); }
// The cast gives bool, int and size_t one text form, so true is logged as 1. A pointer or a string
// would not compile here, which is why the operations taking a path build their entry by hand.
template <typename T> std::string one(T v) { return std::to_string(static_cast<long long>(v)); }
// Joins the values with commas and no spaces, and expected entries must be written the same way:
// PuCtSet(2, 50, true) is logged as "PuCtSet(2,50,1)".
template <typename T, typename... R> std::string args(T first, R... rest)
{
    // The first value goes in without a comma; the fold then appends the others from left to
    // right, so the entry keeps the parameter order.
    std::string s = one(first);
    ((s += "," + one(rest)), ...);
    return s;
}
// LOGCALL passes __func__, the bare method name without its class, so log entries and script keys
// share one spelling.
std::string call(const char* name, const std::string& a) { return std::string(name) + "(" + a + ")"; }
} // namespace

// Every operation: log "Name(args)" and answer from the script.
#define LOGCALL(...) record(call(__func__, args(__VA_ARGS__)))

// The hook runs in the destructor body, while the members still exist, so it can read log() one
// last time.
FakeCameraModel::~FakeCameraModel()
{
    if (onDestroy)
        onDestroy();
}

// Returns a copy made under the lock, so a test can walk through the entries while other threads
// go on logging.
std::vector<std::string> FakeCameraModel::log() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_log;
}

// Leaves the script and the stored callbacks alone, so a test can finish its setup, clear the log
// and then check just the calls of the next step.
void FakeCameraModel::clearLog()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log.clear();
}

// Appends first and notifies second, so the entry is already in log() when onCall runs. The
// operation reads its script after this returns, which lets the hook still change the answer of
// the call in progress.
void FakeCameraModel::record(const std::string& entry)
{
    {
        // The lock ends with this inner block. The mutex isn't recursive, so a hook calling log()
        // or another operation while it was held would lock it twice on one thread.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_log.push_back(entry);
    }
    if (onCall)
        onCall(entry);
}

// Operations returning bool convert this int, so any nonzero value means true. The lookup uses
// find because operator[] would insert missing names and can't be used in a const method.
int FakeCameraModel::result(const std::string& name) const
{
    auto it = results.find(name);
    return it == results.end() ? 0 : it->second;
}

std::vector<QString> FakeCameraModel::list(const std::string& name) const
{
    auto it = lists.find(name);
    return it == lists.end() ? std::vector<QString>() : it->second;
}

QString FakeCameraModel::text(const std::string& name) const
{
    auto it = texts.find(name);
    return it == texts.end() ? QString() : it->second;
}

// Copies entry i to target i and stops at the shorter of the two. With outs["GetAudioMode"] = {1,
// 0} the first two targets are written and the third keeps its value.
void FakeCameraModel::writeOuts(const std::string& name, std::vector<int*> targets) const
{
    auto it = outs.find(name);
    // Without a script the caller's variables keep what they held before the call.
    if (it == outs.end())
        return;
    for (size_t i = 0; i < targets.size() && i < it->second.size(); ++i) {
        if (targets[i])
            *targets[i] = it->second[i];
    }
}

// Fills a whole mask buffer and its length. A script of {1, 2, 4} gives those three values, 61
// zeros and a count of 3. Without an outs entry neither the buffer nor the count is touched, even
// if a ":count" result exists.
void FakeCameraModel::writeMask(const std::string& name, int* values, int* count) const
{
    auto it = outs.find(name);
    if (it == outs.end())
        return;
    // All 64 slots are written, so old contents of the buffer can't pass for scripted values.
    // Entries beyond the 64th are not copied.
    for (int i = 0; i < 64; ++i)
        values[i] = i < static_cast<int>(it->second.size()) ? it->second[static_cast<size_t>(i)] : 0;
    *count = static_cast<int>(it->second.size());
    // Lets a test report a count that differs from the number of entries:
    // results["GetCanvasMask:count"] = 2 overrides the 3 of the example above.
    auto c = results.find(name + ":count");
    if (c != results.end())
        *count = c->second;
}

bool FakeCameraModel::Init() { LOGCALL(); return result(__func__); }
void FakeCameraModel::Uninit() { LOGCALL(); }
// Logs before storing, so an onCall hook still finds the previous callback in the field. The other
// callback setters keep the same order.
void FakeCameraModel::SetDeviceChangedCallback(CameraListChangedCallback cb) { LOGCALL(); deviceCallback = cb; }
std::vector<QString> FakeCameraModel::GetCameraList() { LOGCALL(); return list(__func__); }
// One scripted answer serves every index. A test that needs them to differ can change
// results["OpenCamera"] from onCall, which sees the index in the entry.
bool FakeCameraModel::OpenCamera(int index) { LOGCALL(index); return result(__func__); }
bool FakeCameraModel::DoModalDeviceSettingsPages() { LOGCALL(); return result(__func__); }
bool FakeCameraModel::DoModalImageSettingsPages() { LOGCALL(); return result(__func__); }

// Scripted per type through two tables with the same key. For type 0, outs["PuCtGetRange:0"] = {1,
// 0, 255, 1, 128, 1} gives supported, a range of 0 to 255, step 1, default 128 and auto supported.
bool FakeCameraModel::PuCtGetRange(int type, bool* supported, int* min, int* max, int* step,
                                   int* defaultValue, bool* autoSupported)
{
    LOGCALL(type);
    const std::string key = "PuCtGetRange:" + std::to_string(type);
    auto it = outs.find(key);
    // The script has to hold exactly six values; with another size no output is written, so a
    // range is never half filled.
    if (it != outs.end() && it->second.size() == 6) {
        *supported = it->second[0] != 0;
        *min = it->second[1];
        *max = it->second[2];
        *step = it->second[3];
        *defaultValue = it->second[4];
        *autoSupported = it->second[5] != 0;
    }
    // The return value is looked up separately, so a test can script outputs together with a false
    // result, or true without outputs.
    return result(key);
}

// Works like PuCtGetRange with two values, the value and then the auto flag: {40, 1} under
// "PuCtGet:3" gives 40 and true for type 3.
bool FakeCameraModel::PuCtGet(int type, int* value, bool* isAuto)
{
    LOGCALL(type);
    const std::string key = "PuCtGet:" + std::to_string(type);
    auto it = outs.find(key);
    if (it != outs.end() && it->second.size() == 2) {
        *value = it->second[0];
        *isAuto = it->second[1] != 0;
    }
    return result(key);
}

// The result key carries no type here, so one entry decides for all types, and PuCtGet goes on
// answering its own script after a successful set.
bool FakeCameraModel::PuCtSet(int type, int value, bool isAuto) { LOGCALL(type, value, isAuto); return result(__func__); }
bool FakeCameraModel::IsSupportFrequency() { LOGCALL(); return result(__func__); }
bool FakeCameraModel::SetFrequency(int index) { LOGCALL(index); return result(__func__); }
int FakeCameraModel::GetFrequency() { LOGCALL(); return result(__func__); }
bool FakeCameraModel::IsSupportFwVersion() { LOGCALL(); return result(__func__); }
QString FakeCameraModel::GetFwVersion() { LOGCALL(); return text(__func__); }
bool FakeCameraModel::IsSupportSdkVersion() { LOGCALL(); return result(__func__); }
QString FakeCameraModel::GetSdkVersion() { LOGCALL(); return text(__func__); }
bool FakeCameraModel::IsSupportMid() { LOGCALL(); return result(__func__); }
QString FakeCameraModel::GetMid() { LOGCALL(); return text(__func__); }
QString FakeCameraModel::GetCameraName() { LOGCALL(); return text(__func__); }
QString FakeCameraModel::GetVidPid() { LOGCALL(); return text(__func__); }
// The three operations of a feature are scripted one by one. SetFlip(true) leaves GetFlip at
// results["GetFlip"], and GetFlip answers even where IsSupportFlip says false.
bool FakeCameraModel::IsSupportFlip() { LOGCALL(); return result(__func__); }
bool FakeCameraModel::GetFlip() { LOGCALL(); return result(__func__); }
bool FakeCameraModel::SetFlip(bool on) { LOGCALL(on); return result(__func__); }
bool FakeCameraModel::IsSupportMirror() { LOGCALL(); return result(__func__); }
bool FakeCameraModel::GetMirror() { LOGCALL(); return result(__func__); }
bool FakeCameraModel::SetMirror(bool on) { LOGCALL(on); return result(__func__); }
bool FakeCameraModel::IsSupportGesture() { LOGCALL(); return result(__func__); }
bool FakeCameraModel::GetGesture() { LOGCALL(); return result(__func__); }
bool FakeCameraModel::SetGesture(bool on) { LOGCALL(on); return result(__func__); }
bool FakeCameraModel::IsSupportHandGesture() { LOGCALL(); return result(__func__); }
// The same name is the key in two tables: outs supplies the mask and results the return value.
// Scripting the mask alone still makes the call return false.
bool FakeCameraModel::GetHandGestureMask(int* v, int* c) { LOGCALL(); writeMask(__func__, v, c); return result(__func__); }
bool FakeCameraModel::GetHandGesture(int* mode) { LOGCALL(); writeOuts(__func__, {mode}); return result(__func__); }
bool FakeCameraModel::SetHandGesture(int mode) { LOGCALL(mode); return result(__func__); }
bool FakeCameraModel::IsSupportCanvas() { LOGCALL(); return result(__func__); }
bool FakeCameraModel::GetCanvasMask(int* v, int* c) { LOGCALL(); writeMask(__func__, v, c); return result(__func__); }
bool FakeCameraModel::GetCanvas(int* mode) { LOGCALL(); writeOuts(__func__, {mode}); return result(__func__); }
bool FakeCameraModel::SetCanvas(int mode) { LOGCALL(mode); return result(__func__); }
bool FakeCameraModel::IsSupportSub1Ai() { LOGCALL(); return result(__func__); }
bool FakeCameraModel::GetSub1AiMask(int* v, int* c) { LOGCALL(); writeMask(__func__, v, c); return result(__func__); }
bool FakeCameraModel::GetSub1Ai(int* mode) { LOGCALL(); writeOuts(__func__, {mode}); return result(__func__); }
bool FakeCameraModel::SetSub1Ai(int mode) { LOGCALL(mode); return result(__func__); }
bool FakeCameraModel::IsSupportMosaic() { LOGCALL(); return result(__func__); }
bool FakeCameraModel::GetMosaicMask(int* v, int* c) { LOGCALL(); writeMask(__func__, v, c); return result(__func__); }
bool FakeCameraModel::GetMosaic(int* mode) { LOGCALL(); writeOuts(__func__, {mode}); return result(__func__); }
bool FakeCameraModel::SetMosaic(int mode) { LOGCALL(mode); return result(__func__); }
bool FakeCameraModel::IsSupportFaceTracking() { LOGCALL(); return result(__func__); }
bool FakeCameraModel::GetFaceTracking() { LOGCALL(); return result(__func__); }
bool FakeCameraModel::SetFaceTracking(bool on) { LOGCALL(on); return result(__func__); }
bool FakeCameraModel::IsSupportSoundTracking() { LOGCALL(); return result(__func__); }
bool FakeCameraModel::GetSoundTracking() { LOGCALL(); return result(__func__); }
bool FakeCameraModel::SetSoundTracking(bool on) { LOGCALL(on); return result(__func__); }
bool FakeCameraModel::IsSupportAutoFocus() { LOGCALL(); return result(__func__); }
bool FakeCameraModel::SetAutoFocus(int value) { LOGCALL(value); return result(__func__); }
bool FakeCameraModel::GetAutoFocus(int* value) { LOGCALL(); writeOuts(__func__, {value}); return result(__func__); }
bool FakeCameraModel::GetAutoFocusMode(int* mode) { LOGCALL(); writeOuts(__func__, {mode}); return result(__func__); }
bool FakeCameraModel::IsSupportPip() { LOGCALL(); return result(__func__); }
bool FakeCameraModel::GetPip() { LOGCALL(); return result(__func__); }
bool FakeCameraModel::SetPip(bool on) { LOGCALL(on); return result(__func__); }
bool FakeCameraModel::IsSupportHideMode() { LOGCALL(); return result(__func__); }
bool FakeCameraModel::GetHideMode() { LOGCALL(); return result(__func__); }
bool FakeCameraModel::SetHideMode(bool on) { LOGCALL(on); return result(__func__); }
bool FakeCameraModel::IsSupportDoaTest() { LOGCALL(); return result(__func__); }
bool FakeCameraModel::GetDoaTest() { LOGCALL(); return result(__func__); }
bool FakeCameraModel::SetDoaTest(bool on) { LOGCALL(on); return result(__func__); }
bool FakeCameraModel::IsSupportSensor() { LOGCALL(); return result(__func__); }
int FakeCameraModel::GetSensor() { LOGCALL(); return result(__func__); }
bool FakeCameraModel::SetSensor(int sensor) { LOGCALL(sensor); return result(__func__); }
bool FakeCameraModel::IsSupportAudioMode() { LOGCALL(); return result(__func__); }
bool FakeCameraModel::GetAudioModeMask(int* v, int* c) { LOGCALL(); writeMask(__func__, v, c); return result(__func__); }
std::vector<QString> FakeCameraModel::GetAcousticBaffleList() { LOGCALL(); return list(__func__); }
bool FakeCameraModel::SetAudioMode(int a, int b, int v) { LOGCALL(a, b, v); return result(__func__); }
// The script lists the values in parameter order: {1, 0, 7} sets a to 1, b to 0 and v to 7.
bool FakeCameraModel::GetAudioMode(int* a, int* b, int* v) { LOGCALL(); writeOuts(__func__, {a, b, v}); return result(__func__); }
bool FakeCameraModel::IsSupportFactoryTest() { LOGCALL(); return result(__func__); }
bool FakeCameraModel::GetFactoryTestMask(int* v, int* c) { LOGCALL(); writeMask(__func__, v, c); return result(__func__); }
// Uses the mask writer although the name doesn't end in Mask, so the values come back zero padded
// and with a count.
bool FakeCameraModel::GetFactoryTest(int* v, int* c) { LOGCALL(); writeMask(__func__, v, c); return result(__func__); }
// The entry starts with the count and separates the values by semicolons: two values 5 and 6 are
// logged as "SetFactoryTest(2;5;6)".
bool FakeCameraModel::SetFactoryTest(int* values, int count)
{
    std::string a = std::to_string(count);
    // A null array is not read; the entry then holds the count alone.
    for (int i = 0; i < count && values; ++i)
        a += ";" + std::to_string(values[i]);
    record(call(__func__, a));
    return result(__func__);
}
int FakeCameraModel::GetStreamCount() { LOGCALL(); return result(__func__); }
// Succeeds unless results["SetMaxStreamIndex:fail"] is nonzero, so the plain name has no effect as
// a key.
bool FakeCameraModel::SetMaxStreamIndex(int maxIndex)
{
    LOGCALL(maxIndex);
    if (result("SetMaxStreamIndex:fail"))
        return false;
    // Makes GetMaxStreamIndex answer the new value. A refused call returns earlier and leaves the
    // old one in place.
    results["GetMaxStreamIndex"] = maxIndex;
    return true;
}
int FakeCameraModel::GetMaxStreamIndex() { LOGCALL(); return result(__func__); }
// Each stream has a list of its own: stream 1 reads lists["GetMediaTypeList:1"].
std::vector<QString> FakeCameraModel::GetMediaTypeList(int s) { LOGCALL(s); return list("GetMediaTypeList:" + std::to_string(s)); }
// The key names a failure and is negated, so the call succeeds by default.
// results["SetMediaTypeIndex:fail:1"] = 1 makes it fail for stream 1 alone; resolution and fps
// work the same way.
bool FakeCameraModel::SetMediaTypeIndex(int s, int i) { LOGCALL(s, i); return !result("SetMediaTypeIndex:fail:" + std::to_string(s)); }
std::vector<QString> FakeCameraModel::GetResolutionList(int s) { LOGCALL(s); return list("GetResolutionList:" + std::to_string(s)); }
bool FakeCameraModel::SetResolutionIndex(int s, int i) { LOGCALL(s, i); return !result("SetResolutionIndex:fail:" + std::to_string(s)); }
std::vector<QString> FakeCameraModel::GetFpsList(int s) { LOGCALL(s); return list("GetFpsList:" + std::to_string(s)); }
bool FakeCameraModel::SetFpsIndex(int s, int i) { LOGCALL(s, i); return !result("SetFpsIndex:fail:" + std::to_string(s)); }
// Support is scripted per stream and is false by default, whereas SetBps and SetGop below share
// one result among the streams.
bool FakeCameraModel::IsSupportSetFps(int s) { LOGCALL(s); return result("IsSupportSetFps:" + std::to_string(s)); }
bool FakeCameraModel::IsSupportBps(int s) { LOGCALL(s); return result("IsSupportBps:" + std::to_string(s)); }
bool FakeCameraModel::IsSupportGop(int s) { LOGCALL(s); return result("IsSupportGop:" + std::to_string(s)); }
bool FakeCameraModel::SetBps(int s, int v) { LOGCALL(s, v); return result(__func__); }
bool FakeCameraModel::SetGop(int s, int g) { LOGCALL(s, g); return result(__func__); }
std::vector<QString> FakeCameraModel::GetSensorList() { LOGCALL(); return list(__func__); }
void FakeCameraModel::SetStatsCallback(VideoStatsCallback cb) { LOGCALL(); statsCallback = cb; }
bool FakeCameraModel::StartPreview(const std::vector<IWindow*>& windows)
{
    LOGCALL(windows.size());
    // The windows are stored even if the scripted result is false, so a test can check what a
    // failed start was given.
    lastWindows = windows;
    return result(__func__);
}
void FakeCameraModel::SetRecordKeepAudio(bool keep) { LOGCALL(keep); }
bool FakeCameraModel::StartRecord(const QString& path)
{
    // The path is logged as plain text without quotes, as in "StartRecord(/tmp/a.mp4)".
    record(call(__func__, path.toStdString()));
    return result(__func__);
}
bool FakeCameraModel::StopRecord() { LOGCALL(); return result(__func__); }
void FakeCameraModel::SetPhotoResultCallback(PhotoResultCallback cb) { LOGCALL(); photoCallback = cb; }
bool FakeCameraModel::IsSupportStillCapture() { LOGCALL(); return result(__func__); }
bool FakeCameraModel::CaptureStillImage() { LOGCALL(); return result(__func__); }
std::vector<QString> FakeCameraModel::GetStillMediaTypeList() { LOGCALL(); return list(__func__); }
bool FakeCameraModel::SetStillMediaTypeIndex(int i) { LOGCALL(i); return result(__func__); }
std::vector<QString> FakeCameraModel::GetStillResolutionList() { LOGCALL(); return list(__func__); }
bool FakeCameraModel::SetStillResolutionIndex(int i) { LOGCALL(i); return result(__func__); }
std::vector<QString> FakeCameraModel::GetStillFpsList() { LOGCALL(); return list(__func__); }
bool FakeCameraModel::SetStillFpsIndex(int i) { LOGCALL(i); return result(__func__); }
void FakeCameraModel::StopPreview() { LOGCALL(); }
bool FakeCameraModel::CloseCamera() { LOGCALL(); return result(__func__); }
void FakeCameraModel::ReleaseAll() { LOGCALL(); }
void FakeCameraModel::OpenOutputFolder() { LOGCALL(); }
std::vector<QString> FakeCameraModel::GetAudioInputList() { LOGCALL(); return list(__func__); }
bool FakeCameraModel::SelectAudioInput(int i) { LOGCALL(i); return result(__func__); }
void FakeCameraModel::SetVolumeCallback(VolumeCallback cb) { LOGCALL(); volumeCallback = cb; }
bool FakeCameraModel::StartAudioTest() { LOGCALL(); return result(__func__); }
void FakeCameraModel::StopAudioTest() { LOGCALL(); }
void FakeCameraModel::PlayAudioTest() { LOGCALL(); }
bool FakeCameraModel::IsOpened() { LOGCALL(); return result(__func__); }
bool FakeCameraModel::IsPreviewing() { LOGCALL(); return result(__func__); }
// A null path is logged as "null", because building a std::string from a null pointer is
// undefined.
void FakeCameraModel::GrabFrame(const char* path) { record(call(__func__, path ? path : "null")); }
void FakeCameraModel::CancelGrab(const char* path) { record(call(__func__, path ? path : "null")); }
void FakeCameraModel::SetMessageCallback(MessageCallback cb) { LOGCALL(); messageCallback = cb; }
void FakeCameraModel::SetAudioInputListCallback(AudioInputListCallback cb) { LOGCALL(); audioInputListCallback = cb; }
bool FakeCameraModel::IsRecordingSound() { LOGCALL(); return result(__func__); }
void FakeCameraModel::SetRecordSoundCallback(RecordSoundCallback cb) { LOGCALL(); recordSoundCallback = cb; }
void FakeCameraModel::SetStreamRateCallback(StreamRateCallback cb) { LOGCALL(); streamRateCallback = cb; }
// The script holds the wanted answer plus one: 26 under "SettleStreamRate:0" answers 25, and 1
// answers 0. The shift turns the default of 0 into -1.
int FakeCameraModel::SettleStreamRate(int s) { LOGCALL(s); return result("SettleStreamRate:" + std::to_string(s)) - 1; }
