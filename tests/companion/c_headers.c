/* Both companion headers compile as C and their functions link from C. */
#include "zundefine.h"
#include "zuntools.h"

int c_caller_media_type_of_yuy2(void) {
  zundefine_guid g = zundefine_convert_media_type_to_guid(2);
  return zundefine_convert_guid_to_media_type(&g);
}

int c_caller_convert(const wchar_t* text, char* out) { return zuntools_unicode_to_ansi(text, out); }
