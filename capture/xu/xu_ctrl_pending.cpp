// Creators of the classes not built yet: each answers nullptr, so the factory moves on.
// A class replaces its line here with its own creator next to the class.
#include "xu_factory.h"

IXuCtrl* CreateXuCtrlRV1126_KTN(int, int, oskora::platform::video::ICaptureDevice*) { return nullptr; }
IXuCtrl* CreateXuCtrlRV1126_new(int, int, oskora::platform::video::ICaptureDevice*) { return nullptr; }
IXuCtrl* CreateXuCtrlRV1126(int, int, oskora::platform::video::ICaptureDevice*) { return nullptr; }
IXuCtrl* CreateXuCtrlSigmaStar(int, int, oskora::platform::video::ICaptureDevice*) { return nullptr; }
IXuCtrl* CreateXuCtrlY6U(int, int, oskora::platform::video::ICaptureDevice*) { return nullptr; }
IXuCtrl* CreateXuCtrlY6W(int, int, oskora::platform::video::ICaptureDevice*) { return nullptr; }
