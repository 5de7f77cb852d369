// Fuzz target: the device-supplied data the backend parses: the extension-unit walk over
// descriptor blobs and the cleaning of name strings.
#include <cstddef>
#include <cstdint>
#include <string>

#include "oskora/platform/video_devio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace oskora::platform;
  Guid g;
  if (size >= 16) g = GuidFromBytes(data);
  const int interfaceNumber = size > 16 ? data[16] % 4 - 1 : -1;
  const int unit = video::devio::FindExtensionUnit(data, size, g, interfaceNumber);
  if (unit < -1 || unit > 255) __builtin_trap();

  const std::string name = video::devio::SanitizeName(std::string(reinterpret_cast<const char*>(data), size), 127);
  if (name.size() > 127) __builtin_trap();
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) __builtin_trap();
  // Cleaning is idempotent: the result is already clean.
  if (video::devio::SanitizeName(name, 127) != name) __builtin_trap();
  return 0;
}
