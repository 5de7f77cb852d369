/*
 * Feeds arbitrary bytes to ParseAddInfoTrailer and aborts if the result code, the range of the
 * byte fields or the untouched outputs after a failure break its rules.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "add_info_trailer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int s = -2, w = 0, h = 0, i = 0, f = 0, v = 0;
  // Capped at 1 MiB so the size fits an int.
  const int len = size > 1 << 20 ? 1 << 20 : static_cast<int>(size);
  const int r = ParseAddInfoTrailer(data, len, &s, &w, &h, &i, &f, &v);
  if (r != 0 && r != -1 && r != -2) std::abort();
  if (r == 0 && (s < 0 || s > 255 || i < 0 || i > 255 || f < 0 || f > 255)) std::abort();
  if (r == -1 && len >= 28) std::abort();
  if (r != 0 && (s != -2 || w != 0)) std::abort();
  return 0;
}
