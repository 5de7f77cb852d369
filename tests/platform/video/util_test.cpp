// GUID helpers, interval arithmetic, FOURCC mapping and name sanitising.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <cstring>

#include "oskora/platform/video.h"
#include "oskora/platform/video_devio.h"
#include "oskora/platform/virtual_camera.h"

using namespace oskora::platform;
using namespace oskora::platform::video::devio;

// Checks the helper functions of the video code against fixed values: GUID text and bytes, FOURCC
// subtypes, frame intervals, device names and the 28-byte trailer. Where a conversion has an
// inverse, the result is also converted back. The tests share no state and open no device.
TEST(Guid, ParsesFormatsAndRoundTripsThroughDescriptorBytes) {
  Guid g;
  ASSERT_TRUE(ParseGuid("{A29E7641-DE04-47E3-8B2B-F4341AFF003B}", &g));
  EXPECT_EQ(g.data1, 0xA29E7641u);
  EXPECT_EQ(g.data2, 0xDE04);
  EXPECT_EQ(g.data3, 0x47E3);
  EXPECT_EQ(g.data4[0], 0x8B);
  EXPECT_EQ(g.data4[7], 0x3B);
  EXPECT_EQ(GuidToString(g), "{A29E7641-DE04-47E3-8B2B-F4341AFF003B}");
  uint8_t bytes[16];
  GuidToBytes(g, bytes);
  // Descriptor byte order: the first three fields little-endian.
  const uint8_t expected[16] = {0x41, 0x76, 0x9E, 0xA2, 0x04, 0xDE, 0xE3, 0x47,
                                0x8B, 0x2B, 0xF4, 0x34, 0x1A, 0xFF, 0x00, 0x3B};
  EXPECT_EQ(0, memcmp(bytes, expected, 16));
  EXPECT_EQ(GuidFromBytes(bytes), g);
  Guid lower;
  ASSERT_TRUE(ParseGuid("{a29e7641-de04-47e3-8b2b-f4341aff003b}", &lower));
  EXPECT_EQ(lower, g);
}

TEST(Guid, RejectsMalformedText) {
  Guid g;
  // In order: no braces, one digit short, one digit too many, a plus for the first hyphen, a
  // letter that is not hexadecimal, empty text and a null pointer.
  const char* const kBad[] = {"A29E7641-DE04-47E3-8B2B-F4341AFF003B", "{A29E7641-DE04-47E3-8B2B-F4341AFF003}",
                          "{A29E7641-DE04-47E3-8B2B-F4341AFF003BB}", "{A29E7641+DE04-47E3-8B2B-F4341AFF003B}",
                          "{G29E7641-DE04-47E3-8B2B-F4341AFF003B}", "", nullptr};
  for (const char* bad : kBad) {
    EXPECT_FALSE(ParseGuid(bad, &g)) << (bad ? bad : "null");
  }
}

TEST(Guid, FourccGuidsFollowTheMediaSubtypeLayout) {
  // A FOURCC keeps its first character in the lowest byte, so MJPG becomes 0x47504A4D and reads
  // backwards (G, P, J, M) in the text.
  EXPECT_EQ(GuidToString(FourccGuid(V4L2_PIX_FMT_MJPEG)), "{47504A4D-0000-0010-8000-00AA00389B71}");
  EXPECT_EQ(GuidToString(FourccGuid(V4L2_PIX_FMT_YUYV)), "{32595559-0000-0010-8000-00AA00389B71}");
  EXPECT_EQ(GuidToString(FourccGuid(V4L2_PIX_FMT_HEVC)), "{35363248-0000-0010-8000-00AA00389B71}");
  EXPECT_EQ(GuidToString(FourccGuid(V4L2_PIX_FMT_H264)), "{34363248-0000-0010-8000-00AA00389B71}");
  EXPECT_EQ(GuidToString(kFormatVideoInfo), "{05589F80-C356-11CE-BF01-00AA0055595A}");
  // and back to the names the driver uses
  for (uint32_t f : {V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_H264, V4L2_PIX_FMT_HEVC, V4L2_PIX_FMT_NV12,
                     V4L2_PIX_FMT_NV21})
    EXPECT_EQ(V4l2FourccFromSubtype(FourccGuid(f)), f);
  // This GUID does not end in the tail the FOURCC subtypes share, and 0 stands for having no
  // FOURCC.
  EXPECT_EQ(V4l2FourccFromSubtype(kFormatVideoInfo), 0u);
}

TEST(Interval, FloorOfTheFractionInHundredNanoseconds) {
  struct Case {
    uint32_t num, den;
    int64_t interval;
  };
  // The interval is 10000000 * num / den, rounded down: 1001/30000 gives 333666.67 and so 333666.
  // For 333334/10000000 the product is about 3.3e12, more than 32 bits hold. A zero numerator or
  // denominator gives 0.
  const Case cases[] = {{1, 30, 333333}, {1, 15, 666666},    {1, 25, 400000}, {1, 60, 166666},
                        {1001, 30000, 333666}, {333334, 10000000, 333334}, {0, 30, 0}, {1, 0, 0}};
  for (const auto& c : cases) EXPECT_EQ(IntervalFromFraction(c.num, c.den), c.interval) << c.num << "/" << c.den;
  // The frame rate the engine derives: 333333 gives 30, a stored 333334 gives 29.
  EXPECT_EQ(10000000 / IntervalFromFraction(1, 30), 30);
  EXPECT_EQ(10000000 / IntervalFromFraction(333334, 10000000), 29);
}

TEST(Interval, FractionRoundTripsExactly) {
  for (int64_t interval : {333333LL, 333334LL, 666666LL, 400000LL, 10000000LL, 1LL}) {
    uint32_t num = 0, den = 0;
    FractionFromInterval(interval, &num, &den);
    EXPECT_EQ(IntervalFromFraction(num, den), interval);
  }
  uint32_t num = 0, den = 0;
  FractionFromInterval(400000, &num, &den);
  EXPECT_EQ(num, 1u);
  EXPECT_EQ(den, 25u);
}

TEST(SanitizeName, BoundsAndCleansDeviceText) {
  EXPECT_EQ(SanitizeName("  HD Camera\n", 127), "HD Camera");
  // Only the control bytes 0x01, 0x1B and 0x7F go. The printable rest of the escape sequence,
  // "[31m", stays in the name.
  EXPECT_EQ(SanitizeName("Cam\x01\x1b[31mera\x7f", 127), "Cam[31mera");
  EXPECT_EQ(SanitizeName("\xe6\x91\x84\xe5\x83\x8f\xe5\xa4\xb4", 127), "\xe6\x91\x84\xe5\x83\x8f\xe5\xa4\xb4");
  // invalid UTF-8 bytes are dropped, a character is never cut in half
  EXPECT_EQ(SanitizeName("A\xff\xc3(B", 127), "A(B");
  // The limit counts bytes, not characters: each of these two takes three, so four bytes have room
  // for one only.
  EXPECT_EQ(SanitizeName("\xe6\x91\x84\xe5\x83\x8f", 4), "\xe6\x91\x84");
  EXPECT_EQ(SanitizeName(std::string(1000, 'x'), 127).size(), 127u);
  EXPECT_EQ(SanitizeName("\xc2\x85", 127), "");  // C1 control
}

TEST(Trailer, LayoutOfTheTwentyEightBytes) {
  uint8_t t[oskora::platform::video::virt::kTrailerSize];
  // The filler makes a byte that WriteTrailer leaves unwritten differ from the zeros in want.
  memset(t, 0xEE, sizeof t);
  oskora::platform::video::virt::WriteTrailer(t, 2, 1920, 1080, 1, 0x01020304);
  uint8_t want[28] = {};
  const uint8_t magic[4] = {0x55, 0x66, 0xAA, 0xBB};
  memcpy(want, magic, 4);
  want[4] = 2;                      // stream index
  want[8] = 0x80, want[9] = 0x07;   // width 1920, little-endian
  want[12] = 0x38, want[13] = 0x04; // height 1080
  want[20] = 1;                     // frame flag
  want[24] = 0x04, want[25] = 0x03, want[26] = 0x02, want[27] = 0x01;
  EXPECT_EQ(0, memcmp(t, want, sizeof want));  // reserved bytes zero
}
