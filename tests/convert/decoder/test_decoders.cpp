// The decoders through the exported interface, with ffmpeg and djpeg as oracles
// on fixtures made from testsrc at run time.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ConvertTestUtil.h"
#include "Decoder_FFmpeg.h"
#include "Decoder_LibJpg.h"
#include "oskora/platform/sys.h"
#include "zunconvert.h"

extern "C" {
#include <libavutil/log.h>
}

using namespace convert_test;

namespace {

class ConvertLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        ASSERT_EQ(zunconvert_init(), 1);
    }
    void TearDown() override { zunconvert_uninit(); }

    std::string CreateDecoder(int factory, int mediaType, int w, int h) {
        char handle[ZUNCONVERT_HANDLE_SIZE] = {};
        if (zunconver_create_video_decoder(handle, factory, mediaType, w, h, 4) != 1) return {};
        return handle;
    }

    TempDir dir;
};

// ---- H.264 / H.265 against ffmpeg's framemd5 ----

struct StreamCase {
    const char* name;
    int mediaType;
    const char* encoder;
    bool hevc;
};

class EncodedStream : public ConvertLibrary, public ::testing::WithParamInterface<StreamCase> {
protected:
    static constexpr int kW = 320, kH = 240, kFrames = 30;

    void MakeStream() {
        const StreamCase& c = GetParam();
        path = dir.file(std::string("s.") + (c.hevc ? "h265" : "h264"));
        const std::string params = c.hevc ? " -x265-params log-level=none:bframes=2:keyint=12"
                                          : " -bf 2 -g 12";
        ASSERT_TRUE(Shell("ffmpeg -nostdin -y -f lavfi -i testsrc=size=320x240:rate=25 -frames:v 30 -pix_fmt yuv420p "
                          "-c:v " + std::string(c.encoder) + params + " " + Quote(path)));
        expected = ParseFrameMd5(Capture("ffmpeg -nostdin -i " + Quote(path) + " -pix_fmt yuv420p -f framemd5 -"));
        ASSERT_EQ(expected.size(), static_cast<size_t>(kFrames));
        units = SplitAccessUnits(ReadFile(path), c.hevc);
        ASSERT_EQ(units.size(), static_cast<size_t>(kFrames));
    }

    // Decodes every unit (optionally with a frame trailer) and checks the pictures
    // against ffmpeg's, allowing the leading packets the codec threads delay.
    void DecodeAndCompare(bool withTrailer) {
        const std::string handle = CreateDecoder(0, GetParam().mediaType, kW, kH);
        ASSERT_FALSE(handle.empty());
        std::vector<std::string> got;
        int leadingMisses = 0;
        std::vector<char> out(kW * kH * 3 / 2);
        for (auto unit : units) {
            if (withTrailer) {
                const auto t = FrameTrailer(0, kW, kH);
                unit.insert(unit.end(), t.begin(), t.end());
            }
            int outLen = -1;
            const int ok = zunconvert_video_decode(handle.c_str(), reinterpret_cast<const char*>(unit.data()),
                                                   static_cast<int>(unit.size()), out.data(), &outLen);
            if (!ok) {
                EXPECT_TRUE(got.empty()) << "a picture went missing after the first one";
                EXPECT_EQ(outLen, 0);
                ++leadingMisses;
                continue;
            }
            EXPECT_EQ(outLen, kW * kH * 3 / 2);
            got.push_back(Md5(reinterpret_cast<const uint8_t*>(out.data()), out.size()));
        }
        EXPECT_LE(leadingMisses, 10);
        ASSERT_GE(got.size(), static_cast<size_t>(kFrames - 10));
        for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "picture " << i;
        EXPECT_EQ(zunconvert_release_video_decoder(handle.c_str()), 1);
    }

    std::string path;
    std::vector<std::string> expected;
    std::vector<std::vector<uint8_t>> units;
};

TEST_P(EncodedStream, PicturesMatchFfmpeg) {
    MakeStream();
    if (HasFatalFailure()) return;
    DecodeAndCompare(false);
}

TEST_P(EncodedStream, PicturesMatchFfmpegWithFrameTrailer) {
    MakeStream();
    if (HasFatalFailure()) return;
    DecodeAndCompare(true);
}

TEST_P(EncodedStream, WrongExpectedSizeGivesNoPicture) {
    MakeStream();
    if (HasFatalFailure()) return;
    const std::string handle = CreateDecoder(0, GetParam().mediaType, kW + 16, kH);
    ASSERT_FALSE(handle.empty());
    std::vector<char> out((kW + 16) * kH * 3 / 2, 0x5A);
    int sawLength = 0;
    for (const auto& unit : units) {
        int outLen = -1;
        EXPECT_EQ(zunconvert_video_decode(handle.c_str(), reinterpret_cast<const char*>(unit.data()),
                                          static_cast<int>(unit.size()), out.data(), &outLen),
                  0);
        if (outLen > 0) sawLength = outLen;
    }
    // The decoded picture's size is reported, the buffer is left alone.
    EXPECT_EQ(sawLength, kW * kH * 3 / 2);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](char c) { return c == 0x5A; }));
}

INSTANTIATE_TEST_SUITE_P(Codecs, EncodedStream,
                         ::testing::Values(StreamCase{"h264", 3, "libx264", false},
                                           StreamCase{"h265", 4, "libx265", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConvertLibrary, GarbageAndEmptyPacketsAreRefused) {
    const std::string handle = CreateDecoder(0, 3, 64, 64);
    ASSERT_FALSE(handle.empty());
    std::vector<char> out(64 * 64 * 3 / 2);
    int outLen = 0;
    const char junk[] = {0, 0, 0, 1, 0x41, 1, 2, 3};
    EXPECT_EQ(zunconvert_video_decode(handle.c_str(), junk, 0, out.data(), &outLen), 0);
    EXPECT_EQ(zunconvert_video_decode(handle.c_str(), junk, -4, out.data(), &outLen), 0);
    EXPECT_EQ(zunconvert_video_decode(handle.c_str(), nullptr, 8, out.data(), &outLen), 0);
    EXPECT_EQ(zunconvert_video_decode(handle.c_str(), junk, sizeof(junk), out.data(), &outLen), 0);
}

TEST(DecoderFFmpeg, InitRefusesRawTypes) {
    zunconvert::CDecoder_FFmpeg decoder;
    EXPECT_FALSE(decoder.Init(2, 640, 480));
    EXPECT_FALSE(decoder.Init(6, 640, 480));
    EXPECT_TRUE(decoder.Init(3, 640, 480));
    EXPECT_TRUE(decoder.Init(1, 640, 480));  // re-initialising closes the open codec first
    decoder.Uninit();
}

// ---- MJPEG through FFmpeg: 4:2:2 to I420 as ffmpeg's bicubic yuvj420p ----

TEST_F(ConvertLibrary, Mjpeg422MatchesFfmpegBicubic) {
    // Camera sizes take the chroma-only scaling; 1000 x 562 (chroma rows of 500)
    // and 16 x 16 the whole-picture scaler.
    const std::pair<int, int> sizes[] = {{320, 240}, {1280, 720}, {1920, 1080}, {1000, 562}, {16, 16}};
    for (const auto& [w, h] : sizes) {
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        SCOPED_TRACE(size);
        const std::string jpg = dir.file(size + ".jpg"), ref = dir.file(size + ".yuv");
        ASSERT_TRUE(Shell("ffmpeg -nostdin -y -f lavfi -i testsrc2=size=" + size +
                          " -frames:v 1 -pix_fmt yuvj422p -c:v mjpeg " + Quote(jpg)));
        ASSERT_TRUE(Shell("ffmpeg -nostdin -y -i " + Quote(jpg) + " -sws_flags bicubic -pix_fmt yuvj420p -f rawvideo " +
                          Quote(ref)));
        const auto data = ReadFile(jpg);
        const auto expected = ReadFile(ref);
        ASSERT_EQ(expected.size(), static_cast<size_t>(w * h * 3 / 2));

        const std::string handle = CreateDecoder(0, 1, w, h);
        ASSERT_FALSE(handle.empty());
        // Twice through one decoder: the scaler kept from the first frame gives the same bytes.
        for (int frame = 0; frame < 2; ++frame) {
            std::vector<char> out(expected.size(), 0x33);
            int outLen = 0;
            int ok = 0;
            // A codec with frame threads may hold the first picture back.
            for (int i = 0; i < 10 && !ok; ++i)
                ok = zunconvert_video_decode(handle.c_str(), reinterpret_cast<const char*>(data.data()),
                                             static_cast<int>(data.size()), out.data(), &outLen);
            ASSERT_EQ(ok, 1);
            EXPECT_EQ(outLen, w * h * 3 / 2);
            EXPECT_EQ(Md5(reinterpret_cast<const uint8_t*>(out.data()), out.size()), Md5(expected.data(), expected.size()))
                << "frame " << frame;
        }
        EXPECT_EQ(zunconvert_release_video_decoder(handle.c_str()), 1);
    }
}

// The host's FFmpeg log level is its own, and decoding a full-range 4:2:2 picture
// (which swscale warns about when asked without a range) prints nothing.
TEST_F(ConvertLibrary, LeavesFfmpegLogAloneAndPrintsNothing) {
    // 320 x 240 takes the chroma-only scaling, 200 x 120 the whole-picture scaler.
    std::vector<std::pair<int, int>> sizes = {{320, 240}, {200, 120}};
    std::vector<std::vector<uint8_t>> jpegs;
    for (const auto& [w, h] : sizes) {
        const std::string size = std::to_string(w) + "x" + std::to_string(h), jpg = dir.file(size + ".jpg");
        ASSERT_TRUE(Shell("ffmpeg -nostdin -y -f lavfi -i testsrc2=size=" + size +
                          " -frames:v 1 -pix_fmt yuvj422p -c:v mjpeg " + Quote(jpg)));
        jpegs.push_back(ReadFile(jpg));
    }
    const int hostLevel = av_log_get_level();
    av_log_set_level(AV_LOG_INFO);  // FFmpeg's default: warnings show
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    int ok = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const auto [w, h] = sizes[i];
        const std::string handle = CreateDecoder(0, 1, w, h);
        std::vector<char> out(static_cast<size_t>(w) * h * 3 / 2);
        int outLen = 0;
        ok += zunconvert_video_decode(handle.c_str(), reinterpret_cast<const char*>(jpegs[i].data()),
                                      static_cast<int>(jpegs[i].size()), out.data(), &outLen);
        zunconvert_release_video_decoder(handle.c_str());
    }
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ok, 2);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");

    // A host at debug level stays there once decoders exist.
    av_log_set_level(AV_LOG_DEBUG);
    const std::string handle = CreateDecoder(0, 1, 320, 240);
    EXPECT_FALSE(handle.empty());
    EXPECT_EQ(av_log_get_level(), AV_LOG_DEBUG);
    av_log_set_level(hostLevel);
    zunconvert_release_video_decoder(handle.c_str());
}

namespace {
std::string g_trace;
void CollectTrace(void*, const char* text) { g_trace += text; }

// A camera's trailer whose bytes hold a start code and, behind it, the given byte as a NAL
// header (as a frame counter in its last field can).
std::vector<uint8_t> TrailerWithNalHeader(uint8_t header) {
    std::vector<uint8_t> t = FrameTrailer(0, 320, 240);
    t[24] = 0x01;    // 00 00 01 after the zero fields
    t[25] = header;
    t[26] = 0xC3;
    t[27] = 0x5A;
    return t;
}
}  // namespace

// Only the stream reaches FFmpeg: frames before the first parameter sets wait, a trailer
// whatever its bytes is cut off, and a malformed frame is dropped with one line in the
// debug trace. FFmpeg (at its default level) and the library print nothing.
TEST_F(ConvertLibrary, OnlyTheStreamReachesFfmpeg) {
    const std::string path = dir.file("x264.h264");
    ASSERT_TRUE(Shell("ffmpeg -nostdin -y -f lavfi -i testsrc=size=320x240:rate=25 -frames:v 24 -pix_fmt yuv420p "
                      "-c:v libx264 -bf 0 -g 12 " + Quote(path)));
    const auto units = SplitAccessUnits(ReadFile(path), false);
    ASSERT_EQ(units.size(), 24u);
    const std::string handle = CreateDecoder(0, 3, 320, 240);
    ASSERT_FALSE(handle.empty());
    std::vector<char> out(320 * 240 * 3 / 2);
    auto decode = [&](const std::vector<uint8_t>& unit) {
        int outLen = 0;
        return zunconvert_video_decode(handle.c_str(), reinterpret_cast<const char*>(unit.data()),
                                       static_cast<int>(unit.size()), out.data(), &outLen);
    };
    std::vector<uint8_t> partition = units[1];  // a slice turned into a data partition
    ASSERT_EQ(partition[4] & 0x1F, 1);
    partition[4] = static_cast<uint8_t>((partition[4] & 0xE0) | 2);
    std::vector<uint8_t> hugeSliceType = {0, 0, 0, 1, 0x41, 0x80, 0x00, 0x01, 0x00, 0x40, 0xFF};

    const int hostLevel = av_log_get_level();
    av_log_set_level(AV_LOG_INFO);
    oskora::platform::sys::SetDebugTraceSink(&CollectTrace, nullptr);
    g_trace.clear();
    testing::internal::CaptureStderr();
    // the stream joined after its start: nothing until the next parameter sets
    for (size_t i = 3; i < 12; ++i) EXPECT_EQ(decode(units[i]), 0) << i;
    const std::string waitingTrace = g_trace;
    int decoded = 0;
    for (size_t i = 12; i < units.size(); ++i) {
        std::vector<uint8_t> unit = units[i];
        const auto t = TrailerWithNalHeader(i % 2 ? 0x02 : 0x61);  // a partition, a bogus slice
        unit.insert(unit.end(), t.begin(), t.end());
        decoded += decode(unit);
    }
    const std::string streamTrace = g_trace;
    g_trace.clear();
    EXPECT_EQ(decode(partition), 0);
    const std::string partitionTrace = g_trace;
    g_trace.clear();
    EXPECT_EQ(decode(hugeSliceType), 0);
    const std::string sliceTrace = g_trace;
    const std::string err = testing::internal::GetCapturedStderr();
    oskora::platform::sys::SetDebugTraceSink(nullptr, nullptr);
    av_log_set_level(hostLevel);

    EXPECT_GE(decoded, 12 - 8);  // less what the codec threads hold back
    EXPECT_EQ(err, "");
    EXPECT_EQ(waitingTrace, "");
    EXPECT_EQ(streamTrace, "");
    EXPECT_EQ(std::count(partitionTrace.begin(), partitionTrace.end(), '\n'), 1) << partitionTrace;
    EXPECT_NE(partitionTrace.find("H.264"), std::string::npos) << partitionTrace;
    EXPECT_EQ(std::count(sliceTrace.begin(), sliceTrace.end(), '\n'), 1) << sliceTrace;
    EXPECT_EQ(zunconvert_release_video_decoder(handle.c_str()), 1);
}

// ---- libjpeg decoder against djpeg ----

class JpegFixture : public ConvertLibrary {
protected:
    // A 1920x1080 JPEG from testsrc, 4:2:0 like the cameras send.
    void MakeJpeg(int w, int h, const std::string& name) {
        path = dir.file(name);
        ASSERT_TRUE(Shell("ffmpeg -nostdin -y -f lavfi -i testsrc=size=" + std::to_string(w) + "x" +
                          std::to_string(h) + " -frames:v 1 -pix_fmt yuvj420p -c:v mjpeg -q:v 3 " + Quote(path)));
        jpeg = ReadFile(path);
        ASSERT_GT(jpeg.size(), 100u);
    }

    // djpeg's fast settings at scale num/8, with R and B swapped into our BGR order.
    std::vector<uint8_t> Djpeg(int num, int* w, int* h) {
        const std::string ppm = dir.file("ref.ppm");
        if (!Shell("djpeg -dct fast -nosmooth -scale " + std::to_string(num) + "/8 -pnm -outfile " + Quote(ppm) + " " +
                   Quote(path)))
            return {};
        const auto file = ReadFile(ppm);
        // P6 header: "P6\n<w> <h>\n255\n".
        int fields[3] = {};
        size_t pos = 2;
        for (int& f : fields) {
            while (pos < file.size() && std::isspace(file[pos])) ++pos;
            while (pos < file.size() && std::isdigit(file[pos])) f = f * 10 + (file[pos++] - '0');
        }
        ++pos;
        *w = fields[0];
        *h = fields[1];
        std::vector<uint8_t> bgr(file.begin() + static_cast<std::ptrdiff_t>(pos), file.end());
        for (size_t i = 0; i + 2 < bgr.size(); i += 3) std::swap(bgr[i], bgr[i + 2]);
        return bgr;
    }

    std::string path;
    std::vector<uint8_t> jpeg;
};

struct ScaleCase {
    int expectedW, expectedH;
    bool ok;
    int num;  // djpeg scale numerator over 8
    int outW, outH;
};

TEST_F(JpegFixture, ScalesLikeDjpeg) {
    MakeJpeg(1920, 1080, "big.jpg");
    if (HasFatalFailure()) return;
    const ScaleCase cases[] = {
        {960, 540, true, 4, 960, 540},
        {2000, 1100, true, 8, 1920, 1080},
        {1920, 1080, true, 8, 1920, 1080},
        {1280, 720, false, 6, 1440, 810},  // k = 6 overshoots the expected size
        {480, 270, true, 2, 480, 270},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.expectedW) + "x" + std::to_string(c.expectedH));
        std::vector<char> out(static_cast<size_t>(c.expectedW) * c.expectedH * 3, 0x11);
        int w = c.expectedW, h = c.expectedH, size = 0;
        const bool ok = zunconvert::DecodeJpegToBgr(reinterpret_cast<const char*>(jpeg.data()),
                                                    static_cast<int>(jpeg.size()), out.data(), &w, &h, &size);
        ASSERT_EQ(ok, c.ok);
        if (!ok) {
            EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](char b) { return b == 0x11; }));
            continue;
        }
        EXPECT_EQ(w, c.outW);
        EXPECT_EQ(h, c.outH);
        EXPECT_EQ(size, c.outW * c.outH * 3);
        int rw = 0, rh = 0;
        const auto ref = Djpeg(c.num, &rw, &rh);
        ASSERT_EQ(rw, c.outW);
        ASSERT_EQ(rh, c.outH);
        ASSERT_EQ(ref.size(), static_cast<size_t>(size));
        EXPECT_EQ(0, std::memcmp(ref.data(), out.data(), ref.size()));
    }
}

TEST_F(JpegFixture, TurboFactoryDecodesAtStoredSize) {
    MakeJpeg(640, 480, "small.jpg");
    if (HasFatalFailure()) return;
    int colorSpace = 0;
    EXPECT_EQ(zunconvert_get_video_decoder_default_colorspace(1, 1, &colorSpace), 1);
    EXPECT_EQ(colorSpace, 1);
    const std::string handle = CreateDecoder(1, 1, 640, 480);
    ASSERT_FALSE(handle.empty());
    std::vector<char> out(640 * 480 * 3);
    int outLen = 0;
    ASSERT_EQ(zunconvert_video_decode(handle.c_str(), reinterpret_cast<const char*>(jpeg.data()),
                                      static_cast<int>(jpeg.size()), out.data(), &outLen),
              1);
    EXPECT_EQ(outLen, 640 * 480 * 3);
    int rw = 0, rh = 0;
    const auto ref = Djpeg(8, &rw, &rh);
    ASSERT_EQ(ref.size(), out.size());
    EXPECT_EQ(0, std::memcmp(ref.data(), out.data(), ref.size()));
}

TEST_F(JpegFixture, CorruptDataFailsCleanly) {
    MakeJpeg(320, 240, "c.jpg");
    if (HasFatalFailure()) return;
    std::vector<char> out(320 * 240 * 3);
    auto decode = [&](const std::vector<uint8_t>& data) {
        int w = 320, h = 240, size = 0;
        return zunconvert::DecodeJpegToBgr(reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size()),
                                           out.data(), &w, &h, &size);
    };
    EXPECT_TRUE(decode(jpeg));

    // Starts with FF D9 instead of FF D8.
    auto eoi = jpeg;
    eoi[1] = 0xD9;
    EXPECT_FALSE(decode(eoi));

    // Bad SOF: zero components / a precision libjpeg does not take.
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            auto badPrecision = jpeg;
            badPrecision[i + 4] = 3;
            EXPECT_FALSE(decode(badPrecision));
            auto zeroWidth = jpeg;
            zeroWidth[i + 7] = 0;
            zeroWidth[i + 8] = 0;
            EXPECT_FALSE(decode(zeroWidth));
            auto badComponents = jpeg;
            badComponents[i + 9] = 0;
            EXPECT_FALSE(decode(badComponents));
            break;
        }
    }

    // Cut at every few hundred bytes, the header only, and two bytes.
    for (size_t cut : {size_t{2}, size_t{20}, jpeg.size() / 3, jpeg.size() / 2}) {
        std::vector<uint8_t> part(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(cut));
        decode(part);  // any result, but no crash and no over-read
    }
    int w = 320, h = 240, size = 0;
    EXPECT_FALSE(zunconvert::DecodeJpegToBgr(reinterpret_cast<const char*>(jpeg.data()), 0, out.data(), &w, &h, &size));
    EXPECT_FALSE(zunconvert::DecodeJpegToBgr(nullptr, 10, out.data(), &w, &h, &size));
}

// A picture wider than 21845 pixels: its BGR row no longer fits 16 bits.
TEST_F(JpegFixture, VeryWideJpegDecodesOrFailsCleanly) {
    const int w = 24000, h = 16;
    std::vector<uint8_t> ppm;
    const std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    ppm.assign(header.begin(), header.end());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            ppm.push_back(static_cast<uint8_t>(x * 7));
            ppm.push_back(static_cast<uint8_t>(y * 16));
            ppm.push_back(static_cast<uint8_t>((x >> 4) ^ y));
        }
    const std::string src = dir.file("wide.ppm");
    path = dir.file("wide.jpg");
    ASSERT_TRUE(WriteFile(src, ppm));
    ASSERT_TRUE(Shell("cjpeg -quality 90 -outfile " + Quote(path) + " " + Quote(src)));
    jpeg = ReadFile(path);

    std::vector<char> out(static_cast<size_t>(w) * h * 3);
    int ow = w, oh = h, size = 0;
    ASSERT_TRUE(zunconvert::DecodeJpegToBgr(reinterpret_cast<const char*>(jpeg.data()), static_cast<int>(jpeg.size()),
                                            out.data(), &ow, &oh, &size));
    EXPECT_EQ(ow, w);
    EXPECT_EQ(oh, h);
    int rw = 0, rh = 0;
    const auto ref = Djpeg(8, &rw, &rh);
    ASSERT_EQ(ref.size(), static_cast<size_t>(size));
    EXPECT_EQ(0, std::memcmp(ref.data(), out.data(), ref.size()));

    // An expected size that is too small for the picture is refused before any row is written.
    std::vector<char> small(100 * 16 * 3, 0x22);
    ow = 100;
    oh = 1;
    EXPECT_FALSE(zunconvert::DecodeJpegToBgr(reinterpret_cast<const char*>(jpeg.data()),
                                             static_cast<int>(jpeg.size()), small.data(), &ow, &oh, &size));
    EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](char b) { return b == 0x22; }));
}

}  // namespace
