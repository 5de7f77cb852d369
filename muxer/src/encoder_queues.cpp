/*
 * Holds raw pictures and PCM between the calling threads and the one worker that encodes them. The
 * push methods copy data in, PCM being cut into chunks of chunkBytes_; the worker waits in
 * waitReady, uses the front items and then pops them. finish closes the queues to new data and
 * appends null-buffer markers that tell the worker where each track ends. One mutex guards all of
 * it.
 */
#include "encoder_queues.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/mem.h>
}

#include "types.h"

namespace zunmuxer {

EncoderQueues::~EncoderQueues() {
  for (VideoItem& v : video_) av_free(v.buf);
  for (AudioItem& a : audio_) av_free(a.buf);
}

void EncoderQueues::setChunkBytes(int bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  chunkBytes_ = bytes;
}

int EncoderQueues::pushVideo(const uint8_t* data, int len, FramePacer& pacer, uint32_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (finished_) return 0;
  if (video_.size() >= kMaxVideoItems) {
    printf("EncoderFFmpeg writeData video queue is large, please wait and try again\n");
    return kErrQueueFull;
  }
  // The place is only reserved by commit below, so a failed allocation does not use up the slot.
  const FramePacer::Placement place = pacer.place(now, true);
  if (!place.take) return 0;  // its slot is taken: the encoder skips it
  auto* buf = static_cast<uint8_t*>(av_malloc(static_cast<size_t>(len)));
  if (!buf) {
    printf("EncoderFFmpeg writeData video data  av_malloc failed!\n");
    return kErrNoMem;
  }
  memcpy(buf, data, static_cast<size_t>(len));
  video_.push_back({place.pts, buf});
  pacer.commit(place);
  wake_.notify_one();
  return 0;
}

// Fills the last partial chunk first, then opens new ones. With chunks of 4096, 5000 bytes leave
// one full chunk and one of 904.
int EncoderQueues::pushAudio(const uint8_t* data, int len) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (finished_) return 0;
  if (audio_.size() >= kMaxAudioItems) {
    printf("EncoderFFmpeg writeData audio queue is large, please wait and try again\n");
    return kErrQueueFull;
  }
  const int chunk = chunkBytes_;
  int pos = 0;
  bool appended = false;
  if (!audio_.empty() && audio_.back().buf && audio_.back().size < chunk) {
    AudioItem& last = audio_.back();
    const int n = std::min(chunk - last.size, len);
    memcpy(last.buf + last.size, data, static_cast<size_t>(n));
    last.size += n;
    pos += n;
    appended = last.size == chunk;
  }
  int result = 0;
  while (pos < len) {
    const int n = std::min(chunk, len - pos);
    // Allocated at full size even for a short piece, so that the next call can append to it.
    auto* buf = static_cast<uint8_t*>(av_malloc(static_cast<size_t>(chunk)));
    if (!buf) {
      printf("EncoderFFmpeg writeData audio data  av_malloc failed!\n");
      result = kErrNoMem;
      break;
    }
    memcpy(buf, data + pos, static_cast<size_t>(n));
    audio_.push_back({n, buf});
    pos += n;
    appended = true;
  }
  if (appended) wake_.notify_one();
  return result;
}

void EncoderQueues::finish(bool videoMarker, bool audioMarker) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (finished_) return;
  // Makes a second call harmless: no track gets two markers.
  finished_ = true;
  if (videoMarker) video_.push_back({0, nullptr});
  if (audioMarker) {
    // The encoder takes only full chunks, so an incomplete last one is dropped.
    if (!audio_.empty() && audio_.back().buf && audio_.back().size < chunkBytes_) {
      av_free(audio_.back().buf);
      audio_.pop_back();
    }
    audio_.push_back({0, nullptr});
  }
  wake_.notify_one();
}

bool EncoderQueues::audioReadyLocked() const {
  if (audio_.empty()) return false;
  const AudioItem& a = audio_.front();
  // A marker counts as ready; a partial chunk does not, as pushAudio may still append to it.
  return !a.buf || a.size >= chunkBytes_;
}

// The pointers stay valid without the lock until the matching pop, because adding to the end of a
// deque does not move its elements.
EncoderQueues::Ready EncoderQueues::waitReady() {
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait(lock, [this] { return !video_.empty() || audioReadyLocked(); });
  Ready r;
  if (!video_.empty()) r.video = &video_.front();
  if (audioReadyLocked()) r.audio = &audio_.front();
  return r;
}

void EncoderQueues::popVideo() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (video_.empty()) return;
  // For a marker this frees null, which does nothing.
  av_free(video_.front().buf);
  video_.pop_front();
}

void EncoderQueues::popAudio() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (audio_.empty()) return;
  av_free(audio_.front().buf);
  audio_.pop_front();
}

size_t EncoderQueues::videoCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return video_.size();
}

std::vector<int> EncoderQueues::audioSizes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<int> out;
  for (const AudioItem& a : audio_) out.push_back(a.buf ? a.size : -1);
  return out;
}

}  // namespace zunmuxer
