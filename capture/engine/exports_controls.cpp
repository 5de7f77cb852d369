// The zuncamera_ exports of the standard controls, the power-line frequency and the
// property pages.
#include "controls.h"
#include "exports_internal.h"
#include "zuncamera.h"

using namespace zunds;

extern "C" {

// ---- standard controls and property pages ----------------------------------------------

int zuncamera_pu_ct_get_range(int camera, int property, int* supported, int* min, int* max,
                              int* step, int* defaultValue, int* autoCapable) {
  // All six outputs are required: one null pointer fails the call before the engine lock is taken
  // or anything is written.
  if (!supported || !min || !max || !step || !defaultValue || !autoCapable) return 0;
  return WithCamera(camera, [&](CMCamera& cam) {
    return PuCtGetRange(cam, property, supported, min, max, step, defaultValue, autoCapable) ? 1
                                                                                            : 0;
  });
}

int zuncamera_pu_ct_get(int camera, int property, int* value, int* isAuto) {
  if (value == nullptr || isAuto == nullptr) return 0;
  return WithCamera(camera,
                    [&](CMCamera& cam) { return PuCtGet(cam, property, value, isAuto) ? 1 : 0; });
}

// value and flags reach PuCtSet as they came. A result of 0 covers an engine that is not
// initialised, an invalid camera and a failed set alike, so callers cannot tell these apart.
int zuncamera_pu_ct_set(int camera, int property, int value, int flags) {
  return WithCamera(camera,
                    [&](CMCamera& cam) { return PuCtSet(cam, property, value, flags) ? 1 : 0; });
}

int zuncamera_set_frequency(int camera, int frequency) {
  return WithCamera(camera, [&](CMCamera& cam) { return SetFrequency(cam, frequency) ? 1 : 0; });
}

int zuncamera_get_frequency(int camera, int* frequency) {
  if (frequency == nullptr) return 0;
  return WithCamera(camera, [&](CMCamera& cam) { return GetFrequency(cam, frequency) ? 1 : 0; });
}

int zuncamera_domodal_device_settings_pages(int camera, void* parent) {
  // This does not go through WithCamera, so the engine lock is not held here while the call runs.
  // Only the initialised check is made; the camera index is passed on with the manager.
  if (!IsInitialised()) return 0;
  return ShowDeviceSettingsPages(Manager(), camera, 0, parent) ? 1 : 0;
}

int zuncamera_domodal_image_settings_pages(int camera, void* parent) {
  // The gate is repeated by hand for the same reason as in the device pages: the call runs outside
  // WithCamera and its lock.
  if (!IsInitialised()) return 0;
  return ShowImageSettingsPages(Manager(), camera, parent) ? 1 : 0;
}

}  // extern "C"
