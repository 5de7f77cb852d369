/*
 * Turns a feature and its value into an icon code, once for states the camera reports and once for
 * states the user picks. Both paths share the canvas and sub-stream range checks and give no value
 * for numbers out of range. They differ mainly on zero: a report of it often leaves the icon
 * alone, while a choice of it mostly yields code 0. No state is kept here, so the caller passes in
 * the face-tracking state.
 */
#include "AiFeatureIcons.h"

namespace aiicons {

namespace {

constexpr int kMaxHandGesture = 17;

std::optional<int> canvasIcon(int id)
{
    if (id >= 1 && id <= 3)
        return 100 + id;
    return std::nullopt;
}

std::optional<int> sub1AiIcon(int id)
{
    if (id == 1 || id == 2)
        return 300 + id;
    return std::nullopt;
}

} // namespace

std::optional<int> forReport(Feature feature, int value, bool faceTracking)
{
    switch (feature) {
    case Feature::HandGesture:
        if (value >= 1 && value <= kMaxHandGesture)
            return value;
        return std::nullopt;
    case Feature::Canvas:
        return canvasIcon(value);
    case Feature::Mosaic:
        if (value == 1)
            return 201;
        return std::nullopt;
    case Feature::Sub1Ai:
        return sub1AiIcon(value);
    case Feature::FaceTracking:
        return value ? 20 : 0;
    case Feature::SoundTracking:
        if (value)
            return 30;
        if (!faceTracking)
            return 0;
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<int> forChoice(Feature feature, int value)
{
    switch (feature) {
    case Feature::HandGesture:
        if (value >= 0 && value <= kMaxHandGesture)
            return value;
        return std::nullopt;
    // Canvas is the one feature whose value 0 gives no code here: choosing it leaves the icon
    // unchanged.
    case Feature::Canvas:
        return canvasIcon(value);
    case Feature::Mosaic:
        if (value == 0)
            return 0;
        if (value == 1)
            return 201;
        return std::nullopt;
    case Feature::Sub1Ai:
        if (value == 0)
            return 0;
        return sub1AiIcon(value);
    case Feature::FaceTracking:
        return value ? 20 : 0;
    case Feature::SoundTracking:
        return value ? 30 : 0;
    }
    return std::nullopt;
}

} // namespace aiicons
