// ZUNMediaType numbers, subtype GUIDs and display names, through the companion library.
#pragma once

#include "oskora/platform/video.h"

namespace zunds {

int MediaTypeOfSubtype(const oskora::platform::Guid& subtype);
oskora::platform::Guid SubtypeOfMediaType(int mediaType);
// name: 256 bytes, zeroed by the caller
void MediaTypeName(int mediaType, char* name);

}  // namespace zunds
