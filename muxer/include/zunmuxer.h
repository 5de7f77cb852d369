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

/* Negative results of zunmuxer_muxer. Each refuses that one buffer, which is dropped; the
 * recording goes on unless said otherwise. */
#define ZUNMUXER_ERR_LEN (-2)            /* empty buffer or raw picture of the wrong size */
#define ZUNMUXER_ERR_NOMEM (-5)          /* no memory for the copy of a picture or PCM */
#define ZUNMUXER_ERR_QUEUE_FULL (-11)    /* 31 pictures or 101 PCM chunks queued; try again */
#define ZUNMUXER_ERR_NO_FMT_CTX (-1004)  /* the writer has no output context */
#define ZUNMUXER_ERR_NO_STREAM (-1005)   /* the writer lacks the stream the buffer needs */
#define ZUNMUXER_ERR_HEADER (-1006)      /* the file header could not be written: the file
                                          * takes nothing more (every later buffer gets -1006) */
#define ZUNMUXER_ERR_NO_AUDIO (-1007)    /* audio for a recording without an audio track */
#define ZUNMUXER_ERR_WRITE (-1008)       /* a write was refused (disk full, file too large, I/O
                                          * error): from then on every buffer for the handle is
                                          * refused with -1008 at once and nothing more is queued;
                                          * what reached the disk stays */
#define ZUNMUXER_ERR_TRAILER (-1009)     /* the trailer could not be written: release answers 0 */
#define ZUNMUXER_ERR_NO_HEADER (-1010)   /* camera H.264/H.265 before the first key picture (one
                                          * whose parameter sets came with it or in an earlier
                                          * buffer), or audio before that picture */

/* Failures of creation, which zunmuxer_create_muxer answers with 0. */
#define ZUNMUXER_ERR_PARAM (-3)          /* fps below 1, or not 1 or 2 channels with audio */
#define ZUNMUXER_ERR_THREAD (-4)         /* no encoder thread */

/* Returns 1; nothing needs initialising. */
ZUNMUXER_API int zunmuxer_init(void);
ZUNMUXER_API void zunmuxer_uninit(void);

/* Writes "1.4.108" and a NUL: out must hold 8 bytes. Returns 1. */
ZUNMUXER_API int zunmuxer_get_version(char* out);

/* Creates one recording into the file at path (UTF-8; the container follows the extension;
 * an existing file is overwritten). On success writes the handle text into handle
 * (ZUNMUXER_HANDLE_SIZE bytes) and returns 1; returns 0 and leaves handle untouched on
 * failure, and then leaves no file behind. channels (1 or 2), sampleRate and bitsPerSample
 * matter only when withAudio is 1. fps must be at least 1. gop is the key-picture interval
 * of the H.264 encoder for raw pictures; 0 or less keeps the encoder's own default. */
ZUNMUXER_API int zunmuxer_create_muxer(char* handle, const char* path, int width, int height,
                                       int inputType, int fps, int gop, int withAudio,
                                       int channels, int sampleRate, int bitsPerSample);

/* Hands one video frame (isAudio 0) or one PCM block (isAudio not 0) to a recording.
 * Returns 0 when taken (also for an unknown handle), a negative ZUNMUXER_ERR_* otherwise.
 * The data is copied or written before the call returns. Camera H.264/H.265 is written from
 * the first key picture on; the parameter sets of earlier buffers serve a key picture that
 * comes without them. Raw pictures and PCM are encoded and written on the recording's own
 * thread: a write refused there shows as -1008 from the next call on.
 * A picture is timed by when the call came, counted from the first picture taken. The file's
 * fps is a grid: a picture goes to the slot nearest its time while that slot is free;
 * otherwise a raw or MJPEG picture is skipped (0 returned) and a camera H.264/H.265 picture
 * keeps its own time. PCM from before the first picture taken is not recorded (0 returned). */
ZUNMUXER_API int zunmuxer_muxer(const char* handle, const unsigned char* data, int len,
                                int isAudio);

/* Hands one video frame as zunmuxer_muxer does, timed by arrivalTick instead of the call's
 * time: the millisecond tick count (GetTickCount's) at which the frame reached the caller, who
 * held it since. A tick later than the call's counts as the call's. */
ZUNMUXER_API int zunmuxer_muxer_video_at(const char* handle, const unsigned char* data, int len,
                                         unsigned int arrivalTick);

/* Finishes the recording (drains the encoders, writes the trailer, closes the file) and
 * forgets the handle. Returns 1 when the file was completed: header, at least one picture and
 * trailer written, no write refused, the file closed without error. Returns 0 for an unknown
 * handle and for an incomplete file, which is kept as far as it got; a file that never got a
 * header (no key picture came) or a picture holds no video and is removed. */
ZUNMUXER_API int zunmuxer_release_muxer(const char* handle);

#ifdef __cplusplus
}
#endif

#endif
