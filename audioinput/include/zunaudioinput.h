/* zunaudioinput: microphone capture with a PCM callback and a loudness level.
 * All functions return 1 for success and 0 for failure unless stated. Before a
 * successful zunaudioinput_init every function except zunaudioinput_calculate_volume
 * and zunaudioinput_set_device_changed_callback returns 0. Texts are UTF-8.
 * init, uninit, start and stop cannot be called from inside the frame callback: there
 * they answer 0 at once (uninit does nothing), whatever another thread is doing. */
#ifndef ZUNAUDIOINPUT_H
#define ZUNAUDIOINPUT_H

#ifdef __cplusplus
extern "C" {
#endif

#ifndef ZUNAUDIOINPUT_API
#define ZUNAUDIOINPUT_API __attribute__((visibility("default")))
#endif

/* Size of the buffer zunaudioinput_get_device_name writes into: at most 259 bytes
 * of UTF-8 text (cut on a character boundary) and the terminating NUL. */
#define ZUNAUDIOINPUT_DEVICE_NAME_SIZE 260

/* Size of the buffer zunaudioinput_get_version writes into ("1.4.108" and NUL). */
#define ZUNAUDIOINPUT_VERSION_SIZE 8

/* Called on the capture thread with a whole number of capture blocks of interleaved
 * little-endian PCM in the format given to zunaudioinput_start_recording. data is
 * valid only during the call. */
typedef void (*AdoFrameCallback)(unsigned char* data, int len);

/* See zunaudioinput_set_device_changed_callback. */
typedef void (*AdoDeviceChangedCallback)(void);

/* Lists the capture devices and starts watching them for the device-changed callback.
 * Stops a running capture first. Returns 1 when the enumeration succeeded (also with no
 * devices). */
ZUNAUDIOINPUT_API int zunaudioinput_init(void);

/* Stops a running capture and the watching of the devices, and returns to the
 * uninitialised state. When it returns no device-changed callback is running (unless it is
 * called from inside one) and none follows. */
ZUNAUDIOINPUT_API void zunaudioinput_uninit(void);

/* Writes "1.4.108" NUL-terminated into out (ZUNAUDIOINPUT_VERSION_SIZE bytes). */
ZUNAUDIOINPUT_API int zunaudioinput_get_version(char* out);

/* Lists the devices again and writes their number into *count. The indexes of
 * zunaudioinput_get_device_name and zunaudioinput_start_recording refer to this list. */
ZUNAUDIOINPUT_API int zunaudioinput_get_device_count(int* count);

/* Writes the description of device index into name, which must hold
 * ZUNAUDIOINPUT_DEVICE_NAME_SIZE bytes. 0 for a null name or an index outside the
 * list of the last enumeration. */
ZUNAUDIOINPUT_API int zunaudioinput_get_device_name(int index, char* name);

/* Stores the receiver of captured blocks for every later capture; null stops delivery.
 * When it returns, a call of the previous callback that was running has ended and no
 * call of it follows, so the caller may free what that callback uses. Called from inside
 * the callback it does not wait (the running call is the caller's own). So call it
 * without holding a lock that the callback takes. */
ZUNAUDIOINPUT_API int zunaudioinput_set_callback(AdoFrameCallback callback);

/* Opens device (an index into the list) with the given PCM format and starts capture.
 * channels, sampleRate and bitsPerSample below 1 become 1, 8000 and 16; bits must be
 * 8, 16, 24 or 32. 0 when already recording, for a bad index or format, or when the
 * device or its capture buffer cannot be opened (nothing is then running). */
ZUNAUDIOINPUT_API int zunaudioinput_start_recording(int device, int channels, int sampleRate,
                                                    int bitsPerSample);

/* Stops capture. When it returns, the callback is not running and will not be called
 * again. Takes at least 500 ms. 0 when no capture is running. */
ZUNAUDIOINPUT_API int zunaudioinput_stop_recording(void);

/* *out = 1 while capturing, else 0. */
ZUNAUDIOINPUT_API int zunaudioinput_is_recording(int* out);

/* Loudness of a block of 16-bit little-endian samples: the integer part of
 * 10 * log10(1 + S / len / 2), S the sum of |sample| (a negative sample s counting
 * -s - 1) over the whole samples, len the length given: an odd last byte adds nothing
 * to S but counts in len (len 3 with a first sample of 1000 gives 22). Gives 0 for
 * len < 2.
 * 0 (level untouched) for a null data or level pointer. Needs no initialisation. */
ZUNAUDIOINPUT_API int zunaudioinput_calculate_volume(const unsigned char* data, int len,
                                                     int* level);

/* Stores the callback that is told of a change of the capture devices: between init and
 * uninit, whenever a device came or went and a listing differs from the last one seen, it is
 * called on a notification thread of the library, with no lock of the library held. It may
 * call any function here; the list the indexes refer to changes only with
 * zunaudioinput_get_device_count. null stops the calls. Like zunaudioinput_set_callback it
 * returns once a call of the previous callback has ended, except from inside that call. */
ZUNAUDIOINPUT_API void zunaudioinput_set_device_changed_callback(AdoDeviceChangedCallback callback);

#ifdef __cplusplus
}
#endif

#endif /* ZUNAUDIOINPUT_H */
