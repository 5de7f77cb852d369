/*
 * Picks a control object by camera type; type 4 covers several candidates, which are created and
 * probed in turn, and the others map to one creator. The caller owns the result and gives it back
 * through DestroyXuCtrl.
 */
#include "xu_factory.h"

#include <iterator>

IXuCtrl* ProbeXuCandidates(const XuCandidate* candidates, int count, int vid, int pid,
                           oskora::platform::video::ICaptureDevice* device) {
  for (int i = 0; i < count; ++i) {
    IXuCtrl* ctrl = candidates[i].create(vid, pid, device);
    if (ctrl == nullptr) continue;
    if (!candidates[i].probe || ctrl->IsWork()) return ctrl;
    DestroyXuCtrl(ctrl);
  }
  return nullptr;
}

IXuCtrl* XuCtrlFactory(int vid, int pid, oskora::platform::video::ICaptureDevice* device) {
  switch (GetCameraType(vid, pid)) {
    case 4: {
      // Order matters: the last entry skips the probe, so it is taken whenever its creator returns
      // an object, and anything placed after it would then not be tried.
      static const XuCandidate kRv1126Family[] = {
          {CreateXuCtrlRV1126_2007, true},
          {CreateXuCtrlRV1126_KTN, true},
          {CreateXuCtrlRV1126_new, true},
          {CreateXuCtrlRV1126, false},
      };
      return ProbeXuCandidates(kRv1126Family, static_cast<int>(std::size(kRv1126Family)), vid, pid,
                               device);
    }
    case 8:
      return CreateXuCtrlSigmaStar(vid, pid, device);
    case 10:
      return CreateXuCtrlY6U(vid, pid, device);
    case 11:
      return CreateXuCtrlY6W(vid, pid, device);
    default:
      return nullptr;
  }
}

void DestroyXuCtrl(IXuCtrl* ctrl) {
  if (ctrl == nullptr) return;
  ctrl->Release();
  delete ctrl;
}
