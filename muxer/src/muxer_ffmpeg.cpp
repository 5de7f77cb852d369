#include "muxer_ffmpeg.h"

#include <cstdio>
#include <cstring>

#include "annexb.h"
#include "types.h"

namespace zunmuxer {

namespace {
double microsPerTick(AVRational tb) { return av_q2d(tb) * 1000000; }
}  // namespace

int64_t dataTimestamp(int64_t counter, int fps, AVRational timeBase) {
  const float interval = 1000000.0f / static_cast<float>(fps);
  const float product = static_cast<float>(counter) * interval;
  return static_cast<int64_t>(product / microsPerTick(timeBase));
}

int64_t dataDuration(int fps, AVRational timeBase) {
  const float interval = 1000000.0f / static_cast<float>(fps);
  return static_cast<int64_t>(interval / microsPerTick(timeBase));
}

int64_t packetTimestamp(int64_t counter, int fps, AVRational timeBase) {
  const auto interval = static_cast<int64_t>(1000000.0f / static_cast<float>(fps));
  return static_cast<int64_t>(static_cast<double>(counter * interval) / microsPerTick(timeBase));
}

int64_t packetDuration(int fps, AVRational timeBase) {
  const auto interval = static_cast<int64_t>(1000000.0f / static_cast<float>(fps));
  return static_cast<int64_t>(static_cast<double>(interval) / microsPerTick(timeBase));
}

MuxerFFmpeg::MuxerFFmpeg(AVCodecContext* audioCtx, AVCodecContext* videoCtx)
    : audioCtx_(audioCtx), videoCtx_(videoCtx) {}

MuxerFFmpeg::~MuxerFFmpeg() {
  if (fmtCtx_) {
    if (fmtCtx_->pb && !(fmtCtx_->oformat->flags & AVFMT_NOFILE)) avio_closep(&fmtCtx_->pb);
    avformat_free_context(fmtCtx_);
  }
}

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
  videoStream_ = avformat_new_stream(fmtCtx_, nullptr);
  if (!videoStream_) {
    printf("failed create new video stream.\n");
    return kErrNewStream;
  }
  printf("create new video stream index %d.\n", videoStream_->index);
  videoStream_->time_base = AVRational{1, fps};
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
    return kErrWriteFrame;
  }
  return ret;
}

int MuxerFFmpeg::writeData(int type, const uint8_t* data, int len, bool doubleDuration) {
  // a failed header leaves the context unusable
  if (headerFailed_) return kErrHeader;
  if (closed_) return kErrNoHeader;
  if (!headerWritten_ && type >= kDataMjpeg) {
    printf("MuxerFFmpeg write data need write header first\n");
    return kErrNoHeader;
  }
  int r = checkStreams();
  if (r < 0) return r;
  if (!data || len < 1) return kErrLen;

  if (!headerWritten_) {
    const int offset = getMateDataOffset(type, data, len);
    if (offset <= 0) {
      printf("MuxerFFmpeg write data need write header first\n");
      return kErrNoHeader;
    }
    AVCodecParameters* par = videoStream_->codecpar;
    av_freep(&par->extradata);
    par->extradata_size = 0;
    par->extradata =
        static_cast<uint8_t*>(av_mallocz(static_cast<size_t>(offset) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata) return kErrNoMem;
    memcpy(par->extradata, data, static_cast<size_t>(offset));
    par->extradata_size = offset;
    r = writeHeader();
    if (r < 0) return r;
    printf("================================<<<\n");
    av_dump_format(fmtCtx_, 0, fmtCtx_->url, 1);
    printf("================================>>>\n");
    return writeData(type, data, len, doubleDuration);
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
    packet->pts = audioCounter_ * 1024;
    ++audioCounter_;
    packet->stream_index = audioStream_->index;
    packet->duration = 1024;
  } else {
    const AVRational tb = videoStream_->time_base;
    packet->pts = dataTimestamp(videoCounter_, fps_, tb);
    ++videoCounter_;
    packet->duration = dataDuration(fps_, tb);
    if (doubleDuration) {
      packet->duration *= 2;
      ++videoCounter_;
    }
    packet->stream_index = videoStream_->index;
    if ((type == kDataH264 || type == kDataH265) && isIDRFrame(type, data, len) >= 0)
      packet->flags |= AV_PKT_FLAG_KEY;
  }
  packet->dts = packet->pts;
  packet->pos = -1;
  r = interleave(packet);
  av_packet_free(&packet);
  return r;
}

int MuxerFFmpeg::writePacket(int type, AVPacket* packet) {
  if (headerFailed_) return kErrHeader;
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
    ++audioCounter_;
    packet->stream_index = audioStream_->index;
  } else {
    const bool doubleDuration = static_cast<uint32_t>(packet->pts) == 1;
    const AVRational tb = videoStream_->time_base;
    packet->pts = packetTimestamp(videoCounter_, fps_, tb);
    ++videoCounter_;
    packet->duration = packetDuration(fps_, tb);
    if (doubleDuration) {
      packet->duration *= 2;
      ++videoCounter_;
    }
    packet->stream_index = videoStream_->index;
  }
  packet->dts = packet->pts;
  packet->pos = -1;
  return interleave(packet);
}

int MuxerFFmpeg::close() {
  if (closed_) return 0;
  closed_ = true;
  const int r = checkStreams();
  if (r < 0 || !headerWritten_) return r;
  const int ret = av_write_trailer(fmtCtx_);
  if (ret < 0) {
    printf("Error write trailer ret %d\n", ret);
    return kErrTrailer;
  }
  return ret;
}

}  // namespace zunmuxer
