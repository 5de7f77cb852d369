/*
 * Holds one process-wide provider behind a mutex and forwards page requests to it, answering false
 * when there is none.
 */
#include "property_frame.h"

#include <mutex>

namespace zunds {

namespace {
std::mutex g_frameMutex;
std::shared_ptr<IPropertyFrame> g_frame;

// Returns a copy of the shared pointer, so the lock is released before the modal pages open and
// SetPropertyFrame can swap the provider meanwhile without destroying the one in use.
std::shared_ptr<IPropertyFrame> CurrentFrame() {
  std::lock_guard<std::mutex> lock(g_frameMutex);
  return g_frame;
}
}  // namespace

void SetPropertyFrame(std::shared_ptr<IPropertyFrame> frame) {
  std::lock_guard<std::mutex> lock(g_frameMutex);
  g_frame = std::move(frame);
}

bool ShowPinPropertyPages(oskora::platform::video::ICaptureDevice* device,
                          oskora::platform::video::IPin* pin, void* parent) {
  if (device == nullptr || pin == nullptr) return false;
  std::shared_ptr<IPropertyFrame> frame = CurrentFrame();
  return frame != nullptr && frame->ShowPinPages(*device, *pin, parent);
}

bool ShowFilterPropertyPages(oskora::platform::video::ICaptureDevice* device, void* parent) {
  if (device == nullptr) return false;
  std::shared_ptr<IPropertyFrame> frame = CurrentFrame();
  return frame != nullptr && frame->ShowDevicePages(*device, parent);
}

}  // namespace zunds
