// ALSA backend: capture devices of the sound server and the cards, and capture from one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "oskora/platform/audio.h"

namespace oskora::platform::audio {

bool ListAlsaDevices(std::vector<DeviceInfo>* out);
std::unique_ptr<CaptureDevice> OpenAlsaDevice(const std::string& id);

// UTF-8 text from a device: invalid sequences become U+FFFD, control characters go,
// and the result holds at most maxBytes bytes, cut on a character boundary.
std::string CleanDeviceText(const std::string& in, size_t maxBytes);

}  // namespace oskora::platform::audio
