// The classes the factory can create, one creator each, and the probe chain.
#pragma once

#include "xu_ctrl.h"

using XuCtrlCreator = IXuCtrl* (*)(int vid, int pid, oskora::platform::video::ICaptureDevice* device);

// Creators; one answering nullptr makes the factory move on to the next candidate.
IXuCtrl* CreateXuCtrlRV1126_2007(int vid, int pid, oskora::platform::video::ICaptureDevice* device);
IXuCtrl* CreateXuCtrlRV1126_KTN(int vid, int pid, oskora::platform::video::ICaptureDevice* device);
IXuCtrl* CreateXuCtrlRV1126_new(int vid, int pid, oskora::platform::video::ICaptureDevice* device);
IXuCtrl* CreateXuCtrlRV1126(int vid, int pid, oskora::platform::video::ICaptureDevice* device);
IXuCtrl* CreateXuCtrlSigmaStar(int vid, int pid, oskora::platform::video::ICaptureDevice* device);
IXuCtrl* CreateXuCtrlY6U(int vid, int pid, oskora::platform::video::ICaptureDevice* device);
IXuCtrl* CreateXuCtrlY6W(int vid, int pid, oskora::platform::video::ICaptureDevice* device);

struct XuCandidate {
  XuCtrlCreator create;
  bool probe;  // ask IsWork; the last RV1126-family candidate is taken without asking
};

// Tries the candidates in order: each is created only after the previous one was
// rejected and destroyed. The first created one that needs no probe, or that passes
// IsWork, is the result.
IXuCtrl* ProbeXuCandidates(const XuCandidate* candidates, int count, int vid, int pid,
                           oskora::platform::video::ICaptureDevice* device);
