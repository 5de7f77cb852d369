// The zuncamera_ exports of the extension-unit features.
#include "exports_internal.h"
#include "zuncamera.h"

using namespace zunds;

extern "C" {

// ---- extension-unit features through the manager ----------------------------------------
// Not offered yet: every call fails after the gate.

int zuncamera_eu_support(int camera, int, int* supported) {
  return WithCamera(camera, [&](CMCamera&) {
    Preset(supported, 0);
    return 0;
  });
}

#define ZUNDS_PENDING(name, ...) \
  int name(int camera, __VA_ARGS__) { return WithCamera(camera, [](CMCamera&) { return 0; }); }

ZUNDS_PENDING(zuncamera_set_bps, int, int)
ZUNDS_PENDING(zuncamera_set_gop, int, int)
ZUNDS_PENDING(zuncamera_set_fps, int, int)
ZUNDS_PENDING(zuncamera_set_flip, int)
ZUNDS_PENDING(zuncamera_get_flip, int*)
ZUNDS_PENDING(zuncamera_set_mirror, int)
ZUNDS_PENDING(zuncamera_get_mirror, int*)
ZUNDS_PENDING(zuncamera_set_face_tracking, int)
ZUNDS_PENDING(zuncamera_get_face_tracking, int*)
ZUNDS_PENDING(zuncamera_set_sound_tracking, int)
ZUNDS_PENDING(zuncamera_get_sound_tracking, int*)
ZUNDS_PENDING(zuncamera_get_fw_version, char*)
ZUNDS_PENDING(zuncamera_get_mid, char*)
ZUNDS_PENDING(zuncamera_set_auto_focus, int)
ZUNDS_PENDING(zuncamera_get_auto_focus, int*)
ZUNDS_PENDING(zuncamera_get_auto_focus_mode, int*)
ZUNDS_PENDING(zuncamera_set_pip, int)
ZUNDS_PENDING(zuncamera_get_pip, int*)
ZUNDS_PENDING(zuncamera_set_hide_mode, int)
ZUNDS_PENDING(zuncamera_get_hide_mode, int*)
ZUNDS_PENDING(zuncamera_set_sensor, int)
ZUNDS_PENDING(zuncamera_get_sensor, int*)
ZUNDS_PENDING(zuncamera_set_doa_test, int)
ZUNDS_PENDING(zuncamera_get_doa_test, int*)

// ---- extension-unit operations called directly -----------------------------------------

bool zuncamera_get_sensor_count(int camera, int* count) {
  if (count == nullptr) return false;
  return WithXu(camera, [&](IXuCtrl& x) { return x.GetSensorCount(count); }) != 0;
}
bool zuncamera_get_sensor_type(int camera, int index, int* type) {
  if (type == nullptr) return false;
  return WithXu(camera, [&](IXuCtrl& x) { return x.GetSensorType(index, type); }) != 0;
}
int zuncamera_get_canvas_mask(int camera, int* values, int* count) {
  if (values == nullptr || count == nullptr) return 0;
  return WithXu(camera, [&](IXuCtrl& x) { return x.GetCanvasMask(values, count); });
}
int zuncamera_get_canvas(int camera, int* value) {
  if (value == nullptr) return 0;
  return WithXu(camera, [&](IXuCtrl& x) { return x.GetCanvas(value); });
}
int zuncamera_set_canvas(int camera, int value) {
  return WithXu(camera, [&](IXuCtrl& x) { return x.SetCanvas(value); });
}
int zuncamera_get_hand_gesture_mask(int camera, int* values, int* count) {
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
int zuncamera_get_acoustic_baffle_name(int camera, int index, int* name) {
  if (name == nullptr) return 0;
  return WithXu(camera, [&](IXuCtrl& x) { return x.GetAcousticBaffleName(index, name); });
}
int zuncamera_get_audio_mode_mask(int camera, int* values, int* count) {
  if (values == nullptr || count == nullptr) return 0;
  return WithXu(camera, [&](IXuCtrl& x) { return x.GetAudioModeMask(values, count); });
}
int zuncamera_get_audio_mode(int camera, int* flagA, int* flagB, int* value) {
  if (flagA == nullptr || flagB == nullptr || value == nullptr) return 0;
  return WithXu(camera, [&](IXuCtrl& x) { return x.GetAudioMode(flagA, flagB, value); });
}
int zuncamera_set_audio_mode(int camera, int flagA, int flagB, int value) {
  return WithXu(camera, [&](IXuCtrl& x) { return x.SetAudioMode(flagA, flagB, value); });
}
int zuncamera_get_factory_test_mask(int camera, int* values, int* count) {
  if (values == nullptr || count == nullptr) return 0;
  return WithXu(camera, [&](IXuCtrl& x) { return x.GetFactoryTestMask(values, count); });
}
int zuncamera_set_factory_test(int camera, int* values, int count) {
  if (values == nullptr) return 0;
  return WithXu(camera, [&](IXuCtrl& x) { return x.SetFactoryTest(values, count); });
}
int zuncamera_get_factory_test(int camera, int* values, int* count) {
  if (values == nullptr || count == nullptr) return 0;
  return WithXu(camera, [&](IXuCtrl& x) { return x.GetFactoryTest(values, count); });
}

}  // extern "C"
