// Buffer sizes, the plain converters and zunconvert_convert_colorspace, with
// ffmpeg's rawvideo conversions as the oracle.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

#include "ColorSpace.h"
#include "ConvertTestUtil.h"
#include "zunconvert.h"

using namespace convert_test;
using namespace zunconvert;

namespace {

// An expected size of 0 marks a code or a size that is refused.
struct SizeCase {
    int colorSpace, width, height, expected;
};

// I420, YV12 and code 5 take w * h * 3 / 2 rounded down, so 3 x 3 gives 27 / 2 = 13; code 1 takes
// three bytes per pixel and code 2 takes two. The last rows overflow an int: 40000 * 20000 is 800
// million pixels and fits, but three bytes for each make 2.4 billion.
TEST(BufferSize, Table) {
    const SizeCase cases[] = {
        {3, 3, 3, 13},          {4, 3, 3, 13},          {5, 3, 3, 13},
        {3, 1920, 1080, 3110400}, {4, 1920, 1080, 3110400}, {5, 1920, 1080, 3110400},
        {1, 1920, 1080, 6220800}, {2, 1920, 1080, 4147200}, {1, 3, 3, 27},
        {2, 3, 3, 18},          {6, 1920, 1080, 0},     {0, 1920, 1080, 0},
        {-1, 2, 2, 0},          {3, 0, 1080, 0},        {1, -2, 2, 0},
        {3, 2, -2, 0},          {1, 65536, 65536, 0},   {3, 46341, 46341, 0},
        {2, INT_MAX, 2, 0},     {1, 40000, 20000, 0},
    };
    for (const auto& c : cases) {
        // A start value that no case expects, so that a 0 must have been written by the call.
        int size = -7;
        zunconvert_count_colorspace_buffer_size(c.colorSpace, c.width, c.height, &size);
        EXPECT_EQ(size, c.expected) << "code " << c.colorSpace << " " << c.width << "x" << c.height;
    }
}

// Converting a format to itself counts as a failure, and it returns before the length is written.
TEST(ConvertColorSpace, SameCodeLeavesLengthUntouched) {
    std::vector<char> src(6 * 4 * 3 / 2, 1), dst(64, 0);
    int len = -5;
    EXPECT_FALSE(zunconvert_convert_colorspace(3, src.data(), (int)src.size(), 6, 4, 3, dst.data(), &len));
    EXPECT_EQ(len, -5);
}

// Here the length is written although the conversion fails: 4 * 4 * 3 / 2 = 24 for the I420
// destination. The 64 source bytes exceed the 48 that 4 x 4 BGR needs, so a short source is not
// the cause.
TEST(ConvertColorSpace, UnofferedPairWritesDestinationSize) {
    std::vector<char> src(64, 1), dst(64, 0);
    int len = -5;
    EXPECT_FALSE(zunconvert_convert_colorspace(2, src.data(), (int)src.size(), 4, 4, 3, dst.data(), &len));
    EXPECT_EQ(len, 24);
    // Reset, or the 24 from the first call would satisfy the second check.
    len = -5;
    EXPECT_FALSE(zunconvert_convert_colorspace(1, src.data(), (int)src.size(), 4, 4, 3, dst.data(), &len));
    EXPECT_EQ(len, 24);
}

// The length is set from the destination format before pointers and source size are checked, so
// failed calls still report it: 72 bytes for YV12 and 144 for BGR at 8 x 6.
TEST(ConvertColorSpace, NullPointersAndShortSourceFail) {
    const int w = 8, h = 6, n = w * h * 3 / 2;
    std::vector<char> src(n, 9), dst(w * h * 3, 0);
    int len = 0;
    EXPECT_FALSE(zunconvert_convert_colorspace(3, nullptr, n, w, h, 4, dst.data(), &len));
    EXPECT_EQ(len, n);
    EXPECT_FALSE(zunconvert_convert_colorspace(3, src.data(), n, w, h, 4, nullptr, &len));
    EXPECT_FALSE(zunconvert_convert_colorspace(3, src.data(), n, w, h, 1, nullptr, &len));
    // A source shorter than one frame is refused, after the length was written.
    len = 0;
    EXPECT_FALSE(zunconvert_convert_colorspace(3, src.data(), n - 1, w, h, 4, dst.data(), &len));
    EXPECT_EQ(len, n);
    len = 0;
    EXPECT_FALSE(zunconvert_convert_colorspace(3, src.data(), n - 1, w, h, 1, dst.data(), &len));
    EXPECT_EQ(len, w * h * 3);
    EXPECT_FALSE(zunconvert_convert_colorspace(3, src.data(), 0, w, h, 1, dst.data(), &len));
    // The buffer began as zeros and the source holds nines, so this shows that the refused calls
    // wrote no picture data into it.
    EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](char c) { return c == 0; }));
    // Non-positive sizes.
    EXPECT_FALSE(zunconvert_convert_colorspace(3, src.data(), n, 0, h, 4, dst.data(), &len));
    EXPECT_EQ(len, 0);
    EXPECT_FALSE(zunconvert_convert_colorspace(3, src.data(), n, w, -h, 1, dst.data(), &len));
}

// At 16 x 10 there are 160 luma bytes and 40 for each chroma plane. I420 has U at 160 and V at
// 200; YV12 has them the other way round. Converting there and back must restore all 240 bytes.
TEST(ConvertColorSpace, I420Yv12RoundTripAndPlaneOrder) {
    const int w = 16, h = 10, y = w * h, c = y / 4, n = y + 2 * c;
    std::vector<char> i420(n), yv12(n, 0), back(n, 0);
    // As 7 is odd, the values repeat only after 256 steps, so the 240 bytes all differ and swapped
    // or shifted planes cannot compare equal.
    for (int i = 0; i < n; ++i) i420[i] = static_cast<char>(i * 7 + 3);
    int len = 0;
    ASSERT_TRUE(zunconvert_convert_colorspace(3, i420.data(), n, w, h, 4, yv12.data(), &len));
    EXPECT_EQ(len, n);
    EXPECT_TRUE(std::equal(i420.begin(), i420.begin() + y, yv12.begin()));
    EXPECT_TRUE(std::equal(i420.begin() + y, i420.begin() + y + c, yv12.begin() + y + c));     // U moved after V
    EXPECT_TRUE(std::equal(i420.begin() + y + c, i420.end(), yv12.begin() + y));              // V first
    ASSERT_TRUE(zunconvert_convert_colorspace(4, yv12.data(), n, w, h, 3, back.data(), &len));
    EXPECT_EQ(back, i420);
}

// The chroma of row 1 (12 14 16 18) is ignored. Averaging the rows would give a first U of (2 +
// 12) / 2 = 7 instead of 2.
TEST(Converters, Yuy2TakesChromaOfEvenRowsOnly) {
    // 4 x 2: row 0 groups (Y0 U Y1 V) = (1 2 3 4)(5 6 7 8), row 1 = (11 12 13 14)(15 16 17 18).
    const unsigned char src[16] = {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15, 16, 17, 18};
    unsigned char dst[12];
    // The filler does not occur in the expected bytes, so an output byte left unwritten makes the
    // comparison fail.
    std::memset(dst, 0xEE, sizeof(dst));
    ConvertYuy2ToI420(src, dst, 4, 2);
    const unsigned char expected[12] = {1, 3, 5, 7, 11, 13, 15, 17, 2, 6, 4, 8};
    EXPECT_EQ(0, std::memcmp(dst, expected, sizeof(expected)));
}

// NV12 stores U before V and NV21 V before U. The same pair (10, 20) therefore stays in order for
// the first and is swapped for the second.
TEST(Converters, SemiPlanarPairOrder) {
    // 2 x 2: Y = 1 2 3 4, one chroma pair (10, 20).
    const unsigned char src[6] = {1, 2, 3, 4, 10, 20};
    unsigned char nv12[6] = {}, nv21[6] = {};
    ConvertNv12ToI420(src, nv12, 2, 2);
    ConvertNv21ToI420(src, nv21, 2, 2);
    const unsigned char e12[6] = {1, 2, 3, 4, 10, 20}, e21[6] = {1, 2, 3, 4, 20, 10};
    EXPECT_EQ(0, std::memcmp(nv12, e12, 6));
    EXPECT_EQ(0, std::memcmp(nv21, e21, 6));
}

// A 4 x 4 picture needs 24 source and 48 destination bytes, well within these buffers, so the
// refusals come from the arguments themselves.
TEST(Converters, I420ToBgrRefusesBadArguments) {
    std::vector<unsigned char> src(64, 0), dst(256, 0);
    EXPECT_FALSE(ConvertI420ToBgr24(nullptr, dst.data(), 4, 4));
    EXPECT_FALSE(ConvertI420ToBgr24(src.data(), nullptr, 4, 4));
    EXPECT_FALSE(ConvertI420ToBgr24(src.data(), dst.data(), 0, 4));
    EXPECT_FALSE(ConvertI420ToBgr24(src.data(), dst.data(), 4, -1));
    // Odd sizes would make swscale read rounded-up chroma planes past the frame.
    EXPECT_FALSE(ConvertI420ToBgr24(src.data(), dst.data(), 3, 3));
}

// Fixtures made by ffmpeg from testsrc.
class FfmpegRawFixture : public ::testing::Test {
protected:
    // The ffmpeg command lines below spell out 176x144 as text, so a change here has to be made
    // there too.
    static constexpr int kW = 176, kH = 144;

    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        i420Path = dir.file("src.yuv");
        ASSERT_TRUE(Shell("ffmpeg -nostdin -y -f lavfi -i testsrc=size=176x144:rate=1 -frames:v 1 -pix_fmt yuv420p "
                        "-f rawvideo " + Quote(i420Path)));
        i420 = ReadFile(i420Path);
        // 176 * 144 * 3 / 2 = 38016 bytes, exactly one picture.
        ASSERT_EQ(i420.size(), static_cast<size_t>(kW * kH * 3 / 2));
    }

    // Returns an empty vector if ffmpeg fails. The output file is named after the target format
    // alone, so a later call with the same target overwrites it; the earlier result is already in
    // memory by then.
    std::vector<uint8_t> FfmpegConvert(const std::string& from, const std::string& to, const std::string& flags,
                                       const std::string& inPath) {
        const std::string out = dir.file("out-" + to + ".raw");
        if (!Shell("ffmpeg -nostdin -y -f rawvideo -pix_fmt " + from + " -s 176x144 -i " + Quote(inPath) +
                 " -sws_flags " + flags + " -pix_fmt " + to + " -f rawvideo " + Quote(out)))
            return {};
        return ReadFile(out);
    }

    TempDir dir;
    std::string i420Path;
    std::vector<uint8_t> i420;
};

// ffmpeg's unscaled packers duplicate or interleave the chroma exactly, so
// converting their output back must give the original I420 picture.
TEST_F(FfmpegRawFixture, PackedAndSemiPlanarMatchFfmpeg) {
    struct Case {
        const char* pixFmt;
        int mediaType;
    } cases[] = {{"yuyv422", 2}, {"nv12", 5}, {"nv21", 6}};
    ASSERT_EQ(zunconvert_init(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pixFmt);
        const std::vector<uint8_t> packed = FfmpegConvert("yuv420p", c.pixFmt, "neighbor", i420Path);
        ASSERT_FALSE(packed.empty());
        std::vector<char> out(i420.size(), 0);
        int outLen = 0;
        // One handle takes the three raw formats in turn, so its decoder has to follow the media
        // type of the call.
        ASSERT_EQ(zunconvert_decode("raw-fixture", c.mediaType, reinterpret_cast<const char*>(packed.data()),
                                    static_cast<int>(packed.size()), kW, kH, 3, out.data(), &outLen),
                  1);
        EXPECT_EQ(outLen, static_cast<int>(i420.size()));
        EXPECT_EQ(Md5(reinterpret_cast<const uint8_t*>(out.data()), out.size()), Md5(i420.data(), i420.size()));
        // ffmpeg's own conversion back to yuv420p for the semi-planar ones.
        if (c.mediaType != 2) {
            const std::string packedPath = dir.file(std::string("p-") + c.pixFmt);
            ASSERT_TRUE(WriteFile(packedPath, packed));
            const std::vector<uint8_t> ref = FfmpegConvert(c.pixFmt, "yuv420p", "neighbor", packedPath);
            EXPECT_EQ(Md5(reinterpret_cast<const uint8_t*>(out.data()), out.size()), Md5(ref.data(), ref.size()));
        }
        // One byte short of a frame is refused.
        EXPECT_EQ(zunconvert_decode("raw-fixture", c.mediaType, reinterpret_cast<const char*>(packed.data()),
                                    static_cast<int>(packed.size()) - 1, kW, kH, 3, out.data(), &outLen),
                  0);
    }
    zunconvert_uninit();
}

// Compares byte by byte with a tolerance of 1 instead of by digest, so small rounding differences
// pass.
TEST_F(FfmpegRawFixture, BgrWithinOneOfFfmpegBilinear) {
    const std::vector<uint8_t> ref = FfmpegConvert("yuv420p", "bgr24", "bilinear", i420Path);
    ASSERT_EQ(ref.size(), static_cast<size_t>(kW * kH * 3));
    std::vector<char> bgr(ref.size(), 0);
    int len = 0;
    ASSERT_TRUE(zunconvert_convert_colorspace(3, reinterpret_cast<const char*>(i420.data()),
                                              static_cast<int>(i420.size()), kW, kH, 1, bgr.data(), &len));
    EXPECT_EQ(len, static_cast<int>(ref.size()));
    int worst = 0;
    // The bytes go through uint8_t first because char may be signed: 200 would otherwise read as
    // -56 and give a false difference of 256.
    for (size_t i = 0; i < ref.size(); ++i)
        worst = std::max(worst, std::abs(static_cast<int>(static_cast<uint8_t>(bgr[i])) - static_cast<int>(ref[i])));
    EXPECT_LE(worst, 1);
}

}  // namespace
