/*
 * Drives the camera, converter, renderer, muxer and microphone libraries for a user interface that
 * is told of events through stored callbacks. Frames enter at FuVideoPreviewCallback2 and are
 * decoded, drawn, saved as photos or recorded; sound enters at OnAudioData and is held until the
 * next picture is written. m_mutex guards the open camera and its running streams, m_recordMutex
 * the recording; where both are held, m_mutex is taken first. Init comes before OpenCamera, then
 * the format choices, StartPreview and StartRecord.
 */
#include "SampleCameraModel.h"

#include "CallbackGate.h"
#include "PhotoQueue.h"
#include "PhotoWriter.h"

#include <zunaudioinput.h>
#include <zuncamera.h>
#include <zunconvert.h>
#include <zundefine.h>
#include <zunmuxer.h>
#include <zunrender.h>

#include <QDateTime>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <mutex>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <thread>
#include <utility>

#include <limits.h>
#include "OskoraLog.h"
#include "oskora/platform/sys.h"

// The library callbacks carry no context pointer, so they find the model through this. Init stores
// it, and with several models the one initialised last receives the events.
std::atomic<CCameraModel*> g_pCameraModel{nullptr};

// UTF-8 texts handed to ReportMessage. The first is for data the muxer could not write. The other
// two are chosen in StopRecord when the file cannot be completed: the second if no picture was
// ever accepted, the third if some were.
const char* const CCameraModel::kRecordWriteFailedText = "录像失败：写入文件出错，录像已停止";
const char* const CCameraModel::kRecordNoKeyFrameText = "录像失败：没有收到视频关键帧";
const char* const CCameraModel::kRecordIncompleteText = "录像失败：文件没有写完整";

namespace {

// Each library callback enters here first and keeps the returned object until it ends, so that the
// destructor, which closes the gate, does not free the model under a running callback.
CallbackGate<CCameraModel> g_modelGate(g_pCameraModel);

// Capture, muxer and WAV header all use this one format, so a change here changes all three. It
// makes 48000 * 2 * 2 = 192000 bytes of sound a second.
constexpr int kAudioChannels = 2;
constexpr int kAudioRate = 48000;
constexpr int kAudioBits = 16;

static_assert(CCameraModel::kTextBufferSize >= ZUNCAMERA_TEXT_MAX &&
                  CCameraModel::kTextBufferSize >= ZUNAUDIOINPUT_DEVICE_NAME_SIZE,
              "a text buffer holds every name the libraries write");

// Feature ids in probe order and the capability entries each one fills; id 17 is
// asked twice, for the older gesture entry and then the hand-gesture entry.
struct EuProbe {
    int id;
    CCameraModel::EuEntry entry;
    // kEuEntries means there is no second entry. Only the mirror probe has one, so a single answer
    // sets both the flip and the mirror flag.
    CCameraModel::EuEntry secondEntry;
};
constexpr EuProbe kEuProbes[] = {
    {ZUN_EU_BPS, CCameraModel::kEuBps, CCameraModel::kEuEntries},
    {ZUN_EU_GOP, CCameraModel::kEuGop, CCameraModel::kEuEntries},
    {ZUN_EU_FPS, CCameraModel::kEuFps, CCameraModel::kEuEntries},
    {ZUN_EU_MIRROR, CCameraModel::kEuFlip, CCameraModel::kEuMirror},
    {ZUN_EU_FACE_TRACKING, CCameraModel::kEuFaceTracking, CCameraModel::kEuEntries},
    {ZUN_EU_HAND_GESTURE, CCameraModel::kEuGesture, CCameraModel::kEuEntries},
    {ZUN_EU_SOUND_TRACKING, CCameraModel::kEuSoundTracking, CCameraModel::kEuEntries},
    {ZUN_EU_FW_VERSION, CCameraModel::kEuFwVersion, CCameraModel::kEuEntries},
    {ZUN_EU_FW_VERSION_ALIAS, CCameraModel::kEuSdkVersion, CCameraModel::kEuEntries},
    {ZUN_EU_INFO_BLOCK, CCameraModel::kEuInfoBlock, CCameraModel::kEuEntries},
    {ZUN_EU_AUTO_FOCUS, CCameraModel::kEuAutoFocus, CCameraModel::kEuEntries},
    {ZUN_EU_PIP, CCameraModel::kEuPip, CCameraModel::kEuEntries},
    {ZUN_EU_HIDE_MODE, CCameraModel::kEuHideMode, CCameraModel::kEuEntries},
    {ZUN_EU_DOA_TEST, CCameraModel::kEuDoaTest, CCameraModel::kEuEntries},
    {ZUN_EU_SENSOR, CCameraModel::kEuSensor, CCameraModel::kEuEntries},
    {ZUN_EU_HAND_GESTURE, CCameraModel::kEuHandGesture, CCameraModel::kEuEntries},
    {ZUN_EU_CANVAS, CCameraModel::kEuCanvas, CCameraModel::kEuEntries},
    {ZUN_EU_SUB1_AI, CCameraModel::kEuSub1Ai, CCameraModel::kEuEntries},
    {ZUN_EU_MOSAIC, CCameraModel::kEuMosaic, CCameraModel::kEuEntries},
    {ZUN_EU_AUDIO_MODE, CCameraModel::kEuAudioMode, CCameraModel::kEuEntries},
    {ZUN_EU_FACTORY_TEST, CCameraModel::kEuFactoryTest, CCameraModel::kEuEntries},
};

const char* BoolText(bool v) { return v ? "true" : "false"; }

// Stops at the first terminator or at size, so a library that fills the buffer without terminating
// it cannot cause a read past the end.
QString TextOf(const char* buffer, int size)
{
    int n = 0;
    while (n < size && buffer[n] != '\0')
        ++n;
    return QString::fromUtf8(buffer, n);
}

QString MediaTypeText(int mediaType)
{
    char name[CCameraModel::kTextBufferSize] = {};
    zundefine_get_media_type_string(mediaType, name);
    return TextOf(name, sizeof(name) - 1);
}

// Frames of these types are recorded as they arrive, and only they take live rate, bit rate and
// key frame settings; MJPEG and YUY2 are recorded from the decoded picture.
bool IsEncoded(int mediaType) { return mediaType == ZUN_MT_H264 || mediaType == ZUN_MT_H265; }

// The muxer's answers after which its file takes nothing more.
bool IsWriteFailure(int result)
{
    // A full queue is deliberately not counted here: the call is refused but the file goes on, and
    // WriteSoundLocked keeps its blocks for another try.
    return result == ZUNMUXER_ERR_WRITE || result == ZUNMUXER_ERR_HEADER;
}

// Length of a frame without the camera's trailer: the engine delivers tagged frames
// (frameFlag not -1) with the 28-byte trailer at their end.
int WithoutTrailer(int length, int frameFlag)
{
    const int kTrailerSize = 28;
    // A tagged frame of 1028 bytes gives 1000. One of 28 bytes or fewer is returned whole, so a
    // positive length never becomes zero or negative.
    return frameFlag != -1 && length > kTrailerSize ? length - kTrailerSize : length;
}

// Lowest byte first whatever the host's byte order: 48000 is 0xBB80 and becomes 80 BB 00 00 in
// four bytes.
void WriteLe(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A RIFF header for 16-bit stereo 48 kHz PCM of dataSize bytes.
std::string WavHeader(uint32_t dataSize)
{
    const uint32_t blockAlign = kAudioChannels * kAudioBits / 8;
    std::string h = "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's head make 36, to which the samples are added.
    WriteLe(h, 36 + dataSize, 4);
    h += "WAVEfmt ";
    // The format chunk's body is 16 bytes long, and the 1 that follows marks plain PCM.
    WriteLe(h, 16, 4);
    WriteLe(h, 1, 2);
    WriteLe(h, kAudioChannels, 2);
    WriteLe(h, kAudioRate, 4);
    WriteLe(h, kAudioRate * blockAlign, 4);
    WriteLe(h, blockAlign, 2);
    WriteLe(h, kAudioBits, 2);
    h += "data";
    WriteLe(h, dataSize, 4);
    return h;
}

QString ChooseOutputDir()
{
    // The user's data folder, never beside the program (an install prefix is not the
    // user's); made when first written.
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/output";
}

} // namespace

void FuVideoPreviewCallback2(int cameraId, int isStill, int streamIndex, int mediaType, int width,
                             int height, int frameFlag, unsigned char* data, int length)
{
    // Must stay in scope to the end of the function: it is what holds the gate while the frame is
    // handled.
    auto model = g_modelGate.Enter();
    if (!model)
        return;
    if (isStill == 1)
        model->OnStillFrame(mediaType, data, length);
    else
        model->OnPreviewFrame(cameraId, streamIndex, mediaType, width, height, frameFlag, data,
                              length);
}

// The queue keeps a reference to the callback slot and not its value, so a photo callback set
// after construction is still found by the worker.
CCameraModel::CCameraModel(const QString& outputDir)
    : m_photos(std::make_unique<CPhotoQueue>(m_pfnPhotoResultCallback))
{
    for (auto& flag : m_bEuSupport)
        flag.store(false);
    if (outputDir.isEmpty()) {
        m_strOutputDir = ChooseOutputDir();
    } else {
        m_strOutputDir = outputDir;
        // A folder that cannot be made is only logged. The model is still built, and the writes
        // into that folder fail one by one later.
        if (!QDir().mkpath(outputDir))
            qCWarning(lcModel) << "Failed to create output directory:" << outputDir;
    }
}

CCameraModel::~CCameraModel()
{
    // No library callback may still be inside this model once it is freed.
    g_modelGate.Close(this);
    // Done by hand at this point so that the worker has ended while the callback slot it reads
    // still exists.
    m_photos.reset(); // the photos still queued are written first
    if (m_audioTestFile.is_open())
        m_audioTestFile.close();
    for (auto*& buffer : m_pFrameBuffer) {
        delete[] buffer;
        buffer = nullptr;
    }
}

// ---------------------------------------------------------------------------------------
// Lifecycle and lists

bool CCameraModel::Init()
{
    if (m_bInited)
        Uninit();
    m_bInited = false;
    // Stored before the libraries start, so that a callback registered further down already finds
    // its model.
    g_pCameraModel.store(this);
    if (zuncamera_init() == 0)
        return false;
    // A failure here undoes the camera library's start, leaving nothing initialised when Init
    // returns false.
    if (zunconvert_init() == 0) {
        zuncamera_uninit();
        return false;
    }
    zunrender_init();
    // Set before the notices are registered: OnDeviceChanged lists no cameras and
    // OnAudioDevicesChanged returns at once while this is false.
    m_bInited = true;
    zuncamera_set_device_changed_callback(&CCameraModel::OnDeviceChanged);
    zunaudioinput_init();
    zunaudioinput_set_device_changed_callback(&CCameraModel::OnAudioDevicesChanged);
    return true;
}

void CCameraModel::Uninit()
{
    if (!m_bInited)
        return;
    // The notices are unhooked first, before the state they read is torn down. Then the order runs
    // from the inside out: preview, camera, libraries.
    zuncamera_set_device_changed_callback(nullptr);
    zunaudioinput_set_device_changed_callback(nullptr);
    if (m_bPreviewing)
        StopPreview();
    if (m_bOpened)
        CloseCamera();
    zuncamera_uninit();
    zunconvert_uninit();
    zunrender_uninit();
    m_bInited = false;
}

bool CCameraModel::CloseCamera()
{
    // Stopping the preview needs the camera's index, which is reset to -1 further down.
    if (m_bPreviewing)
        StopPreview();
    zuncamera_close(m_nCameraIndex);
    {
        // Name, open flag and index change together under the lock, because OnDeviceChanged looks
        // for the open camera by these three on another thread.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_strCameraName.clear();
        m_bOpened = false;
        m_nCameraIndex = -1;
    }
    // With -1 here StreamOk refuses every stream number until the next OpenCamera.
    m_nStreamCount = -1;
    for (auto& flag : m_bEuSupport)
        flag.store(false);
    m_bStillSupported = false;
    m_nStillMediaTypeIndex = -1;
    m_nStillResolutionIndex = -1;
    m_nStillFpsIndex = -1;
    return true;
}

void CCameraModel::ReleaseAll()
{
    CloseCamera();
    // Streams already released by StopPreview pass through this without effect, as ReleaseStream
    // skips empty handles.
    for (int s = 0; s < kStreams; ++s)
        ReleaseStream(s);
    zunconvert_release_all_decoder();
    zuncamera_uninit();
    zunconvert_uninit();
    zunrender_uninit();
}

std::vector<QString> CCameraModel::GetCameraList()
{
    std::vector<QString> list;
    qCDebug(lcModel) << "CCameraPresenter::OnDeviceChanged() GetCameraList:" << BoolText(m_bInited);
    if (!m_bInited)
        return list;
    int count = 0;
    const int result = zuncamera_get_camera_count(&count);
    qCDebug(lcModel) << "CCameraPresenter::OnDeviceChanged() nCount:" << count;
    if (result == 0 || count < 1)
        return list;
    for (int i = 0; i < count; ++i) {
        char name[kTextBufferSize] = {};
        if (zuncamera_get_camera_name(i, name) == 1)
            list.push_back(TextOf(name, sizeof(name) - 1));
    }
    return list;
}

std::vector<QString> CCameraModel::GetSensorList()
{
    static const char* const kNames[] = {"Wide Angle",  "Standard View", "Distant View",
                                         "Left View",   "Right View",    "Ultra-Wide Angle"};
    std::vector<QString> list;
    if (!Opened())
        return list;
    int count = 0;
    zuncamera_get_sensor_count(m_nCameraIndex, &count);
    for (int number = 1; number <= count; ++number) {
        // Sensors are numbered from 1 and so are their types, hence type - 1: type 3 is "Distant
        // View". A sensor whose type is unreadable or outside 1 to 6 is left out of the list.
        int type = -1;
        if (zuncamera_get_sensor_type(m_nCameraIndex, number, &type) && type >= 1 && type <= 6)
            list.push_back(QString::fromLatin1(kNames[type - 1]));
    }
    return list;
}

std::vector<QString> CCameraModel::GetAcousticBaffleList()
{
    static const char* const kNames[] = {"正前方60度", "左前方60度", "右前方60度"};
    std::vector<QString> list;
    if (!Opened())
        return list;
    int count = 0;
    zuncamera_get_acoustic_baffle_count(m_nCameraIndex, &count);
    // The all-round entry does not come from the camera, so an open camera gives a list of at
    // least one entry even if the count cannot be read.
    list.push_back(QString::fromUtf8("全向拾音"));
    for (int number = 1; number <= count; ++number) {
        int code = -1;
        // Codes 1 to 3 pick a name, code 2 the second one; other codes add no entry.
        if (zuncamera_get_acoustic_baffle_name(m_nCameraIndex, number, &code) != 0 && code >= 1 &&
            code <= 3)
            list.push_back(QString::fromUtf8(kNames[code - 1]));
    }
    return list;
}

std::vector<QString> CCameraModel::GetAudioInputList()
{
    if (!m_bInited)
        return {};
    return ListAudioInputs().names;
}

// Reads the microphones afresh and carries the choice over by name, since positions shift when
// devices come and go. If the count cannot be read, ok keeps its initial value and the stored list
// and choice stay as they were.
CCameraModel::AudioInputs CCameraModel::ListAudioInputs()
{
    AudioInputs inputs;
    std::lock_guard<std::mutex> lock(m_audioMutex);
    int count = 0;
    if (zunaudioinput_get_device_count(&count) == 0)
        return inputs;
    // Runs parallel to the names. If the second of three devices has no readable name, the names
    // are those of the first and third and this holds 0 and 2.
    std::vector<int> devices;
    for (int i = 0; i < count; ++i) {
        char name[kTextBufferSize] = {};
        if (zunaudioinput_get_device_name(i, name) == 1) {
            const QString text = TextOf(name, sizeof(name) - 1);
            qCDebug(lcModel) << "zunaudioinput_get_device_name:" << text;
            inputs.names.push_back(text);
            devices.push_back(i);
        }
    }
    const int previous = m_nCurAudioInputID;
    // The old position is turned into a name before the list is replaced. With B chosen in A, B
    // and A unplugged, the position moves from 1 to 0 and the choice is still B.
    const QString chosen = previous >= 0 && previous < static_cast<int>(m_audioInputs.size())
                               ? m_audioInputs[static_cast<size_t>(previous)]
                               : QString();
    // The first microphone stands in when the chosen one is gone or none was chosen yet; -1 means
    // there is none at all.
    inputs.current = inputs.names.empty() ? -1 : 0;
    for (size_t i = 0; i < inputs.names.size(); ++i) {
        if (!chosen.isNull() && inputs.names[i] == chosen) {
            inputs.current = static_cast<int>(i);
            break;
        }
    }
    inputs.device = inputs.current >= 0 ? devices[static_cast<size_t>(inputs.current)] : -1;
    inputs.ok = true;
    // List, devices and choice are replaced together under m_audioMutex, so SelectAudioInput
    // checks its index against the same list the choice refers to.
    m_audioInputs = inputs.names;
    m_audioDevices = devices;
    m_nCurAudioInputID = inputs.current;
    return inputs;
}

void CCameraModel::OnAudioDevicesChanged()
{
    auto model = g_modelGate.Enter();
    if (!model || !model->m_bInited)
        return;
    // The microphone chosen until now: a recording's is the one its start chose.
    QString chosen;
    {
        // Must be read before ListAudioInputs, which replaces both the list and the choice and
        // would leave no trace of a microphone that went away.
        std::lock_guard<std::mutex> lock(model->m_audioMutex);
        const int current = model->m_nCurAudioInputID;
        if (current >= 0 && current < static_cast<int>(model->m_audioInputs.size()))
            chosen = model->m_audioInputs[static_cast<size_t>(current)];
    }
    const AudioInputs inputs = model->ListAudioInputs();
    qCDebug(lcModel) << "CCameraModel::OnAudioDevicesChanged" << inputs.names.size() << "microphones, current"
                     << inputs.current;
    // It left: the recording's capture has lost its device, and its sound has ended for good,
    // whatever blocks are still on their way.
    bool soundChanged = false;
    if (inputs.ok && !chosen.isNull() &&
        std::find(inputs.names.begin(), inputs.names.end(), chosen) == inputs.names.end()) {
        std::lock_guard<std::mutex> lock(model->m_recordMutex);
        // m_bSoundGone is set once per recording and cleared by StopRecord. The change is reported
        // only if the sound was still counted as flowing, so a gap noticed earlier is not reported
        // twice.
        if (model->m_bRecording && model->m_bRecordAudioStarted && !model->m_bSoundGone) {
            model->m_bSoundGone = true;
            soundChanged = model->m_bSoundFlowing;
            model->m_bSoundFlowing = false;
        }
    }
    // Both callbacks below run after the model's mutexes have been released.
    AudioInputListCallback callback = model->m_pfnAudioInputListCallback.load();
    if (inputs.ok && callback)
        callback(inputs.names, inputs.current);
    if (soundChanged) {
        qCDebug(lcModel) << "CCameraModel: the recording's microphone left";
        if (RecordSoundCallback report = model->m_pfnRecordSoundCallback.load())
            report();
    }
}

QString CCameraModel::GetVidPid()
{
    if (!Opened())
        return QString();
    int vid = 0;
    int pid = 0;
    if (zuncamera_get_camera_vid_pid(m_nCameraIndex, &vid, &pid) != 1)
        return QString();
    // Both numbers are padded to four lower-case hex digits: 171 becomes "0x00ab".
    return QString("0x%1 / 0x%2")
        .arg(static_cast<unsigned>(vid), 4, 16, QChar('0'))
        .arg(static_cast<unsigned>(pid), 4, 16, QChar('0'));
}

QString CCameraModel::GetSdkVersion()
{
    if (!Opened())
        return QString();
    char text[kTextBufferSize] = {};
    zuncamera_get_version(text);
    return TextOf(text, sizeof(text) - 1);
}

void CCameraModel::OnDeviceChanged(int /*event*/)
{
    auto model = g_modelGate.Enter();
    if (!model)
        return;
    qCDebug(lcModel) << "CCameraPresenter::OnDeviceChanged() GetCameraList:"
               << BoolText(model->m_bInited);
    // Match by engine index: a name that cannot be read must not shift later cameras.
    std::vector<std::pair<int, QString>> cameras;
    int count = 0;
    if (model->m_bInited && zuncamera_get_camera_count(&count) != 0) {
        qCDebug(lcModel) << "CCameraPresenter::OnDeviceChanged() nCount:" << count;
        for (int i = 0; i < count; ++i) {
            char name[kTextBufferSize] = {};
            if (zuncamera_get_camera_name(i, name) == 1)
                cameras.emplace_back(i, TextOf(name, sizeof(name) - 1));
        }
    }
    bool lost = false;
    int current = -1; // in cameras
    {
        std::lock_guard<std::mutex> lock(model->m_mutex);
        if (model->m_bOpened) {
            // The open camera by its name, among the cameras the engine has opened (only those
            // answer for their streams): one unplugged and plugged in again within the notice
            // is listed afresh, closed.
            for (size_t i = 0; i < cameras.size(); ++i) {
                // The rates themselves are not used; the call serves only to tell whether the
                // engine has this camera open.
                double fps = 0.0;
                double bps = 0.0;
                if (cameras[i].second == model->m_strCameraName &&
                    zuncamera_get_fps_bps(cameras[i].first, 0, &fps, &bps) == 1) {
                    current = static_cast<int>(i);
                    break;
                }
            }
            // The engine numbers cameras by position, so the index must follow. If the camera
            // opened at 1 stays and the one at 0 is unplugged, it becomes 0. A camera that is gone
            // gets -1.
            model->m_nCameraIndex = current >= 0 ? cameras[static_cast<size_t>(current)].first : -1;
            lost = current < 0;
        }
    }
    if (lost) {
        // No picture comes any more: the recording's sound since its last one is not kept.
        std::lock_guard<std::mutex> record(model->m_recordMutex);
        // From here OnAudioData holds no new blocks and StopRecord adds no sound after the last
        // picture.
        model->m_bCameraGone = true;
        model->m_heldSound.clear();
    }
    CameraListChangedCallback callback = model->m_pfnDeviceChangedCallback.load();
    if (!callback)
        return;
    std::vector<QString> names;
    names.reserve(cameras.size());
    for (const auto& camera : cameras)
        names.push_back(camera.second);
    // current is a position in names, which may differ from the engine's index when a camera's
    // name could not be read; it is -1 when no camera is open or the open one was lost.
    callback(names, current, lost);
}

// ---------------------------------------------------------------------------------------
// Opening and formats

bool CCameraModel::OpenCamera(int index)
{
    if (!m_bInited)
        return false;
    // Preview and camera are closed even if the new camera then fails to open, so a false from the
    // open call leaves no camera open.
    if (m_bPreviewing)
        StopPreview();
    if (m_bOpened)
        CloseCamera();
    if (zuncamera_open(index) != 1)
        return false;
    char name[kTextBufferSize] = {};
    QString cameraName;
    // The name is what OnDeviceChanged later recognises this camera by; it stays empty if it
    // cannot be read.
    if (zuncamera_get_camera_name(index, name) == 1)
        cameraName = TextOf(name, sizeof(name) - 1);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bOpened = true;
        m_nCameraIndex = index;
        m_strCameraName = cameraName;
    }
    int count = 0;
    zuncamera_get_stream_count(index, &count);
    m_nStreamCount = count;
    for (const EuProbe& probe : kEuProbes) {
        // Starts at 0 for each probe, so a feature the engine gives no answer for counts as not
        // supported.
        int value = 0;
        zuncamera_eu_support(index, probe.id, &value);
        m_bEuSupport[probe.entry] = value == 1;
        if (probe.secondEntry != kEuEntries)
            m_bEuSupport[probe.secondEntry] = value == 1;
    }
    int still = 0;
    zuncamera_is_support_still_capture(index, &still);
    m_bStillSupported = still == 1;
    int frequency = 0;
    // This entry has no probe id: support is concluded from whether the frequency can be read at
    // all.
    m_bEuSupport[kEuFrequency] = zuncamera_get_frequency(index, &frequency) != 0;
    return true;
}

// The precondition of the per-stream methods. The stream must fit both the model's arrays
// (kStreams) and what the camera offers (m_nStreamCount, -1 while closed).
bool CCameraModel::StreamOk(int stream) const
{
    return m_bInited && Opened() && stream >= 0 && stream < kStreams && stream < m_nStreamCount;
}

int CCameraModel::GetStreamCount()
{
    if (!Opened())
        return 0;
    int count = 0;
    zuncamera_get_stream_count(m_nCameraIndex, &count);
    return count;
}

bool CCameraModel::SetMaxStreamIndex(int maxIndex)
{
    if (!Opened() || maxIndex < 0 || maxIndex >= m_nStreamCount || maxIndex >= kStreams)
        return false;
    // Takes effect at the next StartPreview, which runs streams 0 to this one on a multi-stream
    // camera and stream 0 alone otherwise.
    m_nMaxStreamIndex = maxIndex;
    return true;
}

// The engine has separate calls for multi-stream cameras; this helper and the four after it hide
// that choice. Outputs are preset to 0, so a failed call leaves a defined value.
bool CCameraModel::MediaTypeCount(int stream, int* count)
{
    *count = 0;
    if (MultiStream())
        return zuncamera_get_stream_media_type_count(m_nCameraIndex, stream, count) != 0;
    return zuncamera_get_media_type_count(m_nCameraIndex, count) != 0;
}

int CCameraModel::StreamMediaType(int stream, int index)
{
    int type = 0;
    if (MultiStream())
        zuncamera_get_stream_media_type_value(m_nCameraIndex, stream, index, &type);
    else
        zuncamera_get_media_type_value(m_nCameraIndex, index, &type);
    return type;
}

bool CCameraModel::ResolutionCount(int stream, int mediaType, int* count)
{
    *count = 0;
    if (MultiStream())
        return zuncamera_get_stream_resolution_count(m_nCameraIndex, stream, mediaType, count) != 0;
    return zuncamera_get_resolution_count(m_nCameraIndex, mediaType, count) != 0;
}

bool CCameraModel::StreamResolution(int stream, int mediaType, int index, int* width, int* height)
{
    *width = 0;
    *height = 0;
    if (MultiStream())
        return zuncamera_get_stream_resolution_value(m_nCameraIndex, stream, mediaType, index,
                                                     width, height) == 1;
    return zuncamera_get_resolution_value(m_nCameraIndex, mediaType, index, width, height) == 1;
}

bool CCameraModel::FpsCount(int stream, int mediaType, int width, int height, int* count)
{
    *count = 0;
    if (MultiStream())
        return zuncamera_get_stream_fps_count(m_nCameraIndex, stream, mediaType, width, height,
                                              count) != 0;
    return zuncamera_get_fps_count(m_nCameraIndex, mediaType, width, height, count) != 0;
}

bool CCameraModel::FpsValue(int stream, int mediaType, int width, int height, int index, int* fps)
{
    *fps = 0;
    if (MultiStream())
        return zuncamera_get_stream_fps_value(m_nCameraIndex, stream, mediaType, width, height,
                                              index, fps) == 1;
    return zuncamera_get_fps_value(m_nCameraIndex, mediaType, width, height, index, fps) == 1;
}

// Returns a copy made under the lock, because OnPreviewFrame changes the running rate on the frame
// thread.
CCameraModel::StreamFormat CCameraModel::RunningFormat(int stream)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running[stream];
}

// Gives the rate values that a LiveRateCheck judges the measured frames against. Rates the engine
// cannot read are left out, so positions here are not engine indices.
std::vector<int> CCameraModel::OfferedRates(int stream, const StreamFormat& f)
{
    std::vector<int> rates;
    int count = 0;
    if (!FpsCount(stream, f.mediaType, f.width, f.height, &count))
        return rates;
    for (int i = 0; i < count; ++i) {
        int value = 0;
        if (FpsValue(stream, f.mediaType, f.width, f.height, i, &value))
            rates.push_back(value);
    }
    return rates;
}

CCameraModel::StreamFormat CCameraModel::SelectedFormat(int stream)
{
    StreamFormat f;
    // Each index has meaning only within the choice before it: the resolution index counts within
    // this type, the rate index within this type and size. Hence the order of the three lookups.
    f.mediaType = StreamMediaType(stream, m_nMediaTypeIndex[stream]);
    StreamResolution(stream, f.mediaType, m_nResolutionIndex[stream], &f.width, &f.height);
    FpsValue(stream, f.mediaType, f.width, f.height, m_nFpsIndex[stream], &f.fps);
    return f;
}

std::vector<QString> CCameraModel::GetMediaTypeList(int stream)
{
    std::vector<QString> list;
    if (!StreamOk(stream))
        return list;
    int count = 0;
    if (!MediaTypeCount(stream, &count) || count < 1)
        return list;
    for (int i = 0; i < count; ++i) {
        int type = 0;
        // Called directly and not through StreamMediaType, which returns 0 for a failure and gives
        // no way to leave such an entry out.
        const int r = MultiStream()
                          ? zuncamera_get_stream_media_type_value(m_nCameraIndex, stream, i, &type)
                          : zuncamera_get_media_type_value(m_nCameraIndex, i, &type);
        if (r == 1)
            list.push_back(MediaTypeText(type));
    }
    return list;
}

bool CCameraModel::SetMediaTypeIndex(int stream, int index)
{
    if (!StreamOk(stream))
        return false;
    int count = 0;
    if (!MediaTypeCount(stream, &count) || index < 0 || index >= count)
        return false;
    // Only the choice is stored; a running preview keeps its format. The resolution and rate
    // indices are untouched and from now on count within the lists of the new type.
    m_nMediaTypeIndex[stream] = index;
    return true;
}

std::vector<QString> CCameraModel::GetResolutionList(int stream)
{
    std::vector<QString> list;
    if (!StreamOk(stream))
        return list;
    const int type = StreamMediaType(stream, m_nMediaTypeIndex[stream]);
    int count = 0;
    if (!ResolutionCount(stream, type, &count) || count < 1)
        return list;
    for (int i = 0; i < count; ++i) {
        int width = 0;
        int height = 0;
        if (StreamResolution(stream, type, i, &width, &height))
            list.push_back(QString("%1 x %2").arg(width).arg(height));
    }
    return list;
}

bool CCameraModel::SetResolutionIndex(int stream, int index)
{
    if (!StreamOk(stream))
        return false;
    const int type = StreamMediaType(stream, m_nMediaTypeIndex[stream]);
    int count = 0;
    if (!ResolutionCount(stream, type, &count) || index < 0 || index >= count)
        return false;
    // The rate index is not reset, so it now selects from the rates offered at the new size.
    m_nResolutionIndex[stream] = index;
    return true;
}

std::vector<QString> CCameraModel::GetFpsList(int stream)
{
    std::vector<QString> list;
    if (!StreamOk(stream))
        return list;
    const int type = StreamMediaType(stream, m_nMediaTypeIndex[stream]);
    int width = 0;
    int height = 0;
    StreamResolution(stream, type, m_nResolutionIndex[stream], &width, &height);
    int count = 0;
    if (!FpsCount(stream, type, width, height, &count) || count < 1)
        return list;
    for (int i = 0; i < count; ++i) {
        int fps = 0;
        if (FpsValue(stream, type, width, height, i, &fps))
            list.push_back(QString::number(fps));
    }
    return list;
}

bool CCameraModel::SetFpsIndex(int stream, int index)
{
    if (!StreamOk(stream))
        return false;
    const int type = StreamMediaType(stream, m_nMediaTypeIndex[stream]);
    int width = 0;
    int height = 0;
    StreamResolution(stream, type, m_nResolutionIndex[stream], &width, &height);
    int count = 0;
    if (!FpsCount(stream, type, width, height, &count) || index < 0 || index >= count)
        return false;
    m_nFpsIndex[stream] = index;
    // A live change only for the encoder of the format the stream runs with: a rate chosen
    // for another format or size, or for a stream the camera does not encode, waits for the
    // next start like that choice. So does a rate the running stream did not follow before.
    const StreamFormat running = RunningFormat(stream);
    if (m_bPreviewing && m_bEuSupport[kEuFps] && IsEncoded(type) && running.mediaType == type &&
        running.width == width && running.height == height) {
        int fps = 0;
        // The index itself was valid and is already stored for the next start, so the answer is
        // still true.
        if (!FpsValue(stream, type, width, height, index, &fps))
            return true;
        {
            // A rate the stream came to deliver, not yet settled, is answered by this choice.
            std::lock_guard<std::mutex> lock(m_mutex);
            // Without this a later SettleStreamRate would overwrite the rate just picked with the
            // one the stream had drifted to.
            m_rateToSettle[stream] = false;
        }
        const bool changed = zuncamera_set_fps(m_nCameraIndex, stream, fps) == 1;
        qCDebug(lcModel) << "CCameraModel::SetFpsIndex live rate of stream" << stream << fps
                         << "changed:" << BoolText(changed);
        if (changed) {
            // The stream runs at its rate until its frames show the one it delivers now; a rate
            // picked again is judged again.
            const std::vector<int> rates = OfferedRates(stream, running);
            // m_running keeps the old rate for now. OnPreviewFrame changes it once the frames give
            // a verdict, and until then StartRecord sees the rate as pending.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_liveRate[stream].begin(m_running[stream].fps, fps, rates);
        }
    }
    return true;
}

// Handles the flag OnPreviewFrame sets before it makes the stream-rate callback: moves the stored
// choice to the rate really delivered and returns its position in GetFpsList, or -1 when there is
// nothing to settle or show.
int CCameraModel::SettleStreamRate(int stream)
{
    if (!StreamOk(stream))
        return -1;
    int fps = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_rateToSettle[stream] || !m_bPreviewing)
            return -1;
        // The flag is taken under the lock, so each verdict is settled once and a second call
        // returns -1.
        m_rateToSettle[stream] = false;
        fps = m_running[stream].fps;
    }
    const int type = StreamMediaType(stream, m_nMediaTypeIndex[stream]);
    int width = 0;
    int height = 0;
    StreamResolution(stream, type, m_nResolutionIndex[stream], &width, &height);
    int count = 0;
    if (!FpsCount(stream, type, width, height, &count))
        return -1;
    // The position in GetFpsList (which leaves out what the engine cannot read) of the rate
    // delivered, else of the listed rate nearest it.
    int listed = 0;
    // Two positions are tracked. With engine rates 30, unreadable, 15 and 15 delivered, the stored
    // engine index is 2, but the position returned is 1, since GetFpsList shows only two entries.
    int nearest = -1;
    int nearestIndex = -1;
    int nearestValue = 0;
    for (int i = 0; i < count; ++i) {
        int value = 0;
        if (!FpsValue(stream, type, width, height, i, &value))
            continue;
        if (value == fps) {
            m_nFpsIndex[stream] = i;
            // An encoder is told the rate it delivers.
            const bool told = IsEncoded(type) && m_bEuSupport[kEuFps] &&
                              zuncamera_set_fps(m_nCameraIndex, stream, fps) == 1;
            qCDebug(lcModel) << "CCameraModel::SettleStreamRate stream" << stream << "at" << fps
                             << "encoder told:" << BoolText(told);
            return listed;
        }
        // The strict comparison keeps the earlier entry on a tie: for 20 delivered and 30, 25, 15
        // listed, 25 and 15 are both 5 away and 25 wins.
        if (nearest < 0 || std::abs(value - fps) < std::abs(nearestValue - fps)) {
            nearest = listed;
            nearestIndex = i;
            nearestValue = value;
        }
        ++listed;
    }
    // A rate the list does not hold: the panel shows the one nearest it, and the encoder is
    // left as it is.
    if (nearest >= 0)
        m_nFpsIndex[stream] = nearestIndex;
    return nearest;
}

bool CCameraModel::IsSupportSetFps(int stream)
{
    if (!StreamOk(stream))
        return false;
    return IsEncoded(StreamMediaType(stream, m_nMediaTypeIndex[stream])) && m_bEuSupport[kEuFps];
}

bool CCameraModel::IsSupportBps(int stream)
{
    if (!StreamOk(stream))
        return false;
    return IsEncoded(StreamMediaType(stream, m_nMediaTypeIndex[stream])) && m_bEuSupport[kEuBps];
}

bool CCameraModel::IsSupportGop(int stream)
{
    if (!StreamOk(stream))
        return false;
    return IsEncoded(StreamMediaType(stream, m_nMediaTypeIndex[stream])) && m_bEuSupport[kEuGop];
}

bool CCameraModel::SetBps(int stream, int value)
{
    if (!StreamOk(stream))
        return false;
    // Computed in 64 bits so that the range check sees the true product. The largest value
    // accepted is 262143, as 262144 * 8192 is one more than INT_MAX.
    const int64_t bits = static_cast<int64_t>(value) * 8192;
    if (value < 0 || bits > INT_MAX)
        return false;
    // Kept for the next StartPreview too; while a preview runs, the encoder is also told at once
    // and its answer does not change the result.
    m_nBps[stream] = value;
    if (m_bPreviewing && m_bEuSupport[kEuBps])
        zuncamera_set_bps(m_nCameraIndex, stream, static_cast<int>(bits));
    return true;
}

bool CCameraModel::SetGop(int stream, int gop)
{
    if (!StreamOk(stream))
        return false;
    // The value has a second use: StartRecord hands stream 0's to the muxer along with the frame
    // rate.
    m_nGop[stream] = gop;
    if (m_bPreviewing && m_bEuSupport[kEuGop])
        zuncamera_set_gop(m_nCameraIndex, stream, gop);
    return true;
}

// Asks the engine anew on each call, whereas StartPreview goes by the flag OpenCamera stored.
bool CCameraModel::SupportsStillPin()
{
    if (!m_bInited || !Opened())
        return false;
    int supported = 0;
    return zuncamera_is_support_still_capture(m_nCameraIndex, &supported) != 0 && supported != 0;
}

// The still counterpart of SelectedFormat, with the same dependency: type first, then size within
// the type, then rate within both.
CCameraModel::StreamFormat CCameraModel::SelectedStillFormat()
{
    StreamFormat f;
    zuncamera_get_still_pin_media_type_value(m_nCameraIndex, m_nStillMediaTypeIndex, &f.mediaType);
    zuncamera_get_still_pin_resolution_value(m_nCameraIndex, f.mediaType, m_nStillResolutionIndex,
                                             &f.width, &f.height);
    zuncamera_get_still_pin_fps_value(m_nCameraIndex, f.mediaType, f.width, f.height,
                                      m_nStillFpsIndex, &f.fps);
    return f;
}

std::vector<QString> CCameraModel::GetStillMediaTypeList()
{
    std::vector<QString> list;
    if (!SupportsStillPin())
        return list;
    int count = 0;
    if (zuncamera_get_still_pin_media_type_count(m_nCameraIndex, &count) == 0 || count < 1)
        return list;
    for (int i = 0; i < count; ++i) {
        int type = 0;
        if (zuncamera_get_still_pin_media_type_value(m_nCameraIndex, i, &type) == 1)
            list.push_back(MediaTypeText(type));
    }
    return list;
}

bool CCameraModel::SetStillMediaTypeIndex(int index)
{
    if (!SupportsStillPin())
        return false;
    int count = 0;
    if (zuncamera_get_still_pin_media_type_count(m_nCameraIndex, &count) == 0 || index < 0 ||
        index >= count)
        return false;
    // Stored only. StartPreview passes the still format to the engine, so a new choice waits for
    // the next start.
    m_nStillMediaTypeIndex = index;
    return true;
}

std::vector<QString> CCameraModel::GetStillResolutionList()
{
    std::vector<QString> list;
    if (!SupportsStillPin())
        return list;
    int type = 0;
    zuncamera_get_still_pin_media_type_value(m_nCameraIndex, m_nStillMediaTypeIndex, &type);
    int count = 0;
    if (zuncamera_get_still_pin_resolution_count(m_nCameraIndex, type, &count) == 0 || count < 1)
        return list;
    for (int i = 0; i < count; ++i) {
        int width = 0;
        int height = 0;
        if (zuncamera_get_still_pin_resolution_value(m_nCameraIndex, type, i, &width, &height) == 1)
            list.push_back(QString("%1 x %2").arg(width).arg(height));
    }
    return list;
}

bool CCameraModel::SetStillResolutionIndex(int index)
{
    if (!SupportsStillPin())
        return false;
    int type = 0;
    zuncamera_get_still_pin_media_type_value(m_nCameraIndex, m_nStillMediaTypeIndex, &type);
    int count = 0;
    if (zuncamera_get_still_pin_resolution_count(m_nCameraIndex, type, &count) == 0 || index < 0 ||
        index >= count)
        return false;
    m_nStillResolutionIndex = index;
    return true;
}

std::vector<QString> CCameraModel::GetStillFpsList()
{
    std::vector<QString> list;
    if (!SupportsStillPin())
        return list;
    int type = 0;
    int width = 0;
    int height = 0;
    zuncamera_get_still_pin_media_type_value(m_nCameraIndex, m_nStillMediaTypeIndex, &type);
    zuncamera_get_still_pin_resolution_value(m_nCameraIndex, type, m_nStillResolutionIndex, &width,
                                             &height);
    int count = 0;
    if (zuncamera_get_still_pin_fps_count(m_nCameraIndex, type, width, height, &count) == 0 ||
        count < 1)
        return list;
    for (int i = 0; i < count; ++i) {
        int fps = 0;
        if (zuncamera_get_still_pin_fps_value(m_nCameraIndex, type, width, height, i, &fps) == 1)
            list.push_back(QString::number(fps));
    }
    return list;
}

bool CCameraModel::SetStillFpsIndex(int index)
{
    if (!SupportsStillPin())
        return false;
    int type = 0;
    int width = 0;
    int height = 0;
    zuncamera_get_still_pin_media_type_value(m_nCameraIndex, m_nStillMediaTypeIndex, &type);
    zuncamera_get_still_pin_resolution_value(m_nCameraIndex, type, m_nStillResolutionIndex, &width,
                                             &height);
    int count = 0;
    // The count is that of the type and size chosen now, so the three still indices are meant to
    // be set in that order.
    if (zuncamera_get_still_pin_fps_count(m_nCameraIndex, type, width, height, &count) == 0 ||
        index < 0 || index >= count)
        return false;
    m_nStillFpsIndex = index;
    return true;
}

// ---------------------------------------------------------------------------------------
// Preview and the frame road

void CCameraModel::ReleaseStream(int s)
{
    if (!m_strDecoder[s].empty()) {
        zunconvert_release_video_decoder(m_strDecoder[s].c_str());
        m_strDecoder[s].clear();
        qCDebug(lcModel, "zunconvert_release_video_decoder ");
    }
    if (!m_strRender[s].empty()) {
        zunrender_release_render(m_strRender[s].data());
        m_strRender[s].clear();
        qCDebug(lcModel, "zunrender_release_render ");
    }
    delete[] m_pFrameBuffer[s];
    m_pFrameBuffer[s] = nullptr;
    m_nFrameBufferSize[s] = 0;
}

bool CCameraModel::StartPreview(const std::vector<IWindow*>& windows)
{
    if (!m_bInited || !Opened() || m_bPreviewing)
        return false;
    // Streams without a window of this call get none, never a window of an earlier call.
    for (int i = 0; i < kStreams; ++i)
        m_pWindow[i] = i < static_cast<int>(windows.size()) ? windows[static_cast<size_t>(i)] : nullptr;

    const int cam = m_nCameraIndex;
    const int lastStream = MultiStream() ? m_nMaxStreamIndex : 0;
    StreamFormat started[kStreams];
    // Releases every stream and not just the failing one, since earlier turns of the loop may
    // already have made decoders and renders. m_bPreviewing is still false at that point.
    auto fail = [this]() {
        for (int s = 0; s < kStreams; ++s)
            ReleaseStream(s);
        return false;
    };
    std::vector<int> rates[kStreams];
    for (int s = 0; s <= lastStream; ++s) {
        const StreamFormat f = SelectedFormat(s);
        if (zuncamera_set_preview_params(cam, s, 1, f.mediaType, f.width, f.height, f.fps) == 0)
            return fail();
        started[s] = f;
        // Read now, while no frame is being handled, for the rate checks that are started at the
        // end.
        rates[s] = OfferedRates(s, f);
        if (IsEncoded(f.mediaType)) {
            if (m_bEuSupport[kEuBps])
                zuncamera_set_bps(cam, s, static_cast<int>(static_cast<int64_t>(m_nBps[s]) * 8192));
            if (m_bEuSupport[kEuGop])
                zuncamera_set_gop(cam, s, m_nGop[s]);
        }
        if (!MultiStream())
            qCDebug(lcModel) << "zunconvert_get_video_decoder_default_colorspace:" << 4;
        char handle[ZUNCONVERT_HANDLE_SIZE] = {};
        // A stream without a decoder does not stop the preview: an encoded stream 0 can still be
        // recorded, but nothing of it is drawn or saved as a grab.
        if (zunconver_create_video_decoder(handle, 0, f.mediaType, f.width, f.height, 4) != 0) {
            handle[sizeof(handle) - 1] = '\0';
            int size = 0;
            zunconvert_count_colorspace_buffer_size(4, f.width, f.height, &size);
            // Does not throw when memory is short. Decoder and buffer are kept as a pair: without
            // the buffer the decoder just made is released again.
            unsigned char* buffer = size > 0 ? new (std::nothrow) unsigned char[size] : nullptr;
            if (buffer) {
                m_strDecoder[s] = handle;
                m_pFrameBuffer[s] = buffer;
                m_nFrameBufferSize[s] = size;
            } else {
                zunconvert_release_video_decoder(handle);
            }
        }
        if (!MultiStream()) {
            qCDebug(lcModel, "zunrender_create_render2_wrap:%p", static_cast<void*>(m_pWindow[0]));
            qCDebug(lcModel, "colorSpaceType:%d", 4);
        }
        // A stream without a window, or whose render cannot be made, still runs and only goes
        // undrawn.
        if (m_pWindow[s]) {
            char name[kTextBufferSize] = {};
            if (zunrender_create_render(name, 0, ZUN_COLORSPACE_I420, f.width, f.height,
                                        m_pWindow[s]) != 0) {
                name[sizeof(name) - 1] = '\0';
                m_strRender[s] = name;
            }
        }
    }
    if (m_bStillSupported) {
        const StreamFormat f = SelectedStillFormat();
        if (zuncamera_set_still_pin_params(cam, 1, f.mediaType, f.width, f.height, f.fps) == 0)
            return fail();
    }
    // Registered after every stream and the still pin have their parameters, and before the start,
    // so the first frame already has somewhere to go.
    zuncamera_set_preview_callback(cam, &FuVideoPreviewCallback2);
    if (zuncamera_start_preview(cam) == 0)
        return fail();
    // The engine may deliver frames before this point. OnPreviewFrame drops them because
    // m_bPreviewing is false, and it then sees formats, rate checks and flag appear together under
    // the lock.
    std::lock_guard<std::mutex> lock(m_mutex);
    std::copy(std::begin(started), std::end(started), std::begin(m_running));
    ForgetLiveRatesLocked();
    // Each started stream is watched from its first frame, because a camera may run at another
    // rate without having been asked to.
    for (int s = 0; s <= lastStream; ++s)
        m_liveRate[s].watch(started[s].fps, rates[s]);
    m_bPreviewing = true;
    return true;
}

// The caller holds m_mutex, as OnPreviewFrame uses both arrays under it.
void CCameraModel::ForgetLiveRatesLocked()
{
    for (int s = 0; s < kStreams; ++s) {
        m_liveRate[s].clear();
        m_rateToSettle[s] = false;
    }
}

void CCameraModel::StopPreview()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Taking the lock waits for a frame in work to finish, and the cleared flag turns away
        // those that follow. Only then can decoders, renders and buffers be released.
        m_bPreviewing = false;
        std::fill(std::begin(m_running), std::end(m_running), StreamFormat());
        ForgetLiveRatesLocked();
    }
    // Called outside m_mutex, so that a callback waiting for the lock can still get in, see the
    // flag and return.
    zuncamera_stop_preview(m_nCameraIndex);
    qCDebug(lcModel, "zunds_stop ");
    for (int s = 0; s < kStreams; ++s)
        ReleaseStream(s);
    // Ends last, when no more pictures can be added to the file.
    StopRecord();
}

void CCameraModel::OnPreviewFrame(int /*cameraId*/, int streamIndex, int mediaType, int width,
                                  int height, int frameFlag, unsigned char* data, int length)
{
    // What is found under the lock is only noted in these three flags; the matching callbacks are
    // made at the end, once the lock is released.
    bool recordingFailed = false;
    bool soundChanged = false;
    bool rateKept = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_bPreviewing)
            return;
        if (streamIndex < 0 || streamIndex >= kStreams)
            return;
        if (!data || length <= 0)
            return;
        const uint32_t now = oskora::platform::sys::GetTickCount();
        // Judged past the returns above: a change found here is always reported.
        if (m_bRecording) {
            std::lock_guard<std::mutex> record(m_recordMutex);
            // Checked with the pictures because sound that has stopped brings no callback of its
            // own that could notice it.
            soundChanged = SoundChangedLocked();
        }

        // The rates the engine measures: for the statistics, and for the stream's rate.
        // The engine's index of this camera now: cameraId is the one it had at its start,
        // which a camera listed before it leaving has shifted.
        const int camera = m_nCameraIndex.load();
        // Called further down with m_mutex held, so the callback must not call a method of the
        // model that takes that mutex.
        VideoStatsCallback stats = m_pfnStatsCallback.load();
        LiveRateCheck& live = m_liveRate[streamIndex];
        double fps = 0.0;
        double bps = 0.0;
        double cameraFps = 0.0;
        const bool measured = zuncamera_get_fps_bps(camera, streamIndex, &fps, &bps) == 1;
        if (measured)
            zuncamera_get_interval_fps(camera, streamIndex, &cameraFps);
        // Each frame is fed to the check, with 0 where the engine had no figures. Its verdict
        // decides whether the stream's running rate changes.
        const LiveRateCheck::Verdict verdict = live.frame(now, cameraFps, measured ? fps : 0.0);
        if (verdict == LiveRateCheck::Verdict::Seen) {
            // The stream runs at another rate by itself (or back at the applied one): recordings
            // follow it; the choice and the camera's encoder keep the applied rate.
            qCDebug(lcModel) << "CCameraModel: stream" << streamIndex << "measured at" << cameraFps << "(frames at"
                             << fps << ") runs at" << live.delivered() << "applied" << live.applied();
            m_running[streamIndex].fps = live.delivered();
        } else if (verdict != LiveRateCheck::Verdict::Pending) {
            // The stream's rate is the one it delivers, whatever was asked before.
            qCDebug(lcModel) << "CCameraModel: stream" << streamIndex << "measured at" << cameraFps << "(frames at"
                             << fps << ") delivers" << live.delivered() << "asked" << live.to();
            m_running[streamIndex].fps = live.delivered();
            if (verdict == LiveRateCheck::Verdict::Kept) {
                // Only a Kept verdict leaves a choice to correct, so only then is SettleStreamRate
                // given work and the owner told.
                m_rateToSettle[streamIndex] = true;
                rateKept = true;
            }
        }

        // An encoded stream goes into the file as it came and needs no decoder. MJPEG and YUY2 are
        // recorded further down, after decoding.
        if (streamIndex == 0 && IsEncoded(mediaType)) {
            std::lock_guard<std::mutex> record(m_recordMutex);
            const int frameLength = WithoutTrailer(length, frameFlag);
            if (m_waitingMuxer.waiting) {
                // A recording waiting for the stream's rate (only an encoded stream's rate
                // changes live): its pictures are kept until the rate is known (judged, or the
                // change taken back), or until it waited for long.
                m_waitingMuxer.rate = live.pending() ? live.guess() : m_running[0].fps;
                // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0
                // to 0x10 it is 32.
                if (live.pending() && now - m_waitingMuxer.since < kMaxHeldMs)
                    m_heldFrames.push_back({now, ++m_heldOrder, std::vector<unsigned char>(data, data + frameLength)});
                else
                    recordingFailed = CreateWaitingMuxerLocked(m_waitingMuxer.rate);
            }
            // A frame that has just caused the waiting file to be made also passes here. It was
            // not among the held ones and so is written after them.
            if (!m_waitingMuxer.waiting && m_bRecording && !m_strMuxer.empty()) {
                // The sound that came before this picture goes first, as it came.
                recordingFailed = WriteSoundLocked() || recordingFailed;
                // Asked again because writing the sound may have failed and ended the recording.
                if (m_bRecording)
                    recordingFailed = IsWriteFailure(MuxLocked(data, frameLength, false)) || recordingFailed;
            }
        }

        // A stream's first frame gives no rate yet: no figures rather than zeros.
        if (stats && measured && fps > 0)
            stats(camera, streamIndex, MediaTypeText(mediaType), width, height, fps, bps);

        int outLength = 0;
        // True only when the decoder reports a length that is positive and fits the buffer.
        // Drawing, decoded photos and raw recording all depend on it.
        bool decoded = false;
        unsigned char* picture = m_pFrameBuffer[streamIndex];
        if (!m_strDecoder[streamIndex].empty() && picture) {
            // the decoder takes the stream alone, without the camera's trailer
            decoded = zunconvert_video_decode(m_strDecoder[streamIndex].c_str(),
                                              reinterpret_cast<const char*>(data),
                                              WithoutTrailer(length, frameFlag),
                                              reinterpret_cast<char*>(picture), &outLength) != 0 &&
                      outLength > 0 && outLength <= m_nFrameBufferSize[streamIndex];
        }

        // Photos show stream 0, whatever stream delivers first.
        if (m_bGrabPending && streamIndex == 0) {
            // One request is answered by one frame: the flag is cleared below even when ServeGrab
            // finds nothing it can save.
            ServeGrab(mediaType, width, height, data, length, decoded, outLength);
            m_bGrabPending = false;
        }

        if (decoded) {
            if (streamIndex == 0 && (mediaType == ZUN_MT_MJPEG || mediaType == ZUN_MT_YUY2)) {
                std::lock_guard<std::mutex> record(m_recordMutex);
                if (m_bRecording && !m_strMuxer.empty()) {
                    recordingFailed = WriteSoundLocked() || recordingFailed;
                    const int r = m_bRecording ? MuxLocked(picture, outLength, false) : 0;
                    // Any refusal is logged, a full queue included, but only a write failure is
                    // reported to the user.
                    if (r != 0)
                        qCDebug(lcModel, "zunmuxer_muxer ######## v:%ld", static_cast<long>(r));
                    recordingFailed = IsWriteFailure(r) || recordingFailed;
                }
            }
            if (!m_strRender[streamIndex].empty())
                zunrender_render(m_strRender[streamIndex].data(), picture, outLength);
        }
    }
    if (recordingFailed)
        ReportMessage(kRecordWriteFailedText);
    if (soundChanged) {
        if (RecordSoundCallback callback = m_pfnRecordSoundCallback.load())
            callback();
    }
    if (rateKept) {
        if (StreamRateCallback callback = m_pfnStreamRateCallback.load())
            callback(streamIndex);
    }
}

// Needs m_recordMutex. Makes the file a waiting recording was promised and writes what was held
// for it. True means a failure the caller must report after releasing the lock.
bool CCameraModel::CreateWaitingMuxerLocked(int fps)
{
    const WaitingMuxer w = m_waitingMuxer;
    // The waiting state is cleared before anything is written, so that whatever the outcome the
    // file is not made a second time.
    m_waitingMuxer = WaitingMuxer();
    std::deque<HeldData> frames;
    frames.swap(m_heldFrames);
    if (!m_bRecording)
        return false;
    char handle[ZUNMUXER_HANDLE_SIZE] = {};
    // The sound track is declared only if the capture really started; a muxer made without it gets
    // zeros for the sound format.
    const int created =
        m_bRecordAudioStarted
            ? zunmuxer_create_muxer(handle, w.path.c_str(), w.width, w.height, w.inputType, fps, w.gop,
                                    1, kAudioChannels, kAudioRate, kAudioBits)
            : zunmuxer_create_muxer(handle, w.path.c_str(), w.width, w.height, w.inputType, fps, w.gop,
                                    0, 0, 0, 0);
    qCDebug(lcModel) << "zunmuxer_create_muxer at" << fps << "result:" << created << "with" << frames.size()
                     << "pictures held";
    // With no file there is nothing to retry: the recording ends here, and m_strMuxer stays empty,
    // which StopRecord answers with false.
    if (created != 1) {
        m_bRecording = false;
        m_recordFailure = RecordFailure::kWrite;
        m_heldSound.clear();
        return true;
    }
    handle[sizeof(handle) - 1] = '\0';
    m_strMuxer = handle;
    // The pictures since the start with the sound between them, as they came, each timed by its
    // arrival.
    bool failed = false;
    // Pictures and sound share one order counter. Sound 1, picture 2, sound 3, picture 4 are
    // written in that order; sound 5 stays in m_heldSound for the next picture.
    for (const HeldData& frame : frames) {
        // Counted from the front each time, since WriteSoundLocked removes the blocks it has
        // written.
        size_t before = 0;
        while (before < m_heldSound.size() && m_heldSound[before].order < frame.order)
            ++before;
        failed = WriteSoundLocked(before) || failed;
        if (!m_bRecording)
            break;
        // The arrival tick is passed along because all held pictures are handed over in one go and
        // could not be told apart in time otherwise.
        failed = IsWriteFailure(MuxLocked(frame.data.data(), static_cast<int>(frame.data.size()), false, frame.tick)) ||
                 failed;
    }
    return failed;
}

// Hands the first blocks of the held sound to the muxer, with m_recordMutex held. True means a
// write failure, which has then also ended the recording.
bool CCameraModel::WriteSoundLocked(size_t blocks)
{
    if (!m_bRecording || m_strMuxer.empty()) {
        // Without a recording or a file the blocks have nowhere to go, and keeping them would let
        // them leak into the next recording.
        m_heldSound.clear();
        return false;
    }
    // Callers may ask for more blocks than are held; the count is cut to what is there.
    blocks = std::min(blocks, m_heldSound.size());
    std::vector<unsigned char> sound;
    for (size_t i = 0; i < blocks; ++i)
        sound.insert(sound.end(), m_heldSound[i].data.begin(), m_heldSound[i].data.end());
    if (sound.empty())
        return false;
    // One buffer: the muxer bounds the chunks it queues by the calls that find it full, and a
    // stalled picture may leave seconds of sound to hand over at once.
    const int r = MuxLocked(sound.data(), static_cast<int>(sound.size()), true);
    if (r == ZUNMUXER_ERR_QUEUE_FULL)
        return false; // held for the next try
    // Every answer other than a full queue uses the blocks up, so sound that was refused for
    // another reason is not offered again.
    m_heldSound.erase(m_heldSound.begin(), m_heldSound.begin() + static_cast<std::ptrdiff_t>(blocks));
    return IsWriteFailure(r);
}

// Keeps held sound from growing without end when no picture comes. Called with m_recordMutex held,
// each time a block of sound arrives.
bool CCameraModel::WriteOldSoundLocked(uint32_t now)
{
    // Blocks are held in order of arrival, so the front one is the oldest; if it is young enough,
    // all are.
    if (m_heldSound.empty() || now - m_heldSound.front().tick <= kSoundHoldMs)
        return false;
    // Pictures stay away for long: the sound goes on without them; a file that waits for its
    // rate is made at the rate its pictures showed so far.
    if (m_waitingMuxer.waiting && CreateWaitingMuxerLocked(m_waitingMuxer.rate))
        return true;
    // Only blocks past the hold time go. Were it 1000, with now at 5000 and blocks from 3500, 3900
    // and 4200, the first two would be written and the third kept.
    size_t old = 0;
    while (old < m_heldSound.size() && now - m_heldSound[old].tick > kSoundHoldMs)
        ++old;
    return WriteSoundLocked(old);
}

// Returns true only when the sound turns from flowing to silent or back, so the owner is told once
// per change. Sound whose microphone has left is not looked at again during this recording.
bool CCameraModel::SoundChangedLocked()
{
    if (!m_bRecording || !m_bRecordAudioStarted || m_bSoundGone)
        return false;
    const uint32_t now = oskora::platform::sys::GetTickCount();
    // 0 stands for no block so far. StopRecord resets it, so each recording gives its capture the
    // full gap time to deliver a first block.
    if (m_lastSoundTick == 0)
        m_lastSoundTick = now; // the wait for the first block starts with the first frame
    const bool flowing = now - m_lastSoundTick < kSoundGapMs;
    if (flowing == m_bSoundFlowing)
        return false;
    m_bSoundFlowing = flowing;
    qCDebug(lcModel) << "CCameraModel: the recording's sound" << (flowing ? "flows again" : "ended");
    return true;
}

// The one way into the file while the recording runs, called with m_recordMutex held. An arrival
// time applies to pictures only; sound ignores it.
int CCameraModel::MuxLocked(const unsigned char* data, int length, bool audio, std::optional<uint32_t> arrival)
{
    const int r = arrival && !audio ? zunmuxer_muxer_video_at(m_strMuxer.c_str(), data, length, *arrival)
                                    : zunmuxer_muxer(m_strMuxer.c_str(), data, length, audio ? 1 : 0);
    // Remembered for StopRecord, which words its message by whether the file ever accepted a
    // picture.
    if (r == 0 && !audio)
        m_bRecordVideoTaken = true;
    if (IsWriteFailure(r)) {
        // The file takes no more data: nothing more is handed over, and StopRecord
        // releases the muxer, keeping what reached the disk.
        m_bRecording = false;
        m_recordFailure = RecordFailure::kWrite;
    }
    return r;
}

// The callers in this file first release m_recordMutex and m_mutex, so the callback does not run
// under either.
void CCameraModel::ReportMessage(const char* text)
{
    qCDebug(lcModel) << "CCameraModel:" << text;
    MessageCallback callback = m_pfnMessageCallback.load();
    if (callback)
        callback(QString::fromUtf8(text));
}

// ---------------------------------------------------------------------------------------
// Photos and the still pin

void CCameraModel::GrabFrame(const char* path)
{
    if (!path)
        return;
    const size_t length = std::strlen(path);
    // The terminator has to fit as well. A path too long is dropped without a message, and no
    // photo follows.
    if (length + 1 > sizeof(m_szGrabPath))
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only a request is noted; the next frame of stream 0 answers it. A second request before that
    // frame replaces the first.
    std::memcpy(m_szGrabPath, path, length + 1);
    m_bGrabPending = true;
}

void CCameraModel::CancelGrab(const char* path)
{
    if (!path)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // ServeGrab runs under the same lock, so at this point the request is either still pending
        // or already with the queue. No moment lies between in which a cancel could miss it.
        if (m_bGrabPending && std::strcmp(m_szGrabPath, path) == 0) {
            m_bGrabPending = false;
            return;
        }
    }
    m_photos->CancelGrab(path);
}

// Under m_mutex: only the frame is copied here; the worker encodes and writes it.
void CCameraModel::ServeGrab(int mediaType, int width, int height, const unsigned char* data,
                             int length, bool decoded, int outLength)
{
    const std::string path(m_szGrabPath);
    // A camera's JPEG carries video levels (black at 16) under a full-range tag: written as
    // it comes it would look washed out beside the preview. The decoded picture is saved
    // with the preview's levels; only a frame that does not decode is kept as it came.
    if (mediaType == ZUN_MT_MJPEG && !decoded) {
        m_photos->QueueGrabFile(path, data, static_cast<size_t>(length));
        return;
    }
    // I420 keeps one colour sample for each 2 x 2 pixels, so odd sizes cannot be converted by the
    // plane layout used here.
    if (!decoded || width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0)
        return;
    // The frame's size may come from its trailer; it must describe the decoded picture.
    if (static_cast<int64_t>(width) * height * 3 / 2 != outLength)
        return;
    // A 640 x 480 frame gets here only with 460800 decoded bytes. The queue takes its own copy, as
    // the next frame overwrites this buffer.
    m_photos->QueueGrabI420(path, m_pFrameBuffer[0], width, height);
}

void CCameraModel::OnStillFrame(int mediaType, unsigned char* data, int length)
{
    // Only stills that are already JPEG can be written as they come. Anything else is reported as
    // result 1 with no name, straight from the library's thread.
    if (mediaType != ZUN_MT_MJPEG || !data || length <= 0) {
        PhotoResultCallback callback = m_pfnPhotoResultCallback.load();
        if (callback)
            callback(1, QString());
        return;
    }
    // The name goes down to the second only. Stills taken within the same second share this stem,
    // and the queue tells them apart with a number.
    const QString stem =
        m_strOutputDir + "/" + QDateTime::currentDateTime().toString("yyyyMMdd_HHmmss");
    m_photos->QueueStill(stem.toUtf8().toStdString(), data, static_cast<size_t>(length));
}

bool CCameraModel::CaptureStillImage()
{
    if (!m_bInited || !Opened() || !m_bPreviewing)
        return false;
    // True means the engine accepted the request. The picture itself arrives later through
    // OnStillFrame, and its result through the photo callback.
    return zuncamera_capture_still_image(m_nCameraIndex) != 0;
}

void CCameraModel::OpenOutputFolder()
{
    // The default folder may not exist before the first photo or test, and there would be nothing
    // to open.
    QDir().mkpath(m_strOutputDir);
    QDesktopServices::openUrl(QUrl::fromLocalFile(m_strOutputDir));
}

// ---------------------------------------------------------------------------------------
// Recording and audio

bool CCameraModel::StartRecord(const QString& path)
{
    if (!m_bInited || !Opened() || !m_bPreviewing)
        return false;
    {
        // A recording, also one stopped by a failed write, ends with StopRecord first.
        std::lock_guard<std::mutex> lock(m_recordMutex);
        // A failed write clears m_bRecording but keeps the handle, so the handle, and not the
        // flag, tells whether an earlier recording still has to be closed.
        if (!m_strMuxer.empty() || m_waitingMuxer.waiting)
            return false;
    }
    // The stream as it runs: a choice not yet applied changes nothing before the next start.
    // While its rate is judged after a live change, the rate is not known: the file is made
    // with the frame that tells (or the next one).
    StreamFormat f;
    bool rateKnown = true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Format and pending state are read under one lock, so a verdict arriving in between
        // cannot pair an old rate with a settled state.
        f = m_running[0];
        rateKnown = !m_liveRate[0].pending();
    }
    int inputType = 0;
    // MJPEG and YUY2 are decoded before recording, so the muxer gets I420 for them; encoded
    // streams are passed through. A stream that is not running has none of these types and is
    // refused.
    switch (f.mediaType) {
    case ZUN_MT_MJPEG:
    case ZUN_MT_YUY2:
        inputType = ZUNMUXER_INPUT_I420;
        break;
    case ZUN_MT_H264:
        inputType = ZUNMUXER_INPUT_H264;
        break;
    case ZUN_MT_H265:
        inputType = ZUNMUXER_INPUT_H265;
        break;
    default:
        return false;
    }
    const QByteArray utf8 = path.toUtf8();
    // PATH_MAX counts the terminator, hence >=. The length is taken in UTF-8 bytes, in which one
    // character may need several.
    if (utf8.isEmpty() || utf8.size() >= PATH_MAX)
        return false;
    const bool keepAudio = m_bRecordKeepAudio;
    qCDebug(lcModel).noquote() << "chPaht:" + QString::fromUtf8(utf8) + ",m_bRecordKeepAudio:" +
                                BoolText(keepAudio);
    // The microphones present now decide: without one, or when its capture does not start,
    // the recording is made without sound.
    bool withAudio = false;
    if (keepAudio) {
        const AudioInputs inputs = ListAudioInputs();
        if (inputs.ok && inputs.device >= 0) {
            // The capture starts before the file exists, since its success decides whether the
            // file gets a sound track. Blocks arriving before beginLocked are dropped by
            // OnAudioData.
            zunaudioinput_set_callback(&CCameraModel::OnAudioData);
            withAudio = zunaudioinput_start_recording(inputs.device, kAudioChannels, kAudioRate,
                                                      kAudioBits) != 0;
            qCDebug(lcModel) << "zunaudioinput_start_recording device:" << inputs.device
                             << "started:" << BoolText(withAudio);
        }
    }
    // Both ways of starting end with this, under m_recordMutex. It removes what an earlier
    // recording may have left and sets m_bRecording last.
    const auto beginLocked = [&] {
        m_heldSound.clear();
        m_heldFrames.clear();
        m_bCameraGone = false;
        m_bRecordAudioStarted = withAudio;
        m_bRecordVideoTaken = false;
        m_recordFailure = RecordFailure::kNone;
        m_bRecording = true;
    };
    // True is returned here before a file exists. If making it fails later, the owner learns it
    // through the message callback and from StopRecord.
    if (!rateKnown) {
        std::lock_guard<std::mutex> record(m_recordMutex);
        m_waitingMuxer.waiting = true;
        m_waitingMuxer.path = utf8.toStdString();
        m_waitingMuxer.width = f.width;
        m_waitingMuxer.height = f.height;
        m_waitingMuxer.inputType = inputType;
        m_waitingMuxer.gop = m_nGop[0];
        // A first estimate only: OnPreviewFrame renews it with each encoded frame of stream 0
        // until the file is made.
        m_waitingMuxer.rate = f.fps;
        m_waitingMuxer.since = oskora::platform::sys::GetTickCount();
        beginLocked();
        qCDebug(lcModel) << "CCameraModel::StartRecord waits for the rate of stream 0";
        return true;
    }
    const int fps = f.fps;
    qCDebug(lcModel) << "CCameraModel::StartRecord at" << fps;
    char handle[ZUNMUXER_HANDLE_SIZE] = {};
    const int created =
        withAudio ? zunmuxer_create_muxer(handle, utf8.constData(), f.width, f.height, inputType,
                                          fps, m_nGop[0], 1, kAudioChannels, kAudioRate, kAudioBits)
                  : zunmuxer_create_muxer(handle, utf8.constData(), f.width, f.height, inputType,
                                          fps, m_nGop[0], 0, 0, 0, 0);
    if (keepAudio)
        qCDebug(lcModel) << "zunmuxer_create_muxer result:" << created;
    if (created != 1) {
        // The capture was started for this recording alone and must not go on without it.
        if (withAudio)
            zunaudioinput_stop_recording();
        return false;
    }
    handle[sizeof(handle) - 1] = '\0';
    std::lock_guard<std::mutex> lock(m_recordMutex);
    // Handle and recording flag are set under one lock, so no callback finds the recording running
    // without its file.
    m_strMuxer = handle;
    beginLocked();
    return true;
}

// Ends the recording in three stages: take its state under the lock, hand over the last sound,
// then release the muxer. True only if the file was completed without any failed write; without a
// recording the answer is false.
bool CCameraModel::StopRecord()
{
    qCDebug(lcModel, "CCameraModel::StopRecord()");
    // The recording ends first, so that neither track grows while the capture winds down.
    bool startedAudio = false;
    bool videoTaken = false;
    bool writeFailed = false;
    RecordFailure failure = RecordFailure::kNone;
    std::string handle;
    std::vector<unsigned char> lastSound;
    {
        std::lock_guard<std::mutex> lock(m_recordMutex);
        // Stopped before stream 0's rate was known: the file holds what came since the start,
        // at the rate its pictures showed so far.
        if (m_waitingMuxer.waiting)
            writeFailed = CreateWaitingMuxerLocked(m_waitingMuxer.rate);
        // The sound that came after the last picture: kept while the camera is there, but a
        // camera that left ends the recording with its last picture.
        if (m_bRecording && !m_strMuxer.empty() && !m_bCameraGone)
            for (const HeldData& block : m_heldSound)
                lastSound.insert(lastSound.end(), block.data.begin(), block.data.end());
        // Cleared only after the last sound has been copied out above.
        m_heldSound.clear();
        m_heldFrames.clear();
        m_bCameraGone = false;
        m_waitingMuxer = WaitingMuxer();
        m_bRecording = false;
        startedAudio = m_bRecordAudioStarted;
        m_bRecordAudioStarted = false;
        videoTaken = m_bRecordVideoTaken;
        failure = m_recordFailure;
        m_recordFailure = RecordFailure::kNone;
        m_lastSoundTick = 0;
        // A recording starts out counted as having flowing sound, so a capture that never delivers
        // is reported as a change.
        m_bSoundFlowing = true;
        m_bSoundGone = false;
        // The handle leaves the model here. Callbacks find m_strMuxer empty from now on, and the
        // slow work below needs no lock.
        handle.swap(m_strMuxer);
    }
    // No callback hands this recording anything now: its last sound may wait for room.
    if (!lastSound.empty() && !handle.empty() && failure == RecordFailure::kNone) {
        int r = 0;
        // A full queue gets up to 100 tries with 10 ms between them, about a second, for the muxer
        // to make room. After that the remaining sound is given up.
        for (int tries = 0; tries < 100; ++tries) {
            r = zunmuxer_muxer(handle.c_str(), lastSound.data(), static_cast<int>(lastSound.size()), 1);
            if (r != ZUNMUXER_ERR_QUEUE_FULL)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (IsWriteFailure(r)) {
            failure = RecordFailure::kWrite;
            writeFailed = true;
        }
    }
    if (writeFailed)
        ReportMessage(kRecordWriteFailedText);
    if (m_bRecordKeepAudio || startedAudio) {
        zunaudioinput_stop_recording();
        // The capture of a running microphone test has ended with it.
        if (m_bAudioTesting)
            FinishAudioTest();
    }
    qCDebug(lcModel, "CCameraModel::StopRecord() zunmuxer_release_muxer");
    qCDebug(lcModel, "CCameraModel::StopRecord() m_strMuxer:");
    // Either nothing was recording, or the waiting file could not be made, which has been reported
    // by now.
    if (handle.empty()) {
        qCDebug(lcModel, "CCameraModel::StopRecord() zunmuxer_release_muxer end");
        return false;
    }
    qCDebug(lcModel) << "Releasing muxer:" << handle.c_str();
    // The release stands first in the condition so that it also runs after a failed write; the
    // other way round the muxer would be left open.
    const bool completed = zunmuxer_release_muxer(handle.c_str()) == 1 &&
                           failure == RecordFailure::kNone;
    qCDebug(lcModel, "CCameraModel::StopRecord() zunmuxer_release_muxer end");
    // A failed write was reported when it happened.
    if (!completed && failure == RecordFailure::kNone)
        ReportMessage(videoTaken ? kRecordIncompleteText : kRecordNoKeyFrameText);
    return completed;
}

void CCameraModel::OnAudioData(unsigned char* data, int length)
{
    auto model = g_modelGate.Enter();
    if (!model || !data || length <= 0)
        return;
    // Pairs with the release store in StartAudioTest: whoever sees the flag set also sees the
    // opened file. While a test runs, blocks go to its file and not to a recording.
    if (model->m_bAudioTesting.load(std::memory_order_acquire)) {
        model->m_audioTestFile.write(reinterpret_cast<const char*>(data), length);
    } else {
        bool recordingFailed = false;
        {
            std::lock_guard<std::mutex> lock(model->m_recordMutex);
            if (model->m_bRecording && model->m_bRecordAudioStarted) {
                // Held until the next picture: sound goes no further than the pictures, unless
                // they stay away for long.
                const uint32_t now = oskora::platform::sys::GetTickCount();
                if (!model->m_bCameraGone)
                    model->m_heldSound.push_back(
                        {now, ++model->m_heldOrder, std::vector<unsigned char>(data, data + length)});
                // Done even when the camera is gone and the new block was not held, so that blocks
                // already waiting still age out.
                recordingFailed = model->WriteOldSoundLocked(now);
                // SoundChangedLocked measures the silence from this tick.
                model->m_lastSoundTick = now;
            }
        }
        if (recordingFailed)
            model->ReportMessage(kRecordWriteFailedText);
    }
    // The level is worked out for tests, recordings and blocks that were dropped alike, after
    // m_recordMutex has been released.
    VolumeCallback volume = model->m_pfnVolumeCallback.load();
    if (volume) {
        int level = 0;
        zunaudioinput_calculate_volume(data, length, &level);
        volume(level);
    }
}

bool CCameraModel::SelectAudioInput(int index)
{
    std::lock_guard<std::mutex> lock(m_audioMutex);
    // The index counts in the list last read by ListAudioInputs and is not the engine's device
    // number. A capture already running keeps its microphone.
    if (!m_bInited || index < 0 || index >= static_cast<int>(m_audioInputs.size()))
        return false;
    m_nCurAudioInputID = index;
    return true;
}

bool CCameraModel::IsRecordingSound()
{
    std::lock_guard<std::mutex> lock(m_recordMutex);
    // Goes by the state last noted with a frame, so a gap in the sound shows here only after the
    // next frame has been judged.
    return m_bRecording && m_bRecordAudioStarted && m_bSoundFlowing;
}

bool CCameraModel::StartAudioTest()
{
    if (!m_bInited || m_bAudioTesting)
        return false;
    // The same callback serves recordings; m_bAudioTesting tells it where the blocks belong.
    zunaudioinput_set_callback(&CCameraModel::OnAudioData);
    if (zunaudioinput_start_recording(ListAudioInputs().device, kAudioChannels, kAudioRate,
                                      kAudioBits) == 0)
        return false;
    // Blocks that arrive before the flag is set take the recording branch and are dropped.
    QDir().mkpath(m_strOutputDir);
    // An error left over from an earlier test would stay on the stream and make it refuse every
    // write.
    m_audioTestFile.clear();
    m_audioTestFile.open((m_strOutputDir + "/sound.pcm").toUtf8().toStdString(),
                         std::ios::binary | std::ios::out | std::ios::trunc);
    // Set after the file is opened, because OnAudioData writes to it as soon as it sees the flag.
    m_bAudioTesting.store(true, std::memory_order_release);
    return true;
}

void CCameraModel::StopAudioTest()
{
    // The capture ends before the file is closed, as OnAudioData is the one writing to it.
    zunaudioinput_stop_recording();
    FinishAudioTest();
}

// Reached from StopAudioTest and from StopRecord, which stops the same capture. The raw samples
// stay in sound.pcm, and a playable copy with a header is written to sound.wav.
void CCameraModel::FinishAudioTest()
{
    m_bAudioTesting = false;
    // A second call finds the file closed and leaves the existing sound.wav alone.
    if (!m_audioTestFile.is_open())
        return;
    m_audioTestFile.close();
    QFile pcm(m_strOutputDir + "/sound.pcm");
    if (!pcm.open(QIODevice::ReadOnly))
        return;
    const QByteArray samples = pcm.readAll();
    // The header stores the size plus 36 in 32 bits, so samples beyond 4294967259 bytes are cut
    // off and not allowed to wrap the field.
    const uint32_t limit = 0xFFFFFFFFu - 36;
    const uint32_t size = samples.size() > static_cast<qint64>(limit)
                              ? limit
                              : static_cast<uint32_t>(samples.size());
    std::string wav = WavHeader(size);
    wav.append(samples.constData(), size);
    // Replaces the earlier sound.wav in one step, so a player opening it finds the old test or the
    // new one and not a part of either.
    photo::WriteReplacing((m_strOutputDir + "/sound.wav").toUtf8().toStdString(),
                          reinterpret_cast<const unsigned char*>(wav.data()), wav.size());
}

void CCameraModel::PlayAudioTest()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(m_strOutputDir + "/sound.wav"));
}

// ---------------------------------------------------------------------------------------
// Feature operations with their own diagnostics

bool CCameraModel::SetFaceTracking(bool on)
{
    qCDebug(lcModel) << "CCameraModel::SetFaceTracking() start:" << BoolText(on);
    if (!Opened())
        return false;
    qCDebug(lcModel) << "CCameraModel::SetFaceTracking() 111:" << BoolText(on);
    // The request goes to the engine without looking at the feature flag OpenCamera stored, so the
    // result is the engine's own answer.
    return zuncamera_set_face_tracking(m_nCameraIndex, on ? 1 : 0) != 0;
}
