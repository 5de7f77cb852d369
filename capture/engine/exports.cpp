// The zuncamera_ exports: the gate, the format queries, the stream parameters and the
// hand-over to the camera manager.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "engine.h"
#include "manager.h"
#include "media.h"
#include "xu.h"
#include "zuncamera.h"

using namespace zunds;

namespace {

const char kEngineVersion[] = "1.4.108";

template <class T>
void Preset(T* p, T v) {
  if (p != nullptr) *p = v;
}

// Runs f(camera record) under the engine lock after the gate: initialised, camera valid.
template <class F>
int WithCamera(int camera, F f) {
  if (!IsInitialised()) return 0;
  CMCameraManager& m = Manager();
  std::lock_guard<std::mutex> lock(m.Mutex());
  CMCamera* cam = m.Camera(camera);
  if (cam == nullptr) return 0;
  return f(*cam);
}

// Runs f(xu) after the gate and the extension-unit check.
template <class F>
int WithXu(int camera, F f) {
  return WithCamera(camera, [&](CMCamera& cam) {
    if (cam.xuCtrl == nullptr) return 0;
    return f(*cam.xuCtrl) ? 1 : 0;
  });
}

const CMMediaType* FindType(const MediaTypeList& list, int mediaType) {
  for (const auto& mt : list)
    if (MediaTypeOfSubtype(mt.subtype) == mediaType) return &mt;
  return nullptr;
}

const CMResolution* FindSize(const CMMediaType& mt, int width, int height) {
  for (const auto& r : mt.resolutions)
    if (r.width == width && r.height == height) return &r;
  return nullptr;
}

int TypeCount(const MediaTypeList& l, int* count) {
  *count = static_cast<int>(l.size());
  return 1;
}

int TypeValue(const MediaTypeList& l, int index, int* mediaType) {
  if (index < 0 || static_cast<size_t>(index) >= l.size()) return 0;
  *mediaType = MediaTypeOfSubtype(l[index].subtype);
  return 1;
}

int ResCount(const MediaTypeList& l, int mediaType, int* count) {
  const CMMediaType* mt = FindType(l, mediaType);
  if (mt == nullptr) return 0;
  *count = static_cast<int>(mt->resolutions.size());
  return 1;
}

int ResValue(const MediaTypeList& l, int mediaType, int index, int* width, int* height) {
  const CMMediaType* mt = FindType(l, mediaType);
  if (mt == nullptr || index < 0 || static_cast<size_t>(index) >= mt->resolutions.size()) return 0;
  *width = mt->resolutions[index].width;
  *height = mt->resolutions[index].height;
  return 1;
}

int FpsCount(const MediaTypeList& l, int mediaType, int width, int height, int* count) {
  const CMMediaType* mt = FindType(l, mediaType);
  const CMResolution* r = mt ? FindSize(*mt, width, height) : nullptr;
  if (r == nullptr) return 0;
  *count = static_cast<int>(r->frameRates.size());
  return 1;
}

int FpsValue(const MediaTypeList& l, int mediaType, int width, int height, int index, int* fps) {
  const CMMediaType* mt = FindType(l, mediaType);
  const CMResolution* r = mt ? FindSize(*mt, width, height) : nullptr;
  if (r == nullptr || index < 0 || static_cast<size_t>(index) >= r->frameRates.size()) return 0;
  *fps = r->frameRates[index];
  return 1;
}

// Stream-family lookups: the stream check, then the stream's list.
template <class F>
int WithStreamList(int camera, int stream, F f) {
  return WithCamera(camera, [&](CMCamera& cam) {
    if (!Manager().IsValidStream(camera, stream)) return 0;
    return f(cam.streamMediaTypes[stream]);
  });
}

// Still-family lookups: the still-pin check, then the still pin's list.
template <class F>
int WithStillList(int camera, F f) {
  return WithCamera(camera, [&](CMCamera& cam) {
    if (!cam.hasStillPin) return 0;
    return f(cam.stillMediaTypes);
  });
}

}  // namespace

extern "C" {

// ---- lifecycle, version, camera list ---------------------------------------------------

int zuncamera_init(void) { return EngineInit() ? 1 : 0; }

void zuncamera_uninit(void) { EngineUninit(); }

int zuncamera_get_version(char* out) {
  if (!IsInitialised() || out == nullptr) return 0;
  CopyText(kEngineVersion, out, ZUNCAMERA_TEXT_MAX);
  return 1;
}

void zuncamera_set_device_changed_callback(DeviceChangedCallback callback) {
  SetDeviceChangedCallback(callback);
}

int zuncamera_get_camera_count(int* count) {
  if (!IsInitialised() || count == nullptr) return 0;
  std::vector<std::string> names;
  std::lock_guard<std::mutex> lock(Manager().Mutex());
  bool ok = Manager().GetCameraCount(&names);
  *count = static_cast<int>(names.size());
  return ok ? 1 : 0;
}

int zuncamera_get_camera_name(int camera, char* name) {
  if (name == nullptr) return 0;
  return WithCamera(camera, [&](CMCamera& cam) {
    CopyText(cam.name, name, ZUNCAMERA_TEXT_MAX);
    return 1;
  });
}

int zuncamera_get_camera_vid_pid(int camera, int* vid, int* pid) {
  Preset(vid, 0);
  Preset(pid, 0);
  if (vid == nullptr || pid == nullptr) return 0;
  CMCameraManager& m = Manager();
  std::lock_guard<std::mutex> lock(m.Mutex());
  CMCamera* cam = m.Camera(camera);
  if (cam == nullptr) return 0;
  *vid = ParseHexId(cam->vidText);
  *pid = ParseHexId(cam->pidText);
  return 1;
}

int zuncamera_open(int camera) {
  if (!IsInitialised()) return 0;
  return Manager().OpenCamera(camera) ? 1 : 0;
}

int zuncamera_get_stream_count(int camera, int* count) {
  if (count == nullptr) return 0;
  return WithCamera(camera, [&](CMCamera& cam) {
    *count = 1;
    *count = cam.streamCount;
    return 1;
  });
}

int zuncamera_close(int camera) {
  if (!IsInitialised()) return 0;
  return Manager().CloseCamera(camera) ? 1 : 0;
}

// ---- format queries --------------------------------------------------------------------

int zuncamera_get_media_type_count(int camera, int* count) {
  Preset(count, 0);
  if (count == nullptr) return 0;
  return WithCamera(camera, [&](CMCamera& c) { return TypeCount(c.mediaTypes, count); });
}

int zuncamera_get_media_type_value(int camera, int index, int* mediaType) {
  Preset(mediaType, 0);
  if (mediaType == nullptr) return 0;
  return WithCamera(camera, [&](CMCamera& c) { return TypeValue(c.mediaTypes, index, mediaType); });
}

int zuncamera_get_resolution_count(int camera, int mediaType, int* count) {
  Preset(count, 0);
  if (count == nullptr) return 0;
  return WithCamera(camera,
                    [&](CMCamera& c) { return ResCount(c.mediaTypes, mediaType, count); });
}

int zuncamera_get_resolution_value(int camera, int mediaType, int index, int* width,
                                   int* height) {
  Preset(width, 0);
  Preset(height, 0);
  if (width == nullptr || height == nullptr) return 0;
  return WithCamera(camera, [&](CMCamera& c) {
    return ResValue(c.mediaTypes, mediaType, index, width, height);
  });
}

int zuncamera_get_fps_count(int camera, int mediaType, int width, int height, int* count) {
  Preset(count, 0);
  if (count == nullptr) return 0;
  return WithCamera(camera, [&](CMCamera& c) {
    return FpsCount(c.mediaTypes, mediaType, width, height, count);
  });
}

int zuncamera_get_fps_value(int camera, int mediaType, int width, int height, int index,
                            int* fps) {
  Preset(fps, 0);
  if (fps == nullptr) return 0;
  return WithCamera(camera, [&](CMCamera& c) {
    return FpsValue(c.mediaTypes, mediaType, width, height, index, fps);
  });
}

int zuncamera_get_stream_media_type_count(int camera, int stream, int* count) {
  Preset(count, 0);
  if (count == nullptr) return 0;
  return WithStreamList(camera, stream, [&](const MediaTypeList& l) { return TypeCount(l, count); });
}

int zuncamera_get_stream_media_type_value(int camera, int stream, int index, int* mediaType) {
  Preset(mediaType, 0);
  if (mediaType == nullptr) return 0;
  return WithStreamList(camera, stream,
                        [&](const MediaTypeList& l) { return TypeValue(l, index, mediaType); });
}

int zuncamera_get_stream_resolution_count(int camera, int stream, int mediaType, int* count) {
  Preset(count, 0);
  if (count == nullptr) return 0;
  return WithStreamList(camera, stream,
                        [&](const MediaTypeList& l) { return ResCount(l, mediaType, count); });
}

int zuncamera_get_stream_resolution_value(int camera, int stream, int mediaType, int index,
                                          int* width, int* height) {
  Preset(width, 0);
  Preset(height, 0);
  if (width == nullptr || height == nullptr) return 0;
  return WithStreamList(camera, stream, [&](const MediaTypeList& l) {
    return ResValue(l, mediaType, index, width, height);
  });
}

int zuncamera_get_stream_fps_count(int camera, int stream, int mediaType, int width, int height,
                                   int* count) {
  Preset(count, 0);
  if (count == nullptr) return 0;
  return WithStreamList(camera, stream, [&](const MediaTypeList& l) {
    return FpsCount(l, mediaType, width, height, count);
  });
}

int zuncamera_get_stream_fps_value(int camera, int stream, int mediaType, int width, int height,
                                   int index, int* fps) {
  Preset(fps, 0);
  if (fps == nullptr) return 0;
  return WithStreamList(camera, stream, [&](const MediaTypeList& l) {
    return FpsValue(l, mediaType, width, height, index, fps);
  });
}

int zuncamera_is_support_still_capture(int camera, int* supported) {
  if (supported == nullptr) return 0;
  return WithCamera(camera, [&](CMCamera& c) {
    *supported = c.hasStillPin ? 1 : 0;
    return 1;
  });
}

int zuncamera_get_still_pin_media_type_count(int camera, int* count) {
  if (count == nullptr) return 0;
  return WithStillList(camera, [&](const MediaTypeList& l) { return TypeCount(l, count); });
}

int zuncamera_get_still_pin_media_type_value(int camera, int index, int* mediaType) {
  Preset(mediaType, 0);
  if (mediaType == nullptr) return 0;
  return WithStillList(camera,
                       [&](const MediaTypeList& l) { return TypeValue(l, index, mediaType); });
}

int zuncamera_get_still_pin_resolution_count(int camera, int mediaType, int* count) {
  Preset(count, 0);
  if (count == nullptr) return 0;
  return WithStillList(camera,
                       [&](const MediaTypeList& l) { return ResCount(l, mediaType, count); });
}

int zuncamera_get_still_pin_resolution_value(int camera, int mediaType, int index, int* width,
                                             int* height) {
  Preset(width, 0);
  Preset(height, 0);
  if (width == nullptr || height == nullptr) return 0;
  return WithStillList(camera, [&](const MediaTypeList& l) {
    return ResValue(l, mediaType, index, width, height);
  });
}

int zuncamera_get_still_pin_fps_count(int camera, int mediaType, int width, int height,
                                      int* count) {
  Preset(count, 0);
  if (count == nullptr) return 0;
  return WithStillList(camera, [&](const MediaTypeList& l) {
    return FpsCount(l, mediaType, width, height, count);
  });
}

int zuncamera_get_still_pin_fps_value(int camera, int mediaType, int width, int height,
                                      int index, int* fps) {
  Preset(fps, 0);
  if (fps == nullptr) return 0;
  return WithStillList(camera, [&](const MediaTypeList& l) {
    return FpsValue(l, mediaType, width, height, index, fps);
  });
}

// ---- stream parameters, preview, still -------------------------------------------------

int zuncamera_set_preview_params(int camera, int stream, int enable, int mediaType, int width,
                                 int height, int fps) {
  return WithCamera(camera, [&](CMCamera& c) {
    if (!Manager().IsValidStream(camera, stream)) return 0;
    c.streamParams[stream] = StreamParams{mediaType, width, height, fps, enable != 0};
    return 1;
  });
}

int zuncamera_get_preview_params(int camera, int stream, int* enable, int* mediaType, int* width,
                                 int* height, int* fps) {
  if (!enable || !mediaType || !width || !height || !fps) return 0;
  return WithCamera(camera, [&](CMCamera& c) {
    if (!Manager().IsValidStream(camera, stream)) return 0;
    const StreamParams& p = c.streamParams[stream];
    *enable = p.enable ? 1 : 0;
    *mediaType = p.mediaType;
    *width = p.width;
    *height = p.height;
    *fps = p.fps;
    return 1;
  });
}

int zuncamera_set_still_pin_params(int camera, int enable, int mediaType, int width, int height,
                                   int fps) {
  return WithCamera(camera, [&](CMCamera& c) {
    c.stillParams = StreamParams{mediaType, width, height, fps, enable != 0};
    return 1;
  });
}

int zuncamera_set_preview_callback(int camera, PreviewCallback callback) {
  if (!IsInitialised()) return 0;
  return Manager().SetPreviewCallback(camera, 0, callback) ? 1 : 0;
}

int zuncamera_start_preview(int camera) {
  if (!IsInitialised()) return 0;
  return Manager().StartPreview(camera) ? 1 : 0;
}

int zuncamera_stop_preview(int camera) {
  if (!IsInitialised()) return 0;
  return Manager().StopPreview(camera) ? 1 : 0;
}

int zuncamera_capture_still_image(int camera) {
  if (!IsInitialised()) return 0;
  return Manager().CaptureStillImage(camera) ? 1 : 0;
}

int zuncamera_get_fps_bps(int camera, int stream, double* fps, double* bps) {
  if (!IsInitialised() || fps == nullptr || bps == nullptr) return 0;
  return Manager().GetFpsBps(camera, stream, fps, bps) ? 1 : 0;
}

// ---- standard controls and property pages ----------------------------------------------
// Not offered yet: every call fails after the gate.

int zuncamera_pu_ct_get_range(int camera, int, int*, int*, int*, int*, int*, int*) {
  return WithCamera(camera, [](CMCamera&) { return 0; });
}
int zuncamera_pu_ct_get(int camera, int, int*, int*) {
  return WithCamera(camera, [](CMCamera&) { return 0; });
}
int zuncamera_pu_ct_set(int camera, int, int, int) {
  return WithCamera(camera, [](CMCamera&) { return 0; });
}
int zuncamera_set_frequency(int camera, int) {
  return WithCamera(camera, [](CMCamera&) { return 0; });
}
int zuncamera_get_frequency(int camera, int*) {
  return WithCamera(camera, [](CMCamera&) { return 0; });
}
int zuncamera_domodal_device_settings_pages(int camera, void*) {
  return WithCamera(camera, [](CMCamera&) { return 0; });
}
int zuncamera_domodal_image_settings_pages(int camera, void*) {
  return WithCamera(camera, [](CMCamera&) { return 0; });
}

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
