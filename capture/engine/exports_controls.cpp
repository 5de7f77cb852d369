// The zuncamera_ exports of the standard controls, the power-line frequency and the
// property pages.
#include "exports_internal.h"
#include "zuncamera.h"

using namespace zunds;

extern "C" {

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

}  // extern "C"
