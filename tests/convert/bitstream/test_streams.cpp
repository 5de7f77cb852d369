// The analyser on stream files: a golden table, codec detection, the exported
// queries, and x264/x265 streams checked against ffmpeg's trace_headers and ffprobe.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <map>
#include <sstream>

#include "../decoder/ConvertTestUtil.h"
#include "BitWriter.h"
#include "NalFileParser.h"
#include "zunconvert.h"

using namespace convert_test;
using namespace zunconvert::bitstream;

namespace {

// Runs the analyser over stream files written to a temporary directory and compares its answers
// with known or independently computed ones. Hand-built bytes go through Write and then either
// into the exported open and query functions or straight into a NalFileParser. The exported
// functions take no handle, so the opened stream is state shared between calls: a test opens
// first, queries next, and TearDown releases whatever is left, even after a failed assertion.
// Random streams are checked against a slow byte scanner, and streams made by x264 and x265
// against what ffmpeg and ffprobe report.
class Analyser : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    void TearDown() override { zunconvert_bitstream_parse_release(); }

    // Returns the path even when writing failed, because gtest's ASSERT macros need a function
    // returning void. The EXPECT still marks the test as failed, and the open that follows then
    // works on whatever is on disk.
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(WriteFile(path, bytes));
        return path;
    }

    // Opens the file with the table rows captured.
    bool OpenQuiet(const std::string& path, std::string* rows = nullptr) {
        testing::internal::CaptureStdout();
        const bool ok = zunconvert_bitstream_parser_open(path.c_str());
        std::fflush(stdout);
        // Ends the capture, so it has to run after a failed open as well. gtest aborts when a
        // second stdout capture starts while one is active, which is why the result is kept in ok
        // and returned last.
        const std::string out = testing::internal::GetCapturedStdout();
        if (rows) *rows = out;
        return ok;
    }

    // gtest builds a new fixture object for each test, so tests can reuse file names without
    // meeting each other's files. TearDown runs before this member is destroyed, so the stream is
    // released first.
    TempDir dir;
};

// AUD, SPS, PPS, IDR, P (after a 3-byte start code that follows a zero), SEI, B at the end of the file.
const std::vector<uint8_t> kSmallH264 = {
    0x00, 0x00, 0x00, 0x01, 0x09, 0xF0,              //
    0x00, 0x00, 0x01, 0x67, 0x42, 0x00, 0x1E, 0xFF,  //
    0x00, 0x00, 0x01, 0x68, 0xCE, 0x38, 0x80,        //
    0x00, 0x00, 0x01, 0x65, 0x88, 0x84, 0x00,        //
    0x00, 0x00, 0x01, 0x41, 0x9A,                    //
    0x00, 0x00, 0x01, 0x06, 0x05, 0x01, 0xAA, 0x80,  //
    0x00, 0x00, 0x01, 0x01, 0xA8,
};

TEST_F(Analyser, GoldenTableAndQueries) {
    const std::string path = Write("small.h264", kSmallH264);
    std::string rows;
    ASSERT_TRUE(OpenQuiet(path, &rows));
    // The columns are a number from 1, the offset in hex, the length with its start code, the
    // start code plus first header byte, and the type. Slices also carry a picture number from 0.
    // The IDR is 6 bytes long, not 7: its last zero joins the next start code, so row 5 begins at
    // 0x1B and shows the four-byte form 0000000141.
    const std::string golden =
        "    1| 00000000|        6|   0000000109|          AUD|\n"
        "    2| 00000006|        8|     00000167|          SPS|\n"
        "    3| 0000000E|        7|     00000168|          PPS|\n"
        "    4| 00000015|        6|     00000165|       IDR #0|\n"
        "    5| 0000001B|        6|   0000000141|   P Slice #1|\n"
        "    6| 00000021|        8|     00000106|          SEI|\n"
        "    7| 00000029|        5|     00000101|   B Slice #2|\n";
    EXPECT_EQ(rows, golden);

    int w = 0, h = 0, nals = 0, pictures = 0;
    ASSERT_TRUE(zunconvert_bitstream_parse_get_info(&w, &h, &nals, &pictures));
    EXPECT_EQ(nals, 7);
    EXPECT_EQ(pictures, 3);
    // Class 0 is a unit without a slice, 1 intra, 2 P and 3 B. The three non-zero entries are the
    // three pictures counted above. The offsets are the decimal values of the table's hex column,
    // for example 0x29 = 41.
    const int classes[7] = {0, 0, 0, 1, 2, 0, 3};
    const int offsets[7] = {0, 6, 14, 21, 27, 33, 41};
    for (int i = 0; i < 7; ++i) {
        int offset = -1, length = -1, cls = -1;
        ASSERT_TRUE(zunconvert_bitstream_parse_get_nal_info(i, &offset, &length, &cls));
        EXPECT_EQ(cls, classes[i]) << i;
        EXPECT_EQ(offset, offsets[i]) << i;
        // The buffer is four bytes longer than the unit and filled with a marker, and the call
        // asks for the larger size. The copy has to stop at the unit's own length, so the byte
        // right after it must still be 0x5A instead of the start of the next unit.
        std::vector<char> bytes(static_cast<size_t>(length) + 4, 0x5A);
        ASSERT_TRUE(zunconvert_bitstream_parse_get_nal_date(i, bytes.data(), length + 4));  // clamped
        EXPECT_EQ(0, std::memcmp(bytes.data(), kSmallH264.data() + offset, static_cast<size_t>(length)));
        EXPECT_EQ(bytes[static_cast<size_t>(length)], 0x5A);
    }
    // Bounds and null destinations are refused.
    int a, b, c;
    char buf[8];
    EXPECT_FALSE(zunconvert_bitstream_parse_get_nal_info(7, &a, &b, &c));
    EXPECT_FALSE(zunconvert_bitstream_parse_get_nal_info(-1, &a, &b, &c));
    EXPECT_FALSE(zunconvert_bitstream_parse_get_nal_date(7, buf, 4));
    EXPECT_FALSE(zunconvert_bitstream_parse_get_nal_date(0, nullptr, 4));
    // A negative size does not fail the call, unlike a bad index or a null buffer.
    EXPECT_TRUE(zunconvert_bitstream_parse_get_nal_date(0, buf, -3));
    // An H.264 file has no temporal ids.
    EXPECT_FALSE(zunconvert_bitstream_parse_get_h265_nal_tid2(0, &a));
    // The file-wide counts succeed with zeros on an H.264 stream, while the query for a single
    // unit just above is refused. Callers cannot treat the two results alike.
    EXPECT_TRUE(zunconvert_bitstream_parse_get_h265_nal_tid(&a, &b, &c));
    EXPECT_EQ(a + b + c, 0);

    // After the release the queries must fail instead of answering from the old list. TearDown
    // releases once more, so a second release in a row has to be harmless.
    zunconvert_bitstream_parse_release();
    EXPECT_FALSE(zunconvert_bitstream_parse_get_info(&w, &h, &nals, &pictures));
    EXPECT_FALSE(zunconvert_bitstream_parse_get_nal_info(0, &a, &b, &c));
    EXPECT_FALSE(zunconvert_bitstream_parse_get_h265_nal_tid(&a, &b, &c));
}

// One unit of each kind the H.265 table names; slices name a PPS that never
// arrived (zero record), which is enough for a scan up to slice_type.
std::vector<uint8_t> SmallH265() {
    using bitstream_test::BitWriter;
    std::vector<uint8_t> out;
    // Puts a four-byte start code before each unit, so a length in the golden table is the unit's
    // own size plus 4.
    auto unit = [&](const std::vector<uint8_t>& nal) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), nal.begin(), nal.end());
    };
    // Builds a slice header only as far as slice_type. The unit type sits one bit up in the first
    // header byte, so type 19 becomes 0x26, seen as 0000000126 in row 6. The second byte holds the
    // temporal id plus 1, with the layer id left at 0.
    auto slice = [&](int type, int sliceType, int tidPlus1) {
        BitWriter w;
        w.U(1, 1);  // first_slice_segment_in_pic_flag
        // Types 16 to 23 carry no_output_of_prior_pics_flag before the PPS id. Without this bit
        // the fields after it would be read one position too early.
        if (type >= 16 && type <= 23) w.U(1, 0);
        w.Ue(0);  // slice_pic_parameter_set_id
        w.Ue(static_cast<uint64_t>(sliceType));
        // Some bits to follow slice_type. With them the header takes 11 to 14 bits before the
        // trailing bits, which fills two bytes, so the slice units here are 4 + 2 + 2 = 8 bytes
        // long.
        w.U(8, 0xA5);
        w.Trailing();
        unit(w.Nal({static_cast<uint8_t>(type << 1), static_cast<uint8_t>(tidPlus1)}));
    };
    unit({0x40, 0x01, 0x0C});                    // VPS
    unit({0x42, 0x01, 0x01});                    // SPS
    // 0x30 starts with the bits 00110, which is 5 in Exp-Golomb code. The id differs from the 0
    // that the slices name, so this PPS does not fill the record they look up.
    unit({0x44, 0x01, 0x30});                    // PPS (id 5)
    unit({0x46, 0x01, 0x50});                    // AUD
    unit({0x4E, 0x01, 0x05, 0x01, 0xAA, 0x80});  // prefix SEI
    slice(19, 2, 1);                             // IDR_W_RADL
    slice(1, 1, 2);                              // TRAIL_R P
    slice(0, 0, 1);                              // TRAIL_N B
    slice(6, 0, 1);                              // RADL_N B
    slice(2, 1, 1);                              // TSA_N P
    slice(4, 1, 1);                              // STSA_N: unclassified, not a picture
    slice(21, 2, 1);                             // CRA
    slice(7, 2, 1);                              // RADL_R I
    slice(1, 2, 1);                              // TRAIL_R I
    unit({0x48, 0x01});                          // end of sequence
    unit({0x4C, 0x01, 0xFF, 0x80});              // filler data
    return out;
}

TEST_F(Analyser, H265GoldenTableAndCounts) {
    const auto bytes = SmallH265();
    std::string rows;
    ASSERT_TRUE(OpenQuiet(Write("small.h265", bytes), &rows));
    // The comparison is exact, including the blanks: type 1 slices have one space before the
    // number, types 0, 2, 6 and 7 have two. Row 11 has no label and uses up no picture number, so
    // the CRA after it is #5.
    const std::string golden =
        "    1| 00000000|        7|   0000000140|          VPS|\n"
        "    2| 00000007|        7|   0000000142|          SPS|\n"
        "    3| 0000000E|        7|   0000000144|          PPS|\n"
        "    4| 00000015|        7|   0000000146|          AUD|\n"
        "    5| 0000001C|       10|   000000014e|          SEI|\n"
        "    6| 00000026|        8|   0000000126|       IDR #0|\n"
        "    7| 0000002E|        8|   0000000102|   P Slice #1|\n"
        "    8| 00000036|        8|   0000000100|  B Slice  #2|\n"
        "    9| 0000003E|        8|   000000010c|  B Slice  #3|\n"
        "   10| 00000046|        8|   0000000104|  P Slice  #4|\n"
        "   11| 0000004E|        8|   0000000108|             |\n"
        "   12| 00000056|        8|   000000012a|       CRA #5|\n"
        "   13| 0000005E|        8|   000000010e|  I Slice  #6|\n"
        "   14| 00000066|        8|   0000000102|   I Slice #7|\n"
        "   15| 0000006E|        6|   0000000148|             |\n"
        "   16| 00000074|        8|   000000014c|             |\n";
    EXPECT_EQ(rows, golden);
    int w = 0, h = 0, nals = 0, pictures = 0;
    ASSERT_TRUE(zunconvert_bitstream_parse_get_info(&w, &h, &nals, &pictures));
    EXPECT_EQ(nals, 16);
    EXPECT_EQ(pictures, 8);
    // The CRA at index 11 has class 0 yet counts as a picture. That makes eight: seven units of
    // class 1 to 3 plus the CRA. Class 4 marks units the analyser does not classify, here the
    // STSA_N slice and the end of sequence.
    const int classes[16] = {0, 0, 0, 0, 0, 1, 2, 3, 3, 2, 4, 0, 1, 1, 4, 0};
    // The value is the temporal id plus 1, given for units of class 2 only. Index 10 has a P
    // slice_type too, but its class is 4, so it reports -1. The call itself still succeeds for
    // such units.
    const int tids[16] = {-1, -1, -1, -1, -1, -1, 2, -1, -1, 1, -1, -1, -1, -1, -1, -1};
    for (int i = 0; i < 16; ++i) {
        int offset = 0, length = 0, cls = -1, tid = 0;
        ASSERT_TRUE(zunconvert_bitstream_parse_get_nal_info(i, &offset, &length, &cls));
        EXPECT_EQ(cls, classes[i]) << i;
        ASSERT_TRUE(zunconvert_bitstream_parse_get_h265_nal_tid2(i, &tid));
        EXPECT_EQ(tid, tids[i]) << i;
    }
    // The three results count the P units whose temporal id plus 1 is 1, 2 and 3. Index 9 gives
    // the first count and index 6 the second.
    int t1 = -1, t2 = -1, t3 = -1;
    ASSERT_TRUE(zunconvert_bitstream_parse_get_h265_nal_tid(&t1, &t2, &t3));
    EXPECT_EQ(t1, 1);
    EXPECT_EQ(t2, 1);
    EXPECT_EQ(t3, 0);
}

TEST_F(Analyser, CodecChoice) {
    // The contents contradict the extensions in the table below on purpose: clip.h264 holds H.265
    // bytes and clip.h265 holds H.264 bytes. A result that follows the name shows that the content
    // was not consulted.
    const std::vector<uint8_t> h265Start = {0, 0, 0, 1, 0x40, 0x01, 0x0C, 0, 0, 1, 0x02, 0x01, 0xD0};
    const std::vector<uint8_t> h264Start = {0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x41, 0x9A};
    const std::vector<uint8_t> spsFirst = {0, 0, 1, 0x42, 0x01, 0x01, 0, 0, 1, 0x02, 0x01};
    struct Case {
        const char* name;
        const std::vector<uint8_t>* bytes;
        StreamCodec codec;
    } cases[] = {
        {"clip.h264", &h265Start, kCodecH264},  // the extension decides
        {"clip.264", &h265Start, kCodecH264},
        {"clip.avc", &h265Start, kCodecH264},
        {"clip.h265", &h264Start, kCodecH265},
        {"clip.hevc", &h264Start, kCodecH265},
        {"clip.265", &h264Start, kCodecH265},
        {"clip.H265", &h264Start, kCodecH264},  // not a known extension: the content decides
        {"noext", &h265Start, kCodecH265},
        {"noext2", &h264Start, kCodecH264},
        {"spsfirst", &spsFirst, kCodecH264},  // 0x42 & 0x1F = 2
        {"dir.h265/clip", &h264Start, kCodecH264},
    };
    // The last case needs this directory before the loop writes into it. The dot in the directory
    // name must not be taken for an extension: the file itself has none, so its H.264 content
    // decides.
    std::filesystem::create_directories(dir.file("dir.h265"));
    for (const auto& c : cases) {
        const std::string path = Write(c.name, *c.bytes);
        EXPECT_EQ(NalFileParser::DetectStreamCodec(path), c.codec) << c.name;
    }
    EXPECT_EQ(NalFileParser::DetectStreamCodec(dir.file("missing")), kCodecUnknown);
    const std::string none = Write("nostart", std::vector<uint8_t>(5000, 0x11));
    EXPECT_EQ(NalFileParser::DetectStreamCodec(none), kCodecUnknown);
    EXPECT_FALSE(OpenQuiet(none));
    EXPECT_FALSE(OpenQuiet(dir.file("missing.h264")));
    // Called directly because OpenQuiet takes a std::string and so cannot pass a null path.
    EXPECT_FALSE(zunconvert_bitstream_parser_open(nullptr));
}

TEST_F(Analyser, StartCodeBeyondTheSearchLimitFailsTheOpen) {
    // These two files bracket the search limit. Here the start code begins at offset 0xFFFFF and
    // the open fails. In the file below it fills 0xFFFFC to 0xFFFFE, wholly within the first
    // 0xFFFFF bytes, and the open succeeds.
    std::vector<uint8_t> late(0xFFFFF, 0x11);
    late.insert(late.end(), {0, 0, 1, 0x67, 0x42});
    EXPECT_FALSE(OpenQuiet(Write("late.h264", late)));
    std::vector<uint8_t> justIn(0xFFFFF - 3, 0x11);
    justIn.insert(justIn.end(), {0, 0, 1, 0x09, 0xF0});
    EXPECT_TRUE(OpenQuiet(Write("justin.h264", justIn)));
}

TEST_F(Analyser, ReadOnlyFileAndSecondOpen) {
    const std::string first = Write("first.h264", kSmallH264);
    // Without write permission the open succeeds only if it asks for reading alone. A process
    // running as root gets past the mode bits, so there this step proves nothing.
    ASSERT_EQ(chmod(first.c_str(), 0444), 0);
    ASSERT_TRUE(OpenQuiet(first));
    // Opened with no release in between, so this list has to replace the first one: two units, not
    // 7 + 2. The VPS fills bytes 0 to 6, which puts the slice at offset 7 with length 6.
    const std::vector<uint8_t> h265 = {0, 0, 0, 1, 0x40, 0x01, 0x0C, 0, 0, 1, 0x02, 0x05, 0xD0};
    ASSERT_TRUE(OpenQuiet(Write("second.h265", h265)));
    int w, h, nals = 0, pictures = 0;
    ASSERT_TRUE(zunconvert_bitstream_parse_get_info(&w, &h, &nals, &pictures));
    EXPECT_EQ(nals, 2);
    int tid = 0;
    ASSERT_TRUE(zunconvert_bitstream_parse_get_h265_nal_tid2(0, &tid));
    EXPECT_EQ(tid, -1);  // not a P slice
    int offset, length, cls;
    ASSERT_TRUE(zunconvert_bitstream_parse_get_nal_info(1, &offset, &length, &cls));
    EXPECT_EQ(offset, 7);
    EXPECT_EQ(length, 6);
}

TEST_F(Analyser, UnitLargerThanOneMebibyte) {
    // An intra picture of a 4K stream can exceed 1 MiB in one NAL unit.
    const size_t big = 3u << 20;
    std::vector<uint8_t> bytes = {0, 0, 0, 1, 0x65, 0x88};
    // The fill has no zero byte, so no start code can form inside it. The first unit is then
    // exactly 6 + 3145728 bytes long, and the next must begin at that same offset.
    bytes.resize(bytes.size() + big, 0xAB);
    bytes.insert(bytes.end(), {0, 0, 1, 0x41, 0x9A});
    ASSERT_TRUE(OpenQuiet(Write("big.h264", bytes)));
    int offset = 0, length = 0, cls = 0;
    ASSERT_TRUE(zunconvert_bitstream_parse_get_nal_info(0, &offset, &length, &cls));
    EXPECT_EQ(length, static_cast<int>(6 + big));
    EXPECT_EQ(cls, 1);
    ASSERT_TRUE(zunconvert_bitstream_parse_get_nal_info(1, &offset, &length, &cls));
    EXPECT_EQ(offset, static_cast<int>(6 + big));
    EXPECT_EQ(length, 5);
    std::vector<char> copy(static_cast<size_t>(6 + big));
    ASSERT_TRUE(zunconvert_bitstream_parse_get_nal_date(0, copy.data(), static_cast<int>(copy.size())));
    EXPECT_EQ(0, std::memcmp(copy.data(), bytes.data(), copy.size()));
}

TEST_F(Analyser, UnitBeyondTheSizeLimitStopsTheScan) {
    std::vector<uint8_t> bytes = {0, 0, 0, 1, 0x65, 0x88};
    bytes.resize(bytes.size() + (3u << 20), 0xAB);
    const std::string path = Write("huge.h264", bytes);
    NalFileParser parser;
    // The unit is 3145734 bytes, between the two limits used here. With 1 MiB the open still
    // succeeds and it is the scan that returns -1. With 4 MiB the same parser, opened again, lists
    // the unit.
    parser.SetMaxNaluBytes(1u << 20);
    ASSERT_TRUE(parser.Open(path));
    std::vector<NALU_t> list;
    EXPECT_EQ(parser.ScanNalus(list, -1), -1);
    // Under the limit the same unit is listed whole.
    parser.SetMaxNaluBytes(4u << 20);
    ASSERT_TRUE(parser.Open(path));
    list.clear();
    ASSERT_EQ(parser.ScanNalus(list, -1), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].len, static_cast<int>(bytes.size()));
}

// The unit boundaries as a byte-at-a-time scanner finds them: after each byte
// appended to the unit, a trailing 00 00 00 01 or else 00 00 01 ends it.
struct RefUnit {
    int64_t offset;
    int len, scLen;
};

// first must be the index of a start code, with its extra leading zero if there is one. On entry
// to each round pos stands on a start code, and a unit is at least as long as that code, so pos
// moves on by 3 or more and the loop ends.
std::vector<RefUnit> ReferenceUnits(const std::vector<uint8_t>& f, size_t first) {
    std::vector<RefUnit> units;
    size_t pos = first;
    while (pos + 3 <= f.size()) {
        int sc = 3;
        // The two forms cannot be confused here: 00 00 00 01 fails the three-byte test because its
        // third byte is 0, and then matches the longer one. Anything else ends the list.
        if (!(f[pos] == 0 && f[pos + 1] == 0 && f[pos + 2] == 1)) {
            if (pos + 4 > f.size() || !(f[pos] == 0 && f[pos + 1] == 0 && f[pos + 2] == 0 && f[pos + 3] == 1)) break;
            sc = 4;
        }
        std::vector<uint8_t> unit(f.begin() + static_cast<std::ptrdiff_t>(pos),
                                  f.begin() + static_cast<std::ptrdiff_t>(pos) + sc);
        size_t i = pos + static_cast<size_t>(sc);
        for (; i < f.size(); ++i) {
            unit.push_back(f[i]);
            const size_t n = unit.size();
            // The longer form has to be tested first. 00 00 00 01 also ends in 00 00 01, and
            // matching that would leave a zero at the end of this unit and give the next one a
            // three-byte start code.
            if (n >= 4 && unit[n - 4] == 0 && unit[n - 3] == 0 && unit[n - 2] == 0 && unit[n - 1] == 1) {
                unit.resize(n - 4);
                break;
            }
            if (n >= 3 && unit[n - 3] == 0 && unit[n - 2] == 0 && unit[n - 1] == 1) {
                unit.resize(n - 3);
                break;
            }
        }
        units.push_back({static_cast<int64_t>(pos), static_cast<int>(unit.size()), sc});
        pos += unit.size();
    }
    return units;
}

TEST_F(Analyser, BoundariesMatchAByteScanner) {
    // A fixed seed repeats the same streams on each run, so a failure can be reproduced from the
    // stream number in the trace. The arithmetic relies on unsigned wrap-around.
    uint32_t seed = 777;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 12;
    };
    for (int stream = 0; stream < 40; ++stream) {
        SCOPED_TRACE("stream " + std::to_string(stream));
        std::vector<uint8_t> f;
        const int units = 1 + static_cast<int>(next() % 60);
        for (int u = 0; u < units; ++u) {
            // One stray zero turns the start code into its four-byte form. With two, the first
            // zero remains the last byte of the unit before.
            for (unsigned z = next() % 3; z > 0; --z) f.push_back(0);  // stray zeros before a start code
            f.insert(f.end(), {0, 0, 1, static_cast<uint8_t>(0x41 + next() % 8)});
            // Units up to a few MiB so that some cross the scanner's read chunks.
            const size_t len = (next() % 10 == 0) ? next() % (3u << 20) : next() % 300;
            for (size_t i = 0; i < len; ++i) {
                // Zeros, threes and ones are made frequent so that 00 00 01 also turns up inside
                // the payload. The number of units in the file can therefore exceed the units
                // variable, and the list is compared with the reference scan instead.
                const unsigned r = next() % 16;
                f.push_back(r < 3 ? 0 : r == 3 ? 3 : r == 4 ? 1 : static_cast<uint8_t>(next()));
            }
        }
        const std::string path = Write("rand.264", f);
        NalFileParser parser;
        ASSERT_TRUE(parser.Open(path));
        std::vector<NALU_t> list;
        ASSERT_EQ(parser.ScanNalus(list, -1), 0);
        // The search needs no bounds check because the first unit always puts 00 00 01 into f. If
        // two stray zeros came first, the match is at 2 and stepping back gives 1, a four-byte
        // start code; byte 0 then belongs to no unit.
        size_t first = 0;
        while (!(f[first] == 0 && f[first + 1] == 0 && f[first + 2] == 1)) ++first;
        if (first > 0 && f[first - 1] == 0) --first;
        const auto expected = ReferenceUnits(f, first);
        ASSERT_EQ(list.size(), expected.size());
        for (size_t i = 0; i < list.size(); ++i) {
            ASSERT_EQ(list[i].offset, expected[i].offset) << "unit " << i;
            ASSERT_EQ(list[i].len, expected[i].len) << "unit " << i;
            ASSERT_EQ(list[i].startcodeLen, expected[i].scLen) << "unit " << i;
        }
    }
}

// ---- streams from the real encoders, checked against ffmpeg ----

struct TraceNal {
    // -1 means that no such line has been seen. tidPlus1 stays 0 when the trace has no temporal
    // id, as in H.264.
    int type = -1;
    int tidPlus1 = 0;
    int sliceType = -1;
};

struct Trace {
    std::vector<int> packetSizes;
    std::vector<std::vector<TraceNal>> packets;
};

// Takes the number after the last equals sign, since that is where the trace prints the decoded
// value. A line without one gives -1, which is no valid type.
int ValueAfterEquals(const std::string& line) {
    const auto eq = line.rfind('=');
    return eq == std::string::npos ? -1 : std::atoi(line.c_str() + eq + 1);
}

// Lets ffmpeg copy the stream, without decoding it, through a filter that logs header fields, and
// rebuilds packets and units from that log. The log goes to standard error, hence the redirection.
Trace ReadTrace(const std::string& path) {
    Trace t;
    const std::string log =
        Capture("ffmpeg -nostdin -hide_banner -v info -i " + Quote(path) + " -c copy -bsf:v trace_headers -f null - 2>&1 | cat");
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        // Progress lines share the line with the next log entry.
        const auto at = line.find("[trace_headers");
        if (at == std::string::npos) continue;
        line = line.substr(at);
        if (line.find("Packet: ") != std::string::npos) {
            t.packetSizes.push_back(std::atoi(line.c_str() + line.find("Packet: ") + 8));
            t.packets.emplace_back();
            continue;
        }
        if (t.packets.empty()) continue;  // extradata before the first packet
        auto& nals = t.packets.back();
        // A nal_unit_type line opens a new unit, and the lines after it fill in the last one
        // opened. The spaces around the names keep them from matching inside a longer field name.
        if (line.find(" nal_unit_type ") != std::string::npos) {
            nals.push_back(TraceNal{ValueAfterEquals(line), 0, -1});
        } else if (!nals.empty() && line.find(" nuh_temporal_id_plus1 ") != std::string::npos) {
            nals.back().tidPlus1 = ValueAfterEquals(line);
        } else if (!nals.empty() && line.find(" slice_type ") != std::string::npos && nals.back().sliceType < 0) {
            nals.back().sliceType = ValueAfterEquals(line);
        }
    }
    return t;
}

// The frame class from ffmpeg's view of a unit.
int ExpectedClass(bool hevc, const TraceNal& n) {
    if (!hevc) {
        if (n.type == 5) return 1;
        if (n.type == 1) {
            const int st = n.sliceType % 5;
            return st == 0 ? 2 : st == 1 ? 3 : st == 2 ? 1 : 4;
        }
        if ((n.type >= 2 && n.type <= 4) || (n.type >= 6 && n.type <= 13) || n.type == 19) return 0;
        return 4;
    }
    // H.265 numbers its slice types the other way round: 0 is B, 1 is P and 2 is I. Types 4 and 5
    // are left out, so STSA slices end up in class 4 whatever their slice_type.
    if (n.type <= 3 || n.type == 6 || n.type == 7) return n.sliceType == 0 ? 3 : n.sliceType == 1 ? 2 : n.sliceType == 2 ? 1 : 4;
    if (n.type == 19 || n.type == 20) return 1;
    if (n.type == 21 || (n.type >= 32 && n.type <= 35) || n.type == 37 || n.type == 38 || n.type == 39 || n.type == 40)
        return 0;
    return 4;
}

struct EncoderCase {
    // Also becomes the end of the test's name, so it must be unique and made of letters, digits
    // and underscores.
    const char* name;
    bool hevc;
    const char* size;
    const char* pixFmt;
    const char* args;
    float frameRate;  // 0: not checked
};

class EncodedStreams : public Analyser, public ::testing::WithParamInterface<EncoderCase> {};

TEST_P(EncodedStreams, MatchFfmpeg) {
    const EncoderCase& c = GetParam();
    // The extension decides the codec when the file is opened, so it has to match the encoder
    // chosen below.
    const std::string path = dir.file(std::string("s.") + (c.hevc ? "hevc" : "264"));
    // Makes 20 synthetic frames. The strict setting lets ffmpeg write pixel formats beyond the
    // basic Y4M set, which the 10-bit 4:2:2 case needs.
    const std::string y4m = "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=" + std::string(c.size) +
                            ":rate=25 -frames:v 20 -pix_fmt " + c.pixFmt + " -strict -1 -f yuv4mpegpipe -";
    const std::string enc = c.hevc ? "x265 --log-level none --y4m --input - " + std::string(c.args) + " -o " + Quote(path)
                                   : "x264 --quiet --demuxer y4m " + std::string(c.args) + " -o " + Quote(path) + " -";
    if (!Shell(y4m + " | " + enc)) GTEST_SKIP() << "this encoder build cannot make " << c.name;

    std::string rows;
    ASSERT_TRUE(OpenQuiet(path, &rows));
    int w = 0, h = 0, nals = 0, pictures = 0;
    ASSERT_TRUE(zunconvert_bitstream_parse_get_info(&w, &h, &nals, &pictures));
    const std::string probe = Capture("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 " +
                                      Quote(path));
    // For the 1000x562 cases this checks the cropping too: in 16-pixel macroblocks H.264 codes
    // 1008x576, and only the crop offsets bring it back.
    EXPECT_EQ(std::to_string(w) + "," + std::to_string(h), probe.substr(0, probe.find('\n')));

    const Trace trace = ReadTrace(path);
    std::vector<TraceNal> flat;
    for (const auto& p : trace.packets) flat.insert(flat.end(), p.begin(), p.end());
    // Has to stop the test on a mismatch, because the loop below uses the same index for both
    // lists.
    ASSERT_EQ(static_cast<size_t>(nals), flat.size());
    int expectedTid[3] = {0, 0, 0};
    for (int i = 0; i < nals; ++i) {
        int offset = 0, length = 0, cls = -1;
        ASSERT_TRUE(zunconvert_bitstream_parse_get_nal_info(i, &offset, &length, &cls));
        const int expected = ExpectedClass(c.hevc, flat[static_cast<size_t>(i)]);
        EXPECT_EQ(cls, expected) << "unit " << i << " type " << flat[static_cast<size_t>(i)].type;
        if (c.hevc) {
            int tid = 0;
            ASSERT_TRUE(zunconvert_bitstream_parse_get_h265_nal_tid2(i, &tid));
            const int traced = flat[static_cast<size_t>(i)].tidPlus1;
            EXPECT_EQ(tid, expected == 2 ? traced : -1) << i;
            if (expected == 2 && traced >= 1 && traced <= 3) ++expectedTid[traced - 1];
        }
    }
    int t1 = -1, t2 = -1, t3 = -1;
    ASSERT_TRUE(zunconvert_bitstream_parse_get_h265_nal_tid(&t1, &t2, &t3));
    EXPECT_EQ(t1, expectedTid[0]);
    EXPECT_EQ(t2, expectedTid[1]);
    EXPECT_EQ(t3, expectedTid[2]);

    // Every unit parses in full without a syntax error, and its bytes come back.
    NalFileParser parser;
    // A separate parser object, independent of the stream held by the exported functions. It is
    // used to read units in full after the scan.
    ASSERT_TRUE(parser.Open(path));
    std::vector<NALU_t> list;
    ASSERT_EQ(parser.ScanNalus(list, -1), 0);
    ASSERT_EQ(list.size(), static_cast<size_t>(nals));
    const auto file = ReadFile(path);
    for (const auto& n : list) {
        ASSERT_TRUE(parser.ReadNaluData(n));
        // 0 is accepted because the parsers return it for units they recognise but do not parse,
        // such as filler data.
        EXPECT_GE(parser.LastParseResult(), 0) << "unit " << n.num << " type " << n.nalType;
        EXPECT_EQ(0, std::memcmp(parser.Data().data(), file.data() + n.offset, static_cast<size_t>(n.len)));
    }

    // Packet sizes: the units of each packet add up to ffprobe's size. ffmpeg's
    // H.265 parser starts a packet after the zero byte of a 4-byte start code.
    const std::string sizes = Capture("ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 " + Quote(path));
    std::istringstream in(sizes);
    std::vector<int> probeSizes;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) probeSizes.push_back(std::atoi(line.c_str()));
    }
    ASSERT_EQ(probeSizes.size(), trace.packets.size());
    std::vector<int64_t> starts;
    size_t unit = 0;
    for (size_t p = 0; p < trace.packets.size(); ++p) {
        const NALU_t& first = list[unit];
        starts.push_back(first.offset + ((c.hevc && p > 0 && first.startcodeLen == 4) ? 1 : 0));
        unit += trace.packets[p].size();
    }
    // The end of the file closes the last packet, so each size is the difference of two
    // neighbouring starts. If an H.265 packet's first unit lay at offset 1000 with a four-byte
    // start code, its start would be 1001 and the zero at 1000 would count for the packet before.
    starts.push_back(static_cast<int64_t>(file.size()));
    for (size_t p = 0; p < probeSizes.size(); ++p) EXPECT_EQ(starts[p + 1] - starts[p], probeSizes[p]) << "packet " << p;

    if (c.frameRate > 0) {
        // For H.264 the reported rate is time_scale over num_units_in_tick, and that clock ticks
        // twice per frame. The stream encoded at 60000/1001 is therefore expected to give about
        // 119.88.
        EXPECT_NEAR(parser.Info()->frameRate, c.frameRate, 0.01);
    }
}

// Each row switches on encoder features that change the syntax, such as interlacing, cropping,
// chroma format, bit depth or temporal layers. The lambda puts the row's name into the test name,
// so a failure shows which stream it was.
INSTANTIATE_TEST_SUITE_P(
    Encoders, EncodedStreams,
    ::testing::Values(
        EncoderCase{"x264_bframes", false, "320x240", "yuv420p", "--bframes 3 --b-adapt 0 --b-pyramid normal --keyint 10", 0},
        EncoderCase{"x264_slices_aud", false, "320x240", "yuv420p", "--slices 4 --aud --bframes 2", 0},
        EncoderCase{"x264_interlaced", false, "320x240", "yuv420p", "--tff --bframes 1", 0},
        EncoderCase{"x264_ntsc60", false, "320x240", "yuv420p", "--fps 60000/1001 --bframes 0", 2 * 60000.0f / 1001.0f},
        EncoderCase{"x264_cropped", false, "1000x562", "yuv420p", "--preset ultrafast", 0},
        EncoderCase{"x264_422", false, "320x240", "yuv422p", "--output-csp i422 --profile high422", 0},
        EncoderCase{"x264_444", false, "320x240", "yuv444p", "--output-csp i444 --profile high444", 0},
        EncoderCase{"x264_10bit", false, "320x240", "yuv420p", "--output-depth 10 --profile high10", 0},
        EncoderCase{"x264_weighted_cabacless", false, "320x240", "yuv420p", "--no-cabac --weightp 2 --ref 3", 0},
        EncoderCase{"x265_temporal", true, "320x240", "yuv420p", "--temporal-layers --bframes 3 --b-pyramid --keyint 10", 0},
        EncoderCase{"x265_hrd", true, "320x240", "yuv420p",
                    "--hrd --vbv-bufsize 2000 --vbv-maxrate 1000 --aud --repeat-headers --fps 30", 30.0f},
        EncoderCase{"x265_wpp_cropped", true, "1000x562", "yuv420p", "--wpp --slices 2 --frame-threads 1", 0},
        EncoderCase{"x265_422_10bit", true, "320x240", "yuv422p10le", "--output-depth 10 --profile main422-10", 0},
        EncoderCase{"x265_open_gop", true, "320x240", "yuv420p", "--keyint 8 --open-gop --bframes 2 --weightb", 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
