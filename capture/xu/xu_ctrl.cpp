/*
 * Gives the virtual functions of IXuCtrl their fallback bodies, so a concrete class can leave out
 * what its camera lacks. None of these bodies talks to a device, and the ids are stored but not
 * read here. The state that matters is cameraType: stream count and stream mode are looked up from
 * it in the type table at each call, so storing a new type changes both answers.
 */
#include "xu_ctrl.h"

#include "xu_factory.h"

// Does not classify the camera: cameraType stays 0 until a derived class stores a type, and until
// then the object reports one stream and mode 0.
IXuCtrl::IXuCtrl(int v, int p) : vid(v), pid(p) {}

// Does not call Release. A virtual call from here would no longer reach a derived override, so
// Release has to run before destruction starts.
IXuCtrl::~IXuCtrl() = default;

// The base owns nothing, so an override has no need to call this one.
void IXuCtrl::Release() {}
bool IXuCtrl::StartStream(int) { return false; }
bool IXuCtrl::StopStream(int) { return false; }
bool IXuCtrl::SetStreamFormat(int, int, int, int, int) { return false; }
bool IXuCtrl::IsSupportAddInfo() { return false; }
int IXuCtrl::GetAddInfoSize() { return 0; }
bool IXuCtrl::SetAddInfo(bool) { return false; }
bool IXuCtrl::IsSupportBps() { return false; }
bool IXuCtrl::SetBps(int, int) { return false; }
bool IXuCtrl::IsSupportGop() { return false; }
bool IXuCtrl::SetGop(int, int) { return false; }
bool IXuCtrl::IsSupportFps() { return false; }
bool IXuCtrl::SetFps(int, int) { return false; }
bool IXuCtrl::IsSupportResetGop() { return false; }
bool IXuCtrl::ResetGop(int) { return false; }
bool IXuCtrl::IsSupportFlip(int) { return false; }
bool IXuCtrl::SetFlip(bool, int) { return false; }
// Writes a defined value even though the call fails, so a caller that ignores the result reads
// "not flipped". A null pointer is accepted.
bool IXuCtrl::GetFlip(bool* flip, int) {
  if (flip) *flip = false;
  return false;
}
bool IXuCtrl::IsSupportMirror(int) { return false; }
bool IXuCtrl::SetMirror(bool, int) { return false; }
bool IXuCtrl::GetMirror(bool* mirror, int) {
  if (mirror) *mirror = false;
  return false;
}
bool IXuCtrl::IsSupportGetDataBlock() { return false; }
bool IXuCtrl::GetDataBlock(char*, int) { return false; }
bool IXuCtrl::IsSupportSetDataBlock() { return false; }
bool IXuCtrl::SetDataBlock(const char*, int) { return false; }
bool IXuCtrl::IsSupportFwVersion() { return false; }
bool IXuCtrl::GetFWVersion(char*, int) { return false; }
bool IXuCtrl::GetVersion(char*, int) { return false; }
bool IXuCtrl::SetEncodeProfile(int, int, int) { return false; }
bool IXuCtrl::Reserved29(int, int) { return false; }
bool IXuCtrl::IsSupportInfoBlock() { return false; }
bool IXuCtrl::GetInfoBlock(char*, int) { return false; }
bool IXuCtrl::IsSupportReserved32() { return false; }
bool IXuCtrl::Reserved33(int, bool) { return false; }
bool IXuCtrl::IsSupportFaceTracking() { return false; }
bool IXuCtrl::SetFaceTracking(bool) { return false; }
bool IXuCtrl::GetFaceTracking(bool* on) {
  if (on) *on = false;
  return false;
}
bool IXuCtrl::IsSupportSoundTracking() { return false; }
bool IXuCtrl::SetSoundTracking(bool) { return false; }
bool IXuCtrl::GetSoundTracking(bool* on) {
  if (on) *on = false;
  return false;
}
bool IXuCtrl::IsSupportReserved40() { return false; }
bool IXuCtrl::IsSupportReserved41() { return false; }
bool IXuCtrl::Reserved42(int) { return false; }
// Follows the pattern of the bool getters above: null is accepted, and the output is defined
// although the result is false.
bool IXuCtrl::Reserved43(int* out) {
  if (out) *out = 0;
  return false;
}
bool IXuCtrl::IsSupportReserved44() { return false; }
bool IXuCtrl::IsSupportReserved45() { return false; }
bool IXuCtrl::IsSupportAutoFocus() { return false; }
// From here on the failing getters leave their outputs alone, so a caller must preset the variable
// or check the result before reading it.
bool IXuCtrl::GetAutoFocus(int*) { return false; }
bool IXuCtrl::SetAutoFocus(int) { return false; }
bool IXuCtrl::GetAutoFocusMode(int*) { return false; }
bool IXuCtrl::IsSupportSensor() { return false; }
bool IXuCtrl::SetSensor(int) { return false; }
bool IXuCtrl::GetSensor(int*) { return false; }
bool IXuCtrl::GetSensorCount(int*) { return false; }
bool IXuCtrl::GetSensorType(int, int*) { return false; }
bool IXuCtrl::IsSupportCanvas() { return false; }
// The count is not written either, so after false it must not serve as a loop bound over values.
bool IXuCtrl::GetCanvasMask(int*, int*) { return false; }
bool IXuCtrl::GetCanvas(int*) { return false; }
bool IXuCtrl::SetCanvas(int) { return false; }
bool IXuCtrl::IsSupportHandGesture() { return false; }
bool IXuCtrl::GetHandGestureMask(int*, int*) { return false; }
bool IXuCtrl::GetHandGesture(int*) { return false; }
bool IXuCtrl::SetHandGesture(int) { return false; }
bool IXuCtrl::TriggerItem28() { return false; }
bool IXuCtrl::IsSupportSub1Ai() { return false; }
bool IXuCtrl::GetSub1AiMask(int*, int*) { return false; }
bool IXuCtrl::GetSub1Ai(int*) { return false; }
bool IXuCtrl::SetSub1Ai(int) { return false; }
bool IXuCtrl::IsSupportMosaic() { return false; }
bool IXuCtrl::GetMosaicMask(int*, int*) { return false; }
bool IXuCtrl::GetMosaic(int*) { return false; }
bool IXuCtrl::SetMosaic(int) { return false; }
bool IXuCtrl::IsSupportAudioMode() { return false; }
bool IXuCtrl::GetAudioModeMask(int*, int*) { return false; }
bool IXuCtrl::SetAudioMode(int, int, int) { return false; }
bool IXuCtrl::GetAudioMode(int*, int*, int*) { return false; }
bool IXuCtrl::GetAcousticBaffleCount(int*) { return false; }
bool IXuCtrl::GetAcousticBaffleName(int, int*) { return false; }
bool IXuCtrl::GetFeatureDisableFlags(int*, int*) { return false; }
bool IXuCtrl::IsSupportHideMode() { return false; }
bool IXuCtrl::GetHideMode(int*) { return false; }
bool IXuCtrl::SetHideMode(int) { return false; }
bool IXuCtrl::IsSupportPip() { return false; }
bool IXuCtrl::GetPip(int*) { return false; }
bool IXuCtrl::SetPip(int) { return false; }
bool IXuCtrl::IsSupportDoaTest() { return false; }
bool IXuCtrl::GetDoaTest(int*) { return false; }
bool IXuCtrl::SetDoaTest(int) { return false; }
bool IXuCtrl::IsSupportFactoryTest() { return false; }
bool IXuCtrl::GetFactoryTestMask(int*, int*) { return false; }
bool IXuCtrl::GetFactoryTest(int*, int*) { return false; }
bool IXuCtrl::SetFactoryTest(int*, int) { return false; }
// With cameraType 4 this gives 3, and with a type outside 1 to 8 it gives 1.
int IXuCtrl::GetStreamCount() { return GetTypeStreamCount(cameraType.load()); }
// Inside the class this name hides the free function GetCameraType(vid, pid); a derived class that
// wants the lookup must write ::GetCameraType.
int IXuCtrl::GetCameraType() { return cameraType.load(); }
// Mode and count are separate columns of the record: type 1 has mode 1 with two streams, type 4
// has mode 3 with three. This loads cameraType anew, so a type stored between two calls can pair
// an old count with a new mode.
int IXuCtrl::GetStreamMode() { return GetTypeStreamMode(cameraType.load()); }
bool IXuCtrl::IsWork() { return true; }
