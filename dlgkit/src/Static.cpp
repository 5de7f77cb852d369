/*
 * Defines CStatic's constructor and destructor out of line, both defaulted.
 */
#include "dlgkit/win/Static.h"

namespace dlgkit::win {

CStatic::CStatic() = default;

CStatic::~CStatic() = default;

} // namespace dlgkit::win
