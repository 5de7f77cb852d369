// Bit reader, emulation-prevention removal and the parameter-set parsers on
// units written bit by bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "BitReader.h"
#include "BitWriter.h"
#include "H264StreamParser.h"
#include "H265StreamParser.h"

using namespace zunconvert::bitstream;
using bitstream_test::BitWriter;

namespace {

// Tests the bit-level layer on small units whose contents are known bit for bit: the reader, the
// removal of emulation-prevention bytes, and the H.264 and H.265 parsers. Parameter structs with
// valid defaults go through MakeH264Sps or MakeH265Sps, which write the syntax in order with
// BitWriter, and the unit is then handed to ReadNalu. A parser keeps its parameter sets between
// calls, so earlier units decide how later ones are read. Several tests reuse one parser to show
// that a rejected unit leaves the stored values alone.
struct ExpGolombCase {
    uint8_t byte;  // the code, left-aligned
    uint32_t ue;
    int32_t se;
    size_t bits;
};

TEST(BitReaderTest, ExpGolombTable) {
    // A code with n leading zeros stands for 2^n - 1 plus the n bits after the 1. 0x28 starts with
    // 00101, so it is 3 + 1 = 4. The signed reading turns an odd k into (k + 1) / 2 and an even k
    // into -k / 2, which makes 4 read as -2.
    const ExpGolombCase cases[] = {
        {0x80, 0, 0, 1}, {0x40, 1, 1, 3}, {0x60, 2, -1, 3}, {0x20, 3, 2, 5}, {0x28, 4, -2, 5}, {0x10, 7, 4, 7},
    };
    for (const auto& c : cases) {
        const uint8_t data[2] = {c.byte, 0xFF};
        BitReader a(data, 2), b(data, 2);
        EXPECT_EQ(a.Ue(), c.ue) << int(c.byte);
        EXPECT_EQ(b.Se(), c.se) << int(c.byte);
        // The next bit read is the first bit after the code.
        const int next = static_cast<int>(c.bits) < 8 ? (c.byte >> (7 - c.bits)) & 1 : 1;
        // Shows that the code consumed exactly its own bits, which the value alone would not
        // reveal.
        EXPECT_EQ(a.U1(), static_cast<uint32_t>(next));
    }
}

TEST(BitReaderTest, ReadsPastTheEndAsZeroAndReportsOverrun) {
    const uint8_t one[1] = {0xA5};
    BitReader r(one, 1);
    // The eight missing bits come back as zeros below the real ones. Reading exactly to the end,
    // as s does below, sets AtEnd but not Overrun; only a read past the end counts as an overrun.
    EXPECT_EQ(r.U(16), 0xA500u);
    EXPECT_TRUE(r.Overrun());
    BitReader s(one, 1);
    EXPECT_EQ(s.U(8), 0xA5u);
    EXPECT_TRUE(s.AtEnd());
    EXPECT_FALSE(s.Overrun());
}

TEST(BitReaderTest, UeWithThirtyTwoZerosIsComputedWide) {
    // 32 zeros, the 1, then 32 one bits: 2^32 - 1 + (2^32 - 1) saturates.
    const uint8_t data[9] = {0, 0, 0, 0, 0x80 | 0x7F, 0xFF, 0xFF, 0xFF, 0x80};
    BitReader r(data, sizeof(data));
    // The sum is 2^33 - 2. In 32 bits it would wrap to 0xFFFFFFFE, so the expected value tells
    // saturation from wrap-around.
    EXPECT_EQ(r.Ue(), UINT32_MAX);
    // 32 zeros then 1 then 32 zero bits: exactly 2^32 - 1.
    const uint8_t exact[9] = {0, 0, 0, 0, 0x80, 0, 0, 0, 0};
    BitReader e(exact, sizeof(exact));
    EXPECT_EQ(e.Ue(), UINT32_MAX);
    // All zeros to the end: stops at the end instead of looping.
    const uint8_t zeros[2] = {0, 0};
    BitReader z(zeros, 2);
    z.Ue();
    EXPECT_TRUE(z.AtEnd());
}

TEST(BitReaderTest, EscapedNumbersAndTrailingBits) {
    const uint8_t data[4] = {0xFF, 0xFF, 0x05, 0x80};
    BitReader r(data, sizeof(data));
    // A byte of 0xFF adds 255 and says that another byte follows; the first other byte ends the
    // number. Here that is 255 + 255 + 5 = 515.
    EXPECT_EQ(r.EscapedNumber(), 515);
    r.RbspTrailingBits();  // at a byte boundary: one whole byte
    EXPECT_TRUE(r.AtEnd());
    EXPECT_FALSE(r.Overrun());
    // An escaped number running off the end stops.
    const uint8_t ff[2] = {0xFF, 0xFF};
    BitReader f(ff, 2);
    f.EscapedNumber();
    EXPECT_TRUE(f.Overrun());
}

TEST(BitReaderTest, MoreRbspData) {
    const uint8_t stopOnly[1] = {0x80};
    BitReader a(stopOnly, 1);
    EXPECT_FALSE(a.MoreRbspData());
    EXPECT_FALSE(a.MoreRbspDataBeforeStopBit());
    const uint8_t data[2] = {0xC0, 0x00};  // a 1 bit, then the stop bit
    BitReader b(data, 2);
    EXPECT_TRUE(b.MoreRbspDataBeforeStopBit());
    // The reader now stands on the last 1 bit in the data, which is the stop bit. The zeros after
    // it, the whole second byte included, do not count as data.
    b.U1();
    EXPECT_FALSE(b.MoreRbspDataBeforeStopBit());
}

// result is the number of bytes written, or -1 for a malformed unit. rbsp leaves out the one-byte
// header that nal starts with.
struct RbspCase {
    std::vector<uint8_t> nal;
    int result;
    std::vector<uint8_t> rbsp;
};

TEST(NalToRbspTest, EmulationPreventionTable) {
    // After two zeros a 3 is dropped, and only 0 to 3 may follow it, so 00 00 03 04 is an error. A
    // bare 00 00 02 cannot occur inside a unit and fails too. A 3 that ends the unit is legal and
    // is simply removed.
    const RbspCase cases[] = {
        {{0x65, 0, 0, 3, 1, 0x22}, 4, {0, 0, 1, 0x22}},
        {{0x65, 0, 0, 2}, -1, {}},
        {{0x65, 0, 0, 3}, 2, {0, 0}},
        {{0x65, 0, 0, 3, 4}, -1, {}},
        {{0x65, 0x11, 0x22}, 2, {0x11, 0x22}},
        {{0x65}, 0, {}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> out(c.nal.size() + 1, 0xEE);
        // Both sizes are passed by pointer. rbspSize goes in as the room in the output and comes
        // back as the number of bytes written, which must equal the return value.
        int nalSize = static_cast<int>(c.nal.size()), rbspSize = static_cast<int>(c.nal.size());
        const int r = NalToRbsp(1, c.nal.data(), &nalSize, out.data(), &rbspSize);
        EXPECT_EQ(r, c.result);
        if (r >= 0) {
            EXPECT_EQ(rbspSize, r);
            EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + r), c.rbsp);
        }
    }
    // A full output is an error, never an overflow.
    const uint8_t nal[4] = {0x65, 1, 2, 3};
    uint8_t small[2];
    int nalSize = 4, rbspSize = 2;
    EXPECT_EQ(NalToRbsp(1, nal, &nalSize, small, &rbspSize), -1);
}

// The head conversion fails exactly where the whole one does, wherever the bad
// sequence lies, and agrees on the bytes it copies.
TEST(NalToRbspTest, HeadAgreesWithWholeUnit) {
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    // Zeros and threes are repeated to make escape sequences, valid and broken, frequent enough.
    // About a quarter of the bytes come from this list and the rest are random.
    const uint8_t alphabet[] = {0, 0, 0, 1, 2, 3, 3, 4, 0x80, 0xFF};
    int failures = 0;
    for (int n = 0; n < 20000; ++n) {
        std::vector<uint8_t> nal(1 + next() % 200);
        for (auto& b : nal) b = (next() % 4 == 0) ? alphabet[next() % sizeof(alphabet)] : static_cast<uint8_t>(next());
        const int size = static_cast<int>(nal.size());
        std::vector<uint8_t> whole(nal.size() + 1), head(nal.size() + 1);
        int nalSize = size, rbspSize = size;
        const int expected = NalToRbsp(1, nal.data(), &nalSize, whole.data(), &rbspSize);
        // Between 0 and 69 bytes, while units have up to 200. The head is thus often full before a
        // bad sequence is reached, and the call must still report the failure.
        const int maxOut = static_cast<int>(next() % 70);
        const int got = NalToRbspHead(1, nal.data(), size, head.data(), maxOut);
        ASSERT_EQ(got < 0, expected < 0) << "unit " << n;
        if (got < 0) {
            ++failures;
            continue;
        }
        ASSERT_EQ(got, std::min(expected, maxOut)) << "unit " << n;
        ASSERT_TRUE(std::equal(head.begin(), head.begin() + got, whole.begin())) << "unit " << n;
    }
    EXPECT_GT(failures, 1000);  // the table reaches both outcomes
}

// ---- H.264 SPS ----

struct H264SpsParams {
    int profile = 100;
    // The defaults describe 1080p: 120 x 16 = 1920 columns and 68 x 16 = 1088 rows. A bottom crop
    // of 4 units of two rows takes off 8 and leaves 1080.
    int widthMbsMinus1 = 119, heightMapUnitsMinus1 = 67;
    int frameMbsOnly = 1;
    int chromaFormat = 1;
    bool crop = true;
    int cropBottom = 4, cropRight = 0;
    bool timing = false;
    uint32_t numUnitsInTick = 1001, timeScale = 60000;
    int spsId = 0;
    int pocType = 0;
    int pocCycle = 0;
};

// Writes the fields in syntax order and checks no ranges, so that tests can also build units the
// parser must reject.
std::vector<uint8_t> MakeH264Sps(const H264SpsParams& p) {
    BitWriter w;
    w.U(8, p.profile);
    w.U(8, 0);
    w.U(8, 40);
    w.Ue(p.spsId);
    // Only these profiles carry the chroma format and bit depths. For others p.chromaFormat is not
    // written and the parser has to fall back to its defaults.
    if (p.profile == 100 || p.profile == 122 || p.profile == 244) {
        w.Ue(p.chromaFormat);
        if (p.chromaFormat == 3) w.U(1, 0);
        w.Ue(0);
        w.Ue(0);
        w.U(1, 0);
        w.U(1, 0);
    }
    // This 0 makes frame_num 4 bits wide, and the 2 written below for type 0 makes
    // pic_order_cnt_lsb 6 bits wide. SliceGroupChangeCycleBits writes its slice header with these
    // widths, so they have to change together.
    w.Ue(0);          // log2_max_frame_num_minus4
    w.Ue(p.pocType);  // pic_order_cnt_type
    if (p.pocType == 0) w.Ue(2);
    if (p.pocType == 1) {
        w.U(1, 0);
        w.Se(0);
        w.Se(0);
        w.Ue(p.pocCycle);
        // The cap lies above 256, so the test with 256 entries gets a complete unit. Its rejection
        // then comes from the range check and not from running out of bits.
        for (int i = 0; i < p.pocCycle && i < 300; ++i) w.Se(1);
    }
    w.Ue(4);  // max_num_ref_frames
    w.U(1, 0);
    w.Ue(p.widthMbsMinus1);
    w.Ue(p.heightMapUnitsMinus1);
    w.U(1, p.frameMbsOnly);
    if (!p.frameMbsOnly) w.U(1, 0);
    w.U(1, 1);
    w.U(1, p.crop);
    if (p.crop) {
        w.Ue(0);
        w.Ue(p.cropRight);
        w.Ue(0);
        w.Ue(p.cropBottom);
    }
    // This is the flag for the whole VUI. Without timing no VUI is written at all, unlike in
    // MakeH265Sps.
    w.U(1, p.timing);
    if (p.timing) {
        w.U(1, 0);  // aspect ratio
        w.U(1, 0);  // overscan
        w.U(1, 0);  // video signal
        w.U(1, 0);  // chroma loc
        w.U(1, 1);  // timing
        w.U(32, p.numUnitsInTick);
        w.U(32, p.timeScale);
        w.U(1, 1);
        w.U(1, 0);  // nal hrd
        w.U(1, 0);  // vcl hrd
        w.U(1, 0);  // pic_struct
        w.U(1, 0);  // bitstream restriction
    }
    w.Trailing();
    return w.Nal({0x67});
}

TEST(H264Sps, SizeCropAndFrameRate) {
    struct Case {
        const char* name;
        H264SpsParams p;
        int width, height;
        float fps;
    };
    H264SpsParams progressive;
    H264SpsParams interlaced;
    interlaced.frameMbsOnly = 0;
    // With field coding a map unit covers two macroblock rows, so (33 + 1) x 2 x 16 gives the same
    // 1088 rows as 68 frame rows.
    interlaced.heightMapUnitsMinus1 = 33;
    interlaced.crop = false;
    H264SpsParams interlacedCrop = interlaced;
    interlacedCrop.crop = true;  // CropUnitY = 4 for 4:2:0 fields
    H264SpsParams timed;
    timed.timing = true;
    H264SpsParams s422;
    s422.profile = 122;
    s422.chromaFormat = 2;
    // In 4:2:2 one horizontal crop unit is two columns, so 4 units take 8 off the width.
    s422.cropRight = 4;
    s422.cropBottom = 0;
    // 4:2:2 crops rows one by one in frames (CropUnitY 1) and two by two in fields.
    H264SpsParams s422Bottom = s422;
    s422Bottom.cropBottom = 4;
    H264SpsParams s422Fields = s422Bottom;
    s422Fields.frameMbsOnly = 0;
    s422Fields.heightMapUnitsMinus1 = 33;
    const Case cases[] = {
        {"1080p", progressive, 1920, 1080, 0.0f},
        {"interlaced", interlaced, 1920, 1088, 0.0f},
        {"interlaced-crop", interlacedCrop, 1920, 1088 - 16, 0.0f},
        {"59.94", timed, 1920, 1080, 60000.0f / 1001.0f},
        {"422", s422, 1920 - 8, 1088, 0.0f},
        {"422-bottom", s422Bottom, 1920 - 8, 1088 - 4, 0.0f},
        {"422-fields-bottom", s422Fields, 1920 - 8, 1088 - 8, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        H264StreamParser parser;
        const auto nal = MakeH264Sps(c.p);
        EXPECT_EQ(parser.ReadNalu(nal.data(), static_cast<int>(nal.size())), static_cast<int>(nal.size()));
        EXPECT_EQ(parser.Info().width, c.width);
        EXPECT_EQ(parser.Info().height, c.height);
        EXPECT_FLOAT_EQ(parser.Info().frameRate, c.fps);
        EXPECT_EQ(parser.Info().chromaFormat, c.p.chromaFormat);
    }
}

TEST(H264Sps, BaselineKeepsDefaults) {
    H264SpsParams p;
    p.profile = 66;
    H264StreamParser parser;
    const auto nal = MakeH264Sps(p);
    ASSERT_GT(parser.ReadNalu(nal.data(), static_cast<int>(nal.size())), 0);
    EXPECT_EQ(parser.Info().profile, 66);
    EXPECT_EQ(parser.Info().chromaFormat, 1);
    EXPECT_EQ(parser.Info().bitDepthLuma, 8);
    EXPECT_EQ(parser.Info().bitDepthChroma, 8);
    // Profile 66 does not send this field. It must be stored as 1, for 4:2:0, since a leftover 0
    // would mean monochrome to whoever reads the record later.
    EXPECT_EQ(parser.Sps(0).chroma_format_idc, 1u);
}

TEST(H264Sps, OutOfRangeValuesRejectTheStructure) {
    H264StreamParser parser;
    H264SpsParams good;
    auto nal = MakeH264Sps(good);
    // Stores a valid SPS first. The checks in the loop need known values to show that a rejected
    // unit changed neither Info nor the record.
    ASSERT_GT(parser.ReadNalu(nal.data(), static_cast<int>(nal.size())), 0);
    struct Case {
        const char* name;
        H264SpsParams p;
    } cases[4];
    cases[0] = {"sps id 32", good};
    // SPS ids run from 0 to 31, so this is the first one out of range. In the same way 256 is one
    // above the longest POC cycle and 3 one above the last POC type.
    cases[0].p.spsId = 32;
    cases[1] = {"poc cycle 256", good};
    cases[1].p.pocType = 1;
    cases[1].p.pocCycle = 256;
    cases[2] = {"poc type 3", good};
    cases[2].p.pocType = 3;
    cases[3] = {"huge width", good};
    cases[3].p.widthMbsMinus1 = 100000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bad = MakeH264Sps(c.p);
        EXPECT_EQ(parser.ReadNalu(bad.data(), static_cast<int>(bad.size())), -1);
        EXPECT_EQ(parser.Info().width, 1920);  // nothing stored
        EXPECT_EQ(parser.Sps(0).pic_width_in_mbs_minus1, 119u);
    }
}

TEST(H264Nal, ShortUnitsAndHeaderCheck) {
    H264StreamParser parser;
    const uint8_t aud[2] = {0x09, 0xF0};
    EXPECT_EQ(parser.ReadNalu(aud, 2), 2);
    EXPECT_EQ(parser.NalUnitType(), 9);
    // 0xF0 begins with 111, a primary_pic_type of 7, followed by the stop bit.
    EXPECT_EQ(parser.PrimaryPicType(), 7u);
    const uint8_t filler[3] = {0x0C, 0xFF, 0x80};
    EXPECT_EQ(parser.ReadNalu(filler, 3), 0);
    // A slice cut after its header byte: overrun, but its type is known.
    const uint8_t slice[1] = {0x65};
    EXPECT_EQ(parser.ReadNalu(slice, 1), -1);
    EXPECT_EQ(parser.NalUnitType(), 5);
    struct HeaderCase {
        uint8_t byte;
        int result;
    } headers[] = {{0x67, 7}, {0x65, 5}, {0x05, -1}, {0x41, 1}, {0xE5, -1}, {0x66, -1}, {0x06, 6}, {0x10, -1}, {0x00, -1}};
    // The byte holds a forbidden bit, two bits of nal_ref_idc and five of type. 0xE5 has the
    // forbidden bit set. 0x05 is an IDR slice with nal_ref_idc 0, and 0x66 an SEI with a non-zero
    // one; the standard rules out both. Types 0 and 16 are refused as well.
    for (const auto& h : headers) EXPECT_EQ(H264StreamParser::CheckNalHeader(&h.byte, 1), h.result) << int(h.byte);
}

TEST(H264Slice, ScanModeNeedsNoPps) {
    H264StreamParser parser;
    BitWriter w;
    w.Ue(0);   // first_mb_in_slice
    w.Ue(6);   // slice_type B
    w.Ue(17);  // a PPS that never arrived
    w.Trailing();
    const auto nal = w.Nal({0x01});
    parser.SetScanMode(true);
    EXPECT_GT(parser.ReadNalu(nal.data(), static_cast<int>(nal.size())), 0);
    parser.SetScanMode(false);
    // The value is reported as coded, 6 and not 6 % 5 = 1, so callers have to fold it themselves.
    // Switching the mode does not clear the last result.
    EXPECT_EQ(parser.SliceType(), 6);
    // In full mode the header is read against the zero-filled records.
    EXPECT_NE(parser.ReadNalu(nal.data(), static_cast<int>(nal.size())), 0);
    EXPECT_EQ(parser.Slice().pic_parameter_set_id, 17u);
}

// Slice groups of map type 3 to 5: slice_group_change_cycle has
// Ceil(Log2(PicSizeInMapUnits / SliceGroupChangeRate + 1)) bits, the division exact.
TEST(H264Slice, SliceGroupChangeCycleBits) {
    H264StreamParser parser;
    H264SpsParams sp;
    sp.profile = 66;
    sp.widthMbsMinus1 = 4;  // 5 x 2 = 10 map units
    sp.heightMapUnitsMinus1 = 1;
    sp.crop = false;
    const auto sps = MakeH264Sps(sp);
    ASSERT_GT(parser.ReadNalu(sps.data(), static_cast<int>(sps.size())), 0);
    // The rate of 3 tells an exact division from a truncated one: 10/3 + 1 is 4.33 and needs 3
    // bits, while 3 + 1 = 4 would need only 2.
    struct Case {
        uint32_t rateMinus1;
        int bits;
    } cases[] = {{2, 3}, {4, 2}, {9, 1}, {0, 4}};  // 10/3+1 -> 3 bits, 10/5+1 = 3 -> 2, 10/10+1 = 2 -> 1, 11 -> 4
    for (const auto& c : cases) {
        SCOPED_TRACE("rate " + std::to_string(c.rateMinus1 + 1));
        // Sent again in each round with the same id 0, so the new rate has to replace the one
        // stored before.
        BitWriter pps;
        pps.Ue(0);  // pic_parameter_set_id
        pps.Ue(0);  // seq_parameter_set_id
        pps.U(1, 0);
        pps.U(1, 0);
        pps.Ue(1);  // num_slice_groups_minus1
        pps.Ue(3);  // slice_group_map_type: box-out
        pps.U(1, 0);
        pps.Ue(c.rateMinus1);
        pps.Ue(0);
        pps.Ue(0);
        pps.U(1, 0);
        pps.U(2, 0);
        pps.Se(0);
        pps.Se(0);
        pps.Se(0);
        // With these flags at 0 the slice header has no deblocking fields and no
        // redundant_pic_cnt. slice_group_change_cycle then comes right after slice_qp_delta, as
        // written below.
        pps.U(3, 0);  // deblocking control, constrained intra, redundant_pic_cnt
        pps.Trailing();
        const auto ppsNal = pps.Nal({0x68});
        ASSERT_GT(parser.ReadNalu(ppsNal.data(), static_cast<int>(ppsNal.size())), 0);

        BitWriter w;
        w.Ue(0);      // first_mb_in_slice
        w.Ue(7);      // I slice
        w.Ue(0);      // pic_parameter_set_id
        w.U(4, 0);    // frame_num
        w.Ue(0);      // idr_pic_id
        w.U(6, 0);    // pic_order_cnt_lsb
        w.U(2, 0);    // no_output_of_prior_pics_flag, long_term_reference_flag
        w.Se(0);      // slice_qp_delta
        // Keeps the low bits of 5 that fit the width. The ones that follow expose a wrong width:
        // for rate 5 the two bits are 01, which is 1, but reading three would give 011, which is
        // 3.
        w.U(c.bits, 5 & ((1u << c.bits) - 1));
        w.U(8, 0xFF);  // slice data
        w.Trailing();
        const auto slice = w.Nal({0x65});
        EXPECT_GT(parser.ReadNalu(slice.data(), static_cast<int>(slice.size())), 0);
        EXPECT_EQ(parser.Slice().slice_group_change_cycle, 5u & ((1u << c.bits) - 1));
    }
}

// ---- H.265 ----

void WritePtl(BitWriter& w, int maxSubLayersMinus1) {
    w.U(2, 0);
    w.U(1, 0);
    w.U(5, 1);
    w.U(32, 0x60000000);
    w.U(4, 0x9);
    w.U(43, 0);
    w.U(1, 0);
    w.U(8, 120);
    for (int i = 0; i < maxSubLayersMinus1; ++i) w.U(2, 0);
    // Once there is a sub-layer, its flag pairs are padded to eight pairs. Two sub-layers give 2 +
    // 6 pairs, 16 bits. MakeH265Sps passes 0, so neither loop writes anything there.
    if (maxSubLayersMinus1 > 0)
        for (int i = maxSubLayersMinus1; i < 8; ++i) w.U(2, 0);
}

struct H265SpsParams {
    int chromaFormat = 1;
    // 2176 is 34 blocks of 64. The window then removes 8 units of two rows, which leaves 2160.
    int width = 3840, height = 2176;
    bool window = true;
    int right = 0, bottom = 8;
    bool timing = false;
    uint32_t tick = 1, scale = 30;
    int spsId = 0;
    int numStRps = 0;
};

std::vector<uint8_t> MakeH265Sps(const H265SpsParams& p) {
    BitWriter w;
    w.U(4, 0);
    w.U(3, 0);
    w.U(1, 1);
    WritePtl(w, 0);
    w.Ue(p.spsId);
    w.Ue(p.chromaFormat);
    if (p.chromaFormat == 3) w.U(1, 0);
    w.Ue(p.width);
    w.Ue(p.height);
    w.U(1, p.window);
    if (p.window) {
        w.Ue(0);
        w.Ue(p.right);
        w.Ue(0);
        w.Ue(p.bottom);
    }
    w.Ue(0);
    w.Ue(0);
    w.Ue(4);  // log2_max_pic_order_cnt_lsb_minus4
    w.U(1, 1);
    w.Ue(4);
    w.Ue(2);
    w.Ue(0);
    w.Ue(0);  // log2_min_luma_coding_block_size_minus3
    w.Ue(3);  // log2_diff_max_min: CTB 64
    w.Ue(0);
    w.Ue(3);
    w.Ue(1);
    w.Ue(1);
    w.U(1, 0);  // scaling lists
    w.U(1, 0);
    w.U(1, 1);
    w.U(1, 0);  // pcm
    w.Ue(p.numStRps);
    // The cap of 70 lets the case with 65 sets be written out in full, so that its rejection comes
    // from the count itself.
    for (int i = 0; i < p.numStRps && i < 70; ++i) {
        // The flag for predicting a set from an earlier one does not exist for the first set.
        // Writing it there would shift the bits that follow.
        if (i) w.U(1, 0);
        w.Ue(1);
        w.Ue(0);
        w.Ue(0);
        w.U(1, 1);
    }
    w.U(1, 0);  // long-term
    w.U(1, 1);
    w.U(1, 1);
    w.U(1, 1);  // vui
    w.U(1, 0);
    w.U(1, 0);
    w.U(1, 0);
    w.U(1, 0);
    w.U(1, 0);
    w.U(1, 0);
    w.U(1, 0);
    w.U(1, 0);  // default display window
    w.U(1, p.timing);
    if (p.timing) {
        w.U(32, p.tick);
        w.U(32, p.scale);
        w.U(1, 0);
        w.U(1, 0);
    }
    w.U(1, 0);  // bitstream restriction
    w.U(1, 0);  // extensions
    w.Trailing();
    return w.Nal({0x42, 0x01});
}

TEST(H265Sps, ConformanceWindowAndFrameRate) {
    struct Case {
        const char* name;
        H265SpsParams p;
        int width, height;
        float fps;
    };
    H265SpsParams uhd;
    H265SpsParams s422;
    s422.chromaFormat = 2;
    s422.width = 1920;
    s422.height = 1080;
    // The same 4 units mean 8 columns in 4:2:2 but 4 in 4:4:4, where no chroma is subsampled. That
    // gives the widths 1912 and 1916.
    s422.right = 4;
    s422.bottom = 0;
    H265SpsParams timed = uhd;
    timed.timing = true;
    H265SpsParams s444 = s422;
    s444.chromaFormat = 3;
    // 4:2:2 has SubHeightC 1: a bottom offset of 4 is 4 rows.
    H265SpsParams s422Bottom = s422;
    s422Bottom.bottom = 4;
    const Case cases[] = {
        {"2160p", uhd, 3840, 2160, 0.0f},
        {"422", s422, 1912, 1080, 0.0f},
        {"422-bottom", s422Bottom, 1912, 1076, 0.0f},
        {"444", s444, 1916, 1080, 0.0f},
        {"30fps", timed, 3840, 2160, 30.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        H265StreamParser parser;
        const auto nal = MakeH265Sps(c.p);
        EXPECT_EQ(parser.ReadNalu(nal.data(), static_cast<int>(nal.size())), static_cast<int>(nal.size()));
        EXPECT_EQ(parser.Info().width, c.width);
        EXPECT_EQ(parser.Info().height, c.height);
        EXPECT_FLOAT_EQ(parser.Info().frameRate, c.fps);
    }
    // A VUI without timing leaves the rate as it was.
    H265StreamParser parser;
    const auto withRate = MakeH265Sps(timed), without = MakeH265Sps(uhd);
    parser.ReadNalu(withRate.data(), static_cast<int>(withRate.size()));
    parser.ReadNalu(without.data(), static_cast<int>(without.size()));
    EXPECT_FLOAT_EQ(parser.Info().frameRate, 30.0f);
}

TEST(H265Sps, OutOfRangeValuesRejectTheStructure) {
    H265StreamParser parser;
    H265SpsParams good;
    // Two sets, so the checks below can tell the kept record from an empty or a partly overwritten
    // one. The unit with 65 sets uses id 0 as well and would hit the same record.
    good.numStRps = 2;
    auto nal = MakeH265Sps(good);
    ASSERT_GT(parser.ReadNalu(nal.data(), static_cast<int>(nal.size())), 0);
    H265SpsParams badId = good, badRps = good;
    // One above the largest SPS id, 15. The 65 below is likewise one above the limit of 64
    // short-term sets.
    badId.spsId = 16;
    badRps.numStRps = 65;
    for (const auto* p : {&badId, &badRps}) {
        const auto bad = MakeH265Sps(*p);
        EXPECT_EQ(parser.ReadNalu(bad.data(), static_cast<int>(bad.size())), -1);
        EXPECT_EQ(parser.Sps(0).num_short_term_ref_pic_sets, 2u);
        EXPECT_EQ(parser.Info().height, 2160);
    }
}

TEST(H265Nal, HeaderFieldsAndNotes) {
    H265StreamParser parser;
    const uint8_t vpsHeader[2] = {0x40, 0x01};
    // The result is not checked, since there is no payload to parse. The type, 0x40 >> 1 = 32, and
    // the temporal id must be available from the header alone.
    parser.ReadNalu(vpsHeader, 2);
    EXPECT_EQ(parser.NalUnitType(), 32);
    EXPECT_EQ(parser.TemporalIdPlus1(), 1);
    const uint8_t trail[3] = {0x02, 0x03, 0x80};
    parser.ReadNalu(trail, 3);
    EXPECT_EQ(parser.NalUnitType(), 1);
    EXPECT_EQ(parser.TemporalIdPlus1(), 3);
    // The notes go to standard error, so they are captured and searched for. Type 24 lies in the
    // reserved slice range and type 50 among the unspecified types.
    testing::internal::CaptureStderr();
    const uint8_t reservedVcl[3] = {24 << 1, 0x01, 0x80};
    parser.ReadNalu(reservedVcl, 3);
    const uint8_t unspecified[3] = {50 << 1, 0x01, 0x80};
    parser.ReadNalu(unspecified, 3);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Note: found reserved VCL NAL unit.\n"), std::string::npos);
    EXPECT_NE(err.find("Note: found unspecified NAL unit.\n"), std::string::npos);
    const uint8_t filler[3] = {38 << 1, 0x01, 0xFF};
    EXPECT_EQ(parser.ReadNalu(filler, 3), 0);
}

TEST(H265Sei, UserDataStoredOnlyInPrefixUnits) {
    BitWriter w;
    w.U(8, 5);   // payloadType
    // Payload type 5 is unregistered user data: a 16-byte identifier and here two bytes of
    // content. The stored payload counts all 18 bytes.
    w.U(8, 18);  // payloadSize
    for (int i = 0; i < 18; ++i) w.U(8, 0x30 + i);
    w.Trailing();
    const auto prefix = w.Nal({39 << 1, 0x01});
    const auto suffix = w.Nal({40 << 1, 0x01});
    H265StreamParser parser;
    ASSERT_GT(parser.ReadNalu(prefix.data(), static_cast<int>(prefix.size())), 0);
    ASSERT_EQ(parser.Sei().size(), 1u);
    EXPECT_EQ(parser.Sei()[0].payloadSize, 18);
    EXPECT_EQ(parser.Sei()[0].payload.size(), 18u);
    ASSERT_GT(parser.ReadNalu(suffix.data(), static_cast<int>(suffix.size())), 0);
    // Still one message, so the list holds the last SEI unit only and does not grow. For the
    // suffix unit the entry exists but its payload is left empty.
    ASSERT_EQ(parser.Sei().size(), 1u);
    EXPECT_TRUE(parser.Sei()[0].payload.empty());
    // A payload size beyond the unit is an overrun, not an over-read.
    BitWriter big;
    big.U(8, 5);
    big.U(8, 200);
    big.U(8, 1);
    const auto cut = big.Nal({39 << 1, 0x01});
    EXPECT_EQ(parser.ReadNalu(cut.data(), static_cast<int>(cut.size())), -1);
}

TEST(H265Slice, UnknownPpsHasNoAddressBits) {
    H265StreamParser parser;
    BitWriter w;
    w.U(1, 0);   // not the first segment
    w.Ue(40);    // PPS that never arrived: zero record, CTB 8, no CTBs
    // The address field has as many bits as are needed to number the picture's CTBs. With none
    // known it takes no bits, so a parser that read even one here would get a wrong slice_type.
    w.Ue(1);     // slice_type P, right after (slice_segment_address has 0 bits)
    w.Trailing();
    const auto nal = w.Nal({0x02, 0x01});
    parser.SetScanMode(true);
    EXPECT_GT(parser.ReadNalu(nal.data(), static_cast<int>(nal.size())), 0);
    EXPECT_EQ(parser.SliceType(), 1);
    EXPECT_EQ(parser.Slice().slice_pic_parameter_set_id, 40u);
    BitWriter bad;
    bad.U(1, 1);
    bad.Ue(64);  // beyond the standard's 63
    bad.Ue(1);
    bad.Trailing();
    const auto badNal = bad.Nal({0x02, 0x01});
    parser.SetScanMode(true);
    EXPECT_EQ(parser.ReadNalu(badNal.data(), static_cast<int>(badNal.size())), -1);
    // The refused id must not replace the 40 from the slice before.
    EXPECT_EQ(parser.Slice().slice_pic_parameter_set_id, 40u);
}

}  // namespace
