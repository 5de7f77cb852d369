/*
 * Checks ParseAddInfoTrailer on trailers built by hand. Trailer() lays out the 28 bytes, Parse()
 * passes a buffer to the parser with all outputs connected, and Outs begins with marker values. A
 * case that must fail therefore expects a fresh Outs(), which proves that nothing was stored.
 */
#include <gtest/gtest.h>

#include <vector>

#include "add_info_trailer.h"

namespace {

std::vector<uint8_t> Trailer(uint8_t stream, int32_t w, int32_t h, uint8_t info, uint8_t flag, int32_t value) {
  std::vector<uint8_t> t(28, 0xEE);  // reserved bytes must not matter
  t[0] = 0x55, t[1] = 0x66, t[2] = 0xAA, t[3] = 0xBB;
  t[4] = stream;
  auto put = [&t](int off, int32_t v) {
    // Low byte first. The cast to unsigned gives negative values a well-defined pattern: -5
    // becomes FB FF FF FF.
    for (int i = 0; i < 4; ++i) t[off + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
  };
  put(8, w);
  put(12, h);
  t[16] = info;
  t[20] = flag;
  put(24, value);
  return t;
}

struct Outs {
  int stream = -2, width = -7, height = -7, info = -7, flag = -7, value = -7;
};

int Parse(const std::vector<uint8_t>& buf, Outs* o, size_t len) {
  return ParseAddInfoTrailer(buf.data(), static_cast<int>(len), &o->stream, &o->width, &o->height, &o->info,
                             &o->flag, &o->value);
}

TEST(AddInfoTrailer, WireLayout) {
  // Width 1920 sits at offsets 8..11 as 80 07 00 00.
  std::vector<uint8_t> t = Trailer(1, 1920, 1080, 0, 0, 0);
  EXPECT_EQ(std::vector<uint8_t>(t.begin() + 8, t.begin() + 12), (std::vector<uint8_t>{0x80, 0x07, 0, 0}));
}

TEST(AddInfoTrailer, Cases) {
  struct Case {
    const char* name;
    std::vector<uint8_t> frame;
    int result;
    Outs expect;
  };
  std::vector<uint8_t> payload(100, 0x11);
  std::vector<uint8_t> withPayload = payload;
  auto t = Trailer(2, 1280, 720, 9, 1, -5);
  // The frame is now 128 bytes long and the trailer starts at offset 100, so it has to be located
  // from the end.
  withPayload.insert(withPayload.end(), t.begin(), t.end());
  // Magic early in the frame, garbage at the end.
  std::vector<uint8_t> magicElsewhere = Trailer(1, 640, 480, 0, 0, 0);
  // The last 28 of these 68 bytes begin at offset 40 and are all zero. The parser must look only
  // there and not search for the magic.
  magicElsewhere.insert(magicElsewhere.end(), 40, 0x00);
  std::vector<uint8_t> badMagic = Trailer(0, 1, 1, 0, 0, 0);
  badMagic[3] = 0xBA;

  // The 27-byte row gives -1, not -2, so the length is judged before the magic. The value
  // 0x01020304 has four different bytes and would expose a wrong byte order.
  const Case cases[] = {
      {"exactly 28 bytes", Trailer(1, 1920, 1080, 7, 1, 0x01020304), 0, {1, 1920, 1080, 7, 1, 0x01020304}},
      {"after payload", withPayload, 0, {2, 1280, 720, 9, 1, -5}},
      {"stream 255", Trailer(255, 0, 0, 255, 255, 0), 0, {255, 0, 0, 255, 255, 0}},
      {"27 bytes", std::vector<uint8_t>(27, 0x55), -1, Outs()},
      {"bad magic", badMagic, -2, Outs()},
      {"magic not at the end", magicElsewhere, -2, Outs()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outs o;
    EXPECT_EQ(Parse(c.frame, &o, c.frame.size()), c.result);
    EXPECT_EQ(o.stream, c.expect.stream);
    EXPECT_EQ(o.width, c.expect.width);
    EXPECT_EQ(o.height, c.expect.height);
    EXPECT_EQ(o.info, c.expect.info);
    EXPECT_EQ(o.flag, c.expect.flag);
    EXPECT_EQ(o.value, c.expect.value);
  }
}

TEST(AddInfoTrailer, NullDataAndNullOutputs) {
  int stream = -2;
  EXPECT_EQ(ParseAddInfoTrailer(nullptr, 28, &stream, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(stream, -2);
  std::vector<uint8_t> t = Trailer(3, 10, 20, 0, 1, 0);
  // Each output is optional: a null one is skipped and the others are still filled.
  EXPECT_EQ(ParseAddInfoTrailer(t.data(), 28, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  int flag = 0;
  EXPECT_EQ(ParseAddInfoTrailer(t.data(), 28, &stream, nullptr, nullptr, nullptr, &flag, nullptr), 0);
  EXPECT_EQ(stream, 3);
  EXPECT_EQ(flag, 1);
  // A negative length counts as too short, even with a valid trailer in the buffer.
  EXPECT_EQ(ParseAddInfoTrailer(t.data(), -1, &stream, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
}

}  // namespace
