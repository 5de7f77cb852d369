/*
 * Draws numbered test pictures and turns them into short loops of raw, JPEG, H.264 or HEVC frames.
 * GetFrameLoop is the way in: it finds the cache entry for a format, size and look, and lets one
 * caller build the loop while others wanting the same one wait. A build draws each picture in
 * I420, applies the look, then packs or encodes it. The lock on the cache covers only the lookup,
 * and each entry has its own lock, so a slow build does not hold up other loops. Finished loops
 * are shared and constant, so StampCounter has to work on a caller's copy of a raw frame, from
 * which ReadCounter gets the number back.
 */
#include "frames.h"

#include <turbojpeg.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

namespace oskora::platform::video::virt {
namespace {

// The first character goes into the lowest byte, as in V4L2 pixel formats: 'MJPG' becomes
// 0x47504A4D.
constexpr uint32_t Fcc(char a, char b, char c, char d) {
  return static_cast<uint32_t>(a) | static_cast<uint32_t>(b) << 8 | static_cast<uint32_t>(c) << 16 |
         static_cast<uint32_t>(d) << 24;
}
constexpr uint32_t kMjpg = Fcc('M', 'J', 'P', 'G');
constexpr uint32_t kH264 = Fcc('H', '2', '6', '4');
constexpr uint32_t kHevc = Fcc('H', 'E', 'V', 'C');
constexpr uint32_t kYuyv = Fcc('Y', 'U', 'Y', 'V');
constexpr uint32_t kNv12 = Fcc('N', 'V', '1', '2');
constexpr uint32_t kNv21 = Fcc('N', 'V', '2', '1');
constexpr int kMaxSide = 4096;

// Planes are packed without row padding, so the stride is w for luma and w / 2 for chroma. Width
// and height must be even, which GetFrameLoop ensures.
struct I420 {
  int w = 0, h = 0;
  std::vector<uint8_t> y, u, v;
};

// 3 × 5 digits, one row per 3 bits.
const uint8_t kDigits[10][5] = {{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7},
                                {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1},
                                {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};

void FillRect(I420& p, int x0, int y0, int w, int h, uint8_t yv, uint8_t uv, uint8_t vv) {
  // The far edges are computed before x0 and y0 are clamped; otherwise a rectangle starting at -4
  // with width 10 would end at 10 instead of 6.
  const int x1 = std::min(p.w, x0 + w), y1 = std::min(p.h, y0 + h);
  x0 = std::max(0, x0);
  y0 = std::max(0, y0);
  if (x1 <= x0 || y1 <= y0) return;
  for (int y = y0; y < y1; ++y) std::memset(&p.y[static_cast<size_t>(y) * p.w + x0], yv, x1 - x0);
  const int cw = p.w / 2;
  // One chroma sample covers 2 × 2 pixels, so the range is rounded outwards: rows 3 to 6 touch
  // chroma rows 1 to 3.
  for (int y = y0 / 2; y < (y1 + 1) / 2; ++y) {
    std::memset(&p.u[static_cast<size_t>(y) * cw + x0 / 2], uv, (x1 + 1) / 2 - x0 / 2);
    std::memset(&p.v[static_cast<size_t>(y) * cw + x0 / 2], vv, (x1 + 1) / 2 - x0 / 2);
  }
}

void DrawNumber(I420& p, int x, int y, int scale, uint32_t number) {
  // A 32-bit number has at most ten digits, so the text always fits.
  char text[16];
  const int n = std::snprintf(text, sizeof text, "%u", number);
  for (int i = 0; i < n; ++i) {
    // Bit 4 is the left column of a glyph, so a row value of 6 lights the left and middle ones.
    // Digits advance by four columns, three for the glyph and one as a gap.
    const auto& g = kDigits[text[i] - '0'];
    for (int r = 0; r < 5; ++r)
      for (int c = 0; c < 3; ++c)
        if (g[r] & (4 >> c)) FillRect(p, x + (i * 4 + c) * scale, y + r * scale, scale, scale, 235, 128, 128);
  }
}

// Colour bars, a box moving across and the frame number.
I420 DrawScene(int w, int h, int index, int loopLength) {
  I420 p;
  p.w = w;
  p.h = h;
  p.y.resize(static_cast<size_t>(w) * h);
  p.u.resize(static_cast<size_t>(w / 2) * (h / 2));
  p.v.resize(p.u.size());
  static const uint8_t kBars[8][3] = {{180, 128, 128}, {168, 44, 136}, {145, 147, 44}, {133, 63, 52},
                                      {63, 193, 204},  {51, 109, 212}, {28, 212, 120}, {16, 128, 128}};
  for (int b = 0; b < 8; ++b) {
    // Multiplying before dividing makes each bar start where the last one ended and the eighth end
    // at w: for a width of 100 the edges are 0, 12, 25, 37 and so on to 100.
    const int x0 = w * b / 8, x1 = w * (b + 1) / 8;
    FillRect(p, x0, 0, x1 - x0, h, kBars[b][0], kBars[b][1], kBars[b][2]);
  }
  const int box = std::max(8, h / 6) & ~1;
  const int travel = std::max(1, w - box);
  // Picture 0 has the box at the left edge and the last one at the right edge. The lower bound of
  // 1 avoids a division by zero for a loop of one picture.
  const int x = travel * index / std::max(1, loopLength - 1);
  // Even coordinates keep the box aligned with whole chroma samples, so its colour does not spill
  // over its edges.
  FillRect(p, x & ~1, (h - box) / 2 & ~1, box, box, 235, 128, 128);
  const int scale = std::max(2, h / 60);
  // A black panel with room for four digits, 144 × 56 pixels at a height of 480. It starts at row
  // 16, clear of the top eight rows that StampCounter overwrites.
  FillRect(p, 0, 16, scale * 4 * 4 + scale * 2, scale * 7, 16, 128, 128);
  DrawNumber(p, scale, 16 + scale, scale, static_cast<uint32_t>(index));
  return p;
}

// The cast cuts off the fraction, so adding 0.5 first rounds to the nearest value; the clamp keeps
// the result within a byte.
uint8_t Clamp8(double v) { return static_cast<uint8_t>(std::clamp(v + 0.5, 0.0, 255.0)); }

// The middle 100 / zoom of a plane, enlarged to the whole plane; mirrored and flipped.
void Reframe(std::vector<uint8_t>& plane, int w, int h, const Look& look) {
  // At zoom 200 the scale is 0.5, so in a plane 640 wide the columns from 160 up to 479 are spread
  // over the whole width by repeating samples.
  const double scale = 100.0 / std::clamp(look.zoom, 100, 1000);
  const double x0 = w * (1 - scale) / 2, y0 = h * (1 - scale) / 2;
  // A second buffer is needed because source and target positions overlap, above all when
  // mirroring.
  std::vector<uint8_t> out(plane.size());
  for (int y = 0; y < h; ++y) {
    const int ty = look.flip ? h - 1 - y : y;
    const int sy = std::min(h - 1, static_cast<int>(y0 + ty * scale));
    for (int x = 0; x < w; ++x) {
      const int tx = look.mirror ? w - 1 - x : x;
      const int sx = std::min(w - 1, static_cast<int>(x0 + tx * scale));
      out[static_cast<size_t>(y) * w + x] = plane[static_cast<size_t>(sy) * w + sx];
    }
  }
  plane.swap(out);
}

void ApplyLook(I420& p, const Look& look) {
  // Leaves the default look untouched, which saves the work and the rounding.
  if (look == Look()) return;
  if (look.privacy) {
    // Limited-range black: luma 16 with neutral chroma. No other setting matters once the picture
    // is hidden.
    std::fill(p.y.begin(), p.y.end(), 16);
    std::fill(p.u.begin(), p.u.end(), 128);
    std::fill(p.v.begin(), p.v.end(), 128);
    return;
  }
  if (look.zoom > 100 || look.mirror || look.flip) {
    Reframe(p.y, p.w, p.h, look);
    Reframe(p.u, p.w / 2, p.h / 2, look);
    Reframe(p.v, p.w / 2, p.h / 2, look);
  }
  // The curve depends on the luma value alone, so 256 results are worked out once instead of
  // calling pow for each pixel.
  uint8_t luma[256];
  // A gamma of 100 gives exponent 1 and no change; 200 gives 0.5 and brightens the mid-tones.
  const double exponent = 100.0 / std::clamp(look.gamma, 1, 1000);
  for (int i = 0; i < 256; ++i) {
    double v = 16 + 219 * std::pow(std::clamp((i - 16) / 219.0, 0.0, 1.0), exponent);
    // Contrast 50 is neutral and scales around 128: at 100, a luma of 148 becomes 168. Brightness
    // is added afterwards, so contrast does not multiply it.
    v = 128 + (v - 128) * look.contrast / 50.0 + look.brightness;
    luma[i] = Clamp8(v);
  }
  for (auto& y : p.y) y = luma[y];
  // Hue turns the (U, V) pair around the neutral point 128 by this many degrees, and a saturation
  // of 64 is a gain of 1.
  const double angle = look.hue * M_PI / 180, c = std::cos(angle), s = std::sin(angle);
  const double gain = look.saturation / 64.0;
  for (size_t i = 0; i < p.u.size(); ++i) {
    // Both old values are read before either is written, because each result needs both.
    const double u = p.u[i] - 128.0, v = p.v[i] - 128.0;
    p.u[i] = Clamp8(128 + gain * (u * c - v * s));
    p.v[i] = Clamp8(128 + gain * (u * s + v * c));
  }
}

I420 DrawPicture(int w, int h, int index, int loopLength, const Look& look) {
  I420 p = DrawScene(w, h, index, loopLength);
  ApplyLook(p, look);
  return p;
}

// Expects a raw format; for others RawFrameSize gives 0 and the output would have no room.
std::vector<uint8_t> ToRaw(const I420& p, uint32_t fourcc) {
  const int w = p.w, h = p.h, cw = w / 2;
  std::vector<uint8_t> out(RawFrameSize(fourcc, w, h));
  if (fourcc == kYuyv) {
    for (int y = 0; y < h; ++y) {
      uint8_t* d = &out[static_cast<size_t>(y) * w * 2];
      const uint8_t* ys = &p.y[static_cast<size_t>(y) * w];
      // YUYV carries chroma for every row, so two neighbouring rows take the same I420 chroma row.
      const uint8_t* us = &p.u[static_cast<size_t>(y / 2) * cw];
      const uint8_t* vs = &p.v[static_cast<size_t>(y / 2) * cw];
      for (int x = 0; x < cw; ++x) {
        d[4 * x] = ys[2 * x];
        d[4 * x + 1] = us[x];
        d[4 * x + 2] = ys[2 * x + 1];
        d[4 * x + 3] = vs[x];
      }
    }
  } else {
    std::memcpy(out.data(), p.y.data(), p.y.size());
    uint8_t* uv = out.data() + p.y.size();
    // The two formats differ only in the order of the interleaved pair: NV12 stores U first, NV21
    // stores V first.
    const bool nv21 = fourcc == kNv21;
    for (size_t i = 0; i < p.u.size(); ++i) {
      uv[2 * i] = nv21 ? p.v[i] : p.u[i];
      uv[2 * i + 1] = nv21 ? p.u[i] : p.v[i];
    }
  }
  return out;
}

bool EncodeJpeg(const I420& p, std::vector<uint8_t>* out) {
  tjhandle tj = tjInitCompress();
  if (!tj) return false;
  const unsigned char* planes[3] = {p.y.data(), p.u.data(), p.v.data()};
  const int strides[3] = {p.w, p.w / 2, p.w / 2};
  // Starting from null lets TurboJPEG allocate the output, which is why it has to be released with
  // tjFree.
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  const int r = tjCompressFromYUVPlanes(tj, planes, p.w, strides, p.h, TJSAMP_420, &jpeg, &size, 80, 0);
  if (r == 0 && jpeg) out->assign(jpeg, jpeg + size);
  if (jpeg) tjFree(jpeg);
  tjDestroy(tj);
  return r == 0 && !out->empty();
}

// Encodes one whole loop and succeeds only with one packet for each picture and a key frame in
// front. A failed or stopped run may leave frames in loop, so the caller has to discard it.
bool EncodeVideo(uint32_t fourcc, int w, int h, const Look& look, const std::function<bool()>& stopped,
                 FrameLoop* loop) {
  const bool hevc = fourcc == kHevc;
  const AVCodec* codec = avcodec_find_encoder_by_name(hevc ? "libx265" : "libx264");
  if (!codec) return false;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (!ctx) return false;
  // This encoder's messages three levels lower (errors at verbose, statistics at trace), so
  // they show only at the log level the host asks for; the process-wide level is not ours.
  ctx->log_level_offset = AV_LOG_VERBOSE - AV_LOG_ERROR;
  ctx->width = w;
  ctx->height = h;
  ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  ctx->time_base = AVRational{1, 30};
  ctx->framerate = AVRational{30, 1};
  // The key-frame distance equals the loop length and picture 0 is forced to be a key frame, so
  // playback can jump from the last frame back to the first.
  ctx->gop_size = kEncodedLoopLength;
  // Without B-frames the packets come out in display order, so position i in the loop is picture
  // i.
  ctx->max_b_frames = 0;
  ctx->thread_count = 1;
  // Two bits per pixel for each second: 640 × 480 gives 614400 bit/s.
  ctx->bit_rate = static_cast<int64_t>(w) * h * 2;
  av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
  av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
  if (hevc)
    av_opt_set(ctx->priv_data, "x265-params", "log-level=none:pools=none:frame-threads=1:repeat-headers=1", 0);
  else
    av_opt_set(ctx->priv_data, "x264-params", "repeat-headers=1", 0);
  // From here on failures only clear ok, so every path reaches the shared release at the end; the
  // free functions accept pointers that are null.
  bool ok = avcodec_open2(ctx, codec, nullptr) == 0;
  AVFrame* frame = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  ok = ok && frame && pkt;
  if (ok) {
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = w;
    frame->height = h;
    ok = av_frame_get_buffer(frame, 0) == 0;
  }
  auto drain = [&]() {
    while (avcodec_receive_packet(ctx, pkt) == 0) {
      loop->frames.emplace_back(pkt->data, pkt->data + pkt->size);
      loop->key.push_back((pkt->flags & AV_PKT_FLAG_KEY) != 0);
      av_packet_unref(pkt);
    }
  };
  for (int i = 0; ok && i < kEncodedLoopLength; ++i) {
    if (stopped && stopped()) {
      ok = false;
      break;
    }
    const I420 p = DrawPicture(w, h, i, kEncodedLoopLength, look);
    // The encoder may still hold a reference to the buffer of the previous picture, so it must be
    // made writable before it is overwritten.
    if (av_frame_make_writable(frame) != 0) {
      ok = false;
      break;
    }
    // Copied row by row because linesize can be larger than the width.
    for (int y = 0; y < h; ++y) std::memcpy(frame->data[0] + y * frame->linesize[0], &p.y[static_cast<size_t>(y) * w], w);
    for (int y = 0; y < h / 2; ++y) {
      std::memcpy(frame->data[1] + y * frame->linesize[1], &p.u[static_cast<size_t>(y) * (w / 2)], w / 2);
      std::memcpy(frame->data[2] + y * frame->linesize[2], &p.v[static_cast<size_t>(y) * (w / 2)], w / 2);
    }
    frame->pts = i;
    frame->pict_type = i == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    ok = avcodec_send_frame(ctx, frame) == 0;
    drain();
  }
  if (ok) {
    // A null frame tells the encoder that the input has ended, so drain can collect packets it
    // still holds.
    avcodec_send_frame(ctx, nullptr);
    drain();
  }
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  // The count is tested before front(), which must not be called on an empty vector.
  return ok && loop->frames.size() == static_cast<size_t>(kEncodedLoopLength) && loop->key.front();
}

// nullptr when encoding failed or stopped held between two frames.
std::shared_ptr<const FrameLoop> MakeLoop(uint32_t fourcc, int w, int h, const Look& look,
                                          const std::function<bool()>& stopped) {
  auto loop = std::make_shared<FrameLoop>();
  const bool raw = IsRawFourcc(fourcc);
  if (raw || fourcc == kMjpg) {
    const int length = raw ? kRawLoopLength : kEncodedLoopLength;
    for (int i = 0; i < length; ++i) {
      // Asked before each picture, so a stop waits for one picture at most and not for the whole
      // loop.
      if (stopped && stopped()) return nullptr;
      const I420 picture = DrawPicture(w, h, i, length, look);
      std::vector<uint8_t> frame;
      if (raw) frame = ToRaw(picture, fourcc);
      else if (!EncodeJpeg(picture, &frame)) return nullptr;
      loop->frames.push_back(std::move(frame));
      // Raw and JPEG frames do not depend on one another, so playback may start at any of them.
      loop->key.push_back(true);
    }
    return loop;
  }
  if (fourcc == kH264 || fourcc == kHevc) return EncodeVideo(fourcc, w, h, look, stopped, loop.get()) ? loop : nullptr;
  return nullptr;
}

// One loop, built by one caller at a time; the others wait for it.
struct CacheEntry {
  std::mutex mu;
  std::condition_variable changed;
  bool building = false;
  // Also set when encoding failed: the null loop is then the lasting answer and is not tried
  // again. Only a build given up because of a stop leaves it false.
  bool built = false;
  std::shared_ptr<const FrameLoop> loop;
};

}  // namespace

bool IsRawFourcc(uint32_t fourcc) { return fourcc == kYuyv || fourcc == kNv12 || fourcc == kNv21; }

// For 640 × 480 this is 614400 bytes in YUYV and 460800 in NV12 or NV21; 0 marks a format without
// a fixed size.
size_t RawFrameSize(uint32_t fourcc, int width, int height) {
  const size_t px = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (fourcc == kYuyv) return px * 2;
  if (fourcc == kNv12 || fourcc == kNv21) return px * 3 / 2;
  return 0;
}

// Orders looks for the cache key. A field that changes the picture but is left out here would make
// two different looks share one loop.
bool Look::operator<(const Look& o) const {
  return std::tie(brightness, contrast, saturation, hue, gamma, zoom, mirror, flip, privacy) <
         std::tie(o.brightness, o.contrast, o.saturation, o.hue, o.gamma, o.zoom, o.mirror, o.flip, o.privacy);
}

std::shared_ptr<const FrameLoop> GetFrameLoop(uint32_t fourcc, int width, int height, const Look& look,
                                              const std::function<bool()>& stopped) {
  // Odd sizes are refused because chroma is halved in both directions throughout.
  if (width < 16 || height < 16 || width > kMaxSide || height > kMaxSide || (width | height) & 1) return nullptr;
  using Key = std::tuple<uint32_t, int, int, Look>;
  // Loops of other looks than the default, kept while among the latest few.
  constexpr size_t kLooksKept = 6;
  // Never destroyed: streaming threads may still ask during static destruction.
  static std::mutex& mu = *new std::mutex;
  static auto& cache = *new std::map<Key, std::shared_ptr<CacheEntry>>;
  static auto& recent = *new std::deque<Key>;
  std::shared_ptr<CacheEntry> entry;
  {
    std::lock_guard<std::mutex> lock(mu);
    const Key key{fourcc, width, height, look};
    auto& slot = cache[key];
    if (!slot) {
      slot = std::make_shared<CacheEntry>();
      // Only other looks enter recent, so loops of the default look stay cached for good. The
      // order is that of creation: a seventh look drops the first one, even if that was asked for
      // again since.
      if (!(look == Look())) {
        recent.push_back(key);
        if (recent.size() > kLooksKept) {
          cache.erase(recent.front());  // a loop in use lives on with its users
          recent.pop_front();
        }
      }
    }
    // Holding a shared_ptr keeps the entry alive after the lock on the map is released, even if
    // another caller evicts it.
    entry = cache[key];
  }
  std::unique_lock<std::mutex> lock(entry->mu);
  while (!entry->built) {
    if (stopped && stopped()) return nullptr;
    if (entry->building) {
      // Woken when the builder ends; a caller that can be stopped also looks at its stop.
      if (stopped) entry->changed.wait_for(lock, std::chrono::milliseconds(5));
      else entry->changed.wait(lock);
      continue;
    }
    entry->building = true;
    // Building is slow, so it runs without the entry's lock; waiting callers can then wake up and
    // look at their own stop.
    lock.unlock();
    bool abandoned = false;
    // The lambda notes whether the stop ended the build, since a null loop alone could as well
    // mean that encoding failed.
    auto loop = MakeLoop(fourcc, width, height, look, [&] { return abandoned = stopped && stopped(); });
    lock.lock();
    entry->building = false;
    // After an abandoned build the entry stays open, and a waiting caller that is not stopped
    // takes over as builder.
    if (!abandoned) {
      entry->loop = std::move(loop);
      entry->built = true;
    }
    entry->changed.notify_all();
  }
  return entry->loop;
}

namespace {
// In YUYV luma sits in every second byte, so pixel 5 of row 0 is at byte 10; NV12 and NV21 begin
// with a plain luma plane.
size_t LumaOffset(uint32_t fourcc, int width, int x, int y) {
  return fourcc == kYuyv ? (static_cast<size_t>(y) * width + x) * 2 : static_cast<size_t>(y) * width + x;
}
}  // namespace

void StampCounter(uint32_t fourcc, int width, int height, uint8_t* frame, uint32_t counter) {
  // 32 blocks of 8 × 8 pixels need a width of 256 and a height of 8. Smaller or encoded frames are
  // left as they are.
  if (!IsRawFourcc(fourcc) || width < 256 || height < 8) return;
  for (int bit = 0; bit < 32; ++bit) {
    // The highest bit is the leftmost block: a counter of 5 makes blocks 29 and 31 bright and the
    // others dark.
    const uint8_t value = (counter >> (31 - bit)) & 1 ? 235 : 16;
    for (int y = 0; y < 8; ++y)
      for (int x = bit * 8; x < bit * 8 + 8; ++x) frame[LumaOffset(fourcc, width, x, y)] = value;
  }
}

// Returns false without touching *counter when the frame is too small, too short or not raw, or
// when a block is neither clearly dark nor clearly bright.
bool ReadCounter(uint32_t fourcc, int width, int height, const uint8_t* frame, size_t length, uint32_t* counter) {
  if (!IsRawFourcc(fourcc) || width < 256 || height < 8 || length < RawFrameSize(fourcc, width, height)) return false;
  uint32_t v = 0;
  for (int bit = 0; bit < 32; ++bit) {
    // Samples near the middle of the block, away from its edges, where neighbouring blocks could
    // bleed in.
    const uint8_t s = frame[LumaOffset(fourcc, width, bit * 8 + 4, 4)];
    if (s > 100 && s < 150) return false;
    v = v << 1 | (s >= 150 ? 1u : 0u);
  }
  *counter = v;
  return true;
}

}  // namespace oskora::platform::video::virt
