// The extension-unit side of the engine.
#pragma once

#include "add_info_trailer.h"
#include "xu_ctrl.h"
