/* zunmuxer: records camera frames and microphone PCM into MP4 files. */
#ifndef ZUNMUXER_H
#define ZUNMUXER_H

#if defined(__GNUC__)
#define ZUNMUXER_API __attribute__((visibility("default")))
#else
#define ZUNMUXER_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the caller's handle buffer. */
#define ZUNMUXER_HANDLE_SIZE 260

/* Input types of zunmuxer_create_muxer (the last creation decides for the whole process). */
#define ZUNMUXER_INPUT_MJPEG 1 /* MJPEG frames, written as they come */
#define ZUNMUXER_INPUT_I420 2  /* raw I420 pictures of width*height*3/2 bytes, encoded to H.264 */
#define ZUNMUXER_INPUT_H264 3  /* H.264 access units in Annex-B form, written as they come */
#define ZUNMUXER_INPUT_H265 4  /* H.265 access units in Annex-B form, written as they come */

/* Negative results of zunmuxer_muxer (zunmuxer_create_muxer turns failures into 0). */
#define ZUNMUXER_ERR_LEN (-2)            /* empty buffer or raw picture of the wrong size */
#define ZUNMUXER_ERR_THREAD (-4)
#define ZUNMUXER_ERR_NOMEM (-5)
#define ZUNMUXER_ERR_QUEUE_FULL (-11)    /* too many pictures or PCM chunks queued; try again */
#define ZUNMUXER_ERR_NO_AUDIO (-1007)    /* audio for a recording without an audio track */
#define ZUNMUXER_ERR_WRITE (-1008)
#define ZUNMUXER_ERR_NO_HEADER (-1010)   /* no key picture with parameter sets seen yet */

/* Returns 1; nothing needs initialising. */
ZUNMUXER_API int zunmuxer_init(void);
ZUNMUXER_API void zunmuxer_uninit(void);

/* Writes "1.4.108" and a NUL: out must hold 8 bytes. Returns 1. */
ZUNMUXER_API int zunmuxer_get_version(char* out);

/* Creates one recording into the file at path (UTF-8; the container follows the extension).
 * On success writes the handle text into handle (ZUNMUXER_HANDLE_SIZE bytes) and returns 1;
 * returns 0 and leaves handle untouched on failure. channels (1 or 2), sampleRate and
 * bitsPerSample matter only when withAudio is 1. fps must be at least 1. */
ZUNMUXER_API int zunmuxer_create_muxer(char* handle, const char* path, int width, int height,
                                       int inputType, int fps, int gop, int withAudio,
                                       int channels, int sampleRate, int bitsPerSample);

/* Hands one video frame (isAudio 0) or one PCM block (isAudio not 0) to a recording.
 * Returns 0 when taken (also for an unknown handle), a negative ZUNMUXER_ERR_* otherwise.
 * The data is copied or written before the call returns. */
ZUNMUXER_API int zunmuxer_muxer(const char* handle, const unsigned char* data, int len,
                                int isAudio);

/* Finishes the recording (drains the encoders, writes the trailer) and forgets the handle.
 * Returns 1, or 0 for an unknown handle. */
ZUNMUXER_API int zunmuxer_release_muxer(const char* handle);

#ifdef __cplusplus
}
#endif

#endif
