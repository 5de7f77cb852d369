// Standard UVC controls, the power-line frequency and the property-page round trip.
#pragma once

#include "manager.h"

namespace zunds {

// PuCtPropertyType: 0..9 processing-unit controls, 10..16 camera-terminal controls.
constexpr int kPuCtPropertyCount = 17;

// The device control of a property; false outside 0..16.
bool ControlOfProperty(int property, video::Control* control);

// Under the engine lock. false for an unknown property, a camera without a capture
// device or a refused call; the outputs are written only on success.
bool PuCtGetRange(CMCamera& cam, int property, int* supported, int* min, int* max, int* step,
                  int* defaultValue, int* autoCapable);
bool PuCtGet(CMCamera& cam, int property, int* value, int* isAuto);
bool PuCtSet(CMCamera& cam, int property, int value, int flags);
bool SetFrequency(CMCamera& cam, int value);
bool GetFrequency(CMCamera& cam, int* value);

// Under the engine lock. Index of the first media type of the pin with that subtype, or
// of the first resolution of that media type with that size; -1 when there is none or
// the camera, pin or media-type index is not valid.
int FindMediaTypeIndex(CMCameraManager& m, int camera, int pin, const Guid& subtype);
int FindResolutionIndex(CMCameraManager& m, int camera, int pin, int mediaTypeIndex, int width,
                        int height);

// Take the locks themselves; the caller holds none. The device pages set the pin to
// stream 0's format, show the pin's pages and take a listed format the user picked back
// into stream 0's parameters; a running preview is stopped around them and restarted
// with the enable flags it had.
bool ShowDeviceSettingsPages(CMCameraManager& m, int camera, int pin, void* parent);
bool ShowImageSettingsPages(CMCameraManager& m, int camera, void* parent);

}  // namespace zunds
