#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswresample/swresample.h>
}

#include "encoder_queues.h"
#include "frame_pacer.h"
#include "muxer_ffmpeg.h"

namespace zunmuxer {

class IEncoder {
 public:
  virtual ~IEncoder() = default;
  virtual int open(const char* path, int type, int width, int height, int fps, int gop,
                   int channels, int sampleRate, int bitsPerSample) = 0;
  virtual int writeData(int type, const uint8_t* data, int len) = 0;
  // A frame that reached the caller at tick (not later than now), held since.
  virtual int writeDataAt(int type, const uint8_t* data, int len, uint32_t tick) = 0;
  virtual int stop() = 0;
  void setHevc(bool hevc) { hevc_ = hevc; }

 protected:
  bool hevc_ = false;
};

// One recording: encodes raw frames and PCM on a worker thread and feeds the MP4 writer.
class EncoderFFmpeg : public IEncoder {
 public:
  EncoderFFmpeg();
  ~EncoderFFmpeg() override;
  EncoderFFmpeg(const EncoderFFmpeg&) = delete;
  EncoderFFmpeg& operator=(const EncoderFFmpeg&) = delete;

  int open(const char* path, int type, int width, int height, int fps, int gop, int channels,
           int sampleRate, int bitsPerSample) override;
  int writeData(int type, const uint8_t* data, int len) override;
  int writeDataAt(int type, const uint8_t* data, int len, uint32_t tick) override;
  int stop() override;

  int mode() const { return mode_; }
  // After stop: the file was completed (header and trailer written, no write refused).
  bool completed();
  bool hasWorker() const { return worker_.joinable(); }
  int frameSize() const { return frameSize_; }
  const EncoderQueues& queues() const { return queues_; }
  // CPU clock of the worker thread, for checking that it sleeps while idle.
  bool workerCpuClock(clockid_t* clock);

 private:
  int openVideoEncoder(int width, int height, int fps, int gop);
  int openAudioEncoder(int channels, int sampleRate, int bits);
  void runEncoder();
  void encodeVideo(const VideoItem& item);
  void encodeAudio(const AudioItem& item);
  void writeVideoPacket(AVPacket* packet);
  void writeAudioPacket(int type, AVPacket* packet);
  // One buffer that reached us at now, not later than the call.
  int writeArrived(int type, const uint8_t* data, int len, uint32_t now);
  // Notes a refused write: from then on every buffer is refused at once.
  int noteWrite(int result);
  // Writes the first waiting camera picture at its place. Needs writerMutex_.
  int writeWaitingLocked();
  int flush_encoder(int type, AVCodecContext* ctx);

  const AVCodec* videoCodec_ = nullptr;
  AVCodecContext* videoCtx_ = nullptr;
  AVFrame* videoFrame_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int lumaSize_ = 0;
  int frameSize_ = 0;
  int64_t audioFrameCount_ = 0;
  int mode_ = 2;
  int fps_ = 0;
  FramePacer pacer_;
  const AVCodec* audioCodec_ = nullptr;
  AVCodecContext* audioCtx_ = nullptr;
  SwrContext* swr_ = nullptr;
  AVFrame* audioFrame_ = nullptr;
  std::unique_ptr<MuxerFFmpeg> muxer_;
  std::thread worker_;
  std::mutex writerMutex_;
  bool stopped_ = false;  // guarded by writerMutex_
  // Camera H.264/H.265 pictures that wait for the ones after them (guarded by writerMutex_).
  struct WaitingPicture {
    uint32_t tick = 0;
    int type = 0;
    std::vector<uint8_t> data;
  };
  std::deque<WaitingPicture> waiting_;
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> writeFailed_{false};
  EncoderQueues queues_;
  int channels_ = 0;
  // the timeline place of each frame in the encoder, by the encoder's frame count (worker)
  int64_t nextVideoPts_ = 0;
  std::unordered_map<int64_t, int64_t> pendingTimes_;
  int64_t lastVideoTime_ = 0;
};

}  // namespace zunmuxer
