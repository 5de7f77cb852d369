/*
 * Implements the C entry points of the zun* libraries in memory, so the code under test runs
 * against scripted cameras, sound devices, decoders, muxers and renderers. The fakes share one
 * World behind one mutex: a typical call locks it, logs itself, and answers from the State that a
 * test edited through Script. Tests fire the registered callbacks themselves, with the lock free,
 * and the calls that stop or unregister a source wait until its running callbacks end. Handles
 * stay in their tables after release, so a late or racing use is recorded as a violation. The
 * mutex is not recursive, so a helper named Locked must be called with it held, and PausePoint
 * without it.
 */
#include "fake_libs.h"

#include <zunconvert.h>
#include <zundefine.h>
#include <zunmuxer.h>
#include <zunrender.h>

#include "oskora/platform/sys.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace fakes {
namespace {

// An entry outlives its release with released set, which tells a handle used too late from one
// that was never created. inUse counts the calls now between Enter and Leave. The size is filled
// in for decoders only.
struct Handle {
    bool released = false;
    int inUse = 0;
    int width = 0;
    int height = 0;
};

// What the fakes and the test functions share. Access goes through mutex, which is let go before a
// callback runs, because the callback may call the fakes again.
struct World {
    std::mutex mutex;
    State state;
    std::vector<Call> calls;
    std::vector<std::string> violations;
    std::map<std::string, Handle> decoders;
    std::map<std::string, Handle> renders;
    std::map<std::string, Handle> muxerHandles;
    std::vector<Muxer> muxers;
    // Shared by decoders, renders and muxers, and not set back by Reset, so a stale handle from
    // before a Reset cannot match a new one.
    int nextHandle = 0;
    PreviewCallback preview = nullptr;
    DeviceChangedCallback device = nullptr;
    AdoFrameCallback audio = nullptr;
    AdoDeviceChangedCallback audioDevices = nullptr;
    bool capturing = false;
    bool audioInited = false;

    std::condition_variable changed; // fires ending, pauses starting and resuming
    // One count of running callbacks per kind, so that stopping the preview, for example, waits
    // for frames but not for sound.
    int frameFires = 0;
    int deviceFires = 0;
    int audioFires = 0;
    int audioDeviceFires = 0;
    // A multiset, because a callback may fire another one on the same thread, which then stands
    // here twice.
    std::multiset<std::thread::id> firing; // threads inside a fired callback
    // Names whose next call shall block. The call takes its name out, so one arming stops one
    // call.
    std::set<std::string> pauseArmed;
    // How many threads are blocked at each name now. Each thread takes itself out again after it
    // wakes.
    std::map<std::string, int> paused;
    // Permissions to go on, each used up by the thread it wakes.
    std::set<std::string> resumed;
};

// The local static is built on first use, and the language makes that safe across threads, so no
// order of static initialisation matters.
World& W()
{
    static World w;
    return w;
}

using Lock = std::unique_lock<std::mutex>;

// Fakes log before they check their arguments or pick a result, so failed calls show up in the log
// too. Handles and paths go into text, numbers into args in the order the fake passes them.
void LogLocked(const char* name, std::vector<long long> args, const std::string& text = std::string())
{
    W().calls.push_back(Call{name, std::move(args), text});
}

// A scripted entry wins over the fallback, keyed by the exact function name. With
// results["zuncamera_open"] = 0 only that call fails, while the others keep their usual 1.
int ResultLocked(const char* name, int fallback)
{
    auto it = W().state.results.find(name);
    return it == W().state.results.end() ? fallback : it->second;
}

// A name without a scripted value reads as 0.
int ValueLocked(const char* name)
{
    auto it = W().state.values.find(name);
    return it == W().state.values.end() ? 0 : it->second;
}

// Logs the call and answers its scripted result.
int Simple(const char* name, std::vector<long long> args, int fallback = 1)
{
    Lock lock(W().mutex);
    LogLocked(name, std::move(args));
    return ResultLocked(name, fallback);
}

// A getter writing State::values[name] through out.
int Getter(const char* name, int camera, int* out)
{
    Lock lock(W().mutex);
    LogLocked(name, {camera});
    // The value is written even when the scripted result is a failure.
    if (out)
        *out = ValueLocked(name);
    return ResultLocked(name, 1);
}

// Appends to the shared list without locking, so the caller must hold the lock although the name
// does not say so.
void Violation(const std::string& text) { W().violations.push_back(text); }

// Blocks the calling fake at name when a test armed it.
void PausePoint(const char* name)
{
    // Taken here, so a fake must call PausePoint before its own lock; a second lock on the same
    // thread would hang. The wait below lets go of the mutex, so other fakes keep working
    // meanwhile.
    Lock lock(W().mutex);
    // erase returns how many entries it removed: 0 means the name was not armed, and the call goes
    // straight on.
    if (!W().pauseArmed.erase(name))
        return;
    // Counted before the notification, so that a test inside WaitPaused finds the new count when
    // it wakes.
    ++W().paused[name];
    W().changed.notify_all();
    W().changed.wait(lock, [&] { return W().resumed.count(name) != 0; });
    // Uses up the permission, otherwise the next armed call of this name would pass without
    // stopping.
    W().resumed.erase(name);
    --W().paused[name];
}

// A fired callback of one kind, counted while it runs.
class Firing {
public:
    // Raises the counter, and must be built before the callback pointer is read. An unregistering
    // call then either clears the pointer before it is read, or sees the counter above 0 and
    // waits. With the reverse order a callback could start after the unregistering call had
    // returned.
    explicit Firing(int World::*counter) : counter_(counter)
    {
        // Held only for the constructor's body, so the callback itself runs unlocked.
        Lock lock(W().mutex);
        ++(W().*counter_);
        W().firing.insert(std::this_thread::get_id());
    }
    ~Firing()
    {
        Lock lock(W().mutex);
        --(W().*counter_);
        // Erases one entry through its iterator. Erasing by value would remove every entry of this
        // thread, and an outer callback still running would be forgotten.
        W().firing.erase(W().firing.find(std::this_thread::get_id()));
        // Wakes the calls that wait in WaitForFiresLocked for the counter to reach 0.
        W().changed.notify_all();
    }
    // A copy would lower the counter a second time on destruction.
    Firing(const Firing&) = delete;
    Firing& operator=(const Firing&) = delete;

private:
    // A pointer to a World member: it selects which of the per-kind counters this object raises
    // and lowers.
    int World::*counter_;
};

// Waits, with the lock held on entry, until no callback of that kind runs, unless the
// caller is inside a callback itself.
void WaitForFiresLocked(Lock& lock, int World::*counter)
{
    // A callback that stops its own source would wait for itself for ever. The check is by thread,
    // not by kind, so a call made from inside a sound callback does not wait for frames either.
    if (W().firing.count(std::this_thread::get_id()))
        return;
    // The wait releases the mutex, which the Firing destructor on the other thread needs to lower
    // the counter.
    W().changed.wait(lock, [&] { return W().*counter == 0; });
}

// Called with the lock held. The number runs on across the kinds: "dec-0" may be followed by
// "mux-1" and "render-2".
std::string NewHandle(const char* prefix) { return prefix + std::to_string(W().nextHandle++); }

// Marks a handle in use; false (with a violation for a released one) when unusable.
bool Enter(std::map<std::string, Handle>& table, const std::string& handle, const char* what)
{
    // An unknown handle only fails the call; a violation is kept for handles that existed and were
    // released.
    auto it = table.find(handle);
    if (it == table.end())
        return false;
    if (it->second.released) {
        Violation(std::string(what) + " uses released handle " + handle);
        return false;
    }
    // Lets a Release on another thread notice this call. Each successful Enter needs one Leave on
    // every way out.
    ++it->second.inUse;
    return true;
}

// Looks the handle up again instead of keeping an iterator, because Reset may have cleared the
// table while the call ran without the lock.
void Leave(std::map<std::string, Handle>& table, const std::string& handle)
{
    auto it = table.find(handle);
    if (it != table.end())
        --it->second.inUse;
}

// Returns 1 for a first release and 0 for an unknown handle. A second release is a violation and
// returns 0. Releasing a handle in use is a violation too, but the release still takes effect and
// returns 1.
int Release(std::map<std::string, Handle>& table, const std::string& handle, const char* what)
{
    auto it = table.find(handle);
    if (it == table.end())
        return 0;
    if (it->second.released) {
        Violation(std::string(what) + " releases released handle " + handle);
        return 0;
    }
    if (it->second.inUse > 0)
        Violation(std::string(what) + " releases handle in use " + handle);
    it->second.released = true;
    return 1;
}

// Streams 0 to 2 have scripted lists; another index gets an empty list, so its counts are 0 and
// its lookups fail. The reference points into the State and holds only while the caller keeps the
// lock.
const std::vector<Format>& FormatsLocked(int stream)
{
    static const std::vector<Format> none;
    if (stream < 0 || stream > 2)
        return none;
    return W().state.streamFormats[stream];
}

// Returns the first entry of that type, or null. The pointer goes into the scripted vector, so it
// must not be kept after the lock is released.
const Format* FindFormat(const std::vector<Format>& formats, int mediaType)
{
    for (const Format& f : formats)
        if (f.mediaType == mediaType)
            return &f;
    return nullptr;
}

// Accepts a null format, so the result of FindFormat can be passed in unchecked.
const Resolution* FindResolution(const Format* f, int width, int height)
{
    if (!f)
        return nullptr;
    for (const Resolution& r : f->resolutions)
        if (r.width == width && r.height == height)
            return &r;
    return nullptr;
}

// An empty list is still a success: the count is 0 and the result 1 unless scripted otherwise.
int MediaTypeCount(const char* name, const std::vector<Format>& formats, int* count)
{
    if (count)
        *count = static_cast<int>(formats.size());
    return ResultLocked(name, 1);
}

// Sets the output to 0 first, so a bad index leaves no old value behind. The scripted result is
// asked only for a valid index: a script can make a good call fail, but cannot make a bad index
// succeed.
int MediaTypeValue(const char* name, const std::vector<Format>& formats, int index, int* type)
{
    if (type)
        *type = 0;
    if (index < 0 || index >= static_cast<int>(formats.size()))
        return 0;
    if (type)
        *type = formats[static_cast<size_t>(index)].mediaType;
    return ResultLocked(name, 1);
}

// A media type that is not in the list gives count 0 and result 0, whatever result is scripted.
int ResolutionCount(const char* name, const std::vector<Format>& formats, int mediaType, int* count)
{
    const Format* f = FindFormat(formats, mediaType);
    if (count)
        *count = f ? static_cast<int>(f->resolutions.size()) : 0;
    return f ? ResultLocked(name, 1) : 0;
}

// Fails with both sizes at 0 when the type is unknown or the index is outside its list. The index
// counts within the one media type, from 0.
int ResolutionValue(const char* name, const std::vector<Format>& formats, int mediaType, int index,
                    int* width, int* height)
{
    if (width)
        *width = 0;
    if (height)
        *height = 0;
    const Format* f = FindFormat(formats, mediaType);
    if (!f || index < 0 || index >= static_cast<int>(f->resolutions.size()))
        return 0;
    if (width)
        *width = f->resolutions[static_cast<size_t>(index)].width;
    if (height)
        *height = f->resolutions[static_cast<size_t>(index)].height;
    return ResultLocked(name, 1);
}

// The rates hang on the exact pair of width and height within the type. A size that is not listed
// gives count 0 and result 0.
int FpsCount(const char* name, const std::vector<Format>& formats, int mediaType, int width,
             int height, int* count)
{
    const Resolution* r = FindResolution(FindFormat(formats, mediaType), width, height);
    if (count)
        *count = r ? static_cast<int>(r->fps.size()) : 0;
    return r ? ResultLocked(name, 1) : 0;
}

// Walks type, then size, then index, and a miss at any step leaves the rate at 0 and returns 0.
int FpsValue(const char* name, const std::vector<Format>& formats, int mediaType, int width,
             int height, int index, int* fps)
{
    if (fps)
        *fps = 0;
    const Resolution* r = FindResolution(FindFormat(formats, mediaType), width, height);
    if (!r || index < 0 || index >= static_cast<int>(r->fps.size()))
        return 0;
    if (fps)
        *fps = r->fps[static_cast<size_t>(index)];
    return ResultLocked(name, 1);
}

// One scripted value n serves both outputs: the first n entries become 1, the rest 0, and the
// count is n. With 3 the array starts 1, 1, 1, 0. The caller's array must have room for
// ZUNCAMERA_MASK_MAX entries, as all of them are written.
int Mask(const char* name, int camera, int* values, int* count)
{
    Lock lock(W().mutex);
    LogLocked(name, {camera});
    if (values)
        for (int i = 0; i < ZUNCAMERA_MASK_MAX; ++i)
            values[i] = i < ValueLocked(name) ? 1 : 0;
    if (count)
        *count = ValueLocked(name);
    return ResultLocked(name, 1);
}

} // namespace

// Brings the script, the log, the handles and the callbacks back to their start. The counters of
// running callbacks and of paused threads are left alone, since the threads behind them lower
// these themselves, and clearing them here would put the later decrement below 0.
void Reset()
{
    Lock lock(W().mutex);
    World& w = W();
    w.state = State();
    w.calls.clear();
    w.violations.clear();
    w.decoders.clear();
    w.renders.clear();
    w.muxerHandles.clear();
    w.muxers.clear();
    w.preview = nullptr;
    w.device = nullptr;
    w.audio = nullptr;
    w.audioDevices = nullptr;
    w.capturing = false;
    w.audioInited = false;
    // An arming that no call used up would otherwise block a call in the next test.
    w.pauseArmed.clear();
    w.resumed.clear();
}

// The edit runs with the lock held, so the fakes see all of its changes or none. It must not call
// a fake or a function such as Calls(), which would lock the same mutex again.
void Script(const std::function<void(State&)>& edit)
{
    Lock lock(W().mutex);
    edit(W().state);
}

// Returns a copy, so the caller can walk it while other threads go on logging.
std::vector<Call> Calls()
{
    Lock lock(W().mutex);
    return W().calls;
}

// Keeps the order of the calls, which lets a test compare whole sequences.
std::vector<std::string> Names()
{
    Lock lock(W().mutex);
    std::vector<std::string> names;
    for (const Call& c : W().calls)
        names.push_back(c.name);
    return names;
}

// Works on the copy from Names, which takes the lock itself. A name shorter than the prefix does
// not match, and an empty prefix matches every name.
std::vector<std::string> NamesWithPrefix(const std::string& prefix)
{
    std::vector<std::string> names;
    for (const std::string& n : Names())
        if (n.compare(0, prefix.size(), prefix) == 0)
            names.push_back(n);
    return names;
}

// Counts calls by exact name since the last Reset or ClearCalls, including those that failed.
int Count(const std::string& name)
{
    Lock lock(W().mutex);
    return static_cast<int>(std::count_if(W().calls.begin(), W().calls.end(),
                                          [&](const Call& c) { return c.name == name; }));
}

std::vector<Call> CallsOf(const std::string& name)
{
    std::vector<Call> out;
    for (const Call& c : Calls())
        if (c.name == name)
            out.push_back(c);
    return out;
}

// Drops the log only. The script, live handles, registered callbacks and violations stay, so a
// test can look at one phase by itself.
void ClearCalls()
{
    Lock lock(W().mutex);
    W().calls.clear();
}

int Violations()
{
    Lock lock(W().mutex);
    return static_cast<int>(W().violations.size());
}

std::vector<std::string> ViolationTexts()
{
    Lock lock(W().mutex);
    return W().violations;
}

// Copies of all muxers in the order of creation, released ones included, with the data they took,
// so a recording can be examined after it was closed.
std::vector<Muxer> Muxers()
{
    Lock lock(W().mutex);
    return W().muxers;
}

namespace {
// The handles created and not yet released; an empty set after a shutdown shows that nothing was
// left open.
std::set<std::string> Live(const std::map<std::string, Handle>& table)
{
    std::set<std::string> live;
    for (const auto& entry : table)
        if (!entry.second.released)
            live.insert(entry.first);
    return live;
}
} // namespace

std::set<std::string> LiveDecoders()
{
    Lock lock(W().mutex);
    return Live(W().decoders);
}

std::set<std::string> LiveRenders()
{
    Lock lock(W().mutex);
    return Live(W().renders);
}

std::set<std::string> LiveMuxers()
{
    Lock lock(W().mutex);
    return Live(W().muxerHandles);
}

bool AudioCapturing()
{
    Lock lock(W().mutex);
    return W().capturing;
}

// Hands out the pointer with the lock already released again, so the caller can invoke it without
// holding the mutex.
PreviewCallback RegisteredPreviewCallback()
{
    Lock lock(W().mutex);
    return W().preview;
}

DeviceChangedCallback RegisteredDeviceCallback()
{
    Lock lock(W().mutex);
    return W().device;
}

AdoFrameCallback RegisteredAudioCallback()
{
    Lock lock(W().mutex);
    return W().audio;
}

// Runs the callback on the calling thread and returns after it has finished; false means none was
// registered. It does not look at whether a preview was started, so a test can also deliver a
// frame early or late.
bool Frame(int cameraId, int isStill, int streamIndex, int mediaType, int width, int height,
           int frameFlag, const std::vector<unsigned char>& data)
{
    // Comes before the pointer is read, so that stop_preview on another thread waits for this
    // frame.
    Firing firing(&World::frameFires);
    PreviewCallback cb = RegisteredPreviewCallback();
    if (!cb)
        return false;
    // The callback gets a writable buffer of its own, which is gone once Frame returns; a receiver
    // that needs the bytes later must copy them.
    std::vector<unsigned char> copy = data;
    cb(cameraId, isStill, streamIndex, mediaType, width, height, frameFlag, copy.data(),
       static_cast<int>(copy.size()));
    return true;
}

// Delivers the event on the calling thread. Unregistering or zuncamera_uninit on another thread
// waits until it is done.
bool DeviceChanged(int event)
{
    Firing firing(&World::deviceFires);
    DeviceChangedCallback cb = RegisteredDeviceCallback();
    if (!cb)
        return false;
    cb(event);
    return true;
}

bool AudioDevicesChanged()
{
    Firing firing(&World::audioDeviceFires);
    // The inner block ends the lock before the call, because the callback may well ask the fakes
    // for the new device list.
    AdoDeviceChangedCallback cb = nullptr;
    {
        Lock lock(W().mutex);
        cb = W().audioDevices;
    }
    if (!cb)
        return false;
    cb();
    return true;
}

// Depends only on the registered callback, not on whether recording was started. The callback sees
// a copy that lives for the length of the call.
bool Audio(const std::vector<unsigned char>& pcm)
{
    Firing firing(&World::audioFires);
    AdoFrameCallback cb = RegisteredAudioCallback();
    if (!cb)
        return false;
    std::vector<unsigned char> copy = pcm;
    cb(copy.data(), static_cast<int>(copy.size()));
    return true;
}

// Arms one stop, and arming twice before the call still stops it once. It works for the names
// passed to PausePoint: the camera count, the two muxer writes and the volume calculation.
void PauseNext(const std::string& name)
{
    Lock lock(W().mutex);
    W().pauseArmed.insert(name);
}

// Returns at once if a thread is already blocked there, and false if none arrives within the time.
// The usual order is PauseNext, start the work, WaitPaused, do the racing step, Resume.
bool WaitPaused(const std::string& name, int timeoutMs)
{
    Lock lock(W().mutex);
    return W().changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [&] { return W().paused[name] > 0; });
}

// The permission stays until it is used, so a Resume that comes before the armed call lets that
// call pass without blocking.
void Resume(const std::string& name)
{
    Lock lock(W().mutex);
    W().resumed.insert(name);
    W().changed.notify_all();
}

namespace {
// Builds a start code, one header byte and filler up to size bytes in total; a size under 5 still
// gives these 5 bytes. The filler lies between 0x80 and 0xBF, so it has no zeros that could form
// another start code.
std::vector<unsigned char> Nal(unsigned char header, size_t size)
{
    std::vector<unsigned char> nal = {0, 0, 0, 1, header};
    for (size_t i = nal.size(); i < size; ++i)
        nal.push_back(static_cast<unsigned char>(0x80 | (i & 0x3F))); // no start code inside
    return nal;
}
} // namespace

// Puts SPS, PPS and an IDR slice in one buffer. The first two take 12 + 8 = 20 bytes, so a size of
// 100 leaves 80 for the slice and the total is exactly 100. For a size of 40 or less the total is
// 40.
std::vector<unsigned char> H264KeyFrame(size_t size)
{
    std::vector<unsigned char> frame = Nal(0x67, 12);  // SPS
    const auto pps = Nal(0x68, 8);
    frame.insert(frame.end(), pps.begin(), pps.end());
    const auto idr = Nal(0x65, size > 40 ? size - 20 : 20);
    frame.insert(frame.end(), idr.begin(), idr.end());
    return frame;
}

// Header 0x41 has type 1 in its low five bits, an ordinary slice, so a muxer does not take it as a
// key picture.
std::vector<unsigned char> H264Frame(size_t size) { return Nal(0x41, size); }

// Appends 28 bytes: a four-byte mark, the stream at offset 4, the width at 8, the height at 12 and
// the flag at 20; the others stay 0. The stream and the flag are cut to one byte.
std::vector<unsigned char> WithTrailer(std::vector<unsigned char> payload, int stream, int width,
                                       int height, int flag)
{
    unsigned char t[28] = {0x55, 0x66, 0xAA, 0xBB};
    t[4] = static_cast<unsigned char>(stream);
    // Writes both sizes with the lowest byte first, whatever the machine's byte order. A width of
    // 1920, which is 0x780, becomes 80 07 00 00.
    for (int i = 0; i < 4; ++i) {
        t[8 + i] = static_cast<unsigned char>((static_cast<unsigned>(width) >> (8 * i)) & 0xFF);
        t[12 + i] = static_cast<unsigned char>((static_cast<unsigned>(height) >> (8 * i)) & 0xFF);
    }
    t[20] = static_cast<unsigned char>(flag);
    payload.insert(payload.end(), t, t + 28);
    return payload;
}

} // namespace fakes

using namespace fakes;

// ----------------------------------------------------------------------------------------
// zunds

extern "C" {

int zuncamera_init(void) { return Simple("zuncamera_init", {}); }
void zuncamera_uninit(void)
{
    Lock lock(W().mutex);
    LogLocked("zuncamera_uninit", {});
    // After this no device callback runs on another thread, so the caller may take down what the
    // callback uses.
    WaitForFiresLocked(lock, &World::deviceFires);
}

// The text is cut to ZUNCAMERA_TEXT_MAX bytes with its terminator, so the caller's buffer must be
// that large. It is written even if the scripted result is a failure.
int zuncamera_get_version(char* out)
{
    Lock lock(W().mutex);
    LogLocked("zuncamera_get_version", {});
    if (out)
        std::snprintf(out, ZUNCAMERA_TEXT_MAX, "%s", W().state.version.c_str());
    return ResultLocked("zuncamera_get_version", 1);
}

void zuncamera_set_device_changed_callback(DeviceChangedCallback callback)
{
    Lock lock(W().mutex);
    LogLocked("zuncamera_set_device_changed_callback", {callback ? 1 : 0});
    // Stored before the wait: a fire that begins while the wait has released the lock already
    // finds null and calls nothing.
    W().device = callback;
    if (!callback)
        WaitForFiresLocked(lock, &World::deviceFires);
}

int zuncamera_get_camera_count(int* count)
{
    // Lets a test hold a device scan here and change the camera list before it is counted. It has
    // to stand before the lock, which PausePoint takes itself.
    PausePoint("zuncamera_get_camera_count");
    Lock lock(W().mutex);
    LogLocked("zuncamera_get_camera_count", {});
    if (count)
        *count = static_cast<int>(W().state.cameras.size());
    return ResultLocked("zuncamera_get_camera_count", 1);
}

int zuncamera_get_camera_name(int camera, char* name)
{
    Lock lock(W().mutex);
    LogLocked("zuncamera_get_camera_name", {camera});
    const auto& cams = W().state.cameras;
    if (camera < 0 || camera >= static_cast<int>(cams.size()) || !name)
        return 0;
    const Camera& c = cams[static_cast<size_t>(camera)];
    // Makes one camera's name fail while the others still read, which a scripted result cannot do,
    // as it holds for every index.
    if (!c.nameReadable)
        return 0;
    std::snprintf(name, ZUNCAMERA_TEXT_MAX, "%s", c.name.c_str());
    return ResultLocked("zuncamera_get_camera_name", 1);
}

// Clears both numbers before the index check, so a failed lookup leaves zeros and not the caller's
// old values.
int zuncamera_get_camera_vid_pid(int camera, int* vid, int* pid)
{
    Lock lock(W().mutex);
    LogLocked("zuncamera_get_camera_vid_pid", {camera});
    if (vid)
        *vid = 0;
    if (pid)
        *pid = 0;
    const auto& cams = W().state.cameras;
    if (camera < 0 || camera >= static_cast<int>(cams.size()))
        return 0;
    if (vid)
        *vid = cams[static_cast<size_t>(camera)].vid;
    if (pid)
        *pid = cams[static_cast<size_t>(camera)].pid;
    return ResultLocked("zuncamera_get_camera_vid_pid", 1);
}

int zuncamera_open(int camera) { return Simple("zuncamera_open", {camera}); }

int zuncamera_get_stream_count(int camera, int* count)
{
    Lock lock(W().mutex);
    LogLocked("zuncamera_get_stream_count", {camera});
    if (count)
        *count = W().state.streamCount;
    return ResultLocked("zuncamera_get_stream_count", 1);
}

int zuncamera_close(int camera) { return Simple("zuncamera_close", {camera}); }

// The calls without a stream argument answer from stream 0. The camera index is only logged: all
// scripted cameras share the same format lists.
int zuncamera_get_media_type_count(int camera, int* count)
{
    Lock lock(W().mutex);
    LogLocked("zuncamera_get_media_type_count", {camera});
    return MediaTypeCount("zuncamera_get_media_type_count", FormatsLocked(0), count);
}

int zuncamera_get_media_type_value(int camera, int index, int* mediaType)
{
    Lock lock(W().mutex);
    LogLocked("zuncamera_get_media_type_value", {camera, index});
    return MediaTypeValue("zuncamera_get_media_type_value", FormatsLocked(0), index, mediaType);
}

int zuncamera_get_resolution_count(int camera, int mediaType, int* count)
{
    Lock lock(W().mutex);
    LogLocked("zuncamera_get_resolution_count", {camera, mediaType});
    return ResolutionCount("zuncamera_get_resolution_count", FormatsLocked(0), mediaType, count);
}

int zuncamera_get_resolution_value(int camera, int mediaType, int index, int* width, int* height)
{
    Lock lock(W().mutex);
    LogLocked("zuncamera_get_resolution_value", {camera, mediaType, index});
    return ResolutionValue("zuncamera_get_resolution_value", FormatsLocked(0), mediaType, index,
                           width, height);
}

int zuncamera_get_fps_count(int camera, int mediaType, int width, int height, int* count)
{
    Lock lock(W().mutex);
    LogLocked("zuncamera_get_fps_count", {camera, mediaType, width, height});
    return FpsCount("zuncamera_get_fps_count", FormatsLocked(0), mediaType, width, height, count);
}

int zuncamera_get_fps_value(int camera, int mediaType, int width, int height, int index, int* fps)
{
    Lock lock(W().mutex);
    LogLocked("zuncamera_get_fps_value", {camera, mediaType, width, height, index});
    return FpsValue("zuncamera_get_fps_value", FormatsLocked(0), mediaType, width, height, index,
                    fps);
}

// The stream picks one of the scripted lists; one outside 0 to 2 still succeeds, with a count of
// 0.
int zuncamera_get_stream_media_type_count(int camera, int stream, int* count)
{
    Lock lock(W().mutex);
    LogLocked("zuncamera_get_stream_media_type_count", {camera, stream});
    return MediaTypeCount("zuncamera_get_stream_media_type_count", FormatsLocked(stream), count);
}

int zuncamera_get_stream_media_type_value(int camera, int stream, int index, int* mediaType)
{
    Lock lock(W().mutex);
    LogLocked("zuncamera_get_stream_media_type_value", {camera, stream, index});
    return MediaTypeValue("zuncamera_get_stream_media_type_value", FormatsLocked(stream), index,
                          mediaType);
}

int zuncamera_get_stream_resolution_count(int camera, int stream, int mediaType, int* count)
{
    Lock lock(W().mutex);
    LogLocked("zuncamera_get_stream_resolution_count", {camera, stream, mediaType});
    return ResolutionCount("zuncamera_get_stream_resolution_count", FormatsLocked(stream),
                           mediaType, count);
}

int zuncamera_get_stream_resolution_value(int camera, int stream, int mediaType, int index,
                                          int* width, int* height)
{
    Lock lock(W().mutex);
    LogLocked("zuncamera_get_stream_resolution_value", {camera, stream, mediaType, index});
    return ResolutionValue("zuncamera_get_stream_resolution_value", FormatsLocked(stream),
                           mediaType, index, width, height);
}

int zuncamera_get_stream_fps_count(int camera, int stream, int mediaType, int width, int height,
                                   int* count)
{
    Lock lock(W().mutex);
    LogLocked("zuncamera_get_stream_fps_count", {camera, stream, mediaType, width, height});
    return FpsCount("zuncamera_get_stream_fps_count", FormatsLocked(stream), mediaType, width,
                    height, count);
}

int zuncamera_get_stream_fps_value(int camera, int stream, int mediaType, int width, int height,
                                   int index, int* fps)
{
    Lock lock(W().mutex);
    LogLocked("zuncamera_get_stream_fps_value", {camera, stream, mediaType, width, height, index});
    return FpsValue("zuncamera_get_stream_fps_value", FormatsLocked(stream), mediaType, width,
                    height, index, fps);
}

int zuncamera_is_support_still_capture(int camera, int* supported)
{
    Lock lock(W().mutex);
    LogLocked("zuncamera_is_support_still_capture", {camera});
    if (supported)
        *supported = W().state.stillSupported;
    return ResultLocked("zuncamera_is_support_still_capture", 1);
}

// The still pin has a format list of its own, separate from those of the streams, and runs through
// the same lookup helpers.
int zuncamera_get_still_pin_media_type_count(int camera, int* count)
{
    Lock lock(W().mutex);
    LogLocked("zuncamera_get_still_pin_media_type_count", {camera});
    return MediaTypeCount("zuncamera_get_still_pin_media_type_count", W().state.stillFormats,
                          count);
}

int zuncamera_get_still_pin_media_type_value(int camera, int index, int* mediaType)
{
    Lock lock(W().mutex);
    LogLocked("zuncamera_get_still_pin_media_type_value", {camera, index});
    return MediaTypeValue("zuncamera_get_still_pin_media_type_value", W().state.stillFormats,
                          index, mediaType);
}

int zuncamera_get_still_pin_resolution_count(int camera, int mediaType, int* count)
{
    Lock lock(W().mutex);
    LogLocked("zuncamera_get_still_pin_resolution_count", {camera, mediaType});
    return ResolutionCount("zuncamera_get_still_pin_resolution_count", W().state.stillFormats,
                           mediaType, count);
}

int zuncamera_get_still_pin_resolution_value(int camera, int mediaType, int index, int* width,
                                             int* height)
{
    Lock lock(W().mutex);
    LogLocked("zuncamera_get_still_pin_resolution_value", {camera, mediaType, index});
    return ResolutionValue("zuncamera_get_still_pin_resolution_value", W().state.stillFormats,
                           mediaType, index, width, height);
}

int zuncamera_get_still_pin_fps_count(int camera, int mediaType, int width, int height, int* count)
{
    Lock lock(W().mutex);
    LogLocked("zuncamera_get_still_pin_fps_count", {camera, mediaType, width, height});
    return FpsCount("zuncamera_get_still_pin_fps_count", W().state.stillFormats, mediaType, width,
                    height, count);
}

int zuncamera_get_still_pin_fps_value(int camera, int mediaType, int width, int height, int index,
                                      int* fps)
{
    Lock lock(W().mutex);
    LogLocked("zuncamera_get_still_pin_fps_value", {camera, mediaType, width, height, index});
    return FpsValue("zuncamera_get_still_pin_fps_value", W().state.stillFormats, mediaType, width,
                    height, index, fps);
}

int zuncamera_set_preview_params(int camera, int stream, int enable, int mediaType, int width,
                                 int height, int fps)
{
    return Simple("zuncamera_set_preview_params", {camera, stream, enable, mediaType, width, height, fps});
}

// Parameters given to zuncamera_set_preview_params are logged but not kept, so this reports zeros
// for all of them.
int zuncamera_get_preview_params(int camera, int stream, int* enable, int* mediaType, int* width,
                                 int* height, int* fps)
{
    for (int* p : {enable, mediaType, width, height, fps})
        if (p)
            *p = 0;
    return Simple("zuncamera_get_preview_params", {camera, stream});
}

int zuncamera_set_still_pin_params(int camera, int enable, int mediaType, int width, int height,
                                   int fps)
{
    return Simple("zuncamera_set_still_pin_params", {camera, enable, mediaType, width, height, fps});
}

int zuncamera_set_preview_callback(int camera, PreviewCallback callback)
{
    Lock lock(W().mutex);
    LogLocked("zuncamera_set_preview_callback", {camera, callback ? 1 : 0});
    // One pointer serves all cameras, so the last registration wins. Clearing it does not wait for
    // a frame in progress; zuncamera_stop_preview does that.
    W().preview = callback;
    return ResultLocked("zuncamera_set_preview_callback", 1);
}

int zuncamera_start_preview(int camera) { return Simple("zuncamera_start_preview", {camera}); }
int zuncamera_stop_preview(int camera)
{
    Lock lock(W().mutex);
    LogLocked("zuncamera_stop_preview", {camera});
    // Returns only when no frame callback runs on another thread, so the receiver can be destroyed
    // afterwards. Called from inside a callback, it returns without waiting.
    WaitForFiresLocked(lock, &World::frameFires);
    return ResultLocked("zuncamera_stop_preview", 1);
}
int zuncamera_capture_still_image(int camera)
{
    return Simple("zuncamera_capture_still_image", {camera});
}

int zuncamera_get_fps_bps(int camera, int stream, double* fps, double* bps)
{
    Lock lock(W().mutex);
    LogLocked("zuncamera_get_fps_bps", {camera, stream});
    const std::vector<Camera>& cameras = W().state.cameras;
    // A camera scripted without rates fails and leaves the outputs untouched. An index beyond the
    // list passes this check and gets the common rates.
    if (camera >= 0 && static_cast<size_t>(camera) < cameras.size() && !cameras[static_cast<size_t>(camera)].rates)
        return 0;
    if (fps)
        *fps = W().state.fps;
    if (bps)
        *bps = W().state.bps;
    return ResultLocked("zuncamera_get_fps_bps", 1);
}

int zuncamera_get_interval_fps(int camera, int stream, double* fps)
{
    Lock lock(W().mutex);
    LogLocked("zuncamera_get_interval_fps", {camera, stream});
    const std::vector<Camera>& cameras = W().state.cameras;
    if (camera >= 0 && static_cast<size_t>(camera) < cameras.size() && !cameras[static_cast<size_t>(camera)].rates)
        return 0;
    // A negative intervalFps means that none is scripted, and the ordinary rate stands in: with -1
    // and a rate of 30 the answer is 30.
    if (fps)
        *fps = W().state.intervalFps >= 0 ? W().state.intervalFps : W().state.fps;
    return ResultLocked("zuncamera_get_interval_fps", 1);
}

int zuncamera_pu_ct_get_range(int camera, int property, int* supported, int* min, int* max,
                              int* step, int* defaultValue, int* autoCapable)
{
    Lock lock(W().mutex);
    LogLocked("zuncamera_pu_ct_get_range", {camera, property});
    const int r = ResultLocked("zuncamera_pu_ct_get_range", 1);
    // On success the outputs get 1 to 6 in this order, so min is 2, max is 3 and step is 4. As
    // each number differs, a caller that mixes up two outputs shows it. On failure they are all 0.
    int* outs[] = {supported, min, max, step, defaultValue, autoCapable};
    for (int i = 0; i < 6; ++i)
        if (outs[i])
            *outs[i] = r ? i + 1 : 0;
    return r;
}

int zuncamera_pu_ct_get(int camera, int property, int* value, int* isAuto)
{
    Lock lock(W().mutex);
    LogLocked("zuncamera_pu_ct_get", {camera, property});
    if (value)
        *value = ValueLocked("zuncamera_pu_ct_get");
    // The automatic flag is fixed at 1; only the value can be scripted.
    if (isAuto)
        *isAuto = 1;
    return ResultLocked("zuncamera_pu_ct_get", 1);
}

int zuncamera_pu_ct_set(int camera, int property, int value, int flags)
{
    return Simple("zuncamera_pu_ct_set", {camera, property, value, flags});
}

int zuncamera_set_frequency(int camera, int frequency)
{
    return Simple("zuncamera_set_frequency", {camera, frequency});
}

int zuncamera_get_frequency(int camera, int* frequency)
{
    return Getter("zuncamera_get_frequency", camera, frequency);
}

// Returns at once without showing anything; the pointer argument is neither used nor logged.
int zuncamera_domodal_device_settings_pages(int camera, void*)
{
    return Simple("zuncamera_domodal_device_settings_pages", {camera});
}

int zuncamera_domodal_image_settings_pages(int camera, void*)
{
    return Simple("zuncamera_domodal_image_settings_pages", {camera});
}

int zuncamera_eu_support(int camera, int feature, int* supported)
{
    Lock lock(W().mutex);
    LogLocked("zuncamera_eu_support", {camera, feature});
    // An unsupported feature is still a successful call: the answer is in the output, and the
    // result tells only whether the query worked.
    if (supported)
        *supported = W().state.euSupported.count(feature) ? 1 : 0;
    return ResultLocked("zuncamera_eu_support", 1);
}

int zuncamera_set_bps(int camera, int stream, int bps)
{
    return Simple("zuncamera_set_bps", {camera, stream, bps});
}
int zuncamera_set_gop(int camera, int stream, int gop)
{
    return Simple("zuncamera_set_gop", {camera, stream, gop});
}
int zuncamera_set_fps(int camera, int stream, int fps)
{
    return Simple("zuncamera_set_fps", {camera, stream, fps});
}

// The function's own name becomes both its log entry and its key in the script. A setter does not
// feed its getter: after zuncamera_set_flip(0, 1), zuncamera_get_flip still answers the value
// scripted under its own name.
#define FAKE_SET(fn) \
    int fn(int camera, int value) { return Simple(#fn, {camera, value}); }
#define FAKE_GET(fn) \
    int fn(int camera, int* value) { return Getter(#fn, camera, value); }

FAKE_SET(zuncamera_set_flip)
FAKE_GET(zuncamera_get_flip)
FAKE_SET(zuncamera_set_mirror)
FAKE_GET(zuncamera_get_mirror)
FAKE_SET(zuncamera_set_face_tracking)
FAKE_GET(zuncamera_get_face_tracking)
FAKE_SET(zuncamera_set_sound_tracking)
FAKE_GET(zuncamera_get_sound_tracking)
FAKE_SET(zuncamera_set_auto_focus)
FAKE_GET(zuncamera_get_auto_focus)
FAKE_GET(zuncamera_get_auto_focus_mode)
FAKE_SET(zuncamera_set_pip)
FAKE_GET(zuncamera_get_pip)
FAKE_SET(zuncamera_set_hide_mode)
FAKE_GET(zuncamera_get_hide_mode)
FAKE_SET(zuncamera_set_sensor)
FAKE_GET(zuncamera_get_sensor)
FAKE_SET(zuncamera_set_doa_test)
FAKE_GET(zuncamera_get_doa_test)
FAKE_GET(zuncamera_get_canvas)
FAKE_SET(zuncamera_set_canvas)
FAKE_GET(zuncamera_get_hand_gesture)
FAKE_SET(zuncamera_set_hand_gesture)
FAKE_GET(zuncamera_get_sub1_ai)
FAKE_SET(zuncamera_set_sub1_ai)
FAKE_GET(zuncamera_get_mosaic)
FAKE_SET(zuncamera_set_mosaic)

#undef FAKE_SET
#undef FAKE_GET

namespace {
// Makes a text from the function and the camera. The offset 14 skips "zuncamera_get_", so
// zuncamera_get_mid for camera 2 gives "mid-2"; a name passed in must begin with those 14
// characters. A failing call leaves the buffer alone.
int ShortText(const char* name, int camera, char* out)
{
    Lock lock(W().mutex);
    LogLocked(name, {camera});
    const int r = ResultLocked(name, 1);
    if (out && r)
        std::snprintf(out, ZUNCAMERA_SHORT_TEXT_MAX, "%s-%d", name + 14, camera);
    return r;
}
} // namespace

int zuncamera_get_fw_version(int camera, char* out)
{
    return ShortText("zuncamera_get_fw_version", camera, out);
}
int zuncamera_get_mid(int camera, char* out) { return ShortText("zuncamera_get_mid", camera, out); }

bool zuncamera_get_sensor_count(int camera, int* count)
{
    Lock lock(W().mutex);
    LogLocked("zuncamera_get_sensor_count", {camera});
    if (count)
        *count = static_cast<int>(W().state.sensorTypes.size());
    return ResultLocked("zuncamera_get_sensor_count", 1) != 0;
}

bool zuncamera_get_sensor_type(int camera, int index, int* type)
{
    Lock lock(W().mutex);
    LogLocked("zuncamera_get_sensor_type", {camera, index});
    const auto& types = W().state.sensorTypes;
    // Sensors are numbered from 1, and a negative entry stands for one that cannot be read. With
    // types {5, -1}, index 1 gives 5, while 0, 2 and 3 fail. No scripted result is asked here.
    if (index < 1 || index > static_cast<int>(types.size()) || types[index - 1] < 0)
        return false;
    if (type)
        *type = types[static_cast<size_t>(index - 1)];
    return true;
}

int zuncamera_get_canvas_mask(int camera, int* values, int* count)
{
    return Mask("zuncamera_get_canvas_mask", camera, values, count);
}
int zuncamera_get_hand_gesture_mask(int camera, int* values, int* count)
{
    return Mask("zuncamera_get_hand_gesture_mask", camera, values, count);
}
int zuncamera_get_sub1_ai_mask(int camera, int* values, int* count)
{
    return Mask("zuncamera_get_sub1_ai_mask", camera, values, count);
}
int zuncamera_get_mosaic_mask(int camera, int* values, int* count)
{
    return Mask("zuncamera_get_mosaic_mask", camera, values, count);
}
int zuncamera_get_audio_mode_mask(int camera, int* values, int* count)
{
    return Mask("zuncamera_get_audio_mode_mask", camera, values, count);
}
int zuncamera_get_factory_test_mask(int camera, int* values, int* count)
{
    return Mask("zuncamera_get_factory_test_mask", camera, values, count);
}
// Answers in the same form as the mask calls: as many leading ones as its scripted value.
int zuncamera_get_factory_test(int camera, int* values, int* count)
{
    return Mask("zuncamera_get_factory_test", camera, values, count);
}

// Logs the first value only, or -1 for a null array. A non-null array must hold at least one
// entry, since it is read whatever count says.
int zuncamera_set_factory_test(int camera, int* values, int count)
{
    return Simple("zuncamera_set_factory_test", {camera, values ? values[0] : -1, count});
}

int zuncamera_get_acoustic_baffle_count(int camera, int* count)
{
    Lock lock(W().mutex);
    LogLocked("zuncamera_get_acoustic_baffle_count", {camera});
    const int r = ResultLocked("zuncamera_get_acoustic_baffle_count", 1);
    if (count)
        *count = r ? static_cast<int>(W().state.baffleCodes.size()) : 0;
    return r;
}

// Counts from 1 like the sensors, and a negative code makes that one index fail while the count
// still includes it.
int zuncamera_get_acoustic_baffle_name(int camera, int index, int* name)
{
    Lock lock(W().mutex);
    LogLocked("zuncamera_get_acoustic_baffle_name", {camera, index});
    const auto& codes = W().state.baffleCodes;
    if (index < 1 || index > static_cast<int>(codes.size()) || codes[index - 1] < 0)
        return 0;
    if (name)
        *name = codes[static_cast<size_t>(index - 1)];
    return 1;
}

int zuncamera_get_audio_mode(int camera, int* flagA, int* flagB, int* value)
{
    Lock lock(W().mutex);
    LogLocked("zuncamera_get_audio_mode", {camera});
    // The two flags are fixed at different numbers, so a caller that swaps them is noticed; only
    // the value comes from the script.
    if (flagA)
        *flagA = 1;
    if (flagB)
        *flagB = 2;
    if (value)
        *value = ValueLocked("zuncamera_get_audio_mode");
    return ResultLocked("zuncamera_get_audio_mode", 1);
}

int zuncamera_set_audio_mode(int camera, int flagA, int flagB, int value)
{
    return Simple("zuncamera_set_audio_mode", {camera, flagA, flagB, value});
}

// ----------------------------------------------------------------------------------------
// zunconvert

int zunconvert_init(void) { return Simple("zunconvert_init", {}); }
void zunconvert_uninit(void) { Simple("zunconvert_uninit", {}); }

// The log and the script use the function's spelling, "zunconver_create_video_decoder". It fails
// without making a handle for a null buffer, a type listed in undecodableTypes or a scripted 0.
int zunconver_create_video_decoder(char* handle, int index, int mediaType, int width, int height,
                                   int colorSpace)
{
    Lock lock(W().mutex);
    LogLocked("zunconver_create_video_decoder", {index, mediaType, width, height, colorSpace});
    if (!handle || W().state.undecodableTypes.count(mediaType) ||
        ResultLocked("zunconver_create_video_decoder", 1) == 0)
        return 0;
    const std::string h = NewHandle("dec-");
    Handle d;
    // Kept with the handle because the decode call gets no size and needs it to work out the
    // picture's length.
    d.width = width;
    d.height = height;
    W().decoders[h] = d;
    std::snprintf(handle, ZUNCONVERT_HANDLE_SIZE, "%s", h.c_str());
    return 1;
}

int zunconvert_video_decode(const char* handle, const char* data, int len, char* out, int* outLen)
{
    const std::string h = handle ? handle : "";
    int width = 0;
    int height = 0;
    int length = 0;
    std::vector<unsigned char> picture;
    {
        Lock lock(W().mutex);
        LogLocked("zunconvert_video_decode", {len}, h);
        if (!Enter(W().decoders, h, "zunconvert_video_decode"))
            return 0;
        // Size, length and picture are copied while the lock is held, since the writing below runs
        // without it and a test may edit the State meanwhile.
        width = W().decoders[h].width;
        height = W().decoders[h].height;
        // Without a scripted length this is one and a half bytes a pixel: 640 by 480 gives 460800.
        // The caller's buffer must hold that many bytes, as its size is not passed in.
        length = W().state.decodeLength >= 0 ? W().state.decodeLength : width * height * 3 / 2;
        // A scripted picture is repeated until the length is filled. Without one the bytes follow
        // a pattern that begins 3, 10, 17.
        picture = W().state.picture;
        if (ResultLocked("zunconvert_video_decode", 1) == 0 || !data || len <= 0 || !out) {
            // Enter has already counted this call, so the failing way out must undo it too, or a
            // later release would be taken for a release in use.
            Leave(W().decoders, h);
            return 0;
        }
    }
    // Written outside the lock so that a release racing with it is seen as a violation.
    for (int i = 0; i < length; ++i)
        out[i] = static_cast<char>(picture.empty() ? (i * 7 + 3) & 0xFF
                                                   : picture[static_cast<size_t>(i) % picture.size()]);
    if (outLen)
        *outLen = length;
    Lock lock(W().mutex);
    Leave(W().decoders, h);
    return 1;
}

int zunconvert_release_video_decoder(const char* handle)
{
    Lock lock(W().mutex);
    const std::string h = handle ? handle : "";
    LogLocked("zunconvert_release_video_decoder", {}, h);
    return Release(W().decoders, h, "zunconvert_release_video_decoder");
}

// Marks every decoder released in one step and records no violation, even for one that is in use
// or already released. A later use of such a handle does count as one.
void zunconvert_release_all_decoder(void)
{
    Lock lock(W().mutex);
    LogLocked("zunconvert_release_all_decoder", {});
    for (auto& d : W().decoders)
        d.second.released = true;
}

int zunconvert_count_colorspace_buffer_size(int colorSpace, int width, int height, int* size)
{
    Lock lock(W().mutex);
    LogLocked("zunconvert_count_colorspace_buffer_size", {colorSpace, width, height});
    // A negative bufferSize means that none is scripted, and 1.5 bytes a pixel apply: 1920 by 1080
    // gives 3110400. The colour space is only logged.
    if (size)
        *size = W().state.bufferSize >= 0 ? W().state.bufferSize
                                          : static_cast<int>(width * height * 1.5);
    return 1;
}

// ----------------------------------------------------------------------------------------
// zunmuxer

int zunmuxer_create_muxer(char* handle, const char* path, int width, int height, int inputType,
                          int fps, int gop, int withAudio, int channels, int sampleRate,
                          int bitsPerSample)
{
    Lock lock(W().mutex);
    std::vector<long long> args = {width, height, inputType, fps, gop, withAudio, channels,
                                   sampleRate, bitsPerSample};
    LogLocked("zunmuxer_create_muxer", args, path ? path : "");
    // Only 1 counts as success; another scripted number, such as an error code, is passed back
    // unchanged and no muxer is recorded.
    if (!handle || !path || ResultLocked("zunmuxer_create_muxer", 1) != 1)
        return ResultLocked("zunmuxer_create_muxer", 0);
    const std::string h = NewHandle("mux-");
    // A muxer has two records: this one follows the handle's life for the violation checks, the
    // Muxer below keeps the arguments and the data for the test to read.
    W().muxerHandles[h] = Handle();
    Muxer m;
    m.handle = h;
    m.path = path;
    m.args = args;
    // H.264 and H.265 inputs start without a header and need a key picture first. Other input
    // types can be written from the first buffer.
    m.header = inputType != ZUNMUXER_INPUT_H264 && inputType != ZUNMUXER_INPUT_H265;
    W().muxers.push_back(m);
    std::snprintf(handle, ZUNMUXER_HANDLE_SIZE, "%s", h.c_str());
    return 1;
}

namespace {

// Whether an Annex-B buffer holds a key picture (H.264 IDR, H.265 IRAP).
bool HasKeyPicture(const unsigned char* data, int len, bool hevc)
{
    // Looks for 00 00 01, so a four-byte start code is found one byte further on. The bound leaves
    // room for the header byte after it, and null data ends the loop at once.
    for (int i = 0; data && i + 3 < len; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
            continue;
        const unsigned char h = data[i + 3];
        // H.265 keeps the type in bits 1 to 6, and 16 to 21 are accepted here. H.264 keeps it in
        // the low five bits: 0x65 gives 5, a key picture, and 0x41 gives 1, which is not.
        if (hevc ? ((h >> 1) & 0x3F) >= 16 && ((h >> 1) & 0x3F) <= 21 : (h & 0x1F) == 5)
            return true;
    }
    return false;
}

// The muxer's answer for one buffer, with the lock held; records what it takes.
int MuxLocked(Muxer& m, const unsigned char* data, int len, bool isAudio, uint32_t tick)
{
    // The input type, the third of the arguments that zunmuxer_create_muxer stored.
    const long long type = m.args[2];
    // Refusal is final: after one write over the capacity, every later buffer fails as well, even
    // one small enough to fit.
    if (m.refused) {
        ++m.refusedWrites;
        return ZUNMUXER_ERR_WRITE;
    }
    // Only a picture can supply the header, so sound that comes before the first key picture is
    // turned away. The key picture itself goes on and is recorded.
    if (!m.header && !isAudio &&
        HasKeyPicture(data, len, type == ZUNMUXER_INPUT_H265))
        m.header = true;
    if (!m.header)
        return ZUNMUXER_ERR_NO_HEADER;
    // A countdown of sound buffers to turn away. It is shared by all muxers, and the buffers it
    // refuses are not recorded.
    if (isAudio && W().state.soundQueueFull > 0) {
        --W().state.soundQueueFull;
        return ZUNMUXER_ERR_QUEUE_FULL;
    }
    // A negative capacity means no limit. With 1000 and 900 already written, 100 more bytes still
    // fit, while 200 are refused and written stays at 900.
    const long long capacity = W().state.muxerCapacity;
    if (capacity >= 0 && m.written + len > capacity) {
        m.refused = true;
        ++m.refusedWrites;
        return ZUNMUXER_ERR_WRITE;
    }
    m.written += len;
    MuxedData d;
    d.isAudio = isAudio;
    d.length = len;
    d.tick = tick;
    // Keeps at most the first 65536 bytes; length and written still count the whole buffer.
    if (data && len > 0)
        d.data.assign(data, data + std::min(len, 65536));
    m.data.push_back(std::move(d));
    return 0;
}

// One buffer for a muxer; a picture is timed by tick, no later than the call.
int Mux(const char* name, const char* handle, const unsigned char* data, int len, bool isAudio, uint32_t tick)
{
    // Stops before the handle is entered, so a release made while the call is held here leads to a
    // use after release, not to a release in use.
    PausePoint(name);
    const std::string h = handle ? handle : "";
    {
        Lock lock(W().mutex);
        LogLocked(name, {len, isAudio ? 1 : 0}, h);
        if (!Enter(W().muxerHandles, h, name))
            return 0;
    }
    // Another thread releasing the handle meanwhile is counted as a violation.
    std::this_thread::yield();
    Lock lock(W().mutex);
    Leave(W().muxerHandles, h);
    const uint32_t now = oskora::platform::sys::GetTickCount();
    // The signed difference of the 32-bit ticks stays right when the clock wraps. At 100 a tick of
    // 150 gives -50 and is cut to 100. Just after a wrap, at 5, a tick of 0xFFFFFFFB is 10 in the
    // past and is kept.
    if (static_cast<int32_t>(now - tick) < 0)
        tick = now;
    int r = 0;
    for (Muxer& m : W().muxers)
        if (m.handle == h)
            r = MuxLocked(m, data, len, isAudio, tick);
    // A scripted result replaces the answer only; the muxer has already taken or refused the
    // buffer by its own rules.
    return ResultLocked(name, r);
}

} // namespace

int zunmuxer_muxer(const char* handle, const unsigned char* data, int len, int isAudio)
{
    // Any non-zero flag means sound. The buffer is timed at this call, before a pause armed inside
    // Mux can delay it.
    return Mux("zunmuxer_muxer", handle, data, len, isAudio != 0, oskora::platform::sys::GetTickCount());
}

int zunmuxer_muxer_video_at(const char* handle, const unsigned char* data, int len, unsigned int arrivalTick)
{
    // Pictures only, with the time given by the caller, so one that waited in a queue keeps the
    // time at which it arrived.
    return Mux("zunmuxer_muxer_video_at", handle, data, len, false, arrivalTick);
}

int zunmuxer_release_muxer(const char* handle)
{
    Lock lock(W().mutex);
    const std::string h = handle ? handle : "";
    LogLocked("zunmuxer_release_muxer", {}, h);
    if (Release(W().muxerHandles, h, "zunmuxer_release_muxer") == 0)
        return 0;
    int r = 0;
    for (Muxer& m : W().muxers) {
        if (m.handle == h) {
            m.released = true;
            // Reports success only for a file that got its header and never refused a write, so a
            // recording without a key picture ends with 0. A scripted result overrides this.
            r = m.header && !m.refused ? 1 : 0;
        }
    }
    return ResultLocked("zunmuxer_release_muxer", r);
}

// ----------------------------------------------------------------------------------------
// zunaudioinput

int zunaudioinput_init(void)
{
    Lock lock(W().mutex);
    LogLocked("zunaudioinput_init", {});
    const int r = ResultLocked("zunaudioinput_init", 1);
    W().audioInited = r != 0;
    return r;
}

int zunaudioinput_get_device_count(int* count)
{
    Lock lock(W().mutex);
    LogLocked("zunaudioinput_get_device_count", {});
    if (count)
        *count = static_cast<int>(W().state.audioDevices.size());
    return ResultLocked("zunaudioinput_get_device_count", 1);
}

int zunaudioinput_get_device_name(int index, char* name)
{
    Lock lock(W().mutex);
    LogLocked("zunaudioinput_get_device_name", {index});
    const auto& devices = W().state.audioDevices;
    // A device marked unreadable fails by itself but still counts in the device total, so its
    // index stays valid for recording.
    if (!name || index < 0 || index >= static_cast<int>(devices.size()) ||
        !devices[static_cast<size_t>(index)].readable)
        return 0;
    std::snprintf(name, ZUNAUDIOINPUT_DEVICE_NAME_SIZE, "%s",
                  devices[static_cast<size_t>(index)].name.c_str());
    return 1;
}

int zunaudioinput_set_callback(AdoFrameCallback callback)
{
    Lock lock(W().mutex);
    LogLocked("zunaudioinput_set_callback", {callback ? 1 : 0});
    W().audio = callback;
    // Only clearing the callback waits; replacing it by another one returns while the old one may
    // still be running.
    if (!callback)
        WaitForFiresLocked(lock, &World::audioFires);
    return 1;
}

int zunaudioinput_start_recording(int device, int channels, int sampleRate, int bitsPerSample)
{
    Lock lock(W().mutex);
    LogLocked("zunaudioinput_start_recording", {device, channels, sampleRate, bitsPerSample});
    const int devices = static_cast<int>(W().state.audioDevices.size());
    // One recording runs at a time: a second start fails until the stop, and so does an index
    // outside the scripted devices.
    if (W().capturing || device < 0 || device >= devices ||
        ResultLocked("zunaudioinput_start_recording", 1) == 0)
        return 0;
    W().capturing = true;
    return 1;
}

int zunaudioinput_stop_recording(void)
{
    Lock lock(W().mutex);
    LogLocked("zunaudioinput_stop_recording", {});
    if (!W().capturing)
        return 0;
    // Cleared before the wait, which releases the lock, so another thread sees the recording as
    // stopped meanwhile. The callback stays registered.
    W().capturing = false;
    WaitForFiresLocked(lock, &World::audioFires);
    return 1;
}

void zunaudioinput_set_device_changed_callback(AdoDeviceChangedCallback callback)
{
    Lock lock(W().mutex);
    LogLocked("zunaudioinput_set_device_changed_callback", {callback ? 1 : 0});
    W().audioDevices = callback;
    // Once this returns, no device callback is running on another thread, unless the caller is
    // itself inside a callback.
    if (!callback)
        WaitForFiresLocked(lock, &World::audioDeviceFires);
}

int zunaudioinput_calculate_volume(const unsigned char* data, int len, int* level)
{
    // Holds the caller in the middle of handling a sound buffer, so a test can stop or unregister
    // during that time.
    PausePoint("zunaudioinput_calculate_volume");
    Lock lock(W().mutex);
    LogLocked("zunaudioinput_calculate_volume", {len});
    // Null data fails, but the samples are not examined: the level comes from the script.
    if (!data || !level)
        return 0;
    *level = W().state.volumeLevel;
    return 1;
}

// ----------------------------------------------------------------------------------------
// zundefine

int zundefine_get_media_type_string(int mediaType, char* name)
{
    static const char* const kNames[] = {"MJPG", "YUY2", "H264", "H265", "NV12", "NV21"};
    // Types run from 1, so 3 reads kNames[2], "H264". Another number gives an empty name and 0.
    // This call is neither logged nor scripted, and the buffer needs 5 bytes for four letters and
    // the terminator.
    const bool known = mediaType >= 1 && mediaType <= 6;
    if (name)
        std::snprintf(name, 5, "%s", known ? kNames[mediaType - 1] : "");
    return known ? 1 : 0;
}

} // extern "C"

// ----------------------------------------------------------------------------------------
// zunrender (C++ linkage)

int zunrender_init() { return Simple("zunrender_init", {}); }
void zunrender_uninit() { Simple("zunrender_uninit", {}); }

int zunrender_create_render(char* name, long renderIndex, ZUNColorSpaceType colorSpace, int width,
                            int height, IWindow* window)
{
    Lock lock(W().mutex);
    // The window's handle is logged as a number, with 0 for a null window, so a test can check
    // which window a renderer was made for.
    LogLocked("zunrender_create_render",
              {renderIndex, static_cast<long long>(colorSpace), width, height,
               static_cast<long long>(window ? window->hwnd : 0)});
    if (!name || !window || ResultLocked("zunrender_create_render", 1) == 0)
        return 0;
    const std::string h = NewHandle("render-");
    W().renders[h] = Handle();
    // The caller's buffer must hold 20 bytes, the limit used here for the name.
    std::snprintf(name, 20, "%s", h.c_str());
    return 1;
}

int zunrender_render(char* name, unsigned char* frame, int size)
{
    const std::string h = name ? name : "";
    {
        Lock lock(W().mutex);
        LogLocked("zunrender_render", {size}, h);
        if (!Enter(W().renders, h, "zunrender_render"))
            return 0;
    }
    // volatile keeps the reads from being optimised away. One byte in every 4096 is touched,
    // without the lock, so a frame buffer that is too short or already freed can fail here, and a
    // release on another thread meanwhile is recorded.
    volatile unsigned sum = 0;
    for (int i = 0; frame && i < size; i += 4096)
        sum = sum + frame[i];
    Lock lock(W().mutex);
    Leave(W().renders, h);
    return 1;
}

// Follows the same rules as the other handles: a second release, or one during zunrender_render,
// is recorded as a violation.
int zunrender_release_render(char* name)
{
    Lock lock(W().mutex);
    const std::string h = name ? name : "";
    LogLocked("zunrender_release_render", {}, h);
    return Release(W().renders, h, "zunrender_release_render");
}
