/* zundefine: media-type numbers (1 MJPEG, 2 YUY2, 3 H.264, 4 H.265, 5 NV12, 6 NV21),
 * their video subtype GUIDs and their display names. Compiles as C. */
#ifndef ZUNDEFINE_H
#define ZUNDEFINE_H

#include <stdint.h>

#define ZUNDEFINE_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* A GUID in its usual layout: {Data1-Data2-Data3-Data4[0..1]-Data4[2..7]}. */
typedef struct zundefine_guid {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} zundefine_guid;

/* The media type of a video subtype; 0 for a null pointer or an unknown subtype.
 * Both the 'HEVC' and the 'H265' subtypes give 4. */
ZUNDEFINE_API int zundefine_convert_guid_to_media_type(const zundefine_guid* subtype);

/* The subtype of a media type (4 gives 'H265'); the null GUID outside 1 to 6. */
ZUNDEFINE_API zundefine_guid zundefine_convert_media_type_to_guid(int mediaType);

/* Writes "MJPG", "YUY2", "H264", "H265", "NV12" or "NV21", zero-terminated, into name
 * (5 bytes at most). Returns 1, or 0 with an empty name for an unknown type
 * (nothing is written when name is null). */
ZUNDEFINE_API int zundefine_get_media_type_string(int mediaType, char* name);

#ifdef __cplusplus
}
#endif

#endif /* ZUNDEFINE_H */
