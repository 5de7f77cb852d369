/*
 * Writes one recording to a container file through libavformat. The I420 and MJPEG modes get their
 * header in open, while the camera modes wait for a unit that yields the decoder configuration.
 * Video is stamped from the caller's timeline and held back by one packet until its successor
 * fixes its duration; audio is stamped by counting packets and goes straight to the interleaver. A
 * failed header, a refused write and closing are remembered in flags that turn later writes away.
 * The class takes no lock, so calls on one object must not overlap.
 */
#include "muxer_ffmpeg.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "annexb.h"
#include "frame_pacer.h"
#include "oskora/platform/sys.h"
#include "types.h"

namespace zunmuxer {

MuxerFFmpeg::MuxerFFmpeg(AVCodecContext* audioCtx, AVCodecContext* videoCtx)
    : audioCtx_(audioCtx), videoCtx_(videoCtx) {}

MuxerFFmpeg::~MuxerFFmpeg() {
  av_packet_free(&lastVideo_);
  if (fmtCtx_) {
    closeFile();
    avformat_free_context(fmtCtx_);
  }
}

// avio_closep clears pb, so a second call, such as the destructor's after close(), returns 0 at
// once and cannot unlink the path again.
int MuxerFFmpeg::closeFile() {
  if (!fmtCtx_ || !fmtCtx_->pb || (fmtCtx_->oformat->flags & AVFMT_NOFILE)) return 0;
  const int ret = avio_closep(&fmtCtx_->pb);
  // A file without a header or without a video packet shows nothing: it is not left behind.
  if ((!headerWritten_ || videoPackets_ == 0) && !path_.empty()) unlink(path_.c_str());
  return ret;
}

// A failure part way returns at once and leaves what was built to the destructor. mode_ and fps_
// are set only on success, and stampVideo() needs fps_ for durations.
int MuxerFFmpeg::open(const char* path, int type, int width, int height, int fps, int /*gop*/,
                      int channels, int sampleRate, int /*bitsPerSample*/) {
  if (avformat_alloc_output_context2(&fmtCtx_, nullptr, nullptr, path) < 0 || !fmtCtx_) {
    printf("Cannot alloc output file context.\n");
    return kErrOutputCtx;
  }
  if (!(fmtCtx_->oformat->flags & AVFMT_NOFILE) &&
      avio_open(&fmtCtx_->pb, path, AVIO_FLAG_READ_WRITE) < 0) {
    printf("output file open failed.\n");
    return kErrFileOpen;
  }
  if (fmtCtx_->pb) path_ = path;
  videoStream_ = avformat_new_stream(fmtCtx_, nullptr);
  if (!videoStream_) {
    printf("failed create new video stream.\n");
    return kErrNewStream;
  }
  printf("create new video stream index %d.\n", videoStream_->index);
  // fine enough for frames off the grid of the nominal rate
  timeline_ = AVRational{1, FramePacer::unitsPerSecond(fps)};
  // This is a request: avformat_write_header may settle on another time base, which is why
  // stampVideo() rescales from timeline_. At 30 fps the unit is 1/30000 s and a frame period is
  // 1000 units.
  videoStream_->time_base = timeline_;
  AVCodecParameters* vpar = videoStream_->codecpar;
  if (videoCtx_) {
    printf("copy par from context.\n");
    avcodec_parameters_from_context(vpar, videoCtx_);
  }
  vpar->codec_type = AVMEDIA_TYPE_VIDEO;
  vpar->width = width;
  vpar->height = height;
  if (type == kEncMjpeg || type == kEncMjpegAudio)
    vpar->codec_id = AV_CODEC_ID_MJPEG;
  else
    vpar->codec_id = hevc_ ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;

  if (type != kEncCameraVideo && type != kEncI420 && type != kEncMjpeg) {
    audioStream_ = avformat_new_stream(fmtCtx_, nullptr);
    if (!audioStream_) return kErrNewStream;
    printf("create new audio stream index %d.\n", audioStream_->index);
    AVCodecParameters* apar = audioStream_->codecpar;
    apar->codec_tag = 0;
    if (audioCtx_)
      av_channel_layout_copy(&apar->ch_layout, &audioCtx_->ch_layout);
    else
      av_channel_layout_default(&apar->ch_layout, channels);
    apar->sample_rate = sampleRate;
    apar->bit_rate = 131072;
    apar->codec_type = AVMEDIA_TYPE_AUDIO;
    apar->codec_id = AV_CODEC_ID_AAC;
    apar->frame_size = 1024;
    if (audioCtx_) {
      printf("copy par from context.\n");
      // The copy resets the whole structure, so the values set above count only when there is no
      // encoder context.
      avcodec_parameters_from_context(apar, audioCtx_);
    }
  }

  int result = 0;
  if (type >= kEncI420) {
    result = writeHeader();
    if (result < 0) return result;
  }
  fps_ = fps;
  mode_ = type;
  return result;
}

int MuxerFFmpeg::writeHeader() {
  const int ret = avformat_write_header(fmtCtx_, nullptr);
  if (ret < 0) {
    printf("avformat_write_header failed. ret:%d\n", ret);
    headerFailed_ = true;
    return kErrHeader;
  }
  headerWritten_ = true;
  return ret;
}

int MuxerFFmpeg::checkStreams() {
  if (!fmtCtx_) {
    printf("MuxerFFmpeg write data fmtCtx null return.\n");
    return kErrNoFmtCtx;
  }
  if (!videoStream_) {
    printf("MuxerFFmpeg write data video stream null return.\n");
    return kErrNoStream;
  }
  if (mode_ == kEncCameraVideo || mode_ == kEncI420 || mode_ == kEncMjpeg || audioStream_)
    return 0;
  printf("MuxerFFmpeg write data audio stream null return.\n");
  return kErrNoStream;
}

int MuxerFFmpeg::interleave(AVPacket* packet) {
  const int ret = av_interleaved_write_frame(fmtCtx_, packet);
  if (ret < 0) {
    printf("Error write frame ret %d\n", ret);
    writeFailed_ = true;
    return kErrWriteFrame;
  }
  return ret;
}

// The result belongs to the previous packet, so a refused write shows up one frame late and the
// first call returns 0 with nothing written. The new packet is held either way.
int MuxerFFmpeg::writeVideo(AVPacket* packet) {
  AVPacket* held = av_packet_alloc();
  if (!held) return kErrNoMem;
  // a copy of its own: the caller's buffer goes back to the caller
  if (av_packet_ref(held, packet) < 0) {
    av_packet_free(&held);
    return kErrNoMem;
  }
  int r = 0;
  if (lastVideo_) {
    // Stretching to the next dts closes the gap of a frame left out: with dts 1000 and 3000 the
    // first lasts 2000.
    lastVideo_->duration = std::max<int64_t>(1, held->dts - lastVideo_->dts);
    r = interleave(lastVideo_);
    av_packet_free(&lastVideo_);
  }
  lastVideo_ = held;
  return r;
}

int MuxerFFmpeg::flushLastVideo() {
  if (!lastVideo_) return 0;
  if (audioStream_ && audioCounter_ > 0 && audioStream_->codecpar->sample_rate > 0) {
    // At 48000 Hz, 100 audio packets end at 102400 samples, or 64000 in a 1/30000 time base; a
    // last frame at 60000 then lasts 4000 instead of 1000. Sound that ends earlier changes
    // nothing.
    const int64_t soundEnd = av_rescale_q(audioCounter_ * 1024, AVRational{1, audioStream_->codecpar->sample_rate},
                                          videoStream_->time_base);
    lastVideo_->duration = std::max(lastVideo_->duration, soundEnd - lastVideo_->pts);
  }
  const int r = interleave(lastVideo_);
  av_packet_free(&lastVideo_);
  return r;
}

// A newer set replaces an older one of the same type. All are stored behind a four-byte start
// code, so that they can simply be joined into one configuration.
void MuxerFFmpeg::rememberParameterSets(int type, const uint8_t* data, int len) {
  const std::vector<NalUnit> nals = scanNalUnits(data, static_cast<size_t>(len));
  for (size_t i = 0; i < nals.size(); ++i) {
    const int t = parameterSetType(type, data[nals[i].header]);
    if (t < 0) continue;
    size_t end = i + 1 < nals.size() ? nals[i + 1].start : static_cast<size_t>(len);
    while (end > nals[i].header + 1 && data[end - 1] == 0) --end;  // trailing zero bytes
    std::vector<uint8_t>& set = parameterSets_[t];
    set.assign({0, 0, 0, 1});
    set.insert(set.end(), data + nals[i].header, data + end);
  }
}

bool MuxerFFmpeg::parameterSetsComplete(int type) const {
  // H.264 needs SPS (7) and PPS (8); any other type is treated as HEVC, which needs VPS, SPS and
  // PPS (32 to 34).
  const std::vector<int> needed = type == kDataH264 ? std::vector<int>{7, 8} : std::vector<int>{32, 33, 34};
  for (int t : needed)
    if (!parameterSets_.count(t)) return false;
  return true;
}

// The decoder configuration comes from the parameter sets in front of the key picture, or,
// when the key picture came without them, from those of earlier units: a camera repeats
// them only now and then, and the unit that carried them may have been dropped.
int MuxerFFmpeg::startCameraStream(int type, const uint8_t* data, int len) {
  // Runs before the checks below, so a unit turned away with kErrNoHeader still leaves its sets
  // for a later key picture.
  rememberParameterSets(type, data, len);
  std::vector<uint8_t> config;
  const int offset = getMateDataOffset(type, data, len);
  if (offset > 0) {
    config.assign(data, data + offset);
  } else if (isIDRFrame(type, data, len) >= 0 && parameterSetsComplete(type)) {
    // The map iterates in ascending NAL type, which puts the SPS before the PPS that refers to it,
    // and the VPS before both.
    for (const auto& set : parameterSets_) config.insert(config.end(), set.second.begin(), set.second.end());
  } else {
    printf("MuxerFFmpeg write data need write header first\n");
    return kErrNoHeader;
  }
  AVCodecParameters* par = videoStream_->codecpar;
  // open() may have filled extradata from the encoder context. Zeroing the size first keeps it
  // consistent with the pointer if the allocation fails.
  av_freep(&par->extradata);
  par->extradata_size = 0;
  par->extradata = static_cast<uint8_t*>(av_mallocz(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!par->extradata) return kErrNoMem;
  memcpy(par->extradata, config.data(), config.size());
  par->extradata_size = static_cast<int>(config.size());
  const int r = writeHeader();
  if (r < 0) return r;
  printf("================================<<<\n");
  traceOutputFormat();
  printf("================================>>>\n");
  return 0;
}

// What av_dump_format would print, for the debug trace.
void MuxerFFmpeg::traceOutputFormat() const {
  namespace sys = oskora::platform::sys;
  if (!sys::IsDebugTraceOn()) return;
  sys::DebugTracePrintf("Output #0, %s, to '%s':\n", fmtCtx_->oformat->name, fmtCtx_->url ? fmtCtx_->url : "");
  for (unsigned i = 0; i < fmtCtx_->nb_streams; ++i) {
    const AVStream* st = fmtCtx_->streams[i];
    const AVCodecParameters* par = st->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO)
      sys::DebugTracePrintf("  Stream #0:%u: Video: %s, %dx%d, time base %d/%d\n", i,
                            avcodec_get_name(par->codec_id), par->width, par->height, st->time_base.num,
                            st->time_base.den);
    else
      sys::DebugTracePrintf("  Stream #0:%u: Audio: %s, %d Hz, %d channels, time base %d/%d\n", i,
                            avcodec_get_name(par->codec_id), par->sample_rate, par->ch_layout.nb_channels,
                            st->time_base.num, st->time_base.den);
  }
}

// Needs the header written, since that settles the stream's time base. dts equals pts, so packets
// must come in display order. In a 1/1000 time base at 30 fps, pts 990 and 1000 both round to 33,
// and the second becomes 34. videoPackets_ counts here, before the write is known to succeed.
void MuxerFFmpeg::stampVideo(AVPacket* packet, int64_t pts) {
  const AVRational tb = videoStream_->time_base;
  int64_t ts = av_rescale_q(pts, timeline_, tb);
  // strictly after the previous frame also where the container's time base is coarser
  if (videoPackets_ > 0 && ts <= lastVideoTs_) ts = lastVideoTs_ + 1;
  lastVideoTs_ = ts;
  ++videoPackets_;
  packet->pts = ts;
  packet->dts = ts;
  // the last frame lasts one period; the others until the next one
  packet->duration = std::max<int64_t>(1, av_rescale_q(FramePacer::periodUnits(fps_), timeline_, tb));
  packet->stream_index = videoStream_->index;
}

// The caller may reuse its buffer on return: video is copied in writeVideo(), audio by
// libavformat.
int MuxerFFmpeg::writeData(int type, const uint8_t* data, int len, int64_t pts) {
  // a failed header leaves the context unusable
  if (headerFailed_) return kErrHeader;
  if (writeFailed_) return kErrWriteFrame;
  if (closed_) return kErrNoHeader;
  // Only types below kDataMjpeg can start the file, so audio ahead of the first key picture is
  // refused and does not advance audioCounter_.
  if (!headerWritten_ && type >= kDataMjpeg) {
    printf("MuxerFFmpeg write data need write header first\n");
    return kErrNoHeader;
  }
  int r = checkStreams();
  if (r < 0) return r;
  if (!data || len < 1) return kErrLen;

  if (!headerWritten_) {
    r = startCameraStream(type, data, len);
    if (r < 0) return r;
  }

  AVPacket* packet = av_packet_alloc();
  if (!packet) return kErrNoMem;
  packet->data = const_cast<uint8_t*>(data);
  packet->size = len;
  if (type >= kDataAudioPacket) {
    if (!audioStream_) {
      av_packet_free(&packet);
      printf("Error write frame EncoderType do not contains audio.\n");
      return kErrNoAudioTrack;
    }
    // Time is counted in samples, not taken from arrival: the third packet starts at 2048, and a
    // chunk that never gets here moves later sound earlier.
    packet->pts = audioCounter_ * 1024;
    ++audioCounter_;
    packet->stream_index = audioStream_->index;
    packet->duration = 1024;
    packet->dts = packet->pts;
  } else {
    stampVideo(packet, pts);
    if ((type == kDataH264 || type == kDataH265) && isIDRFrame(type, data, len) >= 0)
      packet->flags |= AV_PKT_FLAG_KEY;
  }
  packet->pos = -1;
  r = type >= kDataAudioPacket ? interleave(packet) : writeVideo(packet);
  av_packet_free(&packet);
  return r;
}

// Writes the header only; the picture itself is not stored and still has to go through
// writeData().
int MuxerFFmpeg::beginCameraStream(int type, const uint8_t* data, int len) {
  if (headerFailed_) return kErrHeader;
  if (writeFailed_) return kErrWriteFrame;
  if (closed_) return kErrNoHeader;
  if (headerWritten_) return 0;
  const int r = checkStreams();
  if (r < 0) return r;
  if (!data || len < 1) return kErrLen;
  return startCameraStream(type, data, len);
}

// Takes a video packet's timeline position from its pts and overwrites that with the stream
// timestamp. It cannot start a camera file, as it does not look for parameter sets.
int MuxerFFmpeg::writePacket(int type, AVPacket* packet) {
  if (headerFailed_) return kErrHeader;
  if (writeFailed_) return kErrWriteFrame;
  if (closed_) return kErrNoHeader;
  int r = checkStreams();
  if (r < 0) return r;
  if (!headerWritten_) {
    printf("MuxerFFmpeg write data need write deader first\n");
    return kErrNoHeader;
  }
  if (type >= kDataAudioPacket) {
    if (!audioStream_) {
      printf("Error write frame EncoderType do not contains audio.\n");
      return kErrNoAudioTrack;
    }
    packet->pts = audioCounter_ * 1024;
    packet->dts = packet->pts;
    ++audioCounter_;
    packet->stream_index = audioStream_->index;
  } else {
    stampVideo(packet, packet->pts);
  }
  packet->pos = -1;
  return type >= kDataAudioPacket ? interleave(packet) : writeVideo(packet);
}

// Later calls return the first result. A recording that never got its header can close with 0, so
// completed() is what tells whether a file was finished.
int MuxerFFmpeg::close() {
  if (closed_) return closeResult_;
  closed_ = true;
  int r = checkStreams();
  bool trailerWritten = false;
  // The held frame must go in before the trailer, which drains the interleaver. Its result is not
  // returned, but a refusal sets writeFailed_ and so keeps completed_ false.
  if (r >= 0 && headerWritten_ && !writeFailed_) flushLastVideo();
  if (r >= 0 && headerWritten_) {
    const int ret = av_write_trailer(fmtCtx_);
    if (ret < 0) {
      printf("Error write trailer ret %d\n", ret);
      r = kErrTrailer;
    } else {
      trailerWritten = true;
      r = ret;
    }
  }
  // Runs whatever happened above, to release the file. Its error is reported only after a good
  // trailer, so it cannot hide an earlier code.
  const int closed = closeFile();
  if (closed < 0 && trailerWritten) {
    oskora::platform::sys::DebugTracePrintf("MuxerFFmpeg closing the file failed. ret:%d\n", closed);
    r = kErrTrailer;
  }
  completed_ = trailerWritten && closed >= 0 && !writeFailed_ && videoPackets_ > 0;
  closeResult_ = r;
  return r;
}

}  // namespace zunmuxer
