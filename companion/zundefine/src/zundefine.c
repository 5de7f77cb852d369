/*
 * Converts between media-type numbers, subtype GUIDs and display names by searching one constant
 * table. A GUID must first match the fixed fields, then its Data1 selects the row; a number
 * selects the first row of its type.
 */
#include "zundefine.h"

#include <string.h>

/* FOURCC subtypes: {XXXXXXXX-0000-0010-8000-00AA00389B71} */
#define FOURCC(a, b, c, d) \
  ((uint32_t)(a) | ((uint32_t)(b) << 8) | ((uint32_t)(c) << 16) | ((uint32_t)(d) << 24))

static const uint8_t kFourccTail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

struct media_entry {
  int type;
  /* The first letter is the lowest byte: 'MJPG' is 0x47504A4D. */
  uint32_t fourcc;
  const char* name;
};

/* The first entry of a type gives its GUID. */
static const struct media_entry kMedia[] = {
    {1, FOURCC('M', 'J', 'P', 'G'), "MJPG"}, {2, FOURCC('Y', 'U', 'Y', '2'), "YUY2"},
    {3, FOURCC('H', '2', '6', '4'), "H264"}, {4, FOURCC('H', '2', '6', '5'), "H265"},
    {4, FOURCC('H', 'E', 'V', 'C'), "H265"}, {5, FOURCC('N', 'V', '1', '2'), "NV12"},
    {6, FOURCC('N', 'V', '2', '1'), "NV21"},
};

#define MEDIA_COUNT (sizeof kMedia / sizeof kMedia[0])

int zundefine_convert_guid_to_media_type(const zundefine_guid* subtype) {
  size_t i;
  if (!subtype || subtype->Data2 != 0x0000 || subtype->Data3 != 0x0010 ||
      memcmp(subtype->Data4, kFourccTail, sizeof kFourccTail) != 0)
    return 0;
  /* An 'HEVC' GUID gives 4, which converts back to 'H265', so a round trip does not keep that
     subtype. */
  for (i = 0; i < MEDIA_COUNT; ++i)
    if (kMedia[i].fourcc == subtype->Data1) return kMedia[i].type;
  return 0;
}

zundefine_guid zundefine_convert_media_type_to_guid(int mediaType) {
  zundefine_guid g;
  size_t i;
  /* Zeroed first, so a type without a row returns the null GUID. */
  memset(&g, 0, sizeof g);
  for (i = 0; i < MEDIA_COUNT; ++i) {
    if (kMedia[i].type == mediaType) {
      g.Data1 = kMedia[i].fourcc;
      g.Data2 = 0x0000;
      g.Data3 = 0x0010;
      memcpy(g.Data4, kFourccTail, sizeof kFourccTail);
      break;
    }
  }
  return g;
}

int zundefine_get_media_type_string(int mediaType, char* name) {
  size_t i;
  if (!name) return 0;
  for (i = 0; i < MEDIA_COUNT; ++i) {
    if (kMedia[i].type == mediaType) {
      /* The extra byte copies the terminator: four letters and a zero. */
      memcpy(name, kMedia[i].name, strlen(kMedia[i].name) + 1);
      return 1;
    }
  }
  name[0] = '\0';
  return 0;
}
