/*
 * Turns each presenter call into a text entry such as "SetFps(0,2)", adds it to the shared log and
 * then runs the test's hook on the calling thread. Most methods stop there; a few also answer from
 * the scripted flags. Init pushes the camera list to the main view, while StartPreview pulls the
 * native windows from the views that RegisterView stored. The log and the presenter each have
 * their own mutex, and neither is held while a view or the hook is called, so both may call back
 * in.
 */
#include "fake_presenter.h"

#include <sstream>
#include <tuple>

namespace {
// "name(a,b,...)" with the arguments as integers.
template <typename... Args> std::string callText(const char* name, const std::tuple<Args...>& args)
{
    std::ostringstream text;
    text << name << '(';
    const char* separator = "";
    // The comma fold runs left to right, so the separator is empty before the first argument and
    // "," from then on: (1, 0, 5) gives "1,0,5". The cast prints a bool as 1 or 0, and an empty
    // tuple leaves just "()".
    std::apply([&](const auto&... arg) { ((text << separator << static_cast<long long>(arg), separator = ","), ...); },
               args);
    text << ')';
    return text.str();
}
std::string callText(const char* name, const std::string& arg) { return std::string(name) + "(" + arg + ")"; }
} // namespace

// Has to be a macro: __func__ must expand inside the calling method to give that method's name.
// Arguments must convert to long long, so methods taking a path call record directly.
#define LOGCALL(...) record(callText(__func__, std::make_tuple(__VA_ARGS__)))

void CallLog::add(const std::string& entry)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.push_back(entry);
}

std::vector<std::string> CallLog::entries() const
{
    // The copy is made before the lock is released, so a test can walk it while other threads go
    // on adding.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries;
}

size_t CallLog::size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size();
}

void CallLog::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
}

// Compares whole entries: "SetFps(0,1)" is not found by a logged "SetFps(0,10)".
bool CallLog::contains(const std::string& entry) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::string& e : m_entries) {
        if (e == entry)
            return true;
    }
    return false;
}

FakePresenter::FakePresenter(ICameraView* mainView, std::shared_ptr<CallLog> log)
    : m_mainView(mainView), m_log(std::move(log))
{
}

FakePresenter::~FakePresenter()
{
    // Goes straight to the log, so the hook does not run for the destruction.
    m_log->add("~FakePresenter");
}

void FakePresenter::record(const std::string& entry)
{
    // Read before the entry shows: a test that saw the entry may then reset the hook.
    const std::function<void(const std::string&)> hook = onCall;
    // The entry is in the log and its lock released before the hook runs, so the hook may read or
    // clear the log. The rest of the calling method runs after the hook, so a flag the hook sets
    // already counts for that same call.
    m_log->add(entry);
    if (hook)
        hook(entry);
}

bool FakePresenter::mainWindowHandedBack() const
{
    // Starts at 0, so a view that writes nothing also counts as having handed its window back.
    NativeWindow window = 0;
    m_mainView->GetPreviewObject(0, &window, nullptr, nullptr);
    return window == 0;
}

std::vector<std::pair<int, ICameraView*>> FakePresenter::registeredViews() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_views;
}

std::map<int, PreviewWindow> FakePresenter::previewWindows() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_windows;
}

void FakePresenter::setCameras(const std::vector<QString>& cameras)
{
    // Takes effect at the next Init; the view is not told here.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cameras = cameras;
}

bool FakePresenter::Init()
{
    LOGCALL();
    if (!initResult.load())
        return false;
    // Copied in a scope of its own because SetCameraList may call back into the presenter, and
    // locking this non-recursive mutex twice on one thread would deadlock.
    std::vector<QString> cameras;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        cameras = m_cameras;
    }
    m_mainView->SetCameraList(cameras);
    return true;
}

void FakePresenter::StartPreview()
{
    LOGCALL();
    std::vector<std::pair<int, ICameraView*>> views = registeredViews();
    std::map<int, PreviewWindow> windows;
    for (const auto& entry : views) {
        PreviewWindow w;
        entry.second->GetPreviewObject(entry.first, &w.window, &w.width, &w.height);
        windows[entry.first] = w;
    }
    // Replaces the whole map, so streams of an earlier start do not linger. "StartPreview()" is
    // logged before this point, so seeing that entry does not yet mean the new windows are stored.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_windows = windows;
}

void FakePresenter::RegisterView(int stream, ICameraView* view)
{
    LOGCALL(stream);
    std::lock_guard<std::mutex> lock(m_mutex);
    // One view per stream: registering stream 1 again swaps its view and keeps its place in the
    // order.
    for (auto& entry : m_views) {
        if (entry.first == stream) {
            entry.second = view;
            return;
        }
    }
    m_views.emplace_back(stream, view);
}

bool FakePresenter::StartRecord(const QString& path)
{
    record(callText(__func__, path.toStdString()));
    return recordResult.load();
}

bool FakePresenter::StopRecord()
{
    LOGCALL();
    // A failed recording cannot stop well: with recordResult false the answer is false whatever
    // stopResult says.
    return recordResult.load() && stopResult.load();
}

bool FakePresenter::IsRecordingSound()
{
    LOGCALL();
    return recordResult.load() && soundResult.load();
}

void FakePresenter::GrabFrame(const char* utf8Path)
{
    // A null path is logged as "GrabFrame(null)", since building a std::string from a null pointer
    // is undefined.
    record(callText(__func__, std::string(utf8Path ? utf8Path : "null")));
}

void FakePresenter::CancelGrab(const char* utf8Path)
{
    record(callText(__func__, std::string(utf8Path ? utf8Path : "null")));
}

void FakePresenter::Uninit() { LOGCALL(); }
void FakePresenter::OpenCamera(int index) { LOGCALL(index); }
void FakePresenter::SetMaxStreamIndex(int maxIndex) { LOGCALL(maxIndex); }
void FakePresenter::SetMediaType(int stream, int index) { LOGCALL(stream, index); }
void FakePresenter::SetResolution(int stream, int index) { LOGCALL(stream, index); }
void FakePresenter::SetFps(int stream, int index) { LOGCALL(stream, index); }
void FakePresenter::SettleStreamRate(int stream) { LOGCALL(stream); }
void FakePresenter::SetBps(int stream, int value) { LOGCALL(stream, value); }
void FakePresenter::SetGop(int stream, int gop) { LOGCALL(stream, gop); }
void FakePresenter::SetStillMediaType(int index) { LOGCALL(index); }
void FakePresenter::SetStillResolution(int index) { LOGCALL(index); }
void FakePresenter::SetStillFps(int index) { LOGCALL(index); }
void FakePresenter::ShowSdkVersion() { LOGCALL(); }
void FakePresenter::SetFlip(bool on) { LOGCALL(on); }
void FakePresenter::SetMirror(bool on) { LOGCALL(on); }
void FakePresenter::Reserved15() { LOGCALL(); }
void FakePresenter::SetFaceTracking(bool on) { LOGCALL(on); }
void FakePresenter::SetSoundTracking(bool on) { LOGCALL(on); }
void FakePresenter::SetHandGesture(int mode) { LOGCALL(mode); }
void FakePresenter::SetCanvas(int mode) { LOGCALL(mode); }
void FakePresenter::SetSub1Ai(int mode) { LOGCALL(mode); }
void FakePresenter::SetMosaic(int mode) { LOGCALL(mode); }
void FakePresenter::Reserved22() { LOGCALL(); }
void FakePresenter::ToggleSoundTracking() { LOGCALL(); }
void FakePresenter::ShowFwVersion() { LOGCALL(); }
void FakePresenter::SetAutoFocus(int value) { LOGCALL(value); }
// The getters give fixed answers: after SetPip(true) this still returns false.
bool FakePresenter::GetPip() { LOGCALL(); return false; }
void FakePresenter::SetPip(bool on) { LOGCALL(on); }
bool FakePresenter::GetHideMode() { LOGCALL(); return false; }
void FakePresenter::SetHideMode(bool on) { LOGCALL(on); }
bool FakePresenter::GetDoaTest() { LOGCALL(); return false; }
void FakePresenter::SetDoaTest(bool on) { LOGCALL(on); }
int FakePresenter::GetSensor() { LOGCALL(); return 0; }
void FakePresenter::SetSensor(int sensor) { LOGCALL(sensor); }
void FakePresenter::SetAudioMode(int flagA, int flagB, int value) { LOGCALL(flagA, flagB, value); }
void FakePresenter::SetFactoryTest(int value) { LOGCALL(value); }
void FakePresenter::InitSlider(int type) { LOGCALL(type); }
void FakePresenter::ResetPuCtProperty(int type) { LOGCALL(type); }
void FakePresenter::SetPuCtPropertyAuto(int type, bool isAuto) { LOGCALL(type, isAuto); }
void FakePresenter::SetPuCtPropertyValue(int type, int value) { LOGCALL(type, value); }
void FakePresenter::ShowDeviceSettingsPages() { LOGCALL(); }
void FakePresenter::ShowImageSettingsPages() { LOGCALL(); }
void FakePresenter::SetPreviewSize(int stream, int width, int height) { LOGCALL(stream, width, height); }
void FakePresenter::SetRecordKeepAudio(bool keep) { LOGCALL(keep); }
void FakePresenter::CaptureStillImage() { LOGCALL(); }
// Leaves the views and windows in place, so previewWindows still gives those of the last start.
void FakePresenter::StopPreview() { LOGCALL(); }
void FakePresenter::OpenOutputFolder() { LOGCALL(); }
void FakePresenter::SelectAudioInput(int index) { LOGCALL(index); }
void FakePresenter::StartAudioTest() { LOGCALL(); }
void FakePresenter::StopAudioTest() { LOGCALL(); }
void FakePresenter::PlayAudioTest() { LOGCALL(); }
void FakePresenter::SetFrequency(int index) { LOGCALL(index); }
