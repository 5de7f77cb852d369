// Creators the factory cannot call yet: answering nullptr makes it move on.
#include "xu_factory.h"

// The last type-4 candidate: CXuCtrlRV1126 (xu_ctrl_rv1126.h) exists, but the factory
// does not take it yet.
IXuCtrl* CreateXuCtrlRV1126(int, int, oskora::platform::video::ICaptureDevice*) { return nullptr; }
