/*
 * Runs one recording from arriving buffers to the file writer. Raw pictures and PCM are copied
 * into queues_, and a worker thread encodes them and writes the packets; camera pictures and MJPEG
 * are written on the calling thread, camera pictures after a short wait in waiting_. Once the
 * worker runs, both sides reach the writer under writerMutex_ and share writeFailed_, which stops
 * further writing after a refused write. open must succeed before data is handed in, and stop
 * drains everything before it closes the file.
 */
#include "encoder_ffmpeg.h"

#include <pthread.h>

#include <cstdio>
#include <system_error>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include "oskora/platform/sys.h"
#include "types.h"

namespace zunmuxer {

namespace sys = oskora::platform::sys;

namespace {
// Camera pictures wait for this many after them: as many as can wait behind each other
// before they reach us.
constexpr size_t kWaitingPictures = 10;
// FFmpeg's messages about our encoders (their settings, their statistics) three levels
// lower, so they show only at the log level the host asks for; the process-wide level is
// the host's.
constexpr int kQuieterLog = AV_LOG_VERBOSE - AV_LOG_ERROR;
}  // namespace

EncoderFFmpeg::EncoderFFmpeg() = default;

// When stop was not called, the worker is ended here first, because it uses the contexts and
// frames freed below. After stop the thread is already joined and this step is skipped.
EncoderFFmpeg::~EncoderFFmpeg() {
  if (worker_.joinable()) {
    queues_.finish(modeEncodesVideo(mode_), modeHasAudio(mode_));
    worker_.join();
  }
  // The writer was given both codec contexts, so it goes before they are freed.
  muxer_.reset();
  avcodec_free_context(&videoCtx_);
  avcodec_free_context(&audioCtx_);
  swr_free(&swr_);
  av_frame_free(&videoFrame_);
  av_frame_free(&audioFrame_);
}

// The order matters: the encoders come first because the writer takes their contexts, and the
// thread comes last because it uses all of them. On failure, whatever was already allocated stays
// in the members for the destructor to free.
int EncoderFFmpeg::open(const char* path, int type, int width, int height, int fps, int gop,
                        int channels, int sampleRate, int bitsPerSample) {
  if (fps < 1) {
    sys::DebugTracePrintf("EncoderFFmpeg open fps %d invalid!\n", fps);
    return kErrParam;
  }
  if (modeHasAudio(type) && (channels < 1 || channels > 2)) {
    sys::DebugTracePrintf("EncoderFFmpeg open channels %d invalid!\n", channels);
    return kErrParam;
  }
  if (!path) {
    printf("Cannot alloc output file context.\n");
    return kErrOutputCtx;
  }
  int r = 0;
  if (type == 4 || type == 5 || type == 6) {
    r = openVideoEncoder(width, height, fps, gop);
    if (r < 0) return r;
  }
  if (modeHasAudio(type)) {
    r = openAudioEncoder(channels, sampleRate, bitsPerSample);
    if (r < 0) return r;
  }
  channels_ = channels;
  // A track that is not encoded here passes a null context.
  muxer_ = std::make_unique<MuxerFFmpeg>(audioCtx_, videoCtx_);
  muxer_->setHevc(hevc_);
  r = muxer_->open(path, type, width, height, fps, gop, channels, sampleRate, bitsPerSample);
  if (r < 0) return r;
  mode_ = type;
  fps_ = fps;
  pacer_.setFps(fps);
  // Without an encoder there is nothing for a thread to do: writeArrived then writes on the
  // caller's thread.
  if (videoCtx_ || audioCtx_) {
    printf("EncoderFFmpeg pthread_create !\n");
    try {
      // The worker reads mode_ and fps_ without a lock, so both are set before it starts.
      worker_ = std::thread(&EncoderFFmpeg::runEncoder, this);
    } catch (const std::system_error& e) {
      printf("pthread_create failed. ret:%d\n", e.code().value());
      return kErrThread;
    }
  }
  return r;
}

int EncoderFFmpeg::openVideoEncoder(int width, int height, int fps, int gop) {
  videoCodec_ = avcodec_find_encoder(AV_CODEC_ID_H264);
  if (!videoCodec_) {
    printf("Cannot find any endcoder.\n");
    return kErrNoH264Encoder;
  }
  printf("H26x编码器 :%s\n", videoCodec_->name);
  videoCtx_ = avcodec_alloc_context3(videoCodec_);
  if (!videoCtx_) {
    printf("Cannot alloc video context.\n");
    return kErrVideoCtx;
  }
  videoCtx_->log_level_offset = kQuieterLog;
  videoCtx_->codec_id = AV_CODEC_ID_H264;
  videoCtx_->codec_type = AVMEDIA_TYPE_VIDEO;
  videoCtx_->pix_fmt = AV_PIX_FMT_YUV420P;
  videoCtx_->width = width;
  videoCtx_->height = height;
  // One tick is one frame, which matches the plain frame count that encodeVideo uses as pts.
  videoCtx_->time_base = AVRational{1, fps};
  videoCtx_->framerate = AVRational{fps, 1};
  // 0.15 bits per pixel: 1920x1080 at 30 fps gives 9331200 bits per second. The product is taken
  // in 64 bits so that large sizes do not overflow an int.
  videoCtx_->bit_rate = static_cast<int64_t>(static_cast<int64_t>(width) * height * fps * 0.15);
  if (gop > 0) videoCtx_->gop_size = gop;
  // Without B-frames packets leave the encoder in picture order, so their restored times do not
  // run backwards through reordering.
  videoCtx_->max_b_frames = 0;
  videoCtx_->profile = FF_PROFILE_H264_BASELINE;
  // Puts the parameter sets into the context's extradata, where an MP4 header needs them, instead
  // of in front of each key picture.
  videoCtx_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  videoCtx_->qmin = 10;
  videoCtx_->qmax = 51;
  videoCtx_->qcompress = 0.6f;
  // A refused option is only logged; the encoder is still opened with its other settings.
  const char* const options[][2] = {{"tune", "zerolatency"}, {"preset", "veryfast"}};
  for (const auto& o : options) {
    const int ret = av_opt_set(videoCtx_->priv_data, o[0], o[1], 0);
    if (ret < 0) sys::DebugTracePrintf("Set video encoder %s %s failed. %d\n", o[0], o[1], ret);
  }
  // 4:2:0 needs a positive, even size; checked here because the encoder leaks on refusing it
  int ret = width > 0 && height > 0 && width % 2 == 0 && height % 2 == 0
                ? avcodec_open2(videoCtx_, videoCodec_, nullptr)
                : AVERROR(EINVAL);
  if (ret < 0) {
    printf("Open video encoder failed. %d\n", ret);
    return kErrVideoOpen;
  }
  videoFrame_ = av_frame_alloc();
  if (!videoFrame_) {
    printf("alloc video frame failed.\n");
    return kErrVideoFrame;
  }
  videoFrame_->width = videoCtx_->width;
  videoFrame_->height = videoCtx_->height;
  videoFrame_->format = videoCtx_->pix_fmt;
  // The only length writeArrived accepts for a raw picture, for example 460800 bytes for 640x480.
  frameSize_ = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, width, height, 1);
  if (frameSize_ < 0) {
    printf("av_image_get_buffer_size failed.\n");
    frameSize_ = 0;
    return kErrImageSize;
  }
  // With a null source only the line sizes are set up; encodeVideo points the planes at each
  // queued picture.
  ret = av_image_fill_arrays(videoFrame_->data, videoFrame_->linesize, nullptr,
                             AV_PIX_FMT_YUV420P, width, height, 1);
  if (ret < 0) {
    printf("av_image_fill_arrays failed.  %d \n", ret);
    return kErrImageArrays;
  }
  width_ = width;
  height_ = height;
  lumaSize_ = width * height;
  return 0;
}

int EncoderFFmpeg::openAudioEncoder(int channels, int sampleRate, int bits) {
  audioCodec_ = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!audioCodec_) {
    printf("AAC编码器寻找失败 \n");
    return kErrNoAacEncoder;
  }
  printf("AAC编码器 :%s \n", audioCodec_->name);
  audioCtx_ = avcodec_alloc_context3(audioCodec_);
  if (!audioCtx_) {
    printf("AAC编码器上下文创建失败\n");
    return kErrAudioCtx;
  }
  audioCtx_->log_level_offset = kQuieterLog;
  av_channel_layout_default(&audioCtx_->ch_layout, channels == 1 ? 1 : 2);
  audioCtx_->sample_rate = sampleRate;
  // Keeps a rate of zero or less from becoming the denominator.
  audioCtx_->time_base = AVRational{1, sampleRate > 0 ? sampleRate : 1};
  audioCtx_->sample_fmt = AV_SAMPLE_FMT_FLTP;
  audioCtx_->bit_rate = 131072;
  audioCtx_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int ret = avcodec_open2(audioCtx_, audioCodec_, nullptr);
  if (ret != 0) {
    printf("打开编码器失败 %d \n", ret);
    return kErrAudioOpen;
  }
  // Any depth other than 8, 32 or 64 is read as 16-bit samples.
  AVSampleFormat inFormat = AV_SAMPLE_FMT_S16;
  int bytesPerSample = 2;
  if (bits == 8) {
    inFormat = AV_SAMPLE_FMT_U8;
    bytesPerSample = 1;
  } else if (bits == 32) {
    inFormat = AV_SAMPLE_FMT_S32;
    bytesPerSample = 4;
  } else if (bits == 64) {
    inFormat = AV_SAMPLE_FMT_S64;
    bytesPerSample = 8;
  }
  // Rate and channel layout are the same on both sides: the converter only turns interleaved
  // integer samples into the planar floats the encoder takes. Sample counts therefore stay equal.
  ret = swr_alloc_set_opts2(&swr_, &audioCtx_->ch_layout, AV_SAMPLE_FMT_FLTP, sampleRate,
                            &audioCtx_->ch_layout, inFormat, sampleRate, 0, nullptr);
  if (ret < 0 || !swr_) {
    printf("SwrContext参数设置失败\n");
    return kErrSwrAlloc;
  }
  if (swr_init(swr_) < 0) {
    printf("SwrContext初始化失败\n");
    return kErrSwrInit;
  }
  audioFrame_ = av_frame_alloc();
  if (!audioFrame_) {
    printf("audioFrame 初始化失败\n");
    return kErrAudioFrame;
  }
  audioFrame_->format = AV_SAMPLE_FMT_FLTP;
  av_channel_layout_copy(&audioFrame_->ch_layout, &audioCtx_->ch_layout);
  // Known only after avcodec_open2, which sets frame_size.
  audioFrame_->nb_samples = audioCtx_->frame_size;
  if (av_frame_get_buffer(audioFrame_, 0) < 0) {
    printf("audioFrame创建失败\n");
    return kErrAudioFrameBuffer;
  }
  // One chunk holds the input for exactly one encoder frame: 2 channels of 1024 samples at 2 bytes
  // make 4096 bytes. It must be set before any PCM is queued.
  queues_.setChunkBytes(channels * audioCtx_->frame_size * bytesPerSample);
  return 0;
}

// Only kErrWriteFrame is remembered. Other errors concern a single buffer and are just passed on.
int EncoderFFmpeg::noteWrite(int result) {
  if (result == kErrWriteFrame) writeFailed_ = true;
  return result;
}

// False until stop has run, even if all writes so far succeeded.
bool EncoderFFmpeg::completed() {
  std::lock_guard<std::mutex> lock(writerMutex_);
  return stopped_ && muxer_ && muxer_->completed() && !writeFailed_;
}

// A frame's time is when it reached us, not when it is encoded or written.
int EncoderFFmpeg::writeData(int type, const uint8_t* data, int len) {
  return writeArrived(type, data, len, sys::GetTickCount());
}

int EncoderFFmpeg::writeDataAt(int type, const uint8_t* data, int len, uint32_t tick) {
  const uint32_t called = sys::GetTickCount();
  // The signed difference survives the wrap of the 32-bit tick count: called 5 and tick 0xFFFFFFFB
  // differ by 10, so the tick is kept. Called 100 and tick 105 give -5, so the call's time is
  // used.
  return writeArrived(type, data, len, static_cast<int32_t>(called - tick) < 0 ? called : tick);
}

int EncoderFFmpeg::writeArrived(int type, const uint8_t* data, int len, uint32_t now) {
  // The file cannot take more: nothing is queued or written after a refused write.
  if (writeFailed_) return kErrWriteFrame;
  if (!data || len < 1) {
    printf("EncoderFFmpeg writeData len invalid!\n");
    return kErrLen;
  }
  // Raw pictures get their place on the timeline inside pushVideo, so one that is skipped is never
  // copied.
  if (type == kDataI420) {
    if (len != frameSize_) {
      printf("EncoderFFmpeg writeData request len %d, but input len %d\n", frameSize_, len);
      return kErrLen;
    }
    return queues_.pushVideo(data, len, pacer_, now);
  }
  if (type == kDataPcm) {
    if (!audioCtx_) {
      printf("Error write frame EncoderType do not contains audio.\n");
      return kErrNoAudioTrack;
    }
    // Both tracks start with the first frame taken: sound from before it is dropped.
    if (!pacer_.started()) return 0;
    return queues_.pushAudio(data, len);
  }
  // Keeps this write apart from the worker's packets and from stop, which closes the writer under
  // the same lock.
  std::lock_guard<std::mutex> lock(writerMutex_);
  if (stopped_) return 0;  // released meanwhile: dropped like data for an unknown handle
  if (!muxer_) {
    printf("MuxerFFmpeg write data fmtCtx null return.\n");
    return kErrNoFmtCtx;
  }
  if (type == kDataH264 || type == kDataH265) {
    // The timeline starts at the picture that writes the header. H.264 and H.265 pictures
    // depend on those before them and are never left out: each waits for the next ones
    // before it takes its place.
    const int begun = noteWrite(muxer_->beginCameraStream(type, data, len));
    // A refused picture neither starts the timeline nor joins the waiting ones.
    if (begun < 0) return begun;
    pacer_.start(now);
    // The picture outlives this call, so its bytes are copied.
    waiting_.push_back({now, type, std::vector<uint8_t>(data, data + len)});
    // Up to ten pictures wait; the eleventh pushes out the oldest. The result can therefore report
    // a failed write of an earlier picture, not of the one just handed in.
    int r = 0;
    while (waiting_.size() > kWaitingPictures) r = std::min(r, writeWaitingLocked());
    return r;
  }
  // An MJPEG picture stands alone: one far ahead of its time is left out.
  const FramePacer::Placement place = pacer_.place(now, type == kDataMjpeg);
  if (!place.take) return 0;
  const int r = noteWrite(muxer_->writeData(type, data, len, place.pts));
  // The slot is taken only after a successful write, so a failed picture leaves it free for the
  // next one.
  if (r >= 0) pacer_.commit(place);
  return r;
}

// The ticks of all waiting pictures go to the pacer, which places the first one with the later
// arrivals in view.
int EncoderFFmpeg::writeWaitingLocked() {
  if (waiting_.empty()) return 0;
  std::vector<uint32_t> ticks;
  ticks.reserve(waiting_.size());
  for (const WaitingPicture& w : waiting_) ticks.push_back(w.tick);
  const FramePacer::Placement place = pacer_.placeFirst(ticks);
  const WaitingPicture& first = waiting_.front();
  const int r = noteWrite(muxer_->writeData(first.type, first.data.data(), static_cast<int>(first.data.size()),
                                            place.pts));
  // The picture leaves the queue even when its write failed; otherwise the loop in stop would
  // never end. It is removed only after the write because first refers to the element inside the
  // deque.
  pacer_.commit(place);
  waiting_.pop_front();
  return r;
}

// Handles one item per track and round until the end marker of each expected track has been seen.
// An item stays in its queue while it is encoded and is popped afterwards, so the pointers from
// waitReady remain valid.
void EncoderFFmpeg::runEncoder() {
  bool videoDone = false;
  bool audioDone = false;
  for (;;) {
    const EncoderQueues::Ready ready = queues_.waitReady();
    // PCM chunks are cheap to encode: every ready one goes before the next picture, so
    // pictures that encode slowly never fill the PCM queue and cost the audio track.
    if (ready.video && !ready.audio) {
      if (!videoCtx_ || !videoFrame_ || !muxer_) {
        printf("EncoderFFmpeg::runEncoder  video parameter NULL\n");
        return;
      }
      if (ready.video->buf) {
        // After a refused write items are still popped but no longer encoded, so the queue drains
        // quickly to its marker.
        if (!writeFailed_) encodeVideo(*ready.video);
        queues_.popVideo();
      } else {
        // A null buffer is the end marker: the encoder gives up its held pictures before the track
        // counts as done.
        const int r = flush_encoder(kDataI420, videoCtx_);
        printf("EncoderFFmpeg::flush_encoder() video %d\n", r);
        videoDone = true;
        queues_.popVideo();
        // Modes 4 and 5 end with the video marker alone; other modes with video also wait for the
        // audio marker, whichever comes first.
        if (mode_ == 4 || mode_ == 5 || audioDone) return;
      }
    }
    if (ready.audio) {
      if (!audioCodec_ || !audioCtx_ || !swr_ || !audioFrame_ || !muxer_) return;
      if (ready.audio->buf) {
        if (!writeFailed_) encodeAudio(*ready.audio);
        queues_.popAudio();
      } else {
        const int r = flush_encoder(kDataPcm, audioCtx_);
        printf("EncoderFFmpeg::flush_encoder() audio %d\n", r);
        audioDone = true;
        queues_.popAudio();
        if (videoDone || mode_ == 3 || mode_ == 8) return;
      }
    }
  }
}

// The frame borrows the queued buffer. As it is not reference-counted, the encoder copies it, and
// the caller may free the buffer afterwards.
void EncoderFFmpeg::encodeVideo(const VideoItem& item) {
  av_image_fill_arrays(videoFrame_->data, videoFrame_->linesize, item.buf, AV_PIX_FMT_YUV420P,
                       width_, height_, 1);
  // the encoder counts frames; the packet gets the frame's place on the timeline back
  const int64_t pts = nextVideoPts_++;
  videoFrame_->pts = pts;
  pendingTimes_[pts] = item.pts;
  // A refused frame yields no packet, so its entry would otherwise stay in the map.
  if (avcodec_send_frame(videoCtx_, videoFrame_) < 0) {
    pendingTimes_.erase(pts);
    return;
  }
  AVPacket* packet = av_packet_alloc();
  if (!packet) return;
  // One frame may yield no packet or several; the loop ends when the encoder wants more input.
  while (avcodec_receive_packet(videoCtx_, packet) == 0) {
    writeVideoPacket(packet);
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
}

// Swaps the encoder's frame number for the timeline place stored by encodeVideo. If pictures 0 and
// 1 were taken two slots apart, the encoder sees neighbours but the file keeps the gap.
void EncoderFFmpeg::writeVideoPacket(AVPacket* packet) {
  auto it = pendingTimes_.find(packet->pts);
  if (it != pendingTimes_.end()) {
    lastVideoTime_ = it->second;
    pendingTimes_.erase(it);
  } else {
    // A packet with an unknown number is put one frame period after the last one.
    lastVideoTime_ += FramePacer::periodUnits(fps_);
  }
  packet->pts = lastVideoTime_;
  if (writeFailed_) return;
  int r;
  {
    std::lock_guard<std::mutex> lock(writerMutex_);
    r = noteWrite(muxer_->writePacket(kDataI420, packet));
  }
  if (r < 0) printf("EncoderFFmpeg::muxerFFmpeg->write video error %d\n", r);
}

void EncoderFFmpeg::writeAudioPacket(int type, AVPacket* packet) {
  if (writeFailed_) return;
  std::lock_guard<std::mutex> lock(writerMutex_);
  noteWrite(muxer_->writePacket(type, packet));
}

// Takes one full chunk, which is exactly one encoder frame.
void EncoderFFmpeg::encodeAudio(const AudioItem& item) {
  // The encoder may still hold a reference to the previous samples; this gives the frame a fresh
  // buffer in that case.
  if (av_frame_make_writable(audioFrame_) < 0) return;
  const uint8_t* in[1] = {item.buf};
  if (swr_convert(swr_, audioFrame_->data, audioFrame_->nb_samples, in,
                  audioFrame_->nb_samples) < 0)
    return;
  // Audio time counts samples, not arrival: with 1024 samples a frame the chunks get 0, 1024, 2048
  // and so on.
  audioFrame_->pts = audioFrameCount_ * audioFrame_->nb_samples;
  ++audioFrameCount_;
  if (avcodec_send_frame(audioCtx_, audioFrame_) < 0) return;
  AVPacket* packet = av_packet_alloc();
  if (!packet) return;
  while (avcodec_receive_packet(audioCtx_, packet) == 0) {
    writeAudioPacket(kDataAudioPacket, packet);
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
}

// Sends the null frame that starts draining, then writes each packet still held. The result is
// that of the send; a refused write shows only in writeFailed_.
int EncoderFFmpeg::flush_encoder(int type, AVCodecContext* ctx) {
  if (!ctx) {
    printf("flush_encoder codecCtx null return.\n");
    return kErrFlushNoCtx;
  }
  if (!muxer_) {
    printf("flush_encoder muxerFFmpeg null return.\n");
    return kErrFlushNoWriter;
  }
  // An encoder without this capability holds nothing back.
  if (!(ctx->codec->capabilities & AV_CODEC_CAP_DELAY)) return 0;
  const int ret = avcodec_send_frame(ctx, nullptr);
  if (ret < 0) return ret;
  AVPacket* packet = av_packet_alloc();
  if (!packet) return ret;
  while (avcodec_receive_packet(ctx, packet) == 0) {
    printf("flush_encoder  avcodec_receive_packet ret %d\n", ret);
    if (type == kDataI420)
      writeVideoPacket(packet);
    else
      writeAudioPacket(type, packet);
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  return ret;
}

// Only the first call does the work; a later one returns 0 at once, even while the first is still
// running.
int EncoderFFmpeg::stop() {
  printf("EncoderFFmpeg call stop\n");
  if (stopRequested_.exchange(true)) return 0;
  queues_.finish(modeEncodesVideo(mode_), modeHasAudio(mode_));
  // Joined without writerMutex_, which the worker needs for its last packets; holding it here
  // would deadlock.
  if (worker_.joinable()) worker_.join();
  int r = 0;
  {
    std::lock_guard<std::mutex> lock(writerMutex_);
    while (!waiting_.empty()) writeWaitingLocked();
    // Comes after the waiting pictures, which still need the timeline for their places.
    pacer_.reset();
    // A caller that was blocked on the lock sees this next and drops its buffer instead of writing
    // to a closed file.
    stopped_ = true;
    if (muxer_) {
      printf("EncoderFFmpeg::stop() muxer  \n");
      r = muxer_->close();
    }
  }
  printf("EncoderFFmpeg::stop() end\n");
  return r;
}

// Also false after stop, which has joined the thread.
bool EncoderFFmpeg::workerCpuClock(clockid_t* clock) {
  if (!worker_.joinable()) return false;
  return pthread_getcpuclockid(worker_.native_handle(), clock) == 0;
}

}  // namespace zunmuxer
