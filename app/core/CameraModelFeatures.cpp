// CCameraModel: stored callbacks and marks, support queries and the thin feature
// operations that hand one request of the open camera to the capture engine.
#include "SampleCameraModel.h"

#include "zuncamera.h"

// --- stored values ---

void CCameraModel::SetDeviceChangedCallback(CameraListChangedCallback callback)
{
    // The pointer is exchanged atomically, so a thread that loads it gets the old or the new
    // callback and nothing in between. The store does not wait for a call already running through
    // the old pointer.
    m_pfnDeviceChangedCallback.store(callback);
}

void CCameraModel::SetStatsCallback(VideoStatsCallback callback) { m_pfnStatsCallback.store(callback); }

void CCameraModel::SetVolumeCallback(VolumeCallback callback) { m_pfnVolumeCallback.store(callback); }

void CCameraModel::SetPhotoResultCallback(PhotoResultCallback callback)
{
    m_pfnPhotoResultCallback.store(callback);
}

void CCameraModel::SetMessageCallback(MessageCallback callback)
{
    m_pfnMessageCallback.store(callback);
}

void CCameraModel::SetAudioInputListCallback(AudioInputListCallback callback)
{
    m_pfnAudioInputListCallback.store(callback);
}

void CCameraModel::SetRecordSoundCallback(RecordSoundCallback callback)
{
    m_pfnRecordSoundCallback.store(callback);
}

void CCameraModel::SetStreamRateCallback(StreamRateCallback callback)
{
    m_pfnStreamRateCallback.store(callback);
}

void CCameraModel::SetRecordKeepAudio(bool keep) { m_bRecordKeepAudio.store(keep); }

bool CCameraModel::IsOpened() { return m_bOpened.load(); }

bool CCameraModel::IsPreviewing() { return m_bPreviewing.load(); }

// The -1 of a closed camera fits the presenter's use: its loops up to this index do not run, and
// its tests for more than one stream fail.
int CCameraModel::GetMaxStreamIndex() { return Opened() ? m_nMaxStreamIndex : -1; }

// --- support queries ---

bool CCameraModel::IsSupportFlip() { return EuFlag(kEuFlip); }
bool CCameraModel::IsSupportMirror() { return EuFlag(kEuMirror); }
bool CCameraModel::IsSupportGesture() { return EuFlag(kEuGesture); }
bool CCameraModel::IsSupportHandGesture() { return EuFlag(kEuHandGesture); }
bool CCameraModel::IsSupportCanvas() { return EuFlag(kEuCanvas); }
bool CCameraModel::IsSupportSub1Ai() { return EuFlag(kEuSub1Ai); }
bool CCameraModel::IsSupportMosaic() { return EuFlag(kEuMosaic); }
bool CCameraModel::IsSupportFaceTracking() { return EuFlag(kEuFaceTracking); }
bool CCameraModel::IsSupportSoundTracking() { return EuFlag(kEuSoundTracking); }
bool CCameraModel::IsSupportAutoFocus() { return EuFlag(kEuAutoFocus); }
bool CCameraModel::IsSupportPip() { return EuFlag(kEuPip); }
bool CCameraModel::IsSupportHideMode() { return EuFlag(kEuHideMode); }
bool CCameraModel::IsSupportDoaTest() { return EuFlag(kEuDoaTest); }
bool CCameraModel::IsSupportSensor() { return EuFlag(kEuSensor); }
bool CCameraModel::IsSupportAudioMode() { return EuFlag(kEuAudioMode); }
bool CCameraModel::IsSupportFactoryTest() { return EuFlag(kEuFactoryTest); }
bool CCameraModel::IsSupportFwVersion() { return EuFlag(kEuFwVersion); }
bool CCameraModel::IsSupportSdkVersion() { return EuFlag(kEuSdkVersion); }
// The info-block flag decides here, and GetMid tests the same flag before it reads the text. The
// two must stay on one flag, or the view is offered a text that comes back empty.
bool CCameraModel::IsSupportMid() { return EuFlag(kEuInfoBlock); }

// --- switches ---

namespace {

// Reads a switch into a zeroed int; a failed read answers false.
bool readSwitch(bool opened, int camera, int (*get)(int, int*))
{
    // The callers' arguments are evaluated before this test, so CameraIndex() runs for a closed
    // camera too; just the engine call is skipped.
    if (!opened)
        return false;
    int value = 0;
    get(camera, &value);
    // Any non-zero number counts as on. A caller cannot tell a switch that is off from a closed
    // camera or a failed read.
    return value != 0;
}

// The answer tells whether the engine took the value, not the state of the switch: switching off
// successfully returns true. The engine gets exactly 1 or 0.
bool writeSwitch(bool opened, int camera, int (*set)(int, int), bool on)
{
    if (!opened)
        return false;
    return set(camera, on ? 1 : 0) != 0;
}

} // namespace

bool CCameraModel::GetFlip() { return readSwitch(Opened(), CameraIndex(), zuncamera_get_flip); }
bool CCameraModel::GetMirror() { return readSwitch(Opened(), CameraIndex(), zuncamera_get_mirror); }
bool CCameraModel::GetFaceTracking()
{
    return readSwitch(Opened(), CameraIndex(), zuncamera_get_face_tracking);
}
bool CCameraModel::GetSoundTracking()
{
    return readSwitch(Opened(), CameraIndex(), zuncamera_get_sound_tracking);
}
bool CCameraModel::GetPip() { return readSwitch(Opened(), CameraIndex(), zuncamera_get_pip); }
bool CCameraModel::GetHideMode() { return readSwitch(Opened(), CameraIndex(), zuncamera_get_hide_mode); }
bool CCameraModel::GetDoaTest() { return readSwitch(Opened(), CameraIndex(), zuncamera_get_doa_test); }

// The sensor is a number and not a switch, so it is returned unconverted. A closed camera answers
// 0, and so does a read that leaves the value unwritten.
int CCameraModel::GetSensor()
{
    if (!Opened())
        return 0;
    int value = 0;
    zuncamera_get_sensor(CameraIndex(), &value);
    return value;
}

bool CCameraModel::SetFlip(bool on) { return writeSwitch(Opened(), CameraIndex(), zuncamera_set_flip, on); }
bool CCameraModel::SetMirror(bool on)
{
    return writeSwitch(Opened(), CameraIndex(), zuncamera_set_mirror, on);
}
bool CCameraModel::SetSoundTracking(bool on)
{
    return writeSwitch(Opened(), CameraIndex(), zuncamera_set_sound_tracking, on);
}
bool CCameraModel::SetPip(bool on) { return writeSwitch(Opened(), CameraIndex(), zuncamera_set_pip, on); }
bool CCameraModel::SetHideMode(bool on)
{
    return writeSwitch(Opened(), CameraIndex(), zuncamera_set_hide_mode, on);
}
bool CCameraModel::SetDoaTest(bool on)
{
    return writeSwitch(Opened(), CameraIndex(), zuncamera_set_doa_test, on);
}

bool CCameraModel::GetGesture() { return false; }
bool CCameraModel::SetGesture(bool /*on*/) { return false; }

// --- pass-through operations ---

#define OSKORA_PASS_THROUGH(call) \
    do {                          \
        if (!Opened())            \
            return false;         \
        return (call) != 0;       \
    } while (0)

// The macro forms the whole body and returns on both paths, so a statement after it would not run.
// Its argument is pasted in behind the Opened() test, so CameraIndex() and the engine call are
// evaluated for an open camera only.
bool CCameraModel::SetAutoFocus(int value)
{
    OSKORA_PASS_THROUGH(zuncamera_set_auto_focus(CameraIndex(), value));
}
// The caller's pointer goes to the engine as it is. For a closed camera nothing is written through
// it, so the caller must preset the value it wants in that case, as the presenter does with 0.
bool CCameraModel::GetAutoFocus(int* value)
{
    OSKORA_PASS_THROUGH(zuncamera_get_auto_focus(CameraIndex(), value));
}
bool CCameraModel::GetAutoFocusMode(int* mode)
{
    OSKORA_PASS_THROUGH(zuncamera_get_auto_focus_mode(CameraIndex(), mode));
}
bool CCameraModel::SetSensor(int sensor) { OSKORA_PASS_THROUGH(zuncamera_set_sensor(CameraIndex(), sensor)); }
// The caller owns the array and has to make it large enough, as no separate argument gives its
// length. The presenter passes 64 zeroed ints and a count of 0, then limits the count it gets
// back.
bool CCameraModel::GetHandGestureMask(int* values, int* count)
{
    OSKORA_PASS_THROUGH(zuncamera_get_hand_gesture_mask(CameraIndex(), values, count));
}
bool CCameraModel::GetHandGesture(int* mode)
{
    OSKORA_PASS_THROUGH(zuncamera_get_hand_gesture(CameraIndex(), mode));
}
bool CCameraModel::SetHandGesture(int mode)
{
    OSKORA_PASS_THROUGH(zuncamera_set_hand_gesture(CameraIndex(), mode));
}
bool CCameraModel::GetCanvasMask(int* values, int* count)
{
    OSKORA_PASS_THROUGH(zuncamera_get_canvas_mask(CameraIndex(), values, count));
}
bool CCameraModel::GetCanvas(int* mode) { OSKORA_PASS_THROUGH(zuncamera_get_canvas(CameraIndex(), mode)); }
bool CCameraModel::SetCanvas(int mode) { OSKORA_PASS_THROUGH(zuncamera_set_canvas(CameraIndex(), mode)); }
bool CCameraModel::GetSub1AiMask(int* values, int* count)
{
    OSKORA_PASS_THROUGH(zuncamera_get_sub1_ai_mask(CameraIndex(), values, count));
}
bool CCameraModel::GetSub1Ai(int* mode) { OSKORA_PASS_THROUGH(zuncamera_get_sub1_ai(CameraIndex(), mode)); }
bool CCameraModel::SetSub1Ai(int mode) { OSKORA_PASS_THROUGH(zuncamera_set_sub1_ai(CameraIndex(), mode)); }
bool CCameraModel::GetMosaicMask(int* values, int* count)
{
    OSKORA_PASS_THROUGH(zuncamera_get_mosaic_mask(CameraIndex(), values, count));
}
bool CCameraModel::GetMosaic(int* mode) { OSKORA_PASS_THROUGH(zuncamera_get_mosaic(CameraIndex(), mode)); }
bool CCameraModel::SetMosaic(int mode) { OSKORA_PASS_THROUGH(zuncamera_set_mosaic(CameraIndex(), mode)); }
bool CCameraModel::GetAudioModeMask(int* values, int* count)
{
    OSKORA_PASS_THROUGH(zuncamera_get_audio_mode_mask(CameraIndex(), values, count));
}
bool CCameraModel::SetAudioMode(int flagA, int flagB, int value)
{
    OSKORA_PASS_THROUGH(zuncamera_set_audio_mode(CameraIndex(), flagA, flagB, value));
}
bool CCameraModel::GetAudioMode(int* flagA, int* flagB, int* value)
{
    OSKORA_PASS_THROUGH(zuncamera_get_audio_mode(CameraIndex(), flagA, flagB, value));
}
bool CCameraModel::GetFactoryTestMask(int* values, int* count)
{
    OSKORA_PASS_THROUGH(zuncamera_get_factory_test_mask(CameraIndex(), values, count));
}
bool CCameraModel::GetFactoryTest(int* values, int* count)
{
    OSKORA_PASS_THROUGH(zuncamera_get_factory_test(CameraIndex(), values, count));
}
// Here count is an input, the number of entries the caller filled in; the presenter passes 1 with
// a longer array.
bool CCameraModel::SetFactoryTest(int* values, int count)
{
    OSKORA_PASS_THROUGH(zuncamera_set_factory_test(CameraIndex(), values, count));
}
bool CCameraModel::DoModalDeviceSettingsPages()
{
    OSKORA_PASS_THROUGH(zuncamera_domodal_device_settings_pages(CameraIndex(), nullptr));
}
bool CCameraModel::DoModalImageSettingsPages()
{
    OSKORA_PASS_THROUGH(zuncamera_domodal_image_settings_pages(CameraIndex(), nullptr));
}

#undef OSKORA_PASS_THROUGH

// --- standard controls ---

bool CCameraModel::PuCtGetRange(int type, bool* supported, int* min, int* max, int* step,
                                int* defaultValue, bool* autoSupported)
{
    // For a closed camera the outputs stay untouched. The presenter relies on this together with
    // its own presets: supported stays false and the control is shown as disabled.
    if (!Opened())
        return false;
    // The engine writes into locals, so it gets a valid address for every value even where the
    // caller passes null for one it does not need. They also bridge the engine's int and the
    // caller's bool.
    int s = 0, lo = 0, hi = 0, st = 0, def = 0, a = 0;
    // The outputs are filled in whatever the result is. After a failed query that wrote nothing
    // they hold zeros and false, and the return value alone tells this from a real range of zeros.
    const int result = zuncamera_pu_ct_get_range(CameraIndex(), type, &s, &lo, &hi, &st, &def, &a);
    if (supported)
        *supported = s != 0;
    if (min)
        *min = lo;
    if (max)
        *max = hi;
    if (step)
        *step = st;
    if (defaultValue)
        *defaultValue = def;
    if (autoSupported)
        *autoSupported = a != 0;
    return result != 0;
}

// Works like PuCtGetRange, with either pointer optional. A failed read can deliver 0, which looks
// like a real setting, so a caller that writes the value back must test the return value first.
bool CCameraModel::PuCtGet(int type, int* value, bool* isAuto)
{
    if (!Opened())
        return false;
    int v = 0, f = 0;
    const int result = zuncamera_pu_ct_get(CameraIndex(), type, &v, &f);
    if (value)
        *value = v;
    if (isAuto)
        *isAuto = f != 0;
    return result != 0;
}

// Value and mode go to the engine in one call, so a caller that changes one must supply the other.
// The value is not checked against the range here; the presenter's SetPuCtPropertyValue limits it
// beforehand.
bool CCameraModel::PuCtSet(int type, int value, bool isAuto)
{
    if (!Opened())
        return false;
    return zuncamera_pu_ct_set(CameraIndex(), type, value, isAuto ? 1 : 0) != 0;
}

// --- power-line frequency: 0-based here, the UVC control's value (one higher) in the engine ---

bool CCameraModel::IsSupportFrequency()
{
    if (!Opened())
        return false;
    int v = 0;
    // Support is found by a trial read: the value is thrown away and just the success of the call
    // counts.
    return zuncamera_get_frequency(CameraIndex(), &v) != 0;
}

bool CCameraModel::SetFrequency(int index)
{
    if (!Opened())
        return false;
    // Index 0 is sent as 1 and index 1 as 2. GetFrequency takes the one off again, so both must
    // change together.
    return zuncamera_set_frequency(CameraIndex(), index + 1) != 0;
}

int CCameraModel::GetFrequency()
{
    if (!Opened())
        return 0;
    int v = 0;
    zuncamera_get_frequency(CameraIndex(), &v);
    // An engine value of 2 becomes index 1. A value of 0, which also remains after a read that
    // wrote nothing, becomes -1, while a closed camera answers 0.
    return v - 1;
}

bool CCameraModel::IsSupportStillCapture()
{
    if (!m_bInited.load() || !Opened())
        return false;
    int v = 0;
    // Both parts are needed: the result says that the question was answered, and v holds the
    // answer.
    return zuncamera_is_support_still_capture(CameraIndex(), &v) != 0 && v != 0;
}

// --- texts of the open camera ---

QString CCameraModel::GetCameraName()
{
    if (!Opened())
        return QString();
    // Zeroed, so the text is terminated even if the engine writes nothing. The engine is not told
    // the size, so kTextBufferSize must cover its longest text.
    char buffer[kTextBufferSize] = {};
    // Exactly 1 counts as success here, stricter than the non-zero test of the switches and
    // pass-through calls.
    if (zuncamera_get_camera_name(CameraIndex(), buffer) != 1)
        return QString();
    return QString::fromUtf8(buffer);
}

QString CCameraModel::GetMid()
{
    // The feature flag takes the place of the Opened() test that GetCameraName uses.
    if (!EuFlag(kEuInfoBlock))
        return QString();
    char buffer[kTextBufferSize] = {};
    if (zuncamera_get_mid(CameraIndex(), buffer) != 1)
        return QString();
    return QString::fromUtf8(buffer);
}

QString CCameraModel::GetFwVersion()
{
    if (!EuFlag(kEuFwVersion))
        return QString();
    char buffer[kTextBufferSize] = {};
    // The result is not looked at: if the engine writes nothing, the zeroed buffer gives an empty
    // text.
    zuncamera_get_fw_version(CameraIndex(), buffer);
    return QString::fromUtf8(buffer);
}
