/*
 * Adapters between the platform's subtype GUIDs and the companion library, which has its own GUID
 * struct; they copy values across and keep no state.
 */
#include "media.h"

#include <cstring>

#include "zundefine.h"

namespace zunds {

namespace {
// The member names differ, so the GUID is copied part by part, the 8-byte tail as one block.
zundefine_guid ToCompanion(const oskora::platform::Guid& g) {
  zundefine_guid out;
  out.Data1 = g.data1;
  out.Data2 = g.data2;
  out.Data3 = g.data3;
  std::memcpy(out.Data4, g.data4, sizeof out.Data4);
  return out;
}
}  // namespace

int MediaTypeOfSubtype(const oskora::platform::Guid& subtype) {
  zundefine_guid g = ToCompanion(subtype);
  return zundefine_convert_guid_to_media_type(&g);
}

oskora::platform::Guid SubtypeOfMediaType(int mediaType) {
  zundefine_guid g = zundefine_convert_media_type_to_guid(mediaType);
  oskora::platform::Guid out;
  out.data1 = g.Data1;
  out.data2 = g.Data2;
  out.data3 = g.Data3;
  std::memcpy(out.data4, g.Data4, sizeof out.data4);
  return out;
}

void MediaTypeName(int mediaType, char* name) { zundefine_get_media_type_string(mediaType, name); }

}  // namespace zunds
