// The property-frame hook: shows a device's own settings pages where the system has a
// frame for them. Linux has none, so without an installed provider nothing is shown and
// every call answers false.
#pragma once

#include <memory>

#include "oskora/platform/video.h"

namespace zunds {

class IPropertyFrame {
 public:
  virtual ~IPropertyFrame() = default;
  // Shows the modal format pages of one output pin and returns once the user closed them;
  // false when nothing was shown.
  virtual bool ShowPinPages(oskora::platform::video::ICaptureDevice& device,
                            oskora::platform::video::IPin& pin, void* parent) = 0;
  // Shows the modal image and camera control pages of the device.
  virtual bool ShowDevicePages(oskora::platform::video::ICaptureDevice& device, void* parent) = 0;
};

// Installs the provider (nullptr removes it). A call already showing pages keeps the
// provider it started with.
void SetPropertyFrame(std::shared_ptr<IPropertyFrame> frame);

// false for a null device or pin, or when no provider is installed.
bool ShowPinPropertyPages(oskora::platform::video::ICaptureDevice* device,
                          oskora::platform::video::IPin* pin, void* parent);
bool ShowFilterPropertyPages(oskora::platform::video::ICaptureDevice* device, void* parent);

}  // namespace zunds
