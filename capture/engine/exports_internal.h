// Helpers shared by the export files: presets and the gate.
#pragma once

#include <mutex>

#include "engine.h"
#include "manager.h"
#include "xu.h"

namespace zunds {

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

}  // namespace zunds
