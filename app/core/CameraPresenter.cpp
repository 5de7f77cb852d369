/*
 * Carries requests from the windows to the camera model, and the model's answers and reports to
 * the views. Requests other than IsRecordingSound hold the recursive mutex while they call model
 * and view; the model's callbacks are static, reach the presenter through the gate and do not take
 * that mutex. A stream format is chosen in a chain from OpenCamera over SetMaxStreamIndex,
 * SetMediaType and SetResolution to SetFps, where a step gives the view the entries for the next.
 * The presenter owns the model and the window records, and its destructor closes the gate before
 * deleting either.
 */
#include "CameraPresenter.h"

#include "CallbackGate.h"
#include "ICameraModel.h"
#include "ICameraView.h"
#include "zunrender.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMetaObject>
#include <QUrl>
#include <QtDebug>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include "OskoraLog.h"

// Process-wide because the callbacks are plain functions that carry no object. The last presenter
// constructed is the one they reach. Callbacks must go through the gate, as a bare load would not
// keep the object alive while it is used.
std::atomic<CCameraPresenter*> g_pCameraPresenter{nullptr};

namespace {

// The static callbacks reach the presenter through this gate; the destructor closes it.
CallbackGate<CCameraPresenter> g_presenterGate(g_pCameraPresenter);

// The size of a window record that a render may be reading while it draws.
void StoreSize(IWindow* window, int width, int height)
{
    // Relaxed stores keep each number whole but do not tie the two together: a render that reads
    // between them sees the new width with the old height. The builtins are used because they work
    // on plain struct fields.
    __atomic_store_n(&window->width, width, __ATOMIC_RELAXED);
    __atomic_store_n(&window->height, height, __ATOMIC_RELAXED);
}

// Length of the arrays handed to the model for option masks, and the upper limit for the mode
// features' counts passed on to the view.
const int kMaskSize = 64;

const char* const kStillPhotoFailedText =
    "静态拍照失败：不支持YUY2格式数据保持为JPG，需要在SampleCameraModel FuVideoPreviewCallback2中自行实现";

// Index of the first entry that contains text (case-sensitive), 0 when none does.
int firstContaining(const std::vector<QString>& list, const char* text)
{
    const QString needle = QString::fromUtf8(text);
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].contains(needle))
            return static_cast<int>(i);
    }
    // The 0 serves as a usable default selection. A caller cannot tell it from a match in the
    // first entry, nor from an empty list.
    return 0;
}

// The match depends on the exact spelling with spaces around the x: an entry "1920x1080" is not
// found and the first entry is taken. Streams from 2 on have no preference and take the first
// entry too.
int preferredResolution(int stream, const std::vector<QString>& list)
{
    switch (stream) {
    case 0: return firstContaining(list, "1920 x 1080");
    case 1: return firstContaining(list, "640 x 360");
    default: return 0;
    }
}

// The rate a stream prefers, or where the camera does not offer it the nearest one it does
// (the faster of two as near).
int preferredFps(int stream, const std::vector<QString>& list)
{
    // Streams 0, 1 and 2 prefer 25, 15 and 10; for other streams 0 stands for no preference and
    // gives the first entry.
    const int preferred = stream == 0 ? 25 : stream == 1 ? 15 : stream == 2 ? 10 : 0;
    if (preferred == 0)
        return 0;
    int best = 0;
    // Starts at the largest int, so the first entry that is a number is taken as the best so far.
    int bestDistance = INT_MAX;
    for (size_t i = 0; i < list.size(); ++i) {
        bool ok = false;
        const int rate = list[i].toInt(&ok);
        // An entry that is not a number is passed over but still counts as a position, so the
        // result stays an index into the full list.
        if (!ok)
            continue;
        const int distance = std::abs(rate - preferred);
        // The strict comparison keeps the earlier of two equally near rates, which is the faster
        // one when the list runs from fast to slow. For stream 0 and the list 30, 20, 15 the
        // distances are 5, 5 and 10, so index 0 is returned.
        if (distance < bestDistance) {
            best = static_cast<int>(i);
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace

// The order is part of the interface: CameraController splits the names by position and the slider
// answers by type, both at 12. A name moved to another place would sit in one dialog while its
// answers go to the other.
const char* const CCameraPresenter::kPuCtPropertyNames[17] = {
    "Pu_Brightness", "Pu_Contrast", "Pu_Hue", "Pu_Saturation", "Pu_Sharpness", "Pu_Gamma",
    "Pu_ColorEnable", "Pu_WhiteBalance", "Pu_BacklightCompensation", "Pu_Gain",
    "Ct_Pan", "Ct_Tilt", "Ct_Roll", "Ct_Zoom", "Ct_Exposure", "Ct_Iris", "Ct_Focus"};

// Takes ownership of the model, which the destructor deletes. The view is not owned and must stay
// valid for as long as the presenter may call it.
CCameraPresenter::CCameraPresenter(ICameraView* mainView, ICameraModel* model)
    : m_pModel(model), m_pView(mainView)
{
    // From here on a callback can enter this object, so the store comes after the members are set.
    g_pCameraPresenter.store(this);
}

// The gate is closed before the mutex is taken. The other way round, a callback whose view waits
// for the mutex would block the destructor, which in turn waits for that callback.
CCameraPresenter::~CCameraPresenter()
{
    // Blocks until the callbacks still inside this presenter have returned.
    g_presenterGate.Close(this);

    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_pModel->Uninit();
    delete m_pModel;
    m_pModel = nullptr;
    // The model was given the addresses of these records in StartPreview, so they are freed after
    // the model is gone.
    for (auto& item : m_mapViews)
        delete item.second.window;
    m_mapViews.clear();
}

// If the model does not start, false is returned with no callback registered and nothing sent to
// the view.
bool CCameraPresenter::Init()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const bool ok = m_pModel->Init();
    qCDebug(lcModel) << "CCameraPresenter::Init() m_pModel->Init return result:" << ok;
    if (!ok)
        return false;
    // Registered before the camera list is read, so a change that comes between the two is still
    // reported.
    m_pModel->SetDeviceChangedCallback(&CCameraPresenter::OnModelDeviceChanged);
    m_pModel->SetAudioInputListCallback(&CCameraPresenter::OnModelAudioInputs);
    m_pModel->SetRecordSoundCallback(&CCameraPresenter::OnModelRecordSound);
    m_pModel->SetStreamRateCallback(&CCameraPresenter::OnModelStreamRate);
    std::vector<QString> cameras = m_pModel->GetCameraList();
    m_nCameraCount = static_cast<int>(cameras.size());
    m_pView->SetCameraList(cameras);
    // The first state is 1 with at least one camera and 0 with none. It is stored without telling
    // the view.
    m_nCameraState = m_nCameraCount > 0 ? 1 : 0;
    m_pView->SetAudioInputList(m_pModel->GetAudioInputList(), 0);
    m_pModel->SetPhotoResultCallback(&CCameraPresenter::OnPhotoResult);
    m_pModel->SetMessageCallback(&CCameraPresenter::OnModelMessage);
    return true;
}

// Leaves the model object in place and the gate open. The destructor calls the model's Uninit
// again, so the model must accept a second call.
void CCameraPresenter::Uninit()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_pModel->Uninit();
}

// Registering a stream again replaces its view but keeps the window record from an earlier
// preview. The view is not owned, and a null view makes StartPreview skip the stream.
void CCameraPresenter::RegisterView(int stream, ICameraView* view)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ViewEntry& entry = m_mapViews[stream];
    entry.streamIndex = stream;
    entry.view = view;
}

// Opens the camera and then fills the view from what the model reports. After a failed opening the
// view gets the message alone and keeps what it showed before.
void CCameraPresenter::OpenCamera(int index)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ICameraModel* m = m_pModel;
    ICameraView* v = m_pView;
    if (!m->OpenCamera(index)) {
        v->ShowMessage(QStringLiteral("打开设备失败"));
        return;
    }

    v->SetStreamCount(m->GetStreamCount());

    if (m->IsSupportFwVersion())
        v->SetDeviceFwVersion(m->GetFwVersion());
    v->EnableFwVersion(m->IsSupportFwVersion());
    if (m->IsSupportSdkVersion())
        v->SetDeviceSdkVersion(m->GetSdkVersion());
    if (m->IsSupportMid())
        v->SetDeviceMid(m->GetMid());
    v->SetDeviceName(m->GetCameraName());
    v->SetDeviceVidPid(m->GetVidPid());

    if (m->IsSupportSensor()) {
        v->EnableSensor(true);
        v->SetSensorList(m->GetSensorList());
        v->UpdateCurrentSensor(m->GetSensor());
    } else {
        v->EnableSensor(false);
        v->SetSensorList(std::vector<QString>());
    }

    if (m->IsSupportFlip()) {
        v->EnableFlip(true);
        v->SetFlip(m->GetFlip());
    } else {
        v->EnableFlip(false);
    }
    if (m->IsSupportMirror()) {
        v->EnableMirror(true);
        v->SetMirror(m->GetMirror());
    } else {
        v->EnableMirror(false);
    }
    if (m->IsSupportFaceTracking()) {
        v->EnableFaceTracking(true);
        v->CheckFaceTracking(m->GetFaceTracking());
    } else {
        v->EnableFaceTracking(false);
    }
    if (m->IsSupportSoundTracking()) {
        v->EnableSoundTracking(true);
        v->CheckSoundTracking(m->GetSoundTracking());
    } else {
        v->EnableSoundTracking(false);
    }

    // The four mode features with their option masks.
    struct ModeFeature {
        // Pointers to interface methods let one loop serve features whose methods differ just by
        // name. A further feature with the same signatures needs one more row in the table.
        bool (ICameraModel::*isSupported)();
        bool (ICameraModel::*getMask)(int*, int*);
        bool (ICameraModel::*getMode)(int*);
        void (ICameraView::*enable)(const int*, int);
        void (ICameraView::*check)(int);
    };
    static const ModeFeature modeFeatures[] = {
        {&ICameraModel::IsSupportHandGesture, &ICameraModel::GetHandGestureMask,
         &ICameraModel::GetHandGesture, &ICameraView::EnableHandGesture, &ICameraView::CheckHandGesture},
        {&ICameraModel::IsSupportCanvas, &ICameraModel::GetCanvasMask, &ICameraModel::GetCanvas,
         &ICameraView::EnableCanvas, &ICameraView::CheckCanvas},
        {&ICameraModel::IsSupportSub1Ai, &ICameraModel::GetSub1AiMask, &ICameraModel::GetSub1Ai,
         &ICameraView::EnableSub1Ai, &ICameraView::CheckSub1Ai},
        {&ICameraModel::IsSupportMosaic, &ICameraModel::GetMosaicMask, &ICameraModel::GetMosaic,
         &ICameraView::EnableMosaic, &ICameraView::CheckMosaic},
    };
    // Mask, count and mode start at zero for each feature, so one the camera lacks reaches the
    // view with no options and mode 0, replacing those of the camera opened before. A count of 70
    // is cut to 64 and -1 becomes 0.
    for (const ModeFeature& f : modeFeatures) {
        int mask[kMaskSize] = {};
        int count = 0;
        int mode = 0;
        if ((m->*f.isSupported)()) {
            (m->*f.getMask)(mask, &count);
            (m->*f.getMode)(&mode);
        }
        // A count outside the mask never reaches the view.
        count = std::max(0, std::min(count, kMaskSize));
        (v->*f.enable)(mask, count);
        (v->*f.check)(mode);
    }

    if (m->IsSupportPip()) {
        v->EnablePip(true);
        v->CheckPip(m->GetPip());
    } else {
        v->EnablePip(false);
    }
    if (m->IsSupportHideMode()) {
        v->EnableHideModeSwitch(true);
        v->CheckHideMode(m->GetHideMode());
    } else {
        v->EnableHideModeSwitch(false);
    }
    if (m->IsSupportDoaTest()) {
        v->EnableDoaTest(true);
        v->CheckDoaTest(m->GetDoaTest());
    } else {
        v->EnableDoaTest(false);
    }

    if (m->IsSupportAudioMode()) {
        int mask[kMaskSize] = {};
        int count = 0;
        m->GetAudioModeMask(mask, &count);
        // The count tells how many of the two switches the camera reports. A mask of 1, 0 with
        // count 2 gives true and false; with count 1 the second is false without being read.
        if (count == 2)
            v->EnableAudioMode(mask[0] != 0, mask[1] != 0);
        else if (count == 1)
            v->EnableAudioMode(mask[0] != 0, false);
        else if (count == 0)
            v->EnableAudioMode(false, false);
        v->SetAcousticBaffleList(m->GetAcousticBaffleList());
        int flagA = 0, flagB = 0, value = 0;
        m->GetAudioMode(&flagA, &flagB, &value);
        v->SetAudioMode(flagA, flagB, value);
    } else {
        v->EnableAudioMode(false, false);
        v->SetAcousticBaffleList(std::vector<QString>());
    }

    if (m->IsSupportFactoryTest()) {
        int mask[kMaskSize] = {};
        int count = 0;
        m->GetFactoryTestMask(mask, &count);
        if (count > 0) {
            int values[kMaskSize] = {};
            int valueCount = 0;
            m->GetFactoryTest(values, &valueCount);
            // The first entries of both arrays belong together: mask[0] tells whether the feature
            // is there and values[0] its setting. SetFactoryTest writes the same first entry.
            if (mask[0] == 1) {
                v->EnableNonStitching(true);
                v->CheckNonStitching(values[0]);
            }
        }
    } else {
        v->EnableNonStitching(false);
        v->CheckNonStitching(0);
    }

    v->EnableFrequency(m->IsSupportFrequency());

    if (m->IsSupportAutoFocus()) {
        int mode = 0;
        m->GetAutoFocusMode(&mode);
        v->SetAutoFocusMode(mode);
        // The value is read and shown for mode 4 alone. The view gets a yes or no, and any number
        // other than 1 counts as no.
        if (mode == 4) {
            int value = 0;
            m->GetAutoFocus(&value);
            v->SetAutoFocus(value == 1);
        }
    } else {
        v->SetAutoFocusMode(0);
    }

    std::vector<QString> names;
    // All 17 names are sent, whatever the camera supports. Support is found out one control at a
    // time, when InitSlider is called for its type.
    for (const char* name : kPuCtPropertyNames)
        names.push_back(QString::fromLatin1(name));
    v->SetPuCtPropertyList(names);

    v->SetFrequency(m->GetFrequency());

    // Starts the separate chain for still pictures, which goes on with SetStillMediaType,
    // SetStillResolution and SetStillFps.
    if (m->IsSupportStillCapture()) {
        v->EnableStillCapture(true);
        v->SetStillMediaTypeList(m->GetStillMediaTypeList(), 0);
    } else {
        v->EnableStillCapture(false);
    }
}

// The index is inclusive: 2 fills the format lists of streams 0, 1 and 2. The model is changed
// first, because the lists are read from it afterwards.
void CCameraPresenter::SetMaxStreamIndex(int maxIndex)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_pModel->SetMaxStreamIndex(maxIndex)) {
        m_pView->ShowMessage(QStringLiteral("设置码流失败"));
        return;
    }
    for (int stream = 0; stream <= maxIndex; ++stream) {
        std::vector<QString> list = m_pModel->GetMediaTypeList(stream);
        // With several streams each prefers H264. For a list of "MJPG", "H264" entry 1 is selected
        // when maxIndex is 1, but entry 0 when it is 0.
        const int current = maxIndex > 0 ? firstContaining(list, "H264") : 0;
        m_pView->SetMediaTypeList(stream, list, current);
    }
}

// The index counts in the list that SetMaxStreamIndex sent. The resolutions are read after the
// model has taken the format, and the bit-rate and GOP switches are refreshed here as well.
void CCameraPresenter::SetMediaType(int stream, int index)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_pModel->SetMediaTypeIndex(stream, index)) {
        m_pView->ShowMessage(QStringLiteral("设置视频格式失败"));
        return;
    }
    std::vector<QString> list = m_pModel->GetResolutionList(stream);
    // The highest stream is asked of the model, since this call knows just its own stream. With a
    // single stream the first resolution is taken instead of the preferred one.
    const int current = m_pModel->GetMaxStreamIndex() > 0 ? preferredResolution(stream, list) : 0;
    m_pView->SetResolutionList(stream, list, current);
    m_pView->EnableBps(stream, m_pModel->IsSupportBps(stream));
    m_pView->EnableGop(stream, m_pModel->IsSupportGop(stream));
}

// Next link of the chain: the rates are read once the model has the resolution, and the preferred
// one is offered where more than one stream is in use.
void CCameraPresenter::SetResolution(int stream, int index)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_pModel->SetResolutionIndex(stream, index)) {
        m_pView->ShowMessage(QStringLiteral("设置分辨率失败"));
        return;
    }
    std::vector<QString> list = m_pModel->GetFpsList(stream);
    const int current = m_pModel->GetMaxStreamIndex() > 0 ? preferredFps(stream, list) : 0;
    m_pView->SetFpsList(stream, list, current);
}

// The chain ends here, so success sends nothing back to the view and a failure gives a message.
void CCameraPresenter::SetFps(int stream, int index)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_pModel->SetFpsIndex(stream, index))
        m_pView->ShowMessage(QStringLiteral("设置帧率失败"));
}

// Works like SetMediaType but without a stream number, and the first resolution is always the one
// offered.
void CCameraPresenter::SetStillMediaType(int index)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_pModel->SetStillMediaTypeIndex(index)) {
        m_pView->ShowMessage(QStringLiteral("设置视频格式失败"));
        return;
    }
    m_pView->SetStillResolutionList(m_pModel->GetStillResolutionList(), 0);
}

void CCameraPresenter::SetStillResolution(int index)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_pModel->SetStillResolutionIndex(index)) {
        m_pView->ShowMessage(QStringLiteral("设置分辨率失败"));
        return;
    }
    m_pView->SetStillFpsList(m_pModel->GetStillFpsList(), 0);
}

void CCameraPresenter::SetStillFps(int index)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_pModel->SetStillFpsIndex(index))
        m_pView->ShowMessage(QStringLiteral("设置帧率失败"));
}

void CCameraPresenter::StartPreview()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // A start queued behind another with no stop between finds the preview running: the
    // camera is open and streams, which is no failure.
    if (m_pModel->IsPreviewing())
        return;
    // One entry per stream, at the stream's position; a stream without a window is null.
    std::vector<IWindow*> windows(3, nullptr);
    for (auto& item : m_mapViews) {
        ViewEntry& entry = item.second;
        // Stays 0 when the stream has no view or its view supplies no window. The stream's place
        // in the list is then left null.
        NativeWindow handle = 0;
        int width = 0;
        int height = 0;
        if (entry.view)
            entry.view->GetPreviewObject(entry.streamIndex, &handle, &width, &height);
        if (handle == 0)
            continue;
        // The record is reused on later starts, so its address stays the same for SetPreviewSize
        // and for code that draws into it. The destructor frees it.
        if (!entry.window)
            entry.window = new IWindow();
        StoreSize(entry.window, width, height);
        // Written without an atomic store, unlike the size: it changes here alone, where the
        // preview was just found not running, while SetPreviewSize can change the size during
        // drawing.
        entry.window->hwnd = handle;
        const int stream = entry.streamIndex;
        // There are three places, 0 to 2. A view registered for stream 3 gets a record but is not
        // handed to the model.
        if (stream >= 0 && stream < static_cast<int>(windows.size()))
            windows[static_cast<size_t>(stream)] = entry.window;
    }
    // Set before the start, so the first figures already find their receiver.
    m_pModel->SetStatsCallback(&CCameraPresenter::OnVideoStats);
    if (!m_pModel->StartPreview(windows)) {
        m_pView->ShowMessage(QStringLiteral("open failed"));
        return;
    }
    const int maxIndex = m_pModel->GetMaxStreamIndex();
    for (int stream = 0; stream <= maxIndex; ++stream) {
        if (m_pModel->IsSupportSetFps(stream))
            m_pView->EnableSetFps(stream, true);
    }
}

// Stream 0 with "H264", 1920, 1080, 24.6 and 512 gives "0.H264.1920x1080.25.512KB/S.25.512KB/S".
// Both rates are rounded to whole numbers, and the pair appears twice. The caller must supply bps
// in the unit the text shows, as nothing is converted.
QString CCameraPresenter::StatsText(int streamIndex, const QString& mediaTypeText, int width,
                                    int height, double fps, double bps)
{
    const QString f = QString::number(fps, 'f', 0);
    const QString b = QString::number(bps, 'f', 0);
    // One pass over all placeholders, so a "%" in the media-type text stays as it is.
    return QStringLiteral("%1.%2.%3x%4.%5.%6KB/S.%7.%8KB/S")
        .arg(QString::number(streamIndex), mediaTypeText, QString::number(width),
             QString::number(height), f, b, f, b);
}

void CCameraPresenter::OnVideoStats(int /*cameraIndex*/, int streamIndex,
                                    const QString& mediaTypeText, int width, int height,
                                    double fps, double bps)
{
    // The pass lives until the function ends, so the destructor waits while the view is being
    // called. The mutex is not taken, as a preview start may hold it for long and would stall the
    // reporting thread.
    auto p = g_presenterGate.Enter();
    if (!p || !p->m_pView)
        return;
    p->m_pView->SetVideoInfo(streamIndex,
                             StatsText(streamIndex, mediaTypeText, width, height, fps, bps));
}

// Result 0 opens the photo and needs no presenter, so no pass is taken for it. Result 1 shows the
// failure text, and other results are ignored.
void CCameraPresenter::OnPhotoResult(int result, const QString& path)
{
    if (result == 0) {
        // The desktop is asked from the GUI thread, not from the capture thread.
        QCoreApplication* app = QCoreApplication::instance();
        // The cast gives null both without an application object and with one that has no GUI,
        // which QDesktopServices needs.
        if (!qobject_cast<QGuiApplication*>(app)) {
            qCDebug(lcModel) << "CCameraPresenter::OnPhotoResult no GUI application to open" << path;
            return;
        }
        // The lambda holds its own copy of the URL, because path is a reference that may be gone
        // when the queued call runs.
        const QUrl url = QUrl::fromLocalFile(path);
        QMetaObject::invokeMethod(app, [url]() { QDesktopServices::openUrl(url); },
                                  Qt::QueuedConnection);
    } else if (result == 1) {
        auto p = g_presenterGate.Enter();
        if (p && p->m_pView)
            p->m_pView->ShowMessage(QString::fromUtf8(kStillPhotoFailedText));
    }
}

// Registered by StartRecord and by StartAudioTest, so one level display serves both.
void CCameraPresenter::OnVolumeLevel(int level)
{
    auto p = g_presenterGate.Enter();
    if (p && p->m_pView)
        p->m_pView->SetVolume(level);
}

void CCameraPresenter::OnModelMessage(const QString& text)
{
    auto p = g_presenterGate.Enter();
    if (p && p->m_pView)
        p->m_pView->ShowMessage(text);
}

void CCameraPresenter::OnModelAudioInputs(const std::vector<QString>& names, int current)
{
    auto p = g_presenterGate.Enter();
    if (p && p->m_pView)
        p->m_pView->SetAudioInputList(names, current);
}

void CCameraPresenter::OnModelDeviceChanged(const std::vector<QString>& cameras, int current,
                                            bool currentLost)
{
    auto p = g_presenterGate.Enter();
    if (!p || !p->m_pView)
        return;
    qCDebug(lcModel) << "CCameraPresenter::OnDeviceChanged()" << cameras.size() << "cameras, open" << current
                     << "lost" << currentLost;
    // The view takes the lost flag before the index, the reverse of this callback's order. bool
    // and int convert silently, so swapped arguments would still compile.
    p->m_pView->UpdateCameraList(cameras, currentLost, current);
}

void CCameraPresenter::OnModelRecordSound()
{
    auto p = g_presenterGate.Enter();
    if (p && p->m_pView)
        p->m_pView->UpdateRecordSound();
}

// Just tells the view which stream is meant and changes nothing in the model. SettleStreamRate
// does the work under the mutex, which this callback does not hold.
void CCameraPresenter::OnModelStreamRate(int stream)
{
    auto p = g_presenterGate.Enter();
    if (p && p->m_pView)
        p->m_pView->UpdateStreamRate(stream);
}

void CCameraPresenter::SettleStreamRate(int stream)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // A negative answer leaves the view as it is. Otherwise the list is read after the model has
    // settled the rate, so that index and list belong together.
    const int index = m_pModel->SettleStreamRate(stream);
    if (index >= 0)
        m_pView->SetFpsList(stream, m_pModel->GetFpsList(stream), index);
}

// Answers every request, also for a control that is not supported. CameraController queues its
// requests and matches them with the answers in order, so a silent return would put the two out of
// step.
void CCameraPresenter::InitSlider(int type)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    bool supported = false;
    int min = 0, max = 0, step = 0, def = 0;
    bool autoSupported = false;
    // The result is not needed: if the model returns early, supported keeps its preset false and
    // the disabled answer goes out.
    m_pModel->PuCtGetRange(type, &supported, &min, &max, &step, &def, &autoSupported);
    qCDebug(lcModel, "************PuCt m_pModel->PuCtGetRange nTypeID:%d,is_support:%d,min:%d,max:%d,"
             "step:%d,defult:%d,is_support_auto:%d\n",
             type, supported ? 1 : 0, min, max, step, def, autoSupported ? 1 : 0);
    if (!supported) {
        m_pView->InitSlider(type, false, 0, 0, 0, 0, false, false);
        return;
    }
    int value = 0;
    bool isAuto = false;
    m_pModel->PuCtGet(type, &value, &isAuto);
    qCDebug(lcModel) << "CameraController::CCameraPresenter InitSlider nTypeID:" << type << "min:" << min
               << "max:" << max << "step:" << step << "value:" << value << "isAuto:" << isAuto;
    // The slider opens at the current value and not at the default: with a default of 128 and a
    // present value of 40 it stands at 40.
    m_pView->InitSlider(type, true, min, max, step, value, autoSupported, isAuto);
}

void CCameraPresenter::ShowSdkVersion()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_pView->ShowMessage(m_pModel->GetSdkVersion());
}

// For a camera without the firmware feature the model gives an empty text, and the message is
// shown with that.
void CCameraPresenter::ShowFwVersion()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_pView->ShowMessage(m_pModel->GetFwVersion());
}

// The level callback is set first, so the levels of the new recording are shown from the start. A
// failure is returned to the caller without a message to the view.
bool CCameraPresenter::StartRecord(const QString& path)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_pModel->SetVolumeCallback(&CCameraPresenter::OnVolumeLevel);
    return m_pModel->StartRecord(path);
}

// --- forwarding operations ---

void CCameraPresenter::SetBps(int stream, int value)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_pModel->SetBps(stream, value);
}

void CCameraPresenter::SetGop(int stream, int gop)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_pModel->SetGop(stream, gop);
}

void CCameraPresenter::SetFlip(bool on)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_pModel->SetFlip(on);
}

void CCameraPresenter::SetMirror(bool on)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_pModel->SetMirror(on);
}

void CCameraPresenter::Reserved15() {}
void CCameraPresenter::Reserved22() {}

// The six AI features exclude one another: setting one switches the other five off
// first, in this order.
enum AiFeature { AI_FACE, AI_SOUND, AI_HAND_GESTURE, AI_CANVAS, AI_SUB1_AI, AI_MOSAIC };

// The caller must hold the mutex. The two trackings are switched off with false and the four modes
// with 0. Results are ignored, so a feature the camera refuses does not keep the others from being
// switched off.
void CCameraPresenter::SwitchOffOtherAiFeatures(int keep)
{
    if (keep != AI_FACE)
        m_pModel->SetFaceTracking(false);
    if (keep != AI_SOUND)
        m_pModel->SetSoundTracking(false);
    if (keep != AI_HAND_GESTURE)
        m_pModel->SetHandGesture(0);
    if (keep != AI_CANVAS)
        m_pModel->SetCanvas(0);
    if (keep != AI_SUB1_AI)
        m_pModel->SetSub1Ai(0);
    if (keep != AI_MOSAIC)
        m_pModel->SetMosaic(0);
}

// The others are switched off for on = false as well, so that call asks for all six to be off. The
// four setters with a mode do the same when given 0.
void CCameraPresenter::SetFaceTracking(bool on)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    SwitchOffOtherAiFeatures(AI_FACE);
    m_pModel->SetFaceTracking(on);
}

void CCameraPresenter::SetSoundTracking(bool on)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    SwitchOffOtherAiFeatures(AI_SOUND);
    m_pModel->SetSoundTracking(on);
}

void CCameraPresenter::SetHandGesture(int mode)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    SwitchOffOtherAiFeatures(AI_HAND_GESTURE);
    m_pModel->SetHandGesture(mode);
}

void CCameraPresenter::SetCanvas(int mode)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    SwitchOffOtherAiFeatures(AI_CANVAS);
    m_pModel->SetCanvas(mode);
}

void CCameraPresenter::SetSub1Ai(int mode)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    SwitchOffOtherAiFeatures(AI_SUB1_AI);
    m_pModel->SetSub1Ai(mode);
}

void CCameraPresenter::SetMosaic(int mode)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    SwitchOffOtherAiFeatures(AI_MOSAIC);
    m_pModel->SetMosaic(mode);
}

// Reading and writing under one lock keeps two toggles from starting at the same state and
// cancelling just one of them. A failed read counts as off, so the toggle then asks for on.
void CCameraPresenter::ToggleSoundTracking()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_pModel->SetSoundTracking(!m_pModel->GetSoundTracking());
}

void CCameraPresenter::SetAutoFocus(int value)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_pModel->SetAutoFocus(value);
}

bool CCameraPresenter::GetPip()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_pModel->GetPip();
}

void CCameraPresenter::SetPip(bool on)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_pModel->SetPip(on);
}

bool CCameraPresenter::GetHideMode()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_pModel->GetHideMode();
}

void CCameraPresenter::SetHideMode(bool on)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_pModel->SetHideMode(on);
}

bool CCameraPresenter::GetDoaTest()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_pModel->GetDoaTest();
}

void CCameraPresenter::SetDoaTest(bool on)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_pModel->SetDoaTest(on);
}

int CCameraPresenter::GetSensor()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_pModel->GetSensor();
}

void CCameraPresenter::SetSensor(int sensor)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_pModel->SetSensor(sensor);
}

void CCameraPresenter::SetAudioMode(int flagA, int flagB, int value)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_pModel->SetAudioMode(flagA, flagB, value);
}

// Writes the first entry alone and says so with the count of 1. The other entries are zero and are
// not announced to the model.
void CCameraPresenter::SetFactoryTest(int value)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    int values[kMaskSize] = {};
    values[0] = value;
    m_pModel->SetFactoryTest(values, 1);
}

void CCameraPresenter::ResetPuCtProperty(int type)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    bool supported = false;
    int min = 0, max = 0, step = 0, def = 0;
    bool autoSupported = false;
    m_pModel->PuCtGetRange(type, &supported, &min, &max, &step, &def, &autoSupported);
    // Covers a failed query too, where supported stays false. Without this return a default of 0
    // would be written that the camera did not report.
    if (!supported)
        return;
    // The default value, then the automatic mode where the control has one (switching to
    // automatic writes no value).
    m_pModel->PuCtSet(type, def, false);
    if (autoSupported)
        m_pModel->PuCtSet(type, def, true);
    m_pView->SetSliderPos(def);
}

// The model sets value and mode in one call, so the present value is read first and sent back
// unchanged with the new mode.
void CCameraPresenter::SetPuCtPropertyAuto(int type, bool isAuto)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    int value = 0;
    bool currentAuto = false;
    // Without the current value there is nothing safe to write back.
    if (!m_pModel->PuCtGet(type, &value, &currentAuto))
        return;
    m_pModel->PuCtSet(type, value, isAuto);
}

void CCameraPresenter::SetPuCtPropertyValue(int type, int value)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    bool supported = false;
    int min = 0, max = 0, step = 0, def = 0;
    bool autoSupported = false;
    // Tests the success of the query and not the supported flag, because the limits are what the
    // next step needs.
    if (!m_pModel->PuCtGetRange(type, &supported, &min, &max, &step, &def, &autoSupported))
        return;
    // std::clamp has undefined behaviour when the lower limit is above the upper one, so such a
    // range leaves the value as it is. With limits 0 and 100, 140 becomes 100 and -5 becomes 0.
    if (min <= max)
        value = std::clamp(value, min, max);
    // The false sends the value as a manual setting, so moving a slider takes the control out of
    // automatic mode.
    m_pModel->PuCtSet(type, value, false);
}

void CCameraPresenter::ShowDeviceSettingsPages()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_pModel->DoModalDeviceSettingsPages();
}

void CCameraPresenter::ShowImageSettingsPages()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_pModel->DoModalImageSettingsPages();
}

// Before the first preview there is no record, and the size is dropped. Nothing is lost by that,
// since StartPreview asks the view for its present size.
void CCameraPresenter::SetPreviewSize(int stream, int width, int height)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_mapViews.find(stream);
    if (it == m_mapViews.end() || !it->second.window)
        return;
    StoreSize(it->second.window, width, height);
}

void CCameraPresenter::SetRecordKeepAudio(bool keep)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_pModel->SetRecordKeepAudio(keep);
}

// The display is set to 0 once the model has stopped, as no later level may come to bring it down.
// This also happens when nothing was being recorded.
bool CCameraPresenter::StopRecord()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const bool completed = m_pModel->StopRecord();
    m_pView->SetVolume(0);
    return completed;
}

bool CCameraPresenter::IsRecordingSound()
{
    // Without the mutex, which a preview start holds for long: the model answers on any
    // thread, and lives as long as the presenter.
    return m_pModel->IsRecordingSound();
}

void CCameraPresenter::CaptureStillImage()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_pModel->CaptureStillImage();
}

// Takes the mutex and then calls StopRecord, which takes it again; this works because the mutex is
// recursive. The recording is ended before the preview, and whether it was completed is not passed
// on.
void CCameraPresenter::StopPreview()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    StopRecord();
    m_pModel->StopPreview();
}

void CCameraPresenter::OpenOutputFolder()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_pModel->OpenOutputFolder();
}

void CCameraPresenter::SelectAudioInput(int index)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_pModel->SelectAudioInput(index);
}

// Uses the same level callback as a recording, set before the test begins so that its first levels
// are shown.
void CCameraPresenter::StartAudioTest()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_pModel->SetVolumeCallback(&CCameraPresenter::OnVolumeLevel);
    m_pModel->StartAudioTest();
}

void CCameraPresenter::StopAudioTest()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_pModel->StopAudioTest();
    m_pView->SetVolume(0);
}

void CCameraPresenter::PlayAudioTest()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_pModel->PlayAudioTest();
}

// The index is 0-based, and CCameraModel adds the one that the engine's numbering needs.
void CCameraPresenter::SetFrequency(int index)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_pModel->SetFrequency(index);
}

// A null path ends here with a log entry, and the model is not asked for a picture.
void CCameraPresenter::GrabFrame(const char* utf8Path)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!utf8Path) {
        qCDebug(lcModel) << "CCameraPresenter::GrabFrame without a path";
        return;
    }
    m_pModel->GrabFrame(utf8Path);
}

void CCameraPresenter::CancelGrab(const char* utf8Path)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_pModel->CancelGrab(utf8Path);
}

// Repeats of the stored state are not passed on: after Init has found a camera the state is 1, and
// SetCameraState(1) does nothing.
void CCameraPresenter::SetCameraState(int state)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (state == m_nCameraState)
        return;
    // Stored before the view is told. If the view calls back on the same thread, the recursive
    // mutex lets it in and the comparison above ends the call.
    m_nCameraState = state;
    if (m_pView)
        m_pView->SetCameraState(state);
}
