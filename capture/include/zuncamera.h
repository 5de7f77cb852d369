/* zunds: the camera capture engine, flat C interface.
 *
 * Results are int 1 for success and 0 for failure (also while the library is not
 * initialised), except where a function says otherwise. Outputs marked "preset" are
 * written before any check, so they hold that value also when the call fails. A null
 * out-pointer makes the call answer 0.
 *
 * Texts are UTF-8. Buffers without a size argument must hold ZUNCAMERA_TEXT_MAX bytes
 * (255 bytes of text plus the terminator) unless a function names another size; longer
 * texts are cut on a character boundary.
 */
#ifndef ZUNCAMERA_H
#define ZUNCAMERA_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define ZUNCAMERA_API __attribute__((visibility("default")))
#else
#define ZUNCAMERA_API
#endif

/* Size of a text buffer handed to a function without a size argument. */
#define ZUNCAMERA_TEXT_MAX 256
/* Size of the buffer of zuncamera_get_fw_version and zuncamera_get_mid. */
#define ZUNCAMERA_SHORT_TEXT_MAX 100
/* Number of ints in a feature-mask array. */
#define ZUNCAMERA_MASK_MAX 64

/* Frame formats (ZUNMediaType). */
enum {
  ZUN_MT_MJPEG = 1,
  ZUN_MT_YUY2 = 2,
  ZUN_MT_H264 = 3,
  ZUN_MT_H265 = 4,
  ZUN_MT_NV12 = 5,
  ZUN_MT_NV21 = 6
};

/* Standard controls (PuCtPropertyType). */
enum {
  ZUN_PU_BRIGHTNESS = 0,
  ZUN_PU_CONTRAST = 1,
  ZUN_PU_HUE = 2,
  ZUN_PU_SATURATION = 3,
  ZUN_PU_SHARPNESS = 4,
  ZUN_PU_GAMMA = 5,
  ZUN_PU_COLOR_ENABLE = 6,
  ZUN_PU_WHITE_BALANCE = 7,
  ZUN_PU_BACKLIGHT_COMPENSATION = 8,
  ZUN_PU_GAIN = 9,
  ZUN_CT_PAN = 10,
  ZUN_CT_TILT = 11,
  ZUN_CT_ROLL = 12,
  ZUN_CT_ZOOM = 13,
  ZUN_CT_EXPOSURE = 14,
  ZUN_CT_IRIS = 15,
  ZUN_CT_FOCUS = 16
};

/* Extension-unit features asked through zuncamera_eu_support (ZUNEuFeature). */
enum {
  ZUN_EU_BPS = 0,
  ZUN_EU_GOP = 1,
  ZUN_EU_RESET_GOP = 2,
  ZUN_EU_RESERVED3 = 3,
  ZUN_EU_FPS = 4,
  ZUN_EU_MIRROR = 5,
  ZUN_EU_DATA_BLOCK = 6,
  ZUN_EU_FW_VERSION = 7,
  ZUN_EU_RESERVED8 = 8,
  ZUN_EU_FW_VERSION_ALIAS = 9,
  ZUN_EU_INFO_BLOCK = 10,
  ZUN_EU_RESERVED11 = 11,
  ZUN_EU_FACE_TRACKING = 12,
  ZUN_EU_SOUND_TRACKING = 13,
  ZUN_EU_RESERVED14 = 14,
  ZUN_EU_AUTO_FOCUS = 15,
  ZUN_EU_SENSOR = 16,
  ZUN_EU_HAND_GESTURE = 17,
  ZUN_EU_HIDE_MODE = 18,
  ZUN_EU_PIP = 19,
  ZUN_EU_DOA_TEST = 20,
  ZUN_EU_CANVAS = 21,
  ZUN_EU_MOSAIC = 22,
  ZUN_EU_SUB1_AI = 23,
  ZUN_EU_AUDIO_MODE = 24,
  ZUN_EU_FACTORY_TEST = 25
};

/* Called on the notification thread with 2 after the camera list changed. It may call
 * any function of this header. */
typedef void (*DeviceChangedCallback)(int event);

/* One frame. isStill 0 for preview frames, 1 for still frames. streamIndex is 0, the
 * trailer's stream for tagged encoded frames, or -2 for an encoded frame whose trailer
 * is missing or broken (width, height 0, frameFlag 0). frameFlag is -1 for untagged
 * frames. data is valid only during the call. Preview frames arrive on the engine's
 * pin worker, still frames on a streaming thread; both may run at the same time.
 * From inside the callback the query functions and zuncamera_get_fps_bps answer as
 * usual. zuncamera_stop_preview, zuncamera_close and zuncamera_uninit called from there
 * ask for the stop and return at once: no frame of that camera (of any camera, for
 * zuncamera_uninit) is delivered after they returned, and the engine finishes the work
 * on a thread of its own. zuncamera_init, zuncamera_open, zuncamera_start_preview and
 * the property pages answer 0 there. */
typedef void (*PreviewCallback)(int cameraId, int isStill, int streamIndex, int mediaType,
                                int width, int height, int frameFlag, unsigned char* data,
                                int length);

/* Lifecycle, version and camera list */
ZUNCAMERA_API int zuncamera_init(void); /* 0 also when already initialised */
/* Stops and closes every camera and returns once every thread the engine started for
 * them has ended and a device-change handling under way has finished (its callback
 * included); so it must not be called while holding a lock that a callback takes. From
 * inside DeviceChangedCallback it does not wait for that call; from inside
 * PreviewCallback see there. */
ZUNCAMERA_API void zuncamera_uninit(void);
ZUNCAMERA_API int zuncamera_get_version(char* out); /* out: ZUNCAMERA_TEXT_MAX bytes */
/* Replaces the callback (null removes it). Returns only once a call of the previous
 * callback already running on another thread has ended, so it must not be called while
 * holding a lock that the callback takes; called from inside the callback, it returns
 * at once and the call in progress finishes as it goes. */
ZUNCAMERA_API void zuncamera_set_device_changed_callback(DeviceChangedCallback callback);
ZUNCAMERA_API int zuncamera_get_camera_count(int* count);
ZUNCAMERA_API int zuncamera_get_camera_name(int camera, char* name); /* ZUNCAMERA_TEXT_MAX */
/* preset vid = pid = 0; answers also while not initialised */
ZUNCAMERA_API int zuncamera_get_camera_vid_pid(int camera, int* vid, int* pid);
/* zuncamera_open and zuncamera_start_preview answer 0 while a stop or close of the
 * camera is still under way on another thread. */
ZUNCAMERA_API int zuncamera_open(int camera);
ZUNCAMERA_API int zuncamera_get_stream_count(int camera, int* count);
ZUNCAMERA_API int zuncamera_close(int camera);

/* Format queries: counts and values preset to 0 (not the still media-type count) */
ZUNCAMERA_API int zuncamera_get_media_type_count(int camera, int* count);
ZUNCAMERA_API int zuncamera_get_media_type_value(int camera, int index, int* mediaType);
ZUNCAMERA_API int zuncamera_get_resolution_count(int camera, int mediaType, int* count);
ZUNCAMERA_API int zuncamera_get_resolution_value(int camera, int mediaType, int index,
                                                 int* width, int* height);
/* Frame-rate lists (also of the streams and the still pin): the whole rates the device
 * takes for that format and size, highest first, each once. A listed rate starts with the
 * device's own frame interval for it. */
ZUNCAMERA_API int zuncamera_get_fps_count(int camera, int mediaType, int width, int height,
                                          int* count);
ZUNCAMERA_API int zuncamera_get_fps_value(int camera, int mediaType, int width, int height,
                                          int index, int* fps);
ZUNCAMERA_API int zuncamera_get_stream_media_type_count(int camera, int stream, int* count);
ZUNCAMERA_API int zuncamera_get_stream_media_type_value(int camera, int stream, int index,
                                                        int* mediaType);
ZUNCAMERA_API int zuncamera_get_stream_resolution_count(int camera, int stream, int mediaType,
                                                        int* count);
ZUNCAMERA_API int zuncamera_get_stream_resolution_value(int camera, int stream, int mediaType,
                                                        int index, int* width, int* height);
ZUNCAMERA_API int zuncamera_get_stream_fps_count(int camera, int stream, int mediaType,
                                                 int width, int height, int* count);
ZUNCAMERA_API int zuncamera_get_stream_fps_value(int camera, int stream, int mediaType,
                                                 int width, int height, int index, int* fps);
ZUNCAMERA_API int zuncamera_is_support_still_capture(int camera, int* supported);
ZUNCAMERA_API int zuncamera_get_still_pin_media_type_count(int camera, int* count);
ZUNCAMERA_API int zuncamera_get_still_pin_media_type_value(int camera, int index,
                                                           int* mediaType);
ZUNCAMERA_API int zuncamera_get_still_pin_resolution_count(int camera, int mediaType,
                                                           int* count);
ZUNCAMERA_API int zuncamera_get_still_pin_resolution_value(int camera, int mediaType, int index,
                                                           int* width, int* height);
ZUNCAMERA_API int zuncamera_get_still_pin_fps_count(int camera, int mediaType, int width,
                                                    int height, int* count);
ZUNCAMERA_API int zuncamera_get_still_pin_fps_value(int camera, int mediaType, int width,
                                                    int height, int index, int* fps);

/* Stream parameters, preview and still capture */
ZUNCAMERA_API int zuncamera_set_preview_params(int camera, int stream, int enable,
                                               int mediaType, int width, int height, int fps);
ZUNCAMERA_API int zuncamera_get_preview_params(int camera, int stream, int* enable,
                                               int* mediaType, int* width, int* height,
                                               int* fps);
ZUNCAMERA_API int zuncamera_set_still_pin_params(int camera, int enable, int mediaType,
                                                 int width, int height, int fps);
ZUNCAMERA_API int zuncamera_set_preview_callback(int camera, PreviewCallback callback);
ZUNCAMERA_API int zuncamera_start_preview(int camera);
/* zuncamera_stop_preview and zuncamera_close return after the last PreviewCallback of the
 * camera's preview has returned (a stop or close already under way on another thread is
 * waited for), so they must not be called while holding a lock that PreviewCallback
 * takes; from inside PreviewCallback see there. */
ZUNCAMERA_API int zuncamera_stop_preview(int camera);
ZUNCAMERA_API int zuncamera_capture_still_image(int camera);
/* Takes no lock; may be called from inside PreviewCallback. The rates of a stream's frames
 * (by their capture times) over its last second and a half, since its start or the last
 * successful zuncamera_set_fps for it: fps counts the frames the camera made, those the device
 * lost among them (a frame in error is one, a gap in the driver's sequence as many as it
 * skips); bps the data that came. Where frames were lost on a pin that carries several
 * streams, the time up to the next frame of each stream counts nowhere: none can tell whose
 * they were. */
ZUNCAMERA_API int zuncamera_get_fps_bps(int camera, int stream, double* fps, double* bps);
/* As zuncamera_get_fps_bps: the rate the camera makes the stream's frames at now, one second
 * over the median interval between the frames it made in the last second (k frames lost
 * between two that came make k + 1 intervals), which frames late now and then do not move.
 * 0 until four intervals are known. */
ZUNCAMERA_API int zuncamera_get_interval_fps(int camera, int stream, double* fps);

/* Standard controls, power-line frequency and property pages */
ZUNCAMERA_API int zuncamera_pu_ct_get_range(int camera, int property, int* supported, int* min,
                                            int* max, int* step, int* defaultValue,
                                            int* autoCapable);
ZUNCAMERA_API int zuncamera_pu_ct_get(int camera, int property, int* value, int* isAuto);
ZUNCAMERA_API int zuncamera_pu_ct_set(int camera, int property, int value, int flags);
ZUNCAMERA_API int zuncamera_set_frequency(int camera, int frequency);
ZUNCAMERA_API int zuncamera_get_frequency(int camera, int* frequency);
/* parent: the native window that owns the pages */
ZUNCAMERA_API int zuncamera_domodal_device_settings_pages(int camera, void* parent);
ZUNCAMERA_API int zuncamera_domodal_image_settings_pages(int camera, void* parent);

/* Extension-unit features (checked against the feature's support) */
ZUNCAMERA_API int zuncamera_eu_support(int camera, int feature, int* supported);
ZUNCAMERA_API int zuncamera_set_bps(int camera, int stream, int bps);
ZUNCAMERA_API int zuncamera_set_gop(int camera, int stream, int gop);
ZUNCAMERA_API int zuncamera_set_fps(int camera, int stream, int fps);
ZUNCAMERA_API int zuncamera_set_flip(int camera, int flip);
ZUNCAMERA_API int zuncamera_get_flip(int camera, int* flip);
ZUNCAMERA_API int zuncamera_set_mirror(int camera, int mirror);
ZUNCAMERA_API int zuncamera_get_mirror(int camera, int* mirror);
ZUNCAMERA_API int zuncamera_set_face_tracking(int camera, int on);
ZUNCAMERA_API int zuncamera_get_face_tracking(int camera, int* on);
ZUNCAMERA_API int zuncamera_set_sound_tracking(int camera, int on);
ZUNCAMERA_API int zuncamera_get_sound_tracking(int camera, int* on);
/* out: ZUNCAMERA_SHORT_TEXT_MAX bytes */
ZUNCAMERA_API int zuncamera_get_fw_version(int camera, char* out);
ZUNCAMERA_API int zuncamera_get_mid(int camera, char* out);
ZUNCAMERA_API int zuncamera_set_auto_focus(int camera, int value);
ZUNCAMERA_API int zuncamera_get_auto_focus(int camera, int* value);
ZUNCAMERA_API int zuncamera_get_auto_focus_mode(int camera, int* mode);
ZUNCAMERA_API int zuncamera_set_pip(int camera, int value);
ZUNCAMERA_API int zuncamera_get_pip(int camera, int* value);
ZUNCAMERA_API int zuncamera_set_hide_mode(int camera, int value);
ZUNCAMERA_API int zuncamera_get_hide_mode(int camera, int* value);
ZUNCAMERA_API int zuncamera_set_sensor(int camera, int index);
ZUNCAMERA_API int zuncamera_get_sensor(int camera, int* index);
ZUNCAMERA_API int zuncamera_set_doa_test(int camera, int value);
ZUNCAMERA_API int zuncamera_get_doa_test(int camera, int* value);

/* Extension-unit operations called directly. Mask functions take an array of
 * ZUNCAMERA_MASK_MAX ints and write all of them plus the meaningful count. */
ZUNCAMERA_API bool zuncamera_get_sensor_count(int camera, int* count);
ZUNCAMERA_API bool zuncamera_get_sensor_type(int camera, int index, int* type);
ZUNCAMERA_API int zuncamera_get_canvas_mask(int camera, int* values, int* count);
ZUNCAMERA_API int zuncamera_get_canvas(int camera, int* value);
ZUNCAMERA_API int zuncamera_set_canvas(int camera, int value);
ZUNCAMERA_API int zuncamera_get_hand_gesture_mask(int camera, int* values, int* count);
ZUNCAMERA_API int zuncamera_get_hand_gesture(int camera, int* value);
ZUNCAMERA_API int zuncamera_set_hand_gesture(int camera, int value);
ZUNCAMERA_API int zuncamera_get_sub1_ai_mask(int camera, int* values, int* count);
ZUNCAMERA_API int zuncamera_get_sub1_ai(int camera, int* value);
ZUNCAMERA_API int zuncamera_set_sub1_ai(int camera, int value);
ZUNCAMERA_API int zuncamera_get_mosaic_mask(int camera, int* values, int* count);
ZUNCAMERA_API int zuncamera_get_mosaic(int camera, int* value);
ZUNCAMERA_API int zuncamera_set_mosaic(int camera, int value);
ZUNCAMERA_API int zuncamera_get_acoustic_baffle_count(int camera, int* count);
ZUNCAMERA_API int zuncamera_get_acoustic_baffle_name(int camera, int index, int* name);
ZUNCAMERA_API int zuncamera_get_audio_mode_mask(int camera, int* values, int* count);
ZUNCAMERA_API int zuncamera_get_audio_mode(int camera, int* flagA, int* flagB, int* value);
ZUNCAMERA_API int zuncamera_set_audio_mode(int camera, int flagA, int flagB, int value);
ZUNCAMERA_API int zuncamera_get_factory_test_mask(int camera, int* values, int* count);
ZUNCAMERA_API int zuncamera_set_factory_test(int camera, int* values, int count);
ZUNCAMERA_API int zuncamera_get_factory_test(int camera, int* values, int* count);

#ifdef __cplusplus
}
#endif

#endif /* ZUNCAMERA_H */
