// The zuncamera_ exports: the gate, the format queries, the stream parameters and the
// hand-over to the camera manager.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "engine.h"
#include "exports_internal.h"
#include "manager.h"
#include "media.h"
#include "xu.h"
#include "zuncamera.h"

using namespace zunds;

namespace {

const char kEngineVersion[] = "1.4.108";

// Translates each entry's subtype and returns the first match, so a later entry that maps to the
// same number is not reached. The pointer refers into the list and must not outlive the caller's
// use of it.
const CMMediaType* FindType(const MediaTypeList& list, int mediaType) {
  for (const auto& mt : list)
    if (MediaTypeOfSubtype(mt.subtype) == mediaType) return &mt;
  return nullptr;
}

// Width and height must both match exactly; there is no nearest size, and 1080x1920 does not find
// 1920x1080.
const CMResolution* FindSize(const CMMediaType& mt, int width, int height) {
  for (const auto& r : mt.resolutions)
    if (r.width == width && r.height == height) return &r;
  return nullptr;
}

// An empty list is still a success with a count of 0.
int TypeCount(const MediaTypeList& l, int* count) {
  *count = static_cast<int>(l.size());
  return 1;
}

// Turns a list position into the media-type number that the resolution and frame-rate lookups
// expect. Those take this number, not the index.
int TypeValue(const MediaTypeList& l, int index, int* mediaType) {
  if (index < 0 || static_cast<size_t>(index) >= l.size()) return 0;
  *mediaType = MediaTypeOfSubtype(l[index].subtype);
  return 1;
}

// An unlisted media type returns 0 and does not write the count, which separates it from a listed
// type without resolutions.
int ResCount(const MediaTypeList& l, int mediaType, int* count) {
  const CMMediaType* mt = FindType(l, mediaType);
  if (mt == nullptr) return 0;
  *count = static_cast<int>(mt->resolutions.size());
  return 1;
}

// The index counts within the one media type found: with three resolutions 0 to 2 are accepted,
// and 3 or -1 returns 0 with both outputs untouched.
int ResValue(const MediaTypeList& l, int mediaType, int index, int* width, int* height) {
  const CMMediaType* mt = FindType(l, mediaType);
  if (mt == nullptr || index < 0 || static_cast<size_t>(index) >= mt->resolutions.size()) return 0;
  *width = mt->resolutions[index].width;
  *height = mt->resolutions[index].height;
  return 1;
}

// Narrows in two steps, media type and then size. A failed first step yields a null size, so one
// test covers both misses.
int FpsCount(const MediaTypeList& l, int mediaType, int width, int height, int* count) {
  const CMMediaType* mt = FindType(l, mediaType);
  const CMResolution* r = mt ? FindSize(*mt, width, height) : nullptr;
  if (r == nullptr) return 0;
  *count = static_cast<int>(r->frameRates.size());
  return 1;
}

// Takes the same two steps as FpsCount, so an index below that count is valid for the same type
// and size while the list is unchanged. The null test must stay ahead of the size comparison,
// which dereferences r.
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
  // The stream number is checked before it indexes streamMediaTypes. The list is passed on by
  // reference and used inside the WithCamera call, so f must not keep it.
  return WithCamera(camera, [&](CMCamera& cam) {
    if (!Manager().IsValidStream(camera, stream)) return 0;
    return f(cam.streamMediaTypes[stream]);
  });
}

// Still-family lookups: the still-pin check, then the still pin's list.
template <class F>
int WithStillList(int camera, F f) {
  // A camera without a still pin returns 0 here and f is not called, so this case differs from a
  // still pin with an empty list.
  return WithCamera(camera, [&](CMCamera& cam) {
    if (!cam.hasStillPin) return 0;
    return f(cam.stillMediaTypes);
  });
}

}  // namespace

extern "C" {

// ---- lifecycle, version, camera list ---------------------------------------------------

int zuncamera_init(void) { return EngineInit() ? 1 : 0; }

// Has no initialised gate. It may be called from inside the preview callback, where EngineUninit
// does not wait for notice handlers that could be waiting for this call.
void zuncamera_uninit(void) { EngineUninit(); }

// No length is passed in, so the caller's buffer must have room for ZUNCAMERA_TEXT_MAX characters.
int zuncamera_get_version(char* out) {
  if (!IsInitialised() || out == nullptr) return 0;
  CopyText(kEngineVersion, out, ZUNCAMERA_TEXT_MAX);
  return 1;
}

// Works before initialisation, so a program can register first and miss no change. On return no
// call to an earlier callback is still running on another thread, unless this was called from
// inside the callback, where waiting would never end.
void zuncamera_set_device_changed_callback(DeviceChangedCallback callback) {
  SetDeviceChangedCallback(callback);
}

int zuncamera_get_camera_count(int* count) {
  if (!IsInitialised() || count == nullptr) return 0;
  std::vector<std::string> names;
  // Taken directly because this query concerns the whole list and has no camera id to give to
  // WithCamera.
  std::lock_guard<std::mutex> lock(Manager().Mutex());
  // Only the number of names is used. The count is written even when the manager reports failure,
  // so the return value has to be checked first.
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
  // Both outputs are preset ahead of the checks, so a refused call does not leave ids from an
  // earlier camera in them.
  Preset(vid, 0);
  Preset(pid, 0);
  if (vid == nullptr || pid == nullptr) return 0;
  CMCameraManager& m = Manager();
  // Looks the record up itself instead of through WithCamera, so the lock must be held from the
  // lookup until both texts have been parsed.
  std::lock_guard<std::mutex> lock(m.Mutex());
  CMCamera* cam = m.Camera(camera);
  if (cam == nullptr) return 0;
  *vid = ParseHexId(cam->vidText);
  *pid = ParseHexId(cam->pidText);
  return 1;
}

// Only the initialised gate is applied here. The manager is called without its mutex held, and the
// camera number is left for it to judge.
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
  // Preset before the other checks, so a caller that ignores the return value loops zero times
  // instead of using an old count. The queries below follow the same pattern.
  Preset(count, 0);
  if (count == nullptr) return 0;
  return WithCamera(camera, [&](CMCamera& c) { return TypeCount(c.mediaTypes, count); });
}

// Valid indexes run from 0 to one less than zuncamera_get_media_type_count reports. An unplug
// between the two calls can change the list, so the return value matters even inside such a loop.
int zuncamera_get_media_type_value(int camera, int index, int* mediaType) {
  Preset(mediaType, 0);
  if (mediaType == nullptr) return 0;
  return WithCamera(camera, [&](CMCamera& c) { return TypeValue(c.mediaTypes, index, mediaType); });
}

// Expects a number obtained from zuncamera_get_media_type_value, not the position it was found at.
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
  // Both pointers are required; a caller interested in one dimension must still pass the other.
  if (width == nullptr || height == nullptr) return 0;
  return WithCamera(camera, [&](CMCamera& c) {
    return ResValue(c.mediaTypes, mediaType, index, width, height);
  });
}

// The size must be one the resolution query returned for this media type, since the same size
// under another type has its own list of rates.
int zuncamera_get_fps_count(int camera, int mediaType, int width, int height, int* count) {
  Preset(count, 0);
  if (count == nullptr) return 0;
  return WithCamera(camera, [&](CMCamera& c) {
    return FpsCount(c.mediaTypes, mediaType, width, height, count);
  });
}

// Last step of the walk through type, size and rate; index picks one entry of the list that
// zuncamera_get_fps_count measured.
int zuncamera_get_fps_value(int camera, int mediaType, int width, int height, int index,
                            int* fps) {
  Preset(fps, 0);
  if (fps == nullptr) return 0;
  return WithCamera(camera, [&](CMCamera& c) {
    return FpsValue(c.mediaTypes, mediaType, width, height, index, fps);
  });
}

// The stream queries read the list of one stream, where the functions above read the camera's own
// list. Indexes from one family must not be used in the other.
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

// The index is relative to the stream and the media type together, so it has to come from a loop
// over that same pair.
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

// Fails for an invalid stream, an unlisted type or size, or an index past the end. The single 0
// does not tell these apart, and fps then keeps its preset value.
int zuncamera_get_stream_fps_value(int camera, int stream, int mediaType, int width, int height,
                                   int index, int* fps) {
  Preset(fps, 0);
  if (fps == nullptr) return 0;
  return WithStreamList(camera, stream, [&](const MediaTypeList& l) {
    return FpsValue(l, mediaType, width, height, index, fps);
  });
}

// The return value says whether the camera could be asked; the answer itself is in *supported. A
// camera without a still pin therefore returns 1 with 0 stored.
int zuncamera_is_support_still_capture(int camera, int* supported) {
  if (supported == nullptr) return 0;
  return WithCamera(camera, [&](CMCamera& c) {
    *supported = c.hasStillPin ? 1 : 0;
    return 1;
  });
}

// Without a still pin this returns 0 and the count is not written.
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

// Still sizes come from the still pin's own list and may differ from those offered for preview.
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

// Follows the same path as the preview query, starting from the still pin's list, so the
// still-capture check comes before type, size and index.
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
    // Only stores the request: the values are not compared with the stream's format lists here.
    // All five fields are replaced at once, and an enable of 5 is stored as true and reads back as
    // 1.
    c.streamParams[stream] = StreamParams{mediaType, width, height, fps, enable != 0};
    return 1;
  });
}

int zuncamera_get_preview_params(int camera, int stream, int* enable, int* mediaType, int* width,
                                 int* height, int* fps) {
  // All five pointers are needed, so the caller gets either the complete set or nothing.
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
    // Stored for a camera without a still pin too, since this setter does not look at hasStillPin.
    c.stillParams = StreamParams{mediaType, width, height, fps, enable != 0};
    return 1;
  });
}

int zuncamera_set_preview_callback(int camera, PreviewCallback callback) {
  if (!IsInitialised()) return 0;
  // The export has no stream argument and fixes the manager's second argument at 0.
  return Manager().SetPreviewCallback(camera, 0, callback) ? 1 : 0;
}

// Called without the engine mutex, unlike the parameter setters, which change the record inside
// WithCamera. Set the stream parameters before this call.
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

// Both results are required here; zuncamera_get_interval_fps is the call for a program that wants
// a single rate.
int zuncamera_get_fps_bps(int camera, int stream, double* fps, double* bps) {
  if (!IsInitialised() || fps == nullptr || bps == nullptr) return 0;
  return Manager().GetFpsBps(camera, stream, fps, bps) ? 1 : 0;
}

int zuncamera_get_interval_fps(int camera, int stream, double* fps) {
  if (!IsInitialised() || fps == nullptr) return 0;
  // The manager delivers the interval rate through an extra last argument, next to the two regular
  // results. Both of those go to this one variable, so its content means nothing afterwards.
  double unused = 0.0;
  return Manager().GetFpsBps(camera, stream, &unused, &unused, fps) ? 1 : 0;
}

}  // extern "C"
