/* zunconvert: video decoding, colour conversion and asynchronous decoding.
 *
 * Media types (ZUNMediaType): 1 MJPEG, 2 YUY2, 3 H.264, 4 H.265, 5 NV12, 6 NV21.
 * Decoder colour-space codes: 1 RGB24 (bytes B, G, R), 2 YUY2, 3 I420, 4 YV12,
 * 5 NV12 (sized only). Buffer sizes: w*h*3, w*h*2, (int)(w*h*1.5).
 *
 * Functions returning int answer 1 for success and 0 for failure. Handles are
 * texts written into a caller buffer of ZUNCONVERT_HANDLE_SIZE bytes. */
#ifndef ZUNCONVERT_H
#define ZUNCONVERT_H

#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(ZUNCONVERT_BUILDING)
#define ZUNCONVERT_API __attribute__((visibility("default")))
#else
#define ZUNCONVERT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define ZUNCONVERT_HANDLE_SIZE 260

/* Called on a handle's decode thread with each decoded frame; data is valid
 * only during the call. handle points to a 256-byte buffer.
 *
 * The callback may call any function of the library, the release functions
 * included. Called from inside the callback, zunconvert_release_decoder,
 * zunconvert_release_all_decoder and zunconvert_uninit take the released
 * handles out at once but do not wait for their decode threads: each thread
 * stops once its worker has left the callback it is in (its queued frames are
 * dropped) and frees itself. No callback comes for a handle of the calling
 * thread after the callback that released it has returned; the worker of
 * another released handle may still be inside one call. Called from any other
 * thread, the release functions wait for the workers they stop, and
 * zunconvert_release_all_decoder (also through zunconvert_uninit) waits as
 * well for the threads released from inside callbacks before it. */
typedef void (*AsynDecodeCallback)(const char* handle, int width, int height, int colorSpace,
                                   const char* data, int len);

/* Library state */
ZUNCONVERT_API int zunconvert_init(void);
ZUNCONVERT_API void zunconvert_uninit(void);
ZUNCONVERT_API int zunconvert_get_version(char* out);

/* Decoder factories */
ZUNCONVERT_API int zunconvert_get_video_decoder_count(int* count);
ZUNCONVERT_API int zunconvert_get_video_decoder_name(int index, char* out);
ZUNCONVERT_API int zunconvert_get_video_decoder_support_type(int index, int mediaType, int* supported);
ZUNCONVERT_API int zunconvert_get_video_decoder_default_colorspace(int index, int mediaType, int* colorSpace);

/* Synchronous decoding by handle */
ZUNCONVERT_API int zunconver_create_video_decoder(char* handle, int index, int mediaType, int width,
                                                  int height, int colorSpace);
ZUNCONVERT_API int zunconvert_video_decode(const char* handle, const char* data, int len, char* out,
                                           int* outLen);
ZUNCONVERT_API int zunconvert_release_video_decoder(const char* handle);
ZUNCONVERT_API void zunconvert_release_decoder(const char* handle);
ZUNCONVERT_API void zunconvert_release_all_decoder(void);
ZUNCONVERT_API void zunconvert_analysis_mediatype(int mediaType, int* colorSpace);
ZUNCONVERT_API int zunconvert_decode(const char* handle, int mediaType, const char* data, int len, int width,
                                     int height, int colorSpace, char* out, int* outLen);

/* H.265 decoder types */
ZUNCONVERT_API bool zunconvert_get_h265_decoder_type_count(int* count);
ZUNCONVERT_API bool zunconvert_get_h265_decoder_type_string(int index, char* out);
ZUNCONVERT_API bool zunconvert_get_h265_decoder_type(int* type);
ZUNCONVERT_API bool zunconvert_set_h265_decoder_type(int type);

/* Colour spaces */
ZUNCONVERT_API int zunconvert_count_colorspace_buffer_size(int colorSpace, int width, int height, int* size);
ZUNCONVERT_API bool zunconvert_convert_colorspace(int srcColorSpace, const char* src, int srcLen, int width,
                                                  int height, int dstColorSpace, char* dst, int* dstLen);

/* Asynchronous decoding: one decode thread per handle */
ZUNCONVERT_API int zunconvert_asyn_decode(const char* handle, int mediaType, const char* data, int len,
                                          int width, int height, int colorSpace);
ZUNCONVERT_API void zunconvert_asyn_decode_register_callback(AsynDecodeCallback callback);
ZUNCONVERT_API int zunconvert_asyn_decode_get_fps(const char* handle, double* fps);

/* H.264/H.265 bitstream analyser for Annex-B files: one process-wide state, for
 * use from one thread at a time. Frame classes: 0 not a picture, 1 intra, 2 P,
 * 3 B, 4 unclassified. Per-unit indices run from 0 to nalCount - 1. */
ZUNCONVERT_API bool zunconvert_bitstream_parser_open(const char* path);
ZUNCONVERT_API bool zunconvert_bitstream_parse_get_info(int* width, int* height, int* nalCount, int* frameCount);
ZUNCONVERT_API bool zunconvert_bitstream_parse_get_nal_info(int index, int* offset, int* length, int* frameClass);
/* Copies the first len bytes (clamped to the unit's length) of a unit, start code included. */
ZUNCONVERT_API bool zunconvert_bitstream_parse_get_nal_date(int index, char* dst, int len);
ZUNCONVERT_API bool zunconvert_bitstream_parse_get_h265_nal_tid(int* count1, int* count2, int* count3);
ZUNCONVERT_API bool zunconvert_bitstream_parse_get_h265_nal_tid2(int index, int* tid);
ZUNCONVERT_API void zunconvert_bitstream_parse_release(void);

/* Encoders: not offered; every function answers 0 and touches no argument. */
ZUNCONVERT_API int zunconvert_get_video_encoder_count(int* count);
ZUNCONVERT_API int zunconvert_get_audio_encoder_count(int* count);
ZUNCONVERT_API int zunconvert_get_video_encoder_name(int index, char* out);
ZUNCONVERT_API int zunconvert_get_audio_encoder_name(int index, char* out);
ZUNCONVERT_API int zunconvert_get_video_encoder_support_type(int index, int mediaType, int* supported);
ZUNCONVERT_API int zunconvert_create_vidoe_encoder(char* handle, int index, int width, int height);
ZUNCONVERT_API int zunconvert_video_encode(const char* handle, const char* data, int len, char* out);
ZUNCONVERT_API int zunconvert_create_audio_encoder(char* handle, int index);
ZUNCONVERT_API int zunconvert_release_video_encoder(const char* handle);
ZUNCONVERT_API int zunconvert_release_audio_encoder(const char* handle);
ZUNCONVERT_API int zunconvert_convert_colorspace2(int srcColorSpace, const char* src, int width, int height);

#ifdef __cplusplus
}
#endif

#endif /* ZUNCONVERT_H */
