// Built only while the platform layer is missing: every call fails.
#include "zuncamera.h"

extern "C" {
int zuncamera_init(void) { return 0; }
void zuncamera_uninit(void) {  }
int zuncamera_get_version(char* /*out*/) { return 0; }
void zuncamera_set_device_changed_callback(DeviceChangedCallback /*callback*/) {  }
int zuncamera_get_camera_count(int* /*count*/) { return 0; }
int zuncamera_get_camera_name(int /*camera*/, char* /*name*/) { return 0; }
int zuncamera_get_camera_vid_pid(int /*camera*/, int* /*vid*/, int* /*pid*/) { return 0; }
int zuncamera_open(int /*camera*/) { return 0; }
int zuncamera_get_stream_count(int /*camera*/, int* /*count*/) { return 0; }
int zuncamera_close(int /*camera*/) { return 0; }
int zuncamera_get_media_type_count(int /*camera*/, int* /*count*/) { return 0; }
int zuncamera_get_media_type_value(int /*camera*/, int /*index*/, int* /*mediaType*/) { return 0; }
int zuncamera_get_resolution_count(int /*camera*/, int /*mediaType*/, int* /*count*/) { return 0; }
int zuncamera_get_resolution_value(int /*camera*/, int /*mediaType*/, int /*index*/, int* /*width*/, int* /*height*/) { return 0; }
int zuncamera_get_fps_count(int /*camera*/, int /*mediaType*/, int /*width*/, int /*height*/, int* /*count*/) { return 0; }
int zuncamera_get_fps_value(int /*camera*/, int /*mediaType*/, int /*width*/, int /*height*/, int /*index*/, int* /*fps*/) { return 0; }
int zuncamera_get_stream_media_type_count(int /*camera*/, int /*stream*/, int* /*count*/) { return 0; }
int zuncamera_get_stream_media_type_value(int /*camera*/, int /*stream*/, int /*index*/, int* /*mediaType*/) { return 0; }
int zuncamera_get_stream_resolution_count(int /*camera*/, int /*stream*/, int /*mediaType*/, int* /*count*/) { return 0; }
int zuncamera_get_stream_resolution_value(int /*camera*/, int /*stream*/, int /*mediaType*/, int /*index*/, int* /*width*/, int* /*height*/) { return 0; }
int zuncamera_get_stream_fps_count(int /*camera*/, int /*stream*/, int /*mediaType*/, int /*width*/, int /*height*/, int* /*count*/) { return 0; }
int zuncamera_get_stream_fps_value(int /*camera*/, int /*stream*/, int /*mediaType*/, int /*width*/, int /*height*/, int /*index*/, int* /*fps*/) { return 0; }
int zuncamera_is_support_still_capture(int /*camera*/, int* /*supported*/) { return 0; }
int zuncamera_get_still_pin_media_type_count(int /*camera*/, int* /*count*/) { return 0; }
int zuncamera_get_still_pin_media_type_value(int /*camera*/, int /*index*/, int* /*mediaType*/) { return 0; }
int zuncamera_get_still_pin_resolution_count(int /*camera*/, int /*mediaType*/, int* /*count*/) { return 0; }
int zuncamera_get_still_pin_resolution_value(int /*camera*/, int /*mediaType*/, int /*index*/, int* /*width*/, int* /*height*/) { return 0; }
int zuncamera_get_still_pin_fps_count(int /*camera*/, int /*mediaType*/, int /*width*/, int /*height*/, int* /*count*/) { return 0; }
int zuncamera_get_still_pin_fps_value(int /*camera*/, int /*mediaType*/, int /*width*/, int /*height*/, int /*index*/, int* /*fps*/) { return 0; }
int zuncamera_set_preview_params(int /*camera*/, int /*stream*/, int /*enable*/, int /*mediaType*/, int /*width*/, int /*height*/, int /*fps*/) { return 0; }
int zuncamera_get_preview_params(int /*camera*/, int /*stream*/, int* /*enable*/, int* /*mediaType*/, int* /*width*/, int* /*height*/, int* /*fps*/) { return 0; }
int zuncamera_set_still_pin_params(int /*camera*/, int /*enable*/, int /*mediaType*/, int /*width*/, int /*height*/, int /*fps*/) { return 0; }
int zuncamera_set_preview_callback(int /*camera*/, PreviewCallback /*callback*/) { return 0; }
int zuncamera_start_preview(int /*camera*/) { return 0; }
int zuncamera_stop_preview(int /*camera*/) { return 0; }
int zuncamera_capture_still_image(int /*camera*/) { return 0; }
int zuncamera_get_fps_bps(int /*camera*/, int /*stream*/, double* /*fps*/, double* /*bps*/) { return 0; }
int zuncamera_pu_ct_get_range(int /*camera*/, int /*property*/, int* /*supported*/, int* /*min*/, int* /*max*/, int* /*step*/, int* /*defaultValue*/, int* /*autoCapable*/) { return 0; }
int zuncamera_pu_ct_get(int /*camera*/, int /*property*/, int* /*value*/, int* /*isAuto*/) { return 0; }
int zuncamera_pu_ct_set(int /*camera*/, int /*property*/, int /*value*/, int /*flags*/) { return 0; }
int zuncamera_set_frequency(int /*camera*/, int /*frequency*/) { return 0; }
int zuncamera_get_frequency(int /*camera*/, int* /*frequency*/) { return 0; }
int zuncamera_domodal_device_settings_pages(int /*camera*/, void* /*parent*/) { return 0; }
int zuncamera_domodal_image_settings_pages(int /*camera*/, void* /*parent*/) { return 0; }
int zuncamera_eu_support(int /*camera*/, int /*feature*/, int* /*supported*/) { return 0; }
int zuncamera_set_bps(int /*camera*/, int /*stream*/, int /*bps*/) { return 0; }
int zuncamera_set_gop(int /*camera*/, int /*stream*/, int /*gop*/) { return 0; }
int zuncamera_set_fps(int /*camera*/, int /*stream*/, int /*fps*/) { return 0; }
int zuncamera_set_flip(int /*camera*/, int /*flip*/) { return 0; }
int zuncamera_get_flip(int /*camera*/, int* /*flip*/) { return 0; }
int zuncamera_set_mirror(int /*camera*/, int /*mirror*/) { return 0; }
int zuncamera_get_mirror(int /*camera*/, int* /*mirror*/) { return 0; }
int zuncamera_set_face_tracking(int /*camera*/, int /*on*/) { return 0; }
int zuncamera_get_face_tracking(int /*camera*/, int* /*on*/) { return 0; }
int zuncamera_set_sound_tracking(int /*camera*/, int /*on*/) { return 0; }
int zuncamera_get_sound_tracking(int /*camera*/, int* /*on*/) { return 0; }
int zuncamera_get_fw_version(int /*camera*/, char* /*out*/) { return 0; }
int zuncamera_get_mid(int /*camera*/, char* /*out*/) { return 0; }
int zuncamera_set_auto_focus(int /*camera*/, int /*value*/) { return 0; }
int zuncamera_get_auto_focus(int /*camera*/, int* /*value*/) { return 0; }
int zuncamera_get_auto_focus_mode(int /*camera*/, int* /*mode*/) { return 0; }
int zuncamera_set_pip(int /*camera*/, int /*value*/) { return 0; }
int zuncamera_get_pip(int /*camera*/, int* /*value*/) { return 0; }
int zuncamera_set_hide_mode(int /*camera*/, int /*value*/) { return 0; }
int zuncamera_get_hide_mode(int /*camera*/, int* /*value*/) { return 0; }
int zuncamera_set_sensor(int /*camera*/, int /*index*/) { return 0; }
int zuncamera_get_sensor(int /*camera*/, int* /*index*/) { return 0; }
int zuncamera_set_doa_test(int /*camera*/, int /*value*/) { return 0; }
int zuncamera_get_doa_test(int /*camera*/, int* /*value*/) { return 0; }
bool zuncamera_get_sensor_count(int /*camera*/, int* /*count*/) { return false; }
bool zuncamera_get_sensor_type(int /*camera*/, int /*index*/, int* /*type*/) { return false; }
int zuncamera_get_canvas_mask(int /*camera*/, int* /*values*/, int* /*count*/) { return 0; }
int zuncamera_get_canvas(int /*camera*/, int* /*value*/) { return 0; }
int zuncamera_set_canvas(int /*camera*/, int /*value*/) { return 0; }
int zuncamera_get_hand_gesture_mask(int /*camera*/, int* /*values*/, int* /*count*/) { return 0; }
int zuncamera_get_hand_gesture(int /*camera*/, int* /*value*/) { return 0; }
int zuncamera_set_hand_gesture(int /*camera*/, int /*value*/) { return 0; }
int zuncamera_get_sub1_ai_mask(int /*camera*/, int* /*values*/, int* /*count*/) { return 0; }
int zuncamera_get_sub1_ai(int /*camera*/, int* /*value*/) { return 0; }
int zuncamera_set_sub1_ai(int /*camera*/, int /*value*/) { return 0; }
int zuncamera_get_mosaic_mask(int /*camera*/, int* /*values*/, int* /*count*/) { return 0; }
int zuncamera_get_mosaic(int /*camera*/, int* /*value*/) { return 0; }
int zuncamera_set_mosaic(int /*camera*/, int /*value*/) { return 0; }
int zuncamera_get_acoustic_baffle_count(int /*camera*/, int* /*count*/) { return 0; }
int zuncamera_get_acoustic_baffle_name(int /*camera*/, int /*index*/, int* /*name*/) { return 0; }
int zuncamera_get_audio_mode_mask(int /*camera*/, int* /*values*/, int* /*count*/) { return 0; }
int zuncamera_get_audio_mode(int /*camera*/, int* /*flagA*/, int* /*flagB*/, int* /*value*/) { return 0; }
int zuncamera_set_audio_mode(int /*camera*/, int /*flagA*/, int /*flagB*/, int /*value*/) { return 0; }
int zuncamera_get_factory_test_mask(int /*camera*/, int* /*values*/, int* /*count*/) { return 0; }
int zuncamera_set_factory_test(int /*camera*/, int* /*values*/, int /*count*/) { return 0; }
int zuncamera_get_factory_test(int /*camera*/, int* /*values*/, int* /*count*/) { return 0; }
}
