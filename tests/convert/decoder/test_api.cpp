// Factories, handles and the queries of the exported decoding interface.
#include <gtest/gtest.h>

#include <cstring>

#include "oskora/platform/sys.h"
#include "zunconvert.h"

// Exercises the exported C interface by return codes and by what each call writes to its output
// arguments. Tests on the Api fixture run between an init and an uninit, while ApiHeader and
// ApiUninitialised call the library without initialising it themselves. Output variables are
// mostly preset to a marker value, so a written zero can be told from an untouched argument.
// Handles are text in caller-owned buffers or names chosen by the caller, and the decode tests
// follow them from creation through replacement to release.
extern "C" int zunconvert_test_header_is_c(void);

namespace {

// The C function returns 1 only if the version call succeeds and both the decoder-type count and
// the bitstream parser refuse null arguments.
TEST(ApiHeader, UsableFromC) { EXPECT_EQ(zunconvert_test_header_is_c(), 1); }

class Api : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no Api test runs against a
    // library that did not initialise.
    void SetUp() override { ASSERT_EQ(zunconvert_init(), 1); }
    void TearDown() override {
        // The tick override outlives a single test; without this reset, the fixed tick of
        // HandlesMadeInOneTickDiffer would carry over into later tests. TearDown also runs when an
        // assertion ends the body early.
        oskora::platform::sys::SetTickSourceForTesting(nullptr);
        zunconvert_uninit();
    }
};

TEST(ApiUninitialised, FactoryFunctionsFail) {
    // Starting from -1 shows that the count call really writes 0. It succeeds even without init,
    // whereas the name and create calls return 0 and leave their buffers alone.
    int count = -1;
    EXPECT_EQ(zunconvert_get_video_decoder_count(&count), 1);
    EXPECT_EQ(count, 0);
    char name[64] = "x";
    EXPECT_EQ(zunconvert_get_video_decoder_name(0, name), 0);
    EXPECT_STREQ(name, "x");
    char handle[ZUNCONVERT_HANDLE_SIZE] = "untouched";
    EXPECT_EQ(zunconver_create_video_decoder(handle, 0, 3, 640, 480, 4), 0);
    EXPECT_STREQ(handle, "untouched");
    // The version query does not depend on initialisation.
    char version[16];
    EXPECT_EQ(zunconvert_get_version(version), 1);
    EXPECT_STREQ(version, "1.4.108");
}

TEST_F(Api, FactoryList) {
    int count = 0;
    ASSERT_EQ(zunconvert_get_video_decoder_count(&count), 1);
    EXPECT_EQ(count, 2);
    char name[64];
    ASSERT_EQ(zunconvert_get_video_decoder_name(0, name), 1);
    EXPECT_STREQ(name, "FFmpeg");
    ASSERT_EQ(zunconvert_get_video_decoder_name(1, name), 1);
    EXPECT_STREQ(name, "Turobo Jpeg");
    // With two factories the valid indices are 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(zunconvert_get_video_decoder_name(2, name), 0);
    EXPECT_EQ(zunconvert_get_video_decoder_name(-1, name), 0);
}

TEST_F(Api, SupportAndDefaultColorSpaceTable) {
    // The default colour space depends on the factory as well as the type: type 1 gives 3 from
    // factory 0 but 1 from factory 1. Unsupported pairs expect result 0 and colour space 0.
    struct Case {
        int index, mediaType, supported, result, colorSpace;
    } cases[] = {
        {0, 1, 1, 1, 3}, {0, 2, 1, 1, 3}, {0, 3, 1, 1, 3}, {0, 4, 1, 1, 3}, {0, 5, 0, 0, 0}, {0, 6, 0, 0, 0},
        {1, 1, 1, 1, 1}, {1, 2, 1, 1, 3}, {1, 3, 0, 0, 0}, {1, 4, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 7, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("factory " + std::to_string(c.index) + " type " + std::to_string(c.mediaType));
        // Reset for every row, so a value left from the previous row cannot pass the check.
        int supported = -1;
        // The return value says whether the factory exists, not whether it supports the type: even
        // types 0 and 7 return 1 with supported set to 0. Only the bad index 2 below returns 0.
        EXPECT_EQ(zunconvert_get_video_decoder_support_type(c.index, c.mediaType, &supported), 1);
        EXPECT_EQ(supported, c.supported);
        int colorSpace = -1;
        EXPECT_EQ(zunconvert_get_video_decoder_default_colorspace(c.index, c.mediaType, &colorSpace), c.result);
        EXPECT_EQ(colorSpace, c.colorSpace);
    }
    int supported = -1, colorSpace = -1;
    EXPECT_EQ(zunconvert_get_video_decoder_support_type(2, 1, &supported), 0);
    EXPECT_EQ(supported, 0);
    EXPECT_EQ(zunconvert_get_video_decoder_default_colorspace(2, 1, &colorSpace), 0);
    EXPECT_EQ(colorSpace, 0);
}

TEST_F(Api, AnalysisMediaType) {
    const int table[][2] = {{1, 1}, {2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}};
    for (const auto& row : table) {
        int colorSpace = -1;
        zunconvert_analysis_mediatype(row[0], &colorSpace);
        EXPECT_EQ(colorSpace, row[1]) << "type " << row[0];
    }
    // An unknown type leaves the argument at -1, unlike the default colour space query, which
    // writes 0 when it refuses.
    int colorSpace = -1;
    zunconvert_analysis_mediatype(9, &colorSpace);
    EXPECT_EQ(colorSpace, -1);
}

TEST_F(Api, CreateRefusalsLeaveHandleUntouched) {
    // Covers types the chosen factory does not support, factory indices out of range, an odd
    // width, a zero width and an unknown media type.
    struct Case {
        int index, mediaType, width, height;
    } cases[] = {{0, 6, 640, 480}, {0, 5, 640, 480}, {2, 3, 640, 480}, {-1, 3, 640, 480},
                 {1, 3, 640, 480}, {0, 2, 641, 480}, {0, 2, 0, 480}, {0, 9, 640, 480}};
    for (const auto& c : cases) {
        char handle[ZUNCONVERT_HANDLE_SIZE];
        // Checking the first and last byte against this fill catches both a written handle and a
        // clearing of the whole buffer.
        std::memset(handle, 0x7E, sizeof(handle));
        EXPECT_EQ(zunconver_create_video_decoder(handle, c.index, c.mediaType, c.width, c.height, 4), 0);
        EXPECT_EQ(handle[0], 0x7E);
        EXPECT_EQ(handle[ZUNCONVERT_HANDLE_SIZE - 1], 0x7E);
    }
    EXPECT_EQ(zunconver_create_video_decoder(nullptr, 0, 3, 640, 480, 4), 0);
}

uint32_t FixedTick() { return 4000000000u; }  // read as a signed number: -294967296

TEST_F(Api, HandlesMadeInOneTickDiffer) {
    // With the tick frozen, handle numbers can differ only by the library stepping past those in
    // use: three creations give -294967296, -294967295 and -294967294, even though the third uses
    // another factory.
    oskora::platform::sys::SetTickSourceForTesting(FixedTick);
    char a[ZUNCONVERT_HANDLE_SIZE], b[ZUNCONVERT_HANDLE_SIZE], c[ZUNCONVERT_HANDLE_SIZE];
    std::memset(a, 0x7E, sizeof(a));
    ASSERT_EQ(zunconver_create_video_decoder(a, 0, 2, 64, 64, 4), 1);
    ASSERT_EQ(zunconver_create_video_decoder(b, 0, 3, 64, 64, 4), 1);
    ASSERT_EQ(zunconver_create_video_decoder(c, 1, 1, 64, 64, 4), 1);
    EXPECT_STREQ(a, "-294967296");
    EXPECT_STREQ(b, "-294967295");
    EXPECT_STREQ(c, "-294967294");
    // The whole buffer is the text and zero fill.
    for (size_t i = std::strlen(a); i < sizeof(a); ++i) ASSERT_EQ(a[i], 0) << i;
    // A released number is free again.
    EXPECT_EQ(zunconvert_release_video_decoder(b), 1);
    char d[ZUNCONVERT_HANDLE_SIZE];
    ASSERT_EQ(zunconver_create_video_decoder(d, 0, 3, 64, 64, 4), 1);
    // a and c still hold their numbers, so the search from the same tick stops at the gap b left
    // rather than going on to -294967293.
    EXPECT_STREQ(d, "-294967295");
}

TEST_F(Api, ReleaseTwiceAndUnknownHandles) {
    char handle[ZUNCONVERT_HANDLE_SIZE];
    ASSERT_EQ(zunconver_create_video_decoder(handle, 0, 3, 640, 480, 4), 1);
    EXPECT_EQ(zunconvert_release_video_decoder(handle), 1);
    // The buffer still holds the old text, but the handle is no longer known, so a second release
    // and the decode below both return 0.
    EXPECT_EQ(zunconvert_release_video_decoder(handle), 0);
    EXPECT_EQ(zunconvert_release_video_decoder(nullptr), 0);
    std::vector<char> out(64);
    int outLen = 0;
    const char data[8] = {};
    EXPECT_EQ(zunconvert_video_decode(handle, data, 8, out.data(), &outLen), 0);
    EXPECT_EQ(zunconvert_video_decode(nullptr, data, 8, out.data(), &outLen), 0);
    EXPECT_EQ(zunconvert_decode(nullptr, 2, data, 8, 2, 2, 3, out.data(), &outLen), 0);
    // These calls have no result to check; the test only needs them to return for a null and for
    // an unknown handle.
    zunconvert_release_decoder(nullptr);
    zunconvert_release_decoder("never-seen");
}

TEST_F(Api, DecodeCreatesAndReplacesByFormat) {
    // YUY2 4x2, then the same handle at 2x2: the second call replaces the decoder.
    const char yuy2[16] = {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15, 16, 17, 18};
    char out[16] = {};
    int outLen = 0;
    ASSERT_EQ(zunconvert_decode("auto", 2, yuy2, 16, 4, 2, 3, out, &outLen), 1);
    // 4 x 2 pixels at 12 bits each: 8 luma bytes, then 2 U and 2 V.
    EXPECT_EQ(outLen, 12);
    // YUY2 stores Y U Y V, so the first row gives luma 1 3 5 7, U 2 6 and V 4 8. Chroma comes from
    // the first row alone; averaging the rows would give 7 for the first U instead of 2.
    const char expected4x2[12] = {1, 3, 5, 7, 11, 13, 15, 17, 2, 6, 4, 8};
    EXPECT_EQ(0, std::memcmp(out, expected4x2, 12));
    // The first 8 bytes now read as two rows of 2 pixels: luma 1 3 and 5 7, with U 2 and V 4 from
    // the top row.
    ASSERT_EQ(zunconvert_decode("auto", 2, yuy2, 8, 2, 2, 3, out, &outLen), 1);
    EXPECT_EQ(outLen, 6);
    const char expected2x2[6] = {1, 3, 5, 7, 2, 4};
    EXPECT_EQ(0, std::memcmp(out, expected2x2, 6));
    // NV21 through the same handle.
    const char nv21[6] = {9, 8, 7, 6, 40, 50};
    ASSERT_EQ(zunconvert_decode("auto", 6, nv21, 6, 2, 2, 3, out, &outLen), 1);
    // NV21 stores V before U, so the pair 40 50 comes out as U 50, then V 40.
    const char expectedNv21[6] = {9, 8, 7, 6, 50, 40};
    EXPECT_EQ(0, std::memcmp(out, expectedNv21, 6));
    // A failed creation (odd size) drops the handle's old decoder and reports 0.
    EXPECT_EQ(zunconvert_decode("auto", 2, yuy2, 16, 3, 2, 3, out, &outLen), 0);
    // Release returning 0 shows that the name no longer has a decoder, not even the one from the
    // previous successful call.
    EXPECT_EQ(zunconvert_release_video_decoder("auto"), 0);
}

TEST_F(Api, H265DecoderTypes) {
    int count = 0, type = -1;
    EXPECT_TRUE(zunconvert_get_h265_decoder_type_count(&count));
    EXPECT_EQ(count, 1);
    char name[32];
    std::memset(name, 0x7E, sizeof(name));
    EXPECT_TRUE(zunconvert_get_h265_decoder_type_string(0, name));
    EXPECT_STREQ(name, "Normal Decoder");
    // The name is 14 characters long and the call zero-fills up to 20 bytes; byte 20 keeps its
    // fill. A caller's buffer therefore needs room for 20 bytes, not just the text and its
    // terminator.
    for (int i = 14; i < 20; ++i) EXPECT_EQ(name[i], 0);
    EXPECT_EQ(name[20], 0x7E);
    EXPECT_FALSE(zunconvert_get_h265_decoder_type_string(1, name));
    EXPECT_FALSE(zunconvert_get_h265_decoder_type_string(0, nullptr));
    // With a count of 1, only type 0 can be selected; the refused call leaves the current type at
    // 0.
    EXPECT_FALSE(zunconvert_set_h265_decoder_type(1));
    EXPECT_TRUE(zunconvert_get_h265_decoder_type(&type));
    EXPECT_EQ(type, 0);
    EXPECT_TRUE(zunconvert_set_h265_decoder_type(0));
}

TEST_F(Api, EncoderFunctionsAnswerZeroAndTouchNothing) {
    // Both markers are passed to many calls and checked once at the end, so a write by any of them
    // would show up there.
    int value = 77;
    char text[8] = "keep";
    EXPECT_EQ(zunconvert_get_video_encoder_count(&value), 0);
    EXPECT_EQ(zunconvert_get_audio_encoder_count(&value), 0);
    EXPECT_EQ(zunconvert_get_video_encoder_name(0, text), 0);
    EXPECT_EQ(zunconvert_get_audio_encoder_name(0, text), 0);
    EXPECT_EQ(zunconvert_get_video_encoder_support_type(0, 3, &value), 0);
    EXPECT_EQ(zunconvert_create_vidoe_encoder(text, 0, 640, 480), 0);
    // The same buffer serves as handle, input and output, so a write through the output argument
    // would change "keep".
    EXPECT_EQ(zunconvert_video_encode(text, text, 4, text), 0);
    EXPECT_EQ(zunconvert_create_audio_encoder(text, 0), 0);
    EXPECT_EQ(zunconvert_release_video_encoder(text), 0);
    EXPECT_EQ(zunconvert_release_audio_encoder(text), 0);
    EXPECT_EQ(zunconvert_convert_colorspace2(3, text, 2, 2), 0);
    EXPECT_EQ(value, 77);
    EXPECT_STREQ(text, "keep");
}

}  // namespace
