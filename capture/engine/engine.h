// Module state: the initialised flag, the program's device callback and the notices.
#pragma once

#include "zuncamera.h"

namespace zunds {

bool IsInitialised();
bool EngineInit();
void EngineUninit();
void SetDeviceChangedCallback(DeviceChangedCallback cb);

// The notice handler the library installs at init: waits, re-enumerates and tells the
// program when the list changed. Runs on the notification thread.
void HandleDeviceNotice();
bool NoticeHandlerInstalled();

}  // namespace zunds
