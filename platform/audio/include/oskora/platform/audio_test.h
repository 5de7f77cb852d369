// Test API of the audio layer: plug and unplug virtual microphones.
#pragma once

#include "oskora/platform/audio.h"

namespace oskora::platform::audio::test {

// An unplugged virtual microphone leaves the device list, cannot be opened, and its
// running capture ends as a removed device's does: the source stops, no more blocks. A change
// of state reaches the plug observers.
OSKORA_PLATFORM_API void SetVirtualMicrophonePlugged(int index, bool plugged);

}  // namespace oskora::platform::audio::test
