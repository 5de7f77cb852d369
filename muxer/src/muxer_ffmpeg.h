#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace zunmuxer {

class IMuxer {
 public:
  virtual ~IMuxer() = default;
  virtual int open(const char* path, int type, int width, int height, int fps, int gop,
                   int channels, int sampleRate, int bitsPerSample) = 0;
  virtual int writePacket(int type, AVPacket* packet) = 0;
  virtual int writeData(int type, const uint8_t* data, int len, int64_t pts) = 0;
  virtual int close() = 0;
  void setHevc(bool hevc) { hevc_ = hevc; }

 protected:
  bool hevc_ = false;
};

// Writes one recording's MP4 file. Video timestamps come in FramePacer units of the nominal
// rate; the video stream's time base is as fine, so they are stored exactly.
class MuxerFFmpeg : public IMuxer {
 public:
  MuxerFFmpeg(AVCodecContext* audioCtx, AVCodecContext* videoCtx);
  ~MuxerFFmpeg() override;
  MuxerFFmpeg(const MuxerFFmpeg&) = delete;
  MuxerFFmpeg& operator=(const MuxerFFmpeg&) = delete;

  int open(const char* path, int type, int width, int height, int fps, int gop, int channels,
           int sampleRate, int bitsPerSample) override;
  // A video packet's pts is its place on the timeline.
  int writePacket(int type, AVPacket* packet) override;
  // Camera video at pts on the timeline; audio ignores pts.
  int writeData(int type, const uint8_t* data, int len, int64_t pts) override;
  // Camera H.264/H.265 until the header is written: the first key picture writes it (0), any
  // unit before gets kErrNoHeader. 0 once the header is there.
  int beginCameraStream(int type, const uint8_t* data, int len);
  int close() override;
  int checkStreams();

  bool headerWritten() const { return headerWritten_; }
  // Header, a video packet and trailer written, no write refused and the file closed
  // without error.
  bool completed() const { return completed_; }
  int64_t videoPackets() const { return videoPackets_; }
  int64_t audioCounter() const { return audioCounter_; }

 private:
  int writeHeader();
  // Timestamps, duration and stream of a video packet at pts on the timeline.
  void stampVideo(AVPacket* packet, int64_t pts);
  int interleave(AVPacket* packet);
  // A video packet waits for the next one, which tells how long it shows; the last one shows
  // until the sound ends, when that is later than one period.
  int writeVideo(AVPacket* packet);
  int flushLastVideo();
  // Writes the header for the first key picture of a camera stream; 0 or a negative code.
  int startCameraStream(int type, const uint8_t* data, int len);
  void rememberParameterSets(int type, const uint8_t* data, int len);
  bool parameterSetsComplete(int type) const;
  void traceOutputFormat() const;
  int closeFile();

  std::string path_;  // the file this writer created
  bool headerWritten_ = false;
  bool headerFailed_ = false;
  bool writeFailed_ = false;  // a refused write: later ones are refused at once
  bool closed_ = false;
  int closeResult_ = 0;
  bool completed_ = false;
  // The last parameter set of each NAL type seen before the header, with its start code.
  std::map<int, std::vector<uint8_t>> parameterSets_;
  int mode_ = 1;
  int64_t videoPackets_ = 0;
  int64_t lastVideoTs_ = 0;  // in the stream's time base
  AVPacket* lastVideo_ = nullptr;  // stamped, not yet written
  int64_t audioCounter_ = 0;
  int fps_ = 0;
  AVRational timeline_{1, 1};  // FramePacer units
  AVFormatContext* fmtCtx_ = nullptr;
  AVStream* videoStream_ = nullptr;
  AVStream* audioStream_ = nullptr;
  AVCodecContext* audioCtx_;
  AVCodecContext* videoCtx_;
};

}  // namespace zunmuxer
