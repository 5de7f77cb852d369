#pragma once

#include "DialogTemplate.h"

#include <vector>

namespace dlgkit {

// Resource ids of the library.
constexpr win::UINT IDD_ZOOM_PREVIEW = 1000;
constexpr win::UINT IDC_PREVIEW = 1000;

} // namespace dlgkit

namespace dlgkit::win {

const std::vector<const DialogTemplate*>& LibraryDialogTemplates();

} // namespace dlgkit::win
