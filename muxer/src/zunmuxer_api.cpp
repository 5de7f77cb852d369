/*
 * Puts a C interface over a table of recordings, each an encoder held by shared pointer and
 * reached through a text handle. Creation opens an encoder, files it in the table and writes its
 * handle to the caller; the write calls look the handle up and pass their data on; release takes
 * the encoder out and stops it. A null or unknown handle gives 0.
 */
#include "zunmuxer.h"

#include <atomic>
#include <cstring>
#include <string>

#include "muxer_table.h"
#include "oskora/platform/sys.h"
#include "types.h"

using namespace zunmuxer;

namespace {

const char kVersion[] = "1.4.108";

RecordingTable& recordings() {
  static RecordingTable table;
  return table;
}

// The input type of the last creation types every video buffer.
std::atomic<int> g_inputType{0};

}  // namespace

extern "C" {

int zunmuxer_init(void) { return 1; }

void zunmuxer_uninit(void) {}

int zunmuxer_get_version(char* out) {
  if (!out) return 0;
  // Writes eight bytes in all, seven characters and the terminator, so out must have room for
  // them.
  memset(out, 0, sizeof kVersion);
  memcpy(out, kVersion, sizeof kVersion - 1);
  return 1;
}

int zunmuxer_create_muxer(char* handle, const char* path, int width, int height, int inputType,
                          int fps, int gop, int withAudio, int channels, int sampleRate,
                          int bitsPerSample) {
  if (!handle) return 0;
  g_inputType = inputType;
  const int type = chooseEncoderType(inputType, withAudio);
  auto encoder = std::make_shared<EncoderFFmpeg>();
  encoder->setHevc(inputType == 4);
  if (encoder->open(path, type, width, height, fps, gop, channels, sampleRate, bitsPerSample) < 0) {
    encoder->stop();
    return 0;
  }
  const std::string text = recordings().insert(oskora::platform::sys::GetTickCount(), std::move(encoder));
  char buffer[ZUNMUXER_HANDLE_SIZE] = {};
  memcpy(buffer, text.data(), text.size());
  // Copies the whole zero-padded buffer, so the caller's array must hold ZUNMUXER_HANDLE_SIZE
  // bytes however short the text is.
  memcpy(handle, buffer, sizeof buffer);
  return 1;
}

int zunmuxer_muxer(const char* handle, const unsigned char* data, int len, int isAudio) {
  if (!handle) return 0;
  // This reference keeps the encoder alive through the write even if another thread releases the
  // handle meanwhile.
  std::shared_ptr<EncoderFFmpeg> encoder = recordings().find(handle);
  if (!encoder) return 0;
  const int type = isAudio ? static_cast<int>(kDataPcm) : videoDataType(g_inputType);
  return encoder->writeData(type, data, len);
}

int zunmuxer_muxer_video_at(const char* handle, const unsigned char* data, int len, unsigned int arrivalTick) {
  if (!handle) return 0;
  std::shared_ptr<EncoderFFmpeg> encoder = recordings().find(handle);
  if (!encoder) return 0;
  return encoder->writeDataAt(videoDataType(g_inputType), data, len, arrivalTick);
}

int zunmuxer_release_muxer(const char* handle) {
  if (!handle) return 0;
  std::shared_ptr<EncoderFFmpeg> encoder = recordings().take(handle);
  if (!encoder) return 0;
  encoder->stop();
  // The result reports whether the encoder completed its recording, so a known handle can still
  // give 0.
  return encoder->completed() ? 1 : 0;
}

}  // extern "C"
