// The zuncamera_ exports of the extension-unit features.
#include "exports_internal.h"
#include "eu_features.h"
#include "frame_sink.h"
#include "zuncamera.h"

using namespace zunds;

namespace {

// The feature's support query first; the operation only when it answers true.
template <class Support, class Op>
int Gated(int camera, Support support, Op op) {
  // The && keeps op from running when support answers false. Both calls happen inside one WithXu,
  // so no other caller of the engine lock gets between the query and the operation. The caller
  // sees 0 for a failed gate, an unsupported feature and a failed operation alike.
  return WithXu(camera, [&](IXuCtrl& x) { return support(x) && op(x); });
}

// A getter whose output is written from a local whenever the support query answered
// true, also when the read then fails.
template <class Support, class Read>
int GatedRead(int camera, int* out, Support support, Read read) {
  // The null check comes first because the lambda writes through out without testing it again.
  if (out == nullptr) return 0;
  return WithXu(camera, [&](IXuCtrl& x) {
    // On this path *out keeps the caller's value, as it does when the camera is invalid or has no
    // xuCtrl.
    if (!support(x)) return false;
    // If the read fails without storing anything, this 0 is what the caller finds in *out,
    // together with a return value of 0.
    int v = 0;
    bool ok = read(x, &v);
    *out = v;
    return ok;
  });
}

// The counterpart of GatedRead for reads that fill a bool: the local is needed because a bool
// pointer cannot point at the caller's int, and the caller gets exactly 0 or 1.
template <class Support, class Read>
int GatedFlag(int camera, int* out, Support support, Read read) {
  if (out == nullptr) return 0;
  return WithXu(camera, [&](IXuCtrl& x) {
    if (!support(x)) return false;
    bool v = false;
    bool ok = read(x, &v);
    *out = v ? 1 : 0;
    return ok;
  });
}

}  // namespace

extern "C" {

// ---- extension-unit features through the manager ----------------------------------------

int zuncamera_eu_support(int camera, int feature, int* supported) {
  // The return value tells whether the question could be answered, *supported holds the answer. An
  // unsupported feature gives 1 with *supported 0; a camera without xuCtrl gives 0 with *supported
  // 0; an invalid camera gives 0 and leaves *supported untouched.
  if (supported == nullptr) return 0;
  // WithCamera is used instead of WithXu because *supported must be cleared even when xuCtrl is
  // null, and WithXu would return before running the lambda.
  return WithCamera(camera, [&](CMCamera& cam) {
    *supported = 0;
    if (cam.xuCtrl == nullptr) return 0;
    *supported = EuFeatureSupported(*cam.xuCtrl, feature) ? 1 : 0;
    return 1;
  });
}

// The export takes the stream before the value, while SetBps takes the value first; keep the swap
// when editing. The support query is not made per stream.
int zuncamera_set_bps(int camera, int stream, int bps) {
  return Gated(camera, [](IXuCtrl& x) { return x.IsSupportBps(); },
               [&](IXuCtrl& x) { return x.SetBps(bps, stream); });
}

// The arguments are swapped as for the bit rate: SetGop takes gop, then stream.
int zuncamera_set_gop(int camera, int stream, int gop) {
  return Gated(camera, [](IXuCtrl& x) { return x.IsSupportGop(); },
               [&](IXuCtrl& x) { return x.SetGop(gop, stream); });
}

// This spells out the gate instead of using Gated because, after the change, it also needs the
// camera record to reach the sink.
int zuncamera_set_fps(int camera, int stream, int fps) {
  return WithCamera(camera, [&](CMCamera& cam) {
    // The tests run left to right, so xuCtrl is checked before it is used, and the rate is set
    // only after the support query answers true. A failure leaves the counter running undisturbed.
    if (cam.xuCtrl == nullptr || !cam.xuCtrl->IsSupportFps() || !cam.xuCtrl->SetFps(fps, stream)) return 0;
    // the stream's rate counter measures from the change on
    if (CSampleGrabberCBThread* sink = cam.Pin0Sink()) sink->RestartCounter(stream);
    // Success depends on SetFps alone: without a pin 0 sink, or with a stream outside 0 to 2,
    // which RestartCounter ignores, the result is still 1.
    return 1;
  });
}

// Any nonzero flip turns it on. The query, the setter and the getter all pass the same fixed 0 as
// last argument, so they must be changed together.
int zuncamera_set_flip(int camera, int flip) {
  return Gated(camera, [](IXuCtrl& x) { return x.IsSupportFlip(0); },
               [&](IXuCtrl& x) { return x.SetFlip(flip != 0, 0); });
}

// Goes through GatedFlag, so a supported but failed read still overwrites *flip.
int zuncamera_get_flip(int camera, int* flip) {
  return GatedFlag(camera, flip, [](IXuCtrl& x) { return x.IsSupportFlip(0); },
                   [](IXuCtrl& x, bool* v) { return x.GetFlip(v, 0); });
}

int zuncamera_set_mirror(int camera, int mirror) {
  return Gated(camera, [](IXuCtrl& x) { return x.IsSupportMirror(0); },
               [&](IXuCtrl& x) { return x.SetMirror(mirror != 0, 0); });
}

// The support query must match the one in the setter, or a mirror could be settable and yet not
// readable.
int zuncamera_get_mirror(int camera, int* mirror) {
  return GatedFlag(camera, mirror, [](IXuCtrl& x) { return x.IsSupportMirror(0); },
                   [](IXuCtrl& x, bool* v) { return x.GetMirror(v, 0); });
}

int zuncamera_set_face_tracking(int camera, int on) {
  return Gated(camera, [](IXuCtrl& x) { return x.IsSupportFaceTracking(); },
               [&](IXuCtrl& x) { return x.SetFaceTracking(on != 0); });
}

int zuncamera_get_face_tracking(int camera, int* on) {
  return GatedFlag(camera, on, [](IXuCtrl& x) { return x.IsSupportFaceTracking(); },
                   [](IXuCtrl& x, bool* v) { return x.GetFaceTracking(v); });
}

int zuncamera_set_sound_tracking(int camera, int on) {
  return Gated(camera, [](IXuCtrl& x) { return x.IsSupportSoundTracking(); },
               [&](IXuCtrl& x) { return x.SetSoundTracking(on != 0); });
}

int zuncamera_get_sound_tracking(int camera, int* on) {
  return GatedFlag(camera, on, [](IXuCtrl& x) { return x.IsSupportSoundTracking(); },
                   [](IXuCtrl& x, bool* v) { return x.GetSoundTracking(v); });
}

// The size handed on is the constant, not a size from the caller, so out must have room for
// ZUNCAMERA_SHORT_TEXT_MAX characters.
int zuncamera_get_fw_version(int camera, char* out) {
  if (out == nullptr) return 0;
  return Gated(camera, [](IXuCtrl& x) { return x.IsSupportFwVersion(); },
               [&](IXuCtrl& x) { return x.GetFWVersion(out, ZUNCAMERA_SHORT_TEXT_MAX); });
}

// GetMid works on the camera record, so neither xuCtrl nor a support query is checked here. The
// buffer rule is the one of the firmware version.
int zuncamera_get_mid(int camera, char* out) {
  if (out == nullptr) return 0;
  return WithCamera(camera, [&](CMCamera& cam) {
    return GetMid(cam, out, ZUNCAMERA_SHORT_TEXT_MAX) ? 1 : 0;
  });
}

int zuncamera_set_auto_focus(int camera, int value) {
  return Gated(camera, [](IXuCtrl& x) { return x.IsSupportAutoFocus(); },
               [&](IXuCtrl& x) { return x.SetAutoFocus(value); });
}

// Uses Gated, not GatedRead: GetAutoFocus gets the caller's own pointer, so after a failed read
// *value holds whatever that call left there, without a 0 being stored first.
int zuncamera_get_auto_focus(int camera, int* value) {
  if (value == nullptr) return 0;
  return Gated(camera, [](IXuCtrl& x) { return x.IsSupportAutoFocus(); },
               [&](IXuCtrl& x) { return x.GetAutoFocus(value); });
}

// The mode has no support query of its own; it depends on the one for auto focus.
int zuncamera_get_auto_focus_mode(int camera, int* mode) {
  if (mode == nullptr) return 0;
  return Gated(camera, [](IXuCtrl& x) { return x.IsSupportAutoFocus(); },
               [&](IXuCtrl& x) { return x.GetAutoFocusMode(mode); });
}

int zuncamera_set_pip(int camera, int value) {
  return Gated(camera, [](IXuCtrl& x) { return x.IsSupportPip(); },
               [&](IXuCtrl& x) { return x.SetPip(value); });
}

// Here the read fills a local, so after a supported but failed read *value is overwritten, unlike
// in the auto focus getters.
int zuncamera_get_pip(int camera, int* value) {
  return GatedRead(camera, value, [](IXuCtrl& x) { return x.IsSupportPip(); },
                   [](IXuCtrl& x, int* v) { return x.GetPip(v); });
}

int zuncamera_set_hide_mode(int camera, int value) {
  return Gated(camera, [](IXuCtrl& x) { return x.IsSupportHideMode(); },
               [&](IXuCtrl& x) { return x.SetHideMode(value); });
}

int zuncamera_get_hide_mode(int camera, int* value) {
  return GatedRead(camera, value, [](IXuCtrl& x) { return x.IsSupportHideMode(); },
                   [](IXuCtrl& x, int* v) { return x.GetHideMode(v); });
}

// index is not checked against the sensor count here; SetSensor gets it as it came.
int zuncamera_set_sensor(int camera, int index) {
  return Gated(camera, [](IXuCtrl& x) { return x.IsSupportSensor(); },
               [&](IXuCtrl& x) { return x.SetSensor(index); });
}

int zuncamera_get_sensor(int camera, int* index) {
  return GatedRead(camera, index, [](IXuCtrl& x) { return x.IsSupportSensor(); },
                   [](IXuCtrl& x, int* v) { return x.GetSensor(v); });
}

int zuncamera_set_doa_test(int camera, int value) {
  return Gated(camera, [](IXuCtrl& x) { return x.IsSupportDoaTest(); },
               [&](IXuCtrl& x) { return x.SetDoaTest(value); });
}

int zuncamera_get_doa_test(int camera, int* value) {
  return GatedRead(camera, value, [](IXuCtrl& x) { return x.IsSupportDoaTest(); },
                   [](IXuCtrl& x, int* v) { return x.GetDoaTest(v); });
}

// ---- extension-unit operations called directly -----------------------------------------

bool zuncamera_get_sensor_count(int camera, int* count) {
  // From here on no support query is made: the only gates are the engine, the camera and xuCtrl,
  // and the operation's own result decides.
  if (count == nullptr) return false;
  // WithXu returns an int of 0 or 1; the comparison turns it into the bool this export is declared
  // with.
  return WithXu(camera, [&](IXuCtrl& x) { return x.GetSensorCount(count); }) != 0;
}
bool zuncamera_get_sensor_type(int camera, int index, int* type) {
  if (type == nullptr) return false;
  return WithXu(camera, [&](IXuCtrl& x) { return x.GetSensorType(index, type); }) != 0;
}
int zuncamera_get_canvas_mask(int camera, int* values, int* count) {
  // Both pointers are needed, since the result is a list and its count. No capacity check is made
  // on values here, so the caller must bring an array large enough for what GetCanvasMask stores.
  if (values == nullptr || count == nullptr) return 0;
  return WithXu(camera, [&](IXuCtrl& x) { return x.GetCanvasMask(values, count); });
}
int zuncamera_get_canvas(int camera, int* value) {
  if (value == nullptr) return 0;
  // The caller's pointer goes straight to the operation, so nothing is stored here when the gate
  // fails.
  return WithXu(camera, [&](IXuCtrl& x) { return x.GetCanvas(value); });
}
int zuncamera_set_canvas(int camera, int value) {
  return WithXu(camera, [&](IXuCtrl& x) { return x.SetCanvas(value); });
}
int zuncamera_get_hand_gesture_mask(int camera, int* values, int* count) {
  // The same contract as the canvas mask: a list and its count, with the room in values left to
  // the caller.
  if (values == nullptr || count == nullptr) return 0;
  return WithXu(camera, [&](IXuCtrl& x) { return x.GetHandGestureMask(values, count); });
}
int zuncamera_get_hand_gesture(int camera, int* value) {
  if (value == nullptr) return 0;
  return WithXu(camera, [&](IXuCtrl& x) { return x.GetHandGesture(value); });
}
int zuncamera_set_hand_gesture(int camera, int value) {
  return WithXu(camera, [&](IXuCtrl& x) { return x.SetHandGesture(value); });
}
int zuncamera_get_sub1_ai_mask(int camera, int* values, int* count) {
  if (values == nullptr || count == nullptr) return 0;
  return WithXu(camera, [&](IXuCtrl& x) { return x.GetSub1AiMask(values, count); });
}
int zuncamera_get_sub1_ai(int camera, int* value) {
  if (value == nullptr) return 0;
  return WithXu(camera, [&](IXuCtrl& x) { return x.GetSub1Ai(value); });
}
int zuncamera_set_sub1_ai(int camera, int value) {
  return WithXu(camera, [&](IXuCtrl& x) { return x.SetSub1Ai(value); });
}
int zuncamera_get_mosaic_mask(int camera, int* values, int* count) {
  if (values == nullptr || count == nullptr) return 0;
  return WithXu(camera, [&](IXuCtrl& x) { return x.GetMosaicMask(values, count); });
}
int zuncamera_get_mosaic(int camera, int* value) {
  if (value == nullptr) return 0;
  return WithXu(camera, [&](IXuCtrl& x) { return x.GetMosaic(value); });
}
int zuncamera_set_mosaic(int camera, int value) {
  return WithXu(camera, [&](IXuCtrl& x) { return x.SetMosaic(value); });
}
int zuncamera_get_acoustic_baffle_count(int camera, int* count) {
  if (count == nullptr) return 0;
  return WithXu(camera, [&](IXuCtrl& x) { return x.GetAcousticBaffleCount(count); });
}
// name is an int pointer, not a text buffer as in the firmware version export. index is passed on
// without a range check.
int zuncamera_get_acoustic_baffle_name(int camera, int index, int* name) {
  if (name == nullptr) return 0;
  return WithXu(camera, [&](IXuCtrl& x) { return x.GetAcousticBaffleName(index, name); });
}
int zuncamera_get_audio_mode_mask(int camera, int* values, int* count) {
  if (values == nullptr || count == nullptr) return 0;
  return WithXu(camera, [&](IXuCtrl& x) { return x.GetAudioModeMask(values, count); });
}
int zuncamera_get_audio_mode(int camera, int* flagA, int* flagB, int* value) {
  // All three outputs are required; a caller interested in one value must still pass the other
  // two.
  if (flagA == nullptr || flagB == nullptr || value == nullptr) return 0;
  return WithXu(camera, [&](IXuCtrl& x) { return x.GetAudioMode(flagA, flagB, value); });
}
// The three values go to the device control in a single call, so changing one of them means
// passing the other two as well, for instance as read by the getter.
int zuncamera_set_audio_mode(int camera, int flagA, int flagB, int value) {
  return WithXu(camera, [&](IXuCtrl& x) { return x.SetAudioMode(flagA, flagB, value); });
}
int zuncamera_get_factory_test_mask(int camera, int* values, int* count) {
  if (values == nullptr || count == nullptr) return 0;
  return WithXu(camera, [&](IXuCtrl& x) { return x.GetFactoryTestMask(values, count); });
}
int zuncamera_set_factory_test(int camera, int* values, int count) {
  // count is taken by value here, unlike in the getters, and is not compared with anything: the
  // caller must make sure that values holds that many entries.
  if (values == nullptr) return 0;
  return WithXu(camera, [&](IXuCtrl& x) { return x.SetFactoryTest(values, count); });
}
int zuncamera_get_factory_test(int camera, int* values, int* count) {
  // count is a pointer again, and its value on entry reaches GetFactoryTest unchanged.
  if (values == nullptr || count == nullptr) return 0;
  return WithXu(camera, [&](IXuCtrl& x) { return x.GetFactoryTest(values, count); });
}

}  // extern "C"
