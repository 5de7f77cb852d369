/*
 * Connects the camera preview widgets to one presenter shared by the whole process. Preview starts
 * pass through a process-wide queue that a single pool task drains; GUI commands run at once or
 * join that queue while it is busy, so their order holds. The presenter's reports come back as
 * calls on the view, which emits signals and answers a camera or format list by selecting an
 * entry. The window's id and size are cached under a mutex for the presenter's threads. Closing
 * the preview or destroying a view first drops queued work and waits for the item in progress.
 */
#include "VideoWidget.h"

#include "CameraPresenter.h"
#include "ICameraPresenter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QPainter>
#include <QPen>
#include <QThreadPool>
#include <QtDebug>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include "OskoraLog.h"

namespace {

// Upper bound on the entries featureMask reads from an array handed over by the presenter.
const int kMaskSize = 64;
// Compared as a prefix, so a reason may follow it in the message. It is not ASCII and has to be
// decoded with QString::fromUtf8 before comparing.
const char* const kRecordFailedPrefix = "录像失败";
// The presenter's reports of a camera that did not open, and the text the user sees.
const char* const kOpenFailed = "open failed";
const char* const kOpenCameraFailed = "打开设备失败";

QStringList toStringList(const std::vector<QString>& names)
{
    QStringList list;
    list.reserve(static_cast<int>(names.size()));
    for (const QString& name : names)
        list.append(name);
    return list;
}

// The function-local static makes the registration run once, however many views are built. A
// queued connection can carry a FeatureMask only when its type is registered under the name used
// in the signal's signature.
void registerSignalTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<FeatureMask>();
        qRegisterMetaType<FeatureMask>("FeatureMask");
        return true;
    }();
    (void)registered;
}

// Built on first use, so setPresenterFactory may be called before any view exists. It starts out
// as an empty function, which the constructor takes as a request for the default presenter.
VideoWidget::PresenterFactory& presenterFactory()
{
    static VideoWidget::PresenterFactory factory;
    return factory;
}

} // namespace

// Work for the views that one pool task at a time carries out, in order: preview starts, the
// window sizes that changed while work was running, and the GUI's calls of the presenter
// (stops, commands) made while work was waiting or running.
struct VideoWidget::StartQueue {
    enum class Kind { Start, Size, Call };
    struct Item {
        // The queue does not own the view. The pointer stays usable because the view's destructor
        // calls cancelStarts before the object goes.
        VideoWidget* view;
        Kind kind;
        // Set for Kind::Call; starts and sizes carry an empty function, as runStartQueue calls the
        // view's own methods for them.
        std::function<void(ICameraPresenter*)> call;
    };

    // Adds item; true when a pool task must be started. A start right behind the same view's
    // waiting start joins it, a size joins the view's waiting size; after closePreview
    // nothing is added.
    bool add(Item item)
    {
        // The caller must hold the mutex. Testing closed under it means that nothing can slip in
        // after closePreview has set the flag.
        if (closed)
            return false;
        const auto same = [&](const Item& waiting) {
            return waiting.view == item.view && waiting.kind == item.kind;
        };
        // A start joins only the last item, so work in between keeps its place: with [start, stop]
        // waiting, another start gives [start, stop, start]. A size may join a waiting one
        // anywhere, because sendPreviewSize reads the cache when it runs and so passes the newest
        // size.
        const bool joined = (item.kind == Kind::Start && !items.empty() && same(items.back())) ||
                            (item.kind == Kind::Size && std::any_of(items.begin(), items.end(), same));
        if (!joined)
            items.push_back(std::move(item));
        if (running)
            return false;
        // Set here, before the task exists, so that a second add cannot launch another one. The
        // caller that gets true must start the pool task, or the queue would stay marked as
        // running with nobody to drain it.
        running = true;
        return true;
    }

    // Guards items, current, running and closed. It is not held while an item is carried out, so
    // the GUI thread can add work during a long start.
    std::mutex mutex;
    // Signalled after each item and when the task ends; cancelStarts waits on it for current to
    // change.
    std::condition_variable changed;
    std::deque<Item> items;
    VideoWidget* current = nullptr; // the view the task is working for
    bool running = false;           // a pool task is working through items
    bool closed = false;            // the window has closed: no more work
};

// Shared by all views and read from several threads. Users load it once into a local, so that the
// null test and the call see the same pointer.
std::atomic<ICameraPresenter*> VideoWidget::s_pPresenter{nullptr};

namespace {
// The views that exist, in construction order (GUI thread).
QList<VideoWidget*>& liveViews()
{
    static QList<VideoWidget*> views;
    return views;
}
// The view whose preview start runs on this thread.
thread_local VideoWidget* t_startingView = nullptr;
} // namespace

VideoWidget::StartQueue& VideoWidget::startQueue()
{
    static StartQueue queue;
    return queue;
}

// Drains the queue on a pool thread, one item at a time. The loop tests for emptiness and clears
// running under the same lock, so an item added at the last moment is either seen here or makes
// add ask for a new task.
void VideoWidget::runStartQueue()
{
    StartQueue& q = startQueue();
    std::unique_lock<std::mutex> lock(q.mutex);
    while (!q.items.empty()) {
        StartQueue::Item item = std::move(q.items.front());
        q.items.pop_front();
        // Recorded before the lock is released: from then on the item is no longer in the queue,
        // and current is the only sign to cancelStarts that the view is still in use.
        q.current = item.view;
        lock.unlock();
        switch (item.kind) {
        case StartQueue::Kind::Start:
            item.view->previewTask();
            break;
        case StartQueue::Kind::Size:
            item.view->sendPreviewSize();
            break;
        case StartQueue::Kind::Call:
            if (ICameraPresenter* presenter = s_pPresenter.load())
                item.call(presenter);
            break;
        }
        // Destroys the call and what it captured outside the lock, and before current is cleared,
        // so nothing of it outlives the wait in cancelStarts.
        item.call = nullptr;
        lock.lock();
        q.current = nullptr;
        q.changed.notify_all();
    }
    q.running = false;
    q.changed.notify_all();
}

// Waiting items are removed first, then the item in progress is waited for, as it cannot be
// interrupted. It must not be called from an item of the queue, which would wait for its own end.
void VideoWidget::cancelStarts(VideoWidget* view)
{
    StartQueue& q = startQueue();
    std::unique_lock<std::mutex> lock(q.mutex);
    if (view) {
        q.items.erase(std::remove_if(q.items.begin(), q.items.end(),
                                     [view](const StartQueue::Item& item) { return item.view == view; }),
                      q.items.end());
        // Work for other views may go on; when this returns, no queued or running item refers to
        // view.
        q.changed.wait(lock, [&] { return q.current != view; });
    } else {
        q.items.clear();
        q.changed.wait(lock, [&] { return q.current == nullptr; });
    }
}

// Goes through the queue even when it is idle, so the call runs on a pool thread and the GUI
// thread does not wait for it. After closePreview the call is discarded without being run.
void VideoWidget::enqueue(std::function<void(ICameraPresenter*)> call)
{
    StartQueue& q = startQueue();
    bool launch = false;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        launch = q.add({this, StartQueue::Kind::Call, std::move(call)});
    }
    // The task is started after the lock is released, since its first step is to take the same
    // mutex.
    if (launch)
        QThreadPool::globalInstance()->start([] { runStartQueue(); });
}

void VideoWidget::closePreview()
{
    StartQueue& q = startQueue();
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        // Closing comes before clearing and waiting: otherwise new work could arrive in between,
        // and the wait below would not be final.
        q.closed = true;
        q.items.clear();
    }
    // A start still running finds no window to adopt; renders made already stop drawing.
    for (VideoWidget* view : liveViews()) {
        // The cache is zeroed before the wait, so that a start in progress which asks
        // GetPreviewObject from now on gets window 0. The closed flag keeps a later resize from
        // filling the cache again.
        std::lock_guard<std::mutex> lock(view->m_nativeMutex);
        view->m_bWindowClosed = true;
        view->m_nativeWindow = 0;
        view->m_nativeWidth = 0;
        view->m_nativeHeight = 0;
    }
    cancelStarts(nullptr);
    ICameraPresenter* presenter = s_pPresenter.load();
    if (!presenter)
        return;
    // Called directly, as passPreviewSize does nothing once the queue is closed. Each view now
    // reports 0 x 0 to the presenter, before the preview is stopped.
    for (VideoWidget* view : liveViews())
        view->sendPreviewSize();
    presenter->StopPreview();
}

VideoWidget::VideoWidget(int streamIndex, QWidget* parent)
    : QWidget(parent), m_nStreamIndex(streamIndex)
{
    registerSignalTypes();
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("VideoWidget"));
    resize(400, 300);
    setWindowTitle(QCoreApplication::translate("VideoWidget", "Form"));
    QMetaObject::connectSlotsByName(this);

    setStyleSheet(QStringLiteral("background:black;"));
    showFullScreen();
    setAttribute(Qt::WA_NativeWindow);
    // Has to be set before winId() below, because giving a child widget a native window otherwise
    // makes its ancestors native too.
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setWindowFlags(Qt::FramelessWindowHint);

    // The native window is made here, on the GUI thread; the presenter's threads read its
    // id and size from the cache.
    winId();
    // Fills the cache before the presenter learns of this view, so its first GetPreviewObject
    // already finds a window id and size.
    updateNativeCache();

    if (!s_pPresenter.load()) {
        {
            StartQueue& q = startQueue();
            std::lock_guard<std::mutex> lock(q.mutex);
            // A previous window may have left the queue closed; a new presenter opens it again,
            // otherwise add would refuse each start.
            q.closed = false;
        }
        const PresenterFactory& factory = presenterFactory();
        // The shared pointer is still null while the factory or constructor runs, so a forward
        // made from inside it does nothing. The creating view is passed as the main view.
        s_pPresenter.store(factory ? factory(this) : new CCameraPresenter(this));
    }
    s_pPresenter.load()->RegisterView(m_nStreamIndex, this);
    liveViews().append(this);
}

VideoWidget::~VideoWidget()
{
    // Removed first, so that closePreview no longer reaches this view.
    liveViews().removeAll(this);
    if (s_pPresenter.load()) {
        // No start may run on the presenter while it goes.
        cancelStarts(nullptr);
        releasePresenter();
    } else {
        // With the presenter already released by another view, only this view's own items have to
        // be dropped and waited for.
        cancelStarts(this);
    }
}

// Requires a non-null presenter and an idle queue; the destructor sees to both. Stopping comes
// before Uninit, and the shared pointer is cleared before the delete, so whoever loads it from
// then on gets null and not an object being destroyed.
void VideoWidget::releasePresenter()
{
    ICameraPresenter* presenter = s_pPresenter.load();
    // The renders go with the preview, while every view's window still exists.
    presenter->StopPreview();
    presenter->Uninit();
    {
        std::lock_guard<std::mutex> state(m_stateMutex);
        m_bInited = false;
    }
    s_pPresenter.store(nullptr);
    delete presenter;
}

void VideoWidget::setPresenterFactory(PresenterFactory factory)
{
    presenterFactory() = std::move(factory);
}

ICameraPresenter* VideoWidget::presenter()
{
    return s_pPresenter.load();
}

// --- preview start ---

void VideoWidget::startPreviewAsync()
{
    qCDebug(lcView, "CCameraPresenter::Init()::startPreviewAsync() start");
    // Without a presenter nothing is queued, so no sigVideoReady follows such a request.
    if (!s_pPresenter.load())
        return;
    StartQueue& q = startQueue();
    bool launch = false;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        launch = q.add({this, StartQueue::Kind::Start, nullptr});
    }
    if (launch)
        QThreadPool::globalInstance()->start([] { runStartQueue(); });
}

QString VideoWidget::startFailure() const
{
    std::lock_guard<std::mutex> state(m_stateMutex);
    return m_startFailure;
}

// Runs on the queue's pool thread. sigVideoReady is emitted whether or not the start succeeded, so
// a receiver has to ask startFailure() for the outcome.
void VideoWidget::previewTask()
{
    {
        // Cleared at the beginning, so that a failure of an earlier start cannot be taken for one
        // of this start.
        std::lock_guard<std::mutex> state(m_stateMutex);
        m_startFailure.clear();
    }
    // The presenter reports a failed open through ShowMessage on this thread.
    t_startingView = this;
    startPreview();
    t_startingView = nullptr;
    m_bStarted.store(true);
    emit sigVideoReady();
}

// Initialises the presenter only when m_bInited is false, then starts the preview in either case,
// also after a failed Init. The state mutex is released around the presenter's calls because
// ShowMessage and UpdateCameraList take it too, and it is not recursive.
void VideoWidget::startPreview()
{
    qCDebug(lcView, "CCameraPresenter::Init()::startPreview:");
    ICameraPresenter* presenter = s_pPresenter.load();
    if (!presenter)
        return;
    bool inited = false;
    unsigned restarts = 0;
    {
        std::lock_guard<std::mutex> state(m_stateMutex);
        inited = m_bInited;
        // Remembered so that a restart requested during Init can be detected afterwards.
        restarts = m_nRestarts;
    }
    qCDebug(lcView) << "VideoWidget::startPreview CCameraPresenter::Init()::startPreview:" << inited;
    if (!inited) {
        presenter->Uninit();
        const bool ok = presenter->Init();
        {
            // A restart decided while Init ran still holds for the next start.
            std::lock_guard<std::mutex> state(m_stateMutex);
            // If the counter was 3 before Init and UpdateCameraList raised it to 4 meanwhile,
            // m_bInited stays false even though Init succeeded, and the next start initialises
            // again. Storing ok alone would lose that request.
            m_bInited = ok && m_nRestarts == restarts;
            inited = m_bInited;
        }
        // These settings are applied only after an Init; a start that finds the presenter
        // initialised does not repeat them.
        presenter->SetRecordKeepAudio(true);
        presenter->SelectAudioInput(0);
        presenter->SetMaxStreamIndex(0);
    }
    qCDebug(lcView) << "VCCameraPresenter::Init()::startPreview 11111:" << inited;
    presenter->StartPreview();
}

// --- native window ---

QPaintEngine* VideoWidget::paintEngine() const
{
    return nullptr;
}

void VideoWidget::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    // Stream 0 gets no frame; views of other streams get a white outline one pixel wide.
    if (m_nStreamIndex == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(QColor(255, 255, 255), 1));
    painter.setBrush(Qt::NoBrush);
    // An outline drawn with a one-pixel pen reaches one pixel beyond the rectangle's width and
    // height. For 400 x 300 the rectangle is 399 x 299, which puts the right and bottom lines on
    // pixels 399 and 299, inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void VideoWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateNativeCache();
    passPreviewSize();
}

bool VideoWidget::event(QEvent* event)
{
    // The base class handles the event first, so the cache below is read from the updated widget
    // state.
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::WinIdChange:
        // Qt may replace the native window during the widget's life; without this the presenter's
        // threads would be given the old id.
        updateNativeCache();
        break;
    case QEvent::ScreenChangeInternal:
        // A screen with another scale can change the device-pixel size while the logical size
        // stays, and then no resizeEvent comes. At 400 x 300 a change from 1.0 to 1.5 gives 600 x
        // 450, which is passed on; an unchanged size is not.
        if (updateNativeCache())
            passPreviewSize();
        break;
    default:
        break;
    }
    return handled;
}

bool VideoWidget::updateNativeCache()
{
    // The metric is an integer scaled by a fixed factor, so the division restores fractional
    // ratios such as 1.25. A logical width of 401 then gives 501.25, stored as 501.
    const qreal dpr = metric(QPaintDevice::PdmDevicePixelRatioScaled) / QPaintDevice::devicePixelRatioFScale();
    const QSize logical = size();
    // Truncated toward zero; the window system rounds, so where the scaled size ends in .5
    // or more the window is one pixel larger than this.
    const int width = static_cast<int>(logical.width() * dpr);
    const int height = static_cast<int>(logical.height() * dpr);
    std::lock_guard<std::mutex> lock(m_nativeMutex);
    // After closePreview the zeros in the cache must stay, so nothing is written and no change is
    // reported.
    if (m_bWindowClosed)
        return false;
    const bool changed = width != m_nativeWidth || height != m_nativeHeight;
    // internalWinId reads the present id without creating a window, unlike winId; it is 0 when
    // there is none.
    m_nativeWindow = static_cast<NativeWindow>(internalWinId());
    m_nativeWidth = width;
    m_nativeHeight = height;
    m_logicalSize = logical;
    m_dpr = dpr;
    return changed;
}

void VideoWidget::passPreviewSize()
{
    if (!s_pPresenter.load())
        return;
    {
        // While a start runs the presenter is busy with it; the size is passed right after.
        StartQueue& q = startQueue();
        std::lock_guard<std::mutex> lock(q.mutex);
        if (q.closed)
            return;
        if (q.running) {
            // The result of add can be ignored: with running set it is false, as the task at work
            // will reach this item too.
            q.add({this, StartQueue::Kind::Size, nullptr});
            return;
        }
    }
    sendPreviewSize();
}

// Takes the size from the cache at the time of the call, so a queued size item delivers the latest
// one. The values are copied and the lock released first, since a call back into GetPreviewObject
// would need the same mutex.
void VideoWidget::sendPreviewSize()
{
    ICameraPresenter* presenter = s_pPresenter.load();
    if (!presenter)
        return;
    int width = 0;
    int height = 0;
    {
        std::lock_guard<std::mutex> lock(m_nativeMutex);
        width = m_nativeWidth;
        height = m_nativeHeight;
    }
    presenter->SetPreviewSize(m_nStreamIndex, width, height);
}

// May be called on any of the presenter's threads, as it reads only the cache and no widget state.
// Null output pointers are skipped; for another stream's number the outputs stay 0. Id and size
// are copied under one lock, so they belong together.
void VideoWidget::GetPreviewObject(int stream, NativeWindow* window, int* width, int* height)
{
    if (window)
        *window = 0;
    if (width)
        *width = 0;
    if (height)
        *height = 0;
    if (stream != m_nStreamIndex)
        return;
    NativeWindow id = 0;
    int w = 0;
    int h = 0;
    QSize logical;
    qreal dpr = 1.0;
    {
        std::lock_guard<std::mutex> lock(m_nativeMutex);
        id = m_nativeWindow;
        w = m_nativeWidth;
        h = m_nativeHeight;
        logical = m_logicalSize;
        dpr = m_dpr;
    }
    if (window)
        *window = id;
    if (width)
        *width = w;
    if (height)
        *height = h;
    qCDebug(lcView) << "[GetPreviewObject]" << "stream =" << stream << "winId =" << id << "logical size ="
            << logical << "physical size =" << QSize(w, h) << "DPR =" << dpr;
}

// --- camera lists and state ---

bool VideoWidget::SetCameraList(std::vector<QString> names)
{
    // Emitted on the calling thread, so that through a queued connection the state reaches
    // the GUI thread before this start's sigVideoReady.
    if (names.empty()) {
        emit sigCameraState(0);
        return false;
    }
    emit sigCameraState(2);
    emit sigCameraListReady(toStringList(names));
    // Uses forward, not command: while a start runs, command would queue the opening behind that
    // very start instead of carrying it out as part of it. The selections in the format chain
    // below do the same.
    forward(&ICameraPresenter::OpenCamera, m_nCameraIndex.load());
    return true;
}

void VideoWidget::UpdateCameraList(std::vector<QString> names, bool currentLost, int current)
{
    qCDebug(lcView, "VideoWidget::UpdateCameraList bCurrentStillExists=%d current=%d", currentLost ? 1 : 0, current);
    const QStringList list = toStringList(names);
    // An index past the end counts as no camera: with two names, current 2 becomes -1 and leads to
    // a restart.
    if (current >= list.size())
        current = -1;
    // Only a camera that left, or none open, asks for a start afresh: the camera in use
    // stays as it runs, now at index current.
    const bool restart = currentLost || current < 0;
    if (restart) {
        std::lock_guard<std::mutex> state(m_stateMutex);
        m_bInited = false;
        // Clearing m_bInited is not enough when an Init is in progress, because startPreview
        // writes the flag when it returns; the changed counter makes it write false.
        ++m_nRestarts;
    } else {
        // The same camera may have moved in the list, for example from 2 to 1 when one before it
        // left; a later initialisation then opens the right entry.
        m_nCameraIndex.store(current);
    }
    qCDebug(lcView) << "VideoWidget::UpdateCameraList:" << list;
    emit sigUpdateCameraList(list, restart, current, currentLost);
}

void VideoWidget::UpdateRecordSound()
{
    emit sigRecordSoundChanged();
}

void VideoWidget::UpdateStreamRate(int stream)
{
    emit sigStreamRateKept(stream);
}

// State 2 also requests a preview start, queued so that the reporting thread does not carry it
// out; other values are all reported to the GUI as 0.
void VideoWidget::SetCameraState(int state)
{
    if (state == 2) {
        emit sigCameraState(2);
        startPreviewAsync();
    } else {
        emit sigCameraState(0);
    }
}

// --- format chain ---

void VideoWidget::SetStreamCount(int count)
{
    // Turns a count into the highest stream index: 2 gives 1 and 3 gives 2, while each other
    // count, 1 included, gives 0.
    const int maxIndex = count == 2 ? 1 : count == 3 ? 2 : 0;
    forward(&ICameraPresenter::SetMaxStreamIndex, maxIndex);
}

void VideoWidget::SetMediaTypeList(int stream, std::vector<QString> names, int current)
{
    // The list is emitted before the selection is forwarded, so reports that the selection sets
    // off follow it. The preselected index goes straight back to the presenter; the resolution and
    // frame-rate lists work the same way.
    emit sigMediaTypeListReady(stream, toStringList(names), current);
    forward(&ICameraPresenter::SetMediaType, stream, current);
}

void VideoWidget::SetResolutionList(int stream, std::vector<QString> names, int current)
{
    emit sigResolutionListReady(stream, toStringList(names), current);
    forward(&ICameraPresenter::SetResolution, stream, current);
}

void VideoWidget::SetFpsList(int stream, std::vector<QString> names, int current)
{
    emit sigFPSListReady(stream, toStringList(names), current);
    forward(&ICameraPresenter::SetFps, stream, current);
}

// The still-capture reports have no effect in this view and emit no signal.
void VideoWidget::EnableStillCapture(bool) {}
void VideoWidget::SetStillMediaTypeList(std::vector<QString>, int) {}
void VideoWidget::SetStillResolutionList(std::vector<QString>, int) {}
void VideoWidget::SetStillFpsList(std::vector<QString>, int) {}

// --- device texts and capabilities ---

void VideoWidget::SetDeviceMid(const QString& text) { emit sigDeviceMID(text); }
void VideoWidget::SetDeviceFwVersion(const QString& text) { emit sigDeviceFWVersion(text); }
void VideoWidget::SetDeviceSdkVersion(const QString& text) { emit sigDeviceSDKVersion(text); }
void VideoWidget::SetDeviceName(const QString& text) { emit sigDeviceName(text); }
void VideoWidget::SetDeviceVidPid(const QString& text) { emit sigDevicePIDVID(text); }

QString VideoWidget::sensorLabel(const QString& name)
{
    // Tested in this order; the last substring found decides ("Ultra-Wide Angle" also
    // holds "Wide Angle").
    static const struct {
        const char* substring;
        const char* label;
    } kLabels[] = {
        {"Wide Angle", "广角镜头"}, {"Standard View", "标准镜头"}, {"Distant View", "远景镜头"},
        {"Left View", "左摄"},      {"Right View", "右摄"},        {"Ultra-Wide Angle", "超广角"},
    };
    QString label;
    // There is no early exit, so a later match replaces an earlier one. A new entry whose text
    // contains another entry's text has to stand after it.
    for (const auto& entry : kLabels) {
        if (name.contains(QLatin1String(entry.substring), Qt::CaseInsensitive))
            label = QString::fromUtf8(entry.label);
    }
    return label;
}

void VideoWidget::SetSensorList(std::vector<QString> names)
{
    QStringList labels;
    // A name without a label still adds an empty string. Dropping it would shift the positions,
    // which setSensor turns into sensor numbers by adding 1.
    for (const QString& name : names)
        labels.append(sensorLabel(name));
    emit getSensorList(labels);
}

void VideoWidget::UpdateCurrentSensor(int sensor) { emit setCurrentSensor(sensor); }
void VideoWidget::EnableFlip(bool enable) { emit sigEnableFlip(enable); }
void VideoWidget::SetFlip(bool on) { emit sigSetFlip(on); }
void VideoWidget::EnableMirror(bool enable) { emit sigEnableMirror(enable); }
void VideoWidget::SetMirror(bool on) { emit sigSetMirror(on); }
void VideoWidget::EnableSetFps(int, bool) {}
void VideoWidget::EnableBps(int stream, bool enable) { emit sigEnableBps(stream, enable); }
void VideoWidget::EnableGop(int stream, bool enable) { emit sigEnableGop(stream, enable); }
void VideoWidget::EnableFaceTracking(bool enable) { emit sigEnableFaceTracking(enable); }
void VideoWidget::CheckFaceTracking(bool on) { emit sigCheckFaceTracking(on); }
void VideoWidget::EnableSoundTracking(bool enable) { emit sigEnableSoundTracking(enable); }
void VideoWidget::CheckSoundTracking(bool on) { emit sigCheckSoundTracking(on); }

// Copies the array into a value, so a queued signal does not depend on the caller's memory. A null
// pointer or a count of 0 or less gives an empty mask; a count of 100 is cut to the first 64
// values.
FeatureMask VideoWidget::featureMask(const int* mask, int count) const
{
    FeatureMask values;
    if (!mask || count <= 0)
        return values;
    count = std::min(count, kMaskSize);
    values.reserve(count);
    for (int i = 0; i < count; ++i)
        values.append(mask[i]);
    return values;
}

void VideoWidget::EnableHandGesture(const int* mask, int count) { emit sigEnableHandGesture(featureMask(mask, count)); }
void VideoWidget::CheckHandGesture(int mode) { emit checkedHandGesture(mode); }
void VideoWidget::EnableCanvas(const int* mask, int count) { emit sigEnableCanvas(featureMask(mask, count)); }
void VideoWidget::CheckCanvas(int mode) { emit sigCheckedCanvas(mode); }
void VideoWidget::EnableSub1Ai(const int* mask, int count) { emit sigEnableSub1Ai(featureMask(mask, count)); }
void VideoWidget::CheckSub1Ai(int mode) { emit sigCheckSub1Ai(mode); }
void VideoWidget::EnableMosaic(const int* mask, int count) { emit sigEnableMosaic(featureMask(mask, count)); }
void VideoWidget::CheckMosaic(int mode) { emit sigCheckMosaic(mode); }
void VideoWidget::EnableFwVersion(bool) {}
void VideoWidget::SetAutoFocusMode(int) {}
void VideoWidget::SetAutoFocus(bool) {}
void VideoWidget::EnablePip(bool enable) { emit sigEnablePip(enable); }
void VideoWidget::CheckPip(bool on) { emit sigCheckPip(on); }
void VideoWidget::EnableHideModeSwitch(bool enable) { emit enableHideMode(enable); }
void VideoWidget::CheckHideMode(bool on) { emit sigCheckHideMode(on); }
void VideoWidget::EnableDoaTest(bool) {}
void VideoWidget::CheckDoaTest(bool) {}
void VideoWidget::EnableSensor(bool enable) { emit sensorSupportChanged(enable); }
void VideoWidget::EnableAudioMode(bool first, bool second) { emit sigEnableAudioMode(first, second); }
void VideoWidget::SetAcousticBaffleList(std::vector<QString> names) { emit sigAcousticBaffle(toStringList(names)); }
void VideoWidget::SetAudioMode(int flagA, int flagB, int value) { emit sigSetAudioMode(flagA, flagB, value); }
void VideoWidget::EnableNonStitching(bool enable) { emit sigEnableNonStitching(enable); }
void VideoWidget::CheckNonStitching(int value) { emit sigCheckNonStitching(value != 0); }

void VideoWidget::ShowMessage(const QString& text)
{
    qCDebug(lcView) << "VideoWidget::ShowMessage:" << text;
    // The thread-local pointer is set only on the thread running this view's start, so the same
    // text from another thread or at another time does not mark a start as failed. Both wordings
    // are stored as the one text meant for the user.
    if (t_startingView == this && (text == QLatin1String(kOpenFailed) || text == QString::fromUtf8(kOpenCameraFailed))) {
        std::lock_guard<std::mutex> state(m_stateMutex);
        m_startFailure = QString::fromUtf8(kOpenCameraFailed);
    }
    if (text.startsWith(QString::fromUtf8(kRecordFailedPrefix)))
        emit sigRecordFailed(text);
}

void VideoWidget::SetVideoInfo(int stream, const QString& text) { emit sigVideoInfo(stream, text); }

void VideoWidget::SetPuCtPropertyList(std::vector<QString> names)
{
    const QStringList list = toStringList(names);
    {
        // Kept for resendPuCtPropertyList. The signal is emitted after the lock is released, as a
        // directly connected slot may call a method that takes this mutex.
        std::lock_guard<std::mutex> state(m_stateMutex);
        m_puCtPropertyList = list;
    }
    emit sigPuCtPropertyList(list);
}

void VideoWidget::InitSlider(int type, bool supported, int min, int max, int step, int value,
                             bool autoSupported, bool isAuto)
{
    emit sigInitSlider(type, supported, min, max, step, value, autoSupported, isAuto);
}

void VideoWidget::SetSliderPos(int position) { emit sigSetSliderPos(position); }
void VideoWidget::SetAudioInputList(std::vector<QString> names, int current) { emit sigAudioList(toStringList(names), current); }
void VideoWidget::SetVolume(int level) { emit sigSetProgressVolume(level); }
void VideoWidget::EnableFrequency(bool enable) { emit sigEnableFrequency(enable); }
void VideoWidget::SetFrequency(int index) { emit sigSetFrequency(index); }

// --- commands ---

template <typename... Params, typename... Args>
void VideoWidget::forward(void (ICameraPresenter::*operation)(Params...), Args... args)
{
    if (ICameraPresenter* presenter = s_pPresenter.load())
        (presenter->*operation)(args...);
}

// The arguments are captured by value, as the queued call outlives this one. While running is set,
// each further command queues as well, so a media type followed by a resolution keeps its order;
// once it is clear the queue is empty, and a direct call overtakes nothing.
template <typename... Params, typename... Args>
void VideoWidget::command(void (ICameraPresenter::*operation)(Params...), Args... args)
{
    {
        StartQueue& q = startQueue();
        std::lock_guard<std::mutex> lock(q.mutex);
        if (q.running) {
            q.add({this, StartQueue::Kind::Call,
                   [operation, args...](ICameraPresenter* presenter) { (presenter->*operation)(args...); }});
            return;
        }
    }
    forward(operation, args...);
}

void VideoWidget::openCamera(int index)
{
    // Stored as well as sent, because SetCameraList opens this index when the presenter is
    // initialised later.
    m_nCameraIndex.store(index);
    command(&ICameraPresenter::OpenCamera, index);
}

void VideoWidget::setMaxStreamIndex(int maxIndex) { command(&ICameraPresenter::SetMaxStreamIndex, maxIndex); }
void VideoWidget::setMediaType(int stream, int index) { command(&ICameraPresenter::SetMediaType, stream, index); }
void VideoWidget::setResolution(int stream, int index) { command(&ICameraPresenter::SetResolution, stream, index); }
void VideoWidget::setFps(int stream, int index) { command(&ICameraPresenter::SetFps, stream, index); }
void VideoWidget::settleStreamRate(int stream) { command(&ICameraPresenter::SettleStreamRate, stream); }
void VideoWidget::setBps(int stream, int value) { command(&ICameraPresenter::SetBps, stream, value); }
void VideoWidget::setGop(int stream, int gop) { command(&ICameraPresenter::SetGop, stream, gop); }

void VideoWidget::setSensor(int listIndex)
{
    // The sensor list counts from 0, the camera from 1.
    command(&ICameraPresenter::SetSensor, listIndex + 1);
}

void VideoWidget::setFaceTracking(bool on) { command(&ICameraPresenter::SetFaceTracking, on); }
void VideoWidget::setSoundTracking(bool on) { command(&ICameraPresenter::SetSoundTracking, on); }
void VideoWidget::setHandGesture(int mode) { command(&ICameraPresenter::SetHandGesture, mode); }
void VideoWidget::setCanvas(int mode) { command(&ICameraPresenter::SetCanvas, mode); }
void VideoWidget::setSub1Ai(int mode) { command(&ICameraPresenter::SetSub1Ai, mode); }
void VideoWidget::setMosaic(int mode) { command(&ICameraPresenter::SetMosaic, mode); }
void VideoWidget::setPip(bool on) { command(&ICameraPresenter::SetPip, on); }
void VideoWidget::setHideMode(bool on) { command(&ICameraPresenter::SetHideMode, on); }
void VideoWidget::initPuCtSlider(int type) { command(&ICameraPresenter::InitSlider, type); }

void VideoWidget::setPuCtPropertyValue(int type, int position)
{
    // Moving a slider takes the control out of its automatic mode first.
    command(&ICameraPresenter::SetPuCtPropertyAuto, type, false);
    command(&ICameraPresenter::SetPuCtPropertyValue, type, position);
}

void VideoWidget::setPuCtPropertyAuto(int type, bool isAuto) { command(&ICameraPresenter::SetPuCtPropertyAuto, type, isAuto); }
void VideoWidget::resetPuCtProperty(int type) { command(&ICameraPresenter::ResetPuCtProperty, type); }

void VideoWidget::setRecordAudio(bool keep, int microphone)
{
    // Read by the recording start that follows at once.
    forward(&ICameraPresenter::SetRecordKeepAudio, keep);
    if (microphone >= 0)
        forward(&ICameraPresenter::SelectAudioInput, microphone);
}

// Called directly and not through the queue, since the caller needs the result. Having no
// presenter counts as a recording that did not start; stopRecord answers in the same way.
bool VideoWidget::startRecord(const QString& path)
{
    ICameraPresenter* presenter = s_pPresenter.load();
    return presenter && presenter->StartRecord(path);
}

bool VideoWidget::recordingSound() const
{
    ICameraPresenter* presenter = s_pPresenter.load();
    return presenter && presenter->IsRecordingSound();
}

bool VideoWidget::stopRecord()
{
    qCDebug(lcView, "VideoWidget::stopRecord start");
    ICameraPresenter* presenter = s_pPresenter.load();
    return presenter && presenter->StopRecord();
}

void VideoWidget::capture(const QString& path)
{
    // The array is a named local because constData() points into it; the pointer is valid only
    // until this method returns.
    const QByteArray utf8 = path.toUtf8();
    if (ICameraPresenter* presenter = s_pPresenter.load())
        presenter->GrabFrame(utf8.constData());
}

void VideoWidget::cancelCapture(const QString& path)
{
    const QByteArray utf8 = path.toUtf8();
    if (ICameraPresenter* presenter = s_pPresenter.load())
        presenter->CancelGrab(utf8.constData());
}

void VideoWidget::stopPreview(std::function<void()> stopped)
{
    if (!stopped) {
        enqueue([](ICameraPresenter* presenter) { presenter->StopPreview(); });
        return;
    }
    // The callback stays on this thread; the stop hands back only its number.
    const quint64 stop = ++m_lastStop;
    m_stopCallbacks.emplace(stop, std::move(stopped));
    enqueue([this, stop](ICameraPresenter* presenter) {
        presenter->StopPreview();
        {
            std::lock_guard<std::mutex> lock(m_stopsMutex);
            // Recorded before the call below is posted, so that the posted run finds it. Capturing
            // this is sound because the destructor waits for queue items of this view.
            m_stopsMade.push_back(stop);
        }
        // Posted from here, it queues behind what the preview's threads posted before the stop.
        QMetaObject::invokeMethod(this, "runStopCallbacks", Qt::QueuedConnection);
    });
}

// Invoked by name from stopPreview, so a new name has to be changed in that string too. One run
// takes over all stops made so far: if stops 4 and 5 are both done before the first posted run, it
// handles both and the second run finds an empty list.
void VideoWidget::runStopCallbacks()
{
    std::vector<quint64> made;
    {
        std::lock_guard<std::mutex> lock(m_stopsMutex);
        made.swap(m_stopsMade);
    }
    for (quint64 stop : made) {
        const auto it = m_stopCallbacks.find(stop);
        if (it == m_stopCallbacks.end())
            continue;
        // The callback is moved out and its entry erased before it runs, so it may call
        // stopPreview again and add to the map, and it cannot run twice.
        const std::function<void()> callback = std::move(it->second);
        m_stopCallbacks.erase(it);
        callback();
    }
}

void VideoWidget::resendPuCtPropertyList()
{
    // Before the first start has finished there is nothing to repeat. Afterwards the list is
    // copied under the lock and emitted outside it.
    if (!m_bStarted.load())
        return;
    QStringList list;
    {
        std::lock_guard<std::mutex> state(m_stateMutex);
        list = m_puCtPropertyList;
    }
    emit sigPuCtPropertyList(list);
}

void VideoWidget::changeMirror(bool on) { command(&ICameraPresenter::SetMirror, on); }
void VideoWidget::changeFlip(bool on) { command(&ICameraPresenter::SetFlip, on); }
void VideoWidget::changeFrequency(int index) { command(&ICameraPresenter::SetFrequency, index); }
