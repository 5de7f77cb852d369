// Exported functions of the microphone capture library (capture engine pending).
#include "zunaudioinput.h"

#include <cmath>
#include <cstdint>

extern "C" {

int zunaudioinput_init(void) { return 0; }
void zunaudioinput_uninit(void) {}
int zunaudioinput_get_version(char*) { return 0; }
int zunaudioinput_get_device_count(int*) { return 0; }
int zunaudioinput_get_device_name(int, char*) { return 0; }
int zunaudioinput_set_callback(AdoFrameCallback) { return 0; }
int zunaudioinput_start_recording(int, int, int, int) { return 0; }
int zunaudioinput_stop_recording(void) { return 0; }
int zunaudioinput_is_recording(int*) { return 0; }

int zunaudioinput_calculate_volume(const unsigned char* data, int len, int* level) {
  if (!data || !level) return 0;
  const int whole = len > 0 ? len & ~1 : 0;  // an odd last byte is not a sample
  if (whole == 0) {
    *level = 0;
    return 1;
  }
  uint64_t sum = 0;
  for (int i = 0; i < whole; i += 2) {
    unsigned v = data[i] + 256u * data[i + 1];
    if (v >= 32768u) v = 65535u - v;
    sum += v;
  }
  *level = static_cast<int>(10.0 * std::log10(1.0 + static_cast<double>(sum) / whole / 2.0));
  return 1;
}

void zunaudioinput_set_device_changed_callback(AdoDeviceChangedCallback) {}

}  // extern "C"
