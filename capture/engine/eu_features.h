// The engine's side of the extension-unit features: the ZUNEuFeature support table and
// the model text.
#pragma once

#include "records.h"
#include "xu.h"

namespace zunds {

// ZUNEuFeature ids 0..25.
constexpr int kEuFeatureCount = 26;

// The answer of the feature's support query; false for id 3 and any id outside 0..25.
bool EuFeatureSupported(IXuCtrl& xu, int feature);

// The model text of the camera's VID/PID into out (len bytes, terminator included);
// false with an empty text when the pair names no model. Needs no extension unit.
bool GetMid(const CMCamera& cam, char* out, int len);

}  // namespace zunds
