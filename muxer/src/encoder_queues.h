#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "frame_pacer.h"

namespace zunmuxer {

// One raw frame; a null buffer is the end marker.
struct VideoItem {
  int64_t pts = 0;  // place on the recording's timeline (FramePacer units)
  uint8_t* buf = nullptr;
};

// One PCM chunk of chunkBytes capacity; a null buffer is the end marker.
struct AudioItem {
  int size = 0;
  uint8_t* buf = nullptr;
};

// The video and audio queues of one recording, shared by the feeding threads and the worker.
class EncoderQueues {
 public:
  static constexpr size_t kMaxVideoItems = 31;
  static constexpr size_t kMaxAudioItems = 101;

  EncoderQueues() = default;
  ~EncoderQueues();
  EncoderQueues(const EncoderQueues&) = delete;
  EncoderQueues& operator=(const EncoderQueues&) = delete;

  void setChunkBytes(int bytes);
  int chunkBytes() const { return chunkBytes_; }

  // Copies one frame of len bytes that arrived at tick now, placed by pacer; a frame the pacer
  // leaves out is not queued. 0, kErrQueueFull or kErrNoMem; after finish() frames are
  // dropped and 0 returned.
  int pushVideo(const uint8_t* data, int len, FramePacer& pacer, uint32_t now);
  // Appends PCM, filling the partial last chunk first. 0, kErrQueueFull or kErrNoMem.
  int pushAudio(const uint8_t* data, int len);
  // Drops a partial last chunk, appends the end markers asked for and refuses further data.
  void finish(bool videoMarker, bool audioMarker);

  struct Ready {
    VideoItem* video = nullptr;  // front video item, or null
    AudioItem* audio = nullptr;  // front audio item when it is a full chunk or the marker
  };
  // Blocks until there is a video item, a full audio chunk or an audio end marker.
  Ready waitReady();
  void popVideo();
  void popAudio();

  size_t videoCount() const;
  std::vector<int> audioSizes() const;  // -1 for the end marker

 private:
  bool audioReadyLocked() const;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<VideoItem> video_;
  std::deque<AudioItem> audio_;
  int chunkBytes_ = 4096;
  bool finished_ = false;
};

}  // namespace zunmuxer
