/*
 * Turns each call the presenter makes on its view into a text record and, for the camera list, the
 * stream count and the three format lists, calls straight back into the presenter before
 * returning. The interface methods format their arguments and pass them to report(), which stores
 * the record twice under one mutex, posts an event to a child object and then runs the onReport
 * hook. The event loop of the view's thread later runs drain(), which moves the waiting records to
 * the delivered ones. Tests can so compare what was reported with what arrived and on which
 * thread, but nothing is delivered until that event loop runs.
 */
#include "test_camera_view.h"

#include <QCoreApplication>
#include <QEvent>

namespace {

// Kept per thread, so a report on one thread does not count as nested in a call-back running on
// another. answer() raises it around the presenter call and report() copies it: a SetCameraList
// made from outside has depth 0, and a report the presenter makes from within the resulting
// OpenCamera on the same thread has depth 1.
thread_local int t_depth = 0;

QString b(bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); }
QString n(int v) { return QString::number(v); }

// "count:v0,v1,..." of the valid values; "+rest" when a value beyond count is not 0.
QString mask(const int* values, int count)
{
    // The scan can run to index 63 whatever count says, so the caller's array must hold at least
    // 64 ints. With count 2, values 1,0,0,... give "2:1,0" and values 1,0,5,... give "2:1,0+rest".
    QStringList parts;
    // The cap limits the reads, not the printed count: a count of 70 gives "70:" followed by 64
    // values.
    for (int i = 0; i < count && i < 64; ++i)
        parts << n(values[i]);
    QString text = n(count) + ":" + parts.join(",");
    // A negative count starts the scan at 0, since it would otherwise index before the array.
    for (int i = count < 0 ? 0 : count; i < 64; ++i) {
        if (values[i] != 0)
            return text + "+rest";
    }
    return text;
}

} // namespace

// Wakes the view's thread to move the pending records; it never looks at the event, so
// all data crosses threads under the view's mutex.
class TestCameraView::Waker : public QObject {
public:
    // As a child of the view it is deleted with the view and follows it through moveToThread, so
    // the posted events keep arriving on the view's thread.
    explicit Waker(TestCameraView* view) : QObject(view), m_view(view) {}
    bool event(QEvent* e) override
    {
        // Whatever event arrives triggers a drain, not only the posted one; that is harmless
        // because an empty queue moves nothing.
        m_view->drain();
        return QObject::event(e);
    }

private:
    TestCameraView* m_view;
};

TestCameraView::TestCameraView(int stream, QObject* parent)
    : QObject(parent), m_stream(stream), m_waker(new Waker(this))
{
}

void TestCameraView::setNativeWindow(NativeWindow window, int width, int height)
{
    // The three values change under one lock, so GetPreviewObject on another thread cannot pair a
    // new window with an old size.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_window = window;
    m_width = width;
    m_height = height;
}

QString TestCameraView::join(const std::vector<QString>& names)
{
    QStringList list;
    for (const QString& s : names)
        list << s;
    // The names a and b give "[a|b]", and an empty list gives "[]".
    return "[" + list.join("|") + "]";
}

std::vector<ViewReport> TestCameraView::reports() const
{
    // Returns a copy made under the lock, so the caller can walk it while other threads go on
    // reporting.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reports;
}

std::vector<ViewReport> TestCameraView::delivered() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_delivered;
}

std::vector<std::thread::id> TestCameraView::deliveredOn() const
{
    // Entry i belongs to entry i of delivered(), because drain() appends to both under one lock.
    // The two getters lock separately, so compare them only when no drain can run in between.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_deliveredOn;
}

QStringList TestCameraView::reportTexts() const
{
    QStringList texts;
    // reports() takes the mutex itself; locking it here as well would deadlock, as std::mutex is
    // not recursive.
    for (const ViewReport& r : reports())
        texts << r.text();
    return texts;
}

void TestCameraView::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reports.clear();
    m_delivered.clear();
    m_deliveredOn.clear();
    // Events already posted for these records still arrive, but find nothing to move, so reports
    // from before the call cannot turn up as delivered afterwards.
    m_pending.clear();
}

void TestCameraView::report(const QString& name, const QString& args)
{
    ViewReport r;
    r.name = name;
    r.args = args;
    r.thread = std::this_thread::get_id();
    r.depth = t_depth;
    {
        // Both appends share one lock, so the delivery order matches the report order even when
        // several threads report. The block ends before the hook runs.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reports.push_back(r);
        m_pending.push_back(r);
    }
    // The records travel under m_mutex; the event only wakes this object's thread.
    QCoreApplication::postEvent(m_waker, new QEvent(QEvent::User));
    // Runs without the mutex, so the hook may call reports() or clear(). It also runs before the
    // presenter is answered. The hook itself is read without a lock, so set it before other
    // threads start to report.
    if (onReport)
        onReport(r);
}

void TestCameraView::drain()
{
    // One drain takes everything that waits: after three reports made before the loop runs, the
    // first event delivers all three and the other two find the queue empty.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const ViewReport& r : m_pending) {
        m_delivered.push_back(r);
        m_deliveredOn.push_back(std::this_thread::get_id());
    }
    m_pending.clear();
}

void TestCameraView::answer(const std::function<void(ICameraPresenter*)>& call)
{
    // Without a presenter the view only records; SetCameraList still returns true for a list with
    // names.
    if (!m_presenter)
        return;
    // The mutex is not held here, so the presenter may call view methods from inside the call,
    // each of which locks it again in report().
    ++t_depth;
    call(m_presenter);
    --t_depth;
}

bool TestCameraView::SetCameraList(std::vector<QString> names)
{
    report("SetCameraList", join(names));
    // An empty list is recorded, but no camera is opened.
    if (names.empty())
        return false;
    // The index comes from setCameraIndex(), 0 by default, and is not compared with the number of
    // names, so a test has to choose one that fits its list.
    const int index = m_cameraIndex;
    answer([index](ICameraPresenter* p) { p->OpenCamera(index); });
    return true;
}

void TestCameraView::SetStreamCount(int count)
{
    report("SetStreamCount", n(count));
    // Two streams give a highest index of 1 and three give 2; every other count, such as 1 or 4,
    // gives 0.
    const int maxIndex = count == 2 ? 1 : count == 3 ? 2 : 0;
    answer([maxIndex](ICameraPresenter* p) { p->SetMaxStreamIndex(maxIndex); });
}

void TestCameraView::SetMediaTypeList(int stream, std::vector<QString> names, int current)
{
    report("SetMediaTypeList", n(stream) + ";" + join(names) + ";" + n(current));
    // Hands back the same current index it was given, so the presenter's own proposal becomes the
    // selection; the resolution and fps lists answer alike.
    answer([stream, current](ICameraPresenter* p) { p->SetMediaType(stream, current); });
}

void TestCameraView::SetResolutionList(int stream, std::vector<QString> names, int current)
{
    report("SetResolutionList", n(stream) + ";" + join(names) + ";" + n(current));
    answer([stream, current](ICameraPresenter* p) { p->SetResolution(stream, current); });
}

void TestCameraView::SetFpsList(int stream, std::vector<QString> names, int current)
{
    report("SetFpsList", n(stream) + ";" + join(names) + ";" + n(current));
    answer([stream, current](ICameraPresenter* p) { p->SetFps(stream, current); });
}

void TestCameraView::EnableStillCapture(bool e) { report("EnableStillCapture", b(e)); }
void TestCameraView::SetStillMediaTypeList(std::vector<QString> names, int c)
{
    // The still lists are recorded without an answer, unlike the stream lists above.
    report("SetStillMediaTypeList", join(names) + ";" + n(c));
}
void TestCameraView::SetStillResolutionList(std::vector<QString> names, int c)
{
    report("SetStillResolutionList", join(names) + ";" + n(c));
}
void TestCameraView::SetStillFpsList(std::vector<QString> names, int c)
{
    report("SetStillFpsList", join(names) + ";" + n(c));
}
void TestCameraView::SetDeviceMid(const QString& t) { report("SetDeviceMid", t); }
void TestCameraView::SetDeviceFwVersion(const QString& t) { report("SetDeviceFwVersion", t); }
void TestCameraView::SetDeviceSdkVersion(const QString& t) { report("SetDeviceSdkVersion", t); }
void TestCameraView::SetDeviceName(const QString& t) { report("SetDeviceName", t); }
void TestCameraView::SetDeviceVidPid(const QString& t) { report("SetDeviceVidPid", t); }
void TestCameraView::SetSensorList(std::vector<QString> names) { report("SetSensorList", join(names)); }
void TestCameraView::UpdateCurrentSensor(int s) { report("UpdateCurrentSensor", n(s)); }
void TestCameraView::EnableFlip(bool e) { report("EnableFlip", b(e)); }
void TestCameraView::SetFlip(bool on) { report("SetFlip", b(on)); }
void TestCameraView::EnableMirror(bool e) { report("EnableMirror", b(e)); }
void TestCameraView::SetMirror(bool on) { report("SetMirror", b(on)); }
void TestCameraView::EnableSetFps(int s, bool e) { report("EnableSetFps", n(s) + ";" + b(e)); }
void TestCameraView::EnableBps(int s, bool e) { report("EnableBps", n(s) + ";" + b(e)); }
void TestCameraView::EnableGop(int s, bool e) { report("EnableGop", n(s) + ";" + b(e)); }
void TestCameraView::EnableFaceTracking(bool e) { report("EnableFaceTracking", b(e)); }
void TestCameraView::CheckFaceTracking(bool on) { report("CheckFaceTracking", b(on)); }
void TestCameraView::EnableSoundTracking(bool e) { report("EnableSoundTracking", b(e)); }
void TestCameraView::CheckSoundTracking(bool on) { report("CheckSoundTracking", b(on)); }
void TestCameraView::EnableHandGesture(const int* m, int c) { report("EnableHandGesture", mask(m, c)); }
void TestCameraView::CheckHandGesture(int mode) { report("CheckHandGesture", n(mode)); }
void TestCameraView::EnableCanvas(const int* m, int c) { report("EnableCanvas", mask(m, c)); }
void TestCameraView::CheckCanvas(int mode) { report("CheckCanvas", n(mode)); }
void TestCameraView::EnableSub1Ai(const int* m, int c) { report("EnableSub1Ai", mask(m, c)); }
void TestCameraView::CheckSub1Ai(int mode) { report("CheckSub1Ai", n(mode)); }
void TestCameraView::EnableMosaic(const int* m, int c) { report("EnableMosaic", mask(m, c)); }
void TestCameraView::CheckMosaic(int mode) { report("CheckMosaic", n(mode)); }
void TestCameraView::EnableFwVersion(bool e) { report("EnableFwVersion", b(e)); }
void TestCameraView::SetAutoFocusMode(int mode) { report("SetAutoFocusMode", n(mode)); }
void TestCameraView::SetAutoFocus(bool on) { report("SetAutoFocus", b(on)); }
void TestCameraView::EnablePip(bool e) { report("EnablePip", b(e)); }
void TestCameraView::CheckPip(bool on) { report("CheckPip", b(on)); }
void TestCameraView::EnableHideModeSwitch(bool e) { report("EnableHideModeSwitch", b(e)); }
void TestCameraView::CheckHideMode(bool on) { report("CheckHideMode", b(on)); }
void TestCameraView::EnableDoaTest(bool e) { report("EnableDoaTest", b(e)); }
void TestCameraView::CheckDoaTest(bool on) { report("CheckDoaTest", b(on)); }
void TestCameraView::EnableSensor(bool e) { report("EnableSensor", b(e)); }
void TestCameraView::EnableAudioMode(bool a, bool c) { report("EnableAudioMode", b(a) + ";" + b(c)); }
void TestCameraView::SetAcousticBaffleList(std::vector<QString> names)
{
    report("SetAcousticBaffleList", join(names));
}
void TestCameraView::SetAudioMode(int a, int c, int v)
{
    report("SetAudioMode", n(a) + ";" + n(c) + ";" + n(v));
}
void TestCameraView::EnableNonStitching(bool e) { report("EnableNonStitching", b(e)); }
void TestCameraView::CheckNonStitching(int v) { report("CheckNonStitching", n(v)); }
void TestCameraView::ShowMessage(const QString& t) { report("ShowMessage", t); }
void TestCameraView::SetVideoInfo(int s, const QString& t) { report("SetVideoInfo", n(s) + ";" + t); }
void TestCameraView::SetPuCtPropertyList(std::vector<QString> names)
{
    report("SetPuCtPropertyList", join(names));
}
void TestCameraView::InitSlider(int type, bool s, int mn, int mx, int st, int v, bool as, bool a)
{
    // The fields keep the parameter order, so type 3, supported, range 0 to 100, step 1, value 50
    // and neither auto flag reads "3;1;0;100;1;50;0;0".
    report("InitSlider",
           QStringList{n(type), b(s), n(mn), n(mx), n(st), n(v), b(as), b(a)}.join(";"));
}
void TestCameraView::SetSliderPos(int p) { report("SetSliderPos", n(p)); }

void TestCameraView::GetPreviewObject(int stream, NativeWindow* window, int* width, int* height)
{
    // Must come before the lock below, because report() takes the same mutex. The three output
    // pointers are written without a check, so they must not be null.
    report("GetPreviewObject", n(stream));
    *window = 0;
    *width = 0;
    *height = 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Another stream than the one given to the constructor keeps the zeros set above.
    if (stream != m_stream)
        return;
    *window = m_window;
    *width = m_width;
    *height = m_height;
}

void TestCameraView::SetAudioInputList(std::vector<QString> names, int c)
{
    report("SetAudioInputList", join(names) + ";" + n(c));
}
void TestCameraView::SetVolume(int level) { report("SetVolume", n(level)); }
void TestCameraView::EnableFrequency(bool e) { report("EnableFrequency", b(e)); }
void TestCameraView::SetFrequency(int i) { report("SetFrequency", n(i)); }
void TestCameraView::SetCameraState(int s) { report("SetCameraState", n(s)); }
void TestCameraView::UpdateCameraList(std::vector<QString> names, bool lost, int current)
{
    report("UpdateCameraList", join(names) + ";" + b(lost) + ";" + n(current));
}
void TestCameraView::UpdateRecordSound() { report("UpdateRecordSound", ""); }
void TestCameraView::UpdateStreamRate(int stream) { report("UpdateStreamRate", n(stream)); }
