// Virtual microphones: a clock-paced tone in whatever PCM format is asked for.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "oskora/platform/audio.h"

namespace oskora::platform::audio {

// How many virtual microphones OSKORA_VIRTUAL_MICROPHONES asks for (0 to 16).
int VirtualMicrophoneCount();
void ListVirtualMicrophones(std::vector<DeviceInfo>* out);
// nullptr when id names no virtual microphone.
std::unique_ptr<CaptureDevice> OpenVirtualMicrophone(const std::string& id);

// Frequency of the tone, in Hz.
constexpr double kVirtualToneHz = 1000.0;

}  // namespace oskora::platform::audio
