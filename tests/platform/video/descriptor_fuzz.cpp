// Fuzz target: the extension-unit walk over arbitrary descriptor blobs.
#include <cstddef>
#include <cstdint>

#include "oskora/platform/video_devio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace oskora::platform;
  Guid g;
  if (size >= 16) g = GuidFromBytes(data);
  const int interfaceNumber = size > 16 ? data[16] % 4 - 1 : -1;
  const int unit = video::devio::FindExtensionUnit(data, size, g, interfaceNumber);
  if (unit < -1 || unit > 255) __builtin_trap();
  return 0;
}
