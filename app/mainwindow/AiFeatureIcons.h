// The feature icon code the capture overlay shows for an AI feature state: hand-gesture modes
// as their own number, canvas 101-103, face mosaic 201, sub-stream AI 301-302, face tracking
// 20, sound tracking 30, 0 for off. No value means the icon stays as it is.
#ifndef OSKORA_AIFEATUREICONS_H
#define OSKORA_AIFEATUREICONS_H

#include <optional>

namespace aiicons {

enum class Feature { HandGesture, Canvas, Mosaic, Sub1Ai, FaceTracking, SoundTracking };

// For a state the camera reports. faceTracking is the face-tracking state it reported last:
// sound tracking off then leaves the face-tracking icon in place.
std::optional<int> forReport(Feature feature, int value, bool faceTracking);

// For a state the user chooses in the settings panel.
std::optional<int> forChoice(Feature feature, int value);

} // namespace aiicons

#endif
