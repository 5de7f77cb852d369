/*
 * Answers whether a camera supports an extension-unit feature and which model its USB ids name. A
 * feature id indexes a constant table of small functions, each forwarding to one query of the
 * IXuCtrl it is given, so table order is the public numbering and an entry cannot be moved without
 * changing what callers ask. The model text takes another path: it comes from the ids in the
 * camera record and no extension unit is asked.
 */
#include "eu_features.h"

#include <string>

#include "camera_type.h"

namespace zunds {

namespace {

using SupportQuery = bool (*)(IXuCtrl&);

// Indexed by ZUNEuFeature; null for a feature without a query.
const SupportQuery kSupport[kEuFeatureCount] = {
    [](IXuCtrl& x) { return x.IsSupportBps(); },           // 0 bit rate
    [](IXuCtrl& x) { return x.IsSupportGop(); },           // 1 GOP
    [](IXuCtrl& x) { return x.IsSupportResetGop(); },      // 2 GOP reset
    nullptr,                                               // 3 reserved
    [](IXuCtrl& x) { return x.IsSupportFps(); },           // 4 encoder frame rate
    [](IXuCtrl& x) { return x.IsSupportMirror(0); },       // 5 mirror and flip
    [](IXuCtrl& x) { return x.IsSupportSetDataBlock(); },  // 6 data block
    [](IXuCtrl& x) { return x.IsSupportFwVersion(); },     // 7 firmware version
    [](IXuCtrl& x) { return x.IsSupportReserved44(); },    // 8
    [](IXuCtrl& x) { return x.IsSupportFwVersion(); },     // 9 firmware version again
    [](IXuCtrl& x) { return x.IsSupportInfoBlock(); },     // 10 info block
    [](IXuCtrl& x) { return x.IsSupportReserved32(); },    // 11
    [](IXuCtrl& x) { return x.IsSupportFaceTracking(); },  // 12
    [](IXuCtrl& x) { return x.IsSupportSoundTracking(); }, // 13
    [](IXuCtrl& x) { return x.IsSupportReserved41(); },    // 14
    [](IXuCtrl& x) { return x.IsSupportAutoFocus(); },     // 15
    [](IXuCtrl& x) { return x.IsSupportSensor(); },        // 16
    [](IXuCtrl& x) { return x.IsSupportHandGesture(); },   // 17
    [](IXuCtrl& x) { return x.IsSupportHideMode(); },      // 18
    [](IXuCtrl& x) { return x.IsSupportPip(); },           // 19
    [](IXuCtrl& x) { return x.IsSupportDoaTest(); },       // 20
    [](IXuCtrl& x) { return x.IsSupportCanvas(); },        // 21
    [](IXuCtrl& x) { return x.IsSupportMosaic(); },        // 22
    [](IXuCtrl& x) { return x.IsSupportSub1Ai(); },        // 23
    [](IXuCtrl& x) { return x.IsSupportAudioMode(); },     // 24
    [](IXuCtrl& x) { return x.IsSupportFactoryTest(); },   // 25
};

}  // namespace

// The bounds test must precede the table read, and the null test the call. Id 3 therefore gives
// false without the device being queried.
bool EuFeatureSupported(IXuCtrl& xu, int feature) {
  if (feature < 0 || feature >= kEuFeatureCount || kSupport[feature] == nullptr) return false;
  return kSupport[feature](xu);
}

bool GetMid(const CMCamera& cam, char* out, int len) {
  if (out == nullptr || len <= 0) return false;
  // The record keeps the ids as hexadecimal text, so both are turned into numbers before the
  // lookup.
  const std::string model = GetDeviceModelName(ParseHexId(cam.vidText), ParseHexId(cam.pidText));
  // Copied before the result is decided, so an unknown model also overwrites what the buffer held
  // before.
  CopyText(model, out, static_cast<size_t>(len));
  return !model.empty();
}

}  // namespace zunds
