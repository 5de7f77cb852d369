// The exported analyser: one process-wide state, used from one thread at a time.
#include <algorithm>
#include <cstring>
#include <vector>

#include "NalFileParser.h"
#include "zunconvert.h"

namespace zunconvert {
namespace bitstream {
namespace {

// frameClasses runs parallel to nalus, one class per unit at the same index, so the two are filled
// and cleared together. The getters read the other fields only while opened is true.
struct AnalyserState {
    bool opened = false;
    NalFileParser parser;
    std::vector<NALU_t> nalus;
    std::vector<int> frameClasses;
    int pictureCount = 0;
    // Entry k counts the units of class 2 whose temporal id is k + 1.
    int tidCounts[3] = {};
    StreamInfo info;
};

AnalyserState& State() {
    static AnalyserState state;
    return state;
}

bool ValidIndex(int index) {
    return index >= 0 && static_cast<size_t>(index) < State().nalus.size();
}

}  // namespace
}  // namespace bitstream
}  // namespace zunconvert

using namespace zunconvert::bitstream;

extern "C" {

// Also run at the start of each open and after a failed scan, so a new stream replaces the units
// and counts of the one before instead of adding to them.
ZUNCONVERT_API void zunconvert_bitstream_parse_release(void) {
    AnalyserState& s = State();
    s.opened = false;
    s.parser.Close();
    s.nalus.clear();
    s.frameClasses.clear();
    s.pictureCount = 0;
    std::fill(std::begin(s.tidCounts), std::end(s.tidCounts), 0);
}

ZUNCONVERT_API bool zunconvert_bitstream_parser_open(const char* path) {
    zunconvert_bitstream_parse_release();
    if (!path) return false;
    AnalyserState& s = State();
    if (!s.parser.Open(path)) return false;
    if (s.parser.ScanNalus(s.nalus, -1) < 0) {
        zunconvert_bitstream_parse_release();
        return false;
    }
    if (const StreamInfo* info = s.parser.Info()) s.info = *info;
    std::vector<int>& tids = s.parser.TemporalIds();
    // DescribeNalu is handed the running picture counter, so each unit goes through it once, in
    // list order.
    for (size_t i = 0; i < s.nalus.size(); ++i) {
        const int cls = DescribeNalu(s.nalus[i], &s.pictureCount);
        s.frameClasses.push_back(cls);
        if (i < tids.size()) {
            // The ids are rewritten in place: a unit of another class gets -1, which the tid2
            // getter then returns. In class 2, id 2 adds to tidCounts[1], while 0 or 4 adds to no
            // counter.
            if (cls != 2) tids[i] = -1;
            else if (tids[i] >= 1 && tids[i] <= 3) ++s.tidCounts[tids[i] - 1];
        }
    }
    // Set last, because every getter refuses to run without it.
    s.opened = true;
    return true;
}

ZUNCONVERT_API bool zunconvert_bitstream_parse_get_info(int* width, int* height, int* nalCount, int* frameCount) {
    const AnalyserState& s = State();
    if (!s.opened || !width || !height || !nalCount || !frameCount) return false;
    *width = s.info.width;
    *height = s.info.height;
    *nalCount = static_cast<int>(s.nalus.size());
    *frameCount = s.pictureCount;
    return true;
}

ZUNCONVERT_API bool zunconvert_bitstream_parse_get_nal_info(int index, int* offset, int* length, int* frameClass) {
    const AnalyserState& s = State();
    if (!s.opened || !ValidIndex(index) || !offset || !length || !frameClass) return false;
    const NALU_t& n = s.nalus[static_cast<size_t>(index)];
    *offset = n.offset;
    *length = n.len;
    *frameClass = s.frameClasses[static_cast<size_t>(index)];
    return true;
}

// Copies at most len bytes and adds no terminator. ReadNaluData first loads the unit into the
// parser's buffer. A len of 2000 for a 500-byte unit copies at most 500, and a negative len copies
// nothing yet returns true.
ZUNCONVERT_API bool zunconvert_bitstream_parse_get_nal_date(int index, char* dst, int len) {
    AnalyserState& s = State();
    if (!s.opened || !ValidIndex(index) || !dst) return false;
    const NALU_t& n = s.nalus[static_cast<size_t>(index)];
    if (!s.parser.ReadNaluData(n)) return false;
    const size_t count = static_cast<size_t>(std::clamp(len, 0, n.len));
    std::memcpy(dst, s.parser.Data().data(), std::min(count, s.parser.Data().size()));
    return true;
}

ZUNCONVERT_API bool zunconvert_bitstream_parse_get_h265_nal_tid(int* count1, int* count2, int* count3) {
    const AnalyserState& s = State();
    if (!s.opened || !count1 || !count2 || !count3) return false;
    *count1 = s.tidCounts[0];
    *count2 = s.tidCounts[1];
    *count3 = s.tidCounts[2];
    return true;
}

ZUNCONVERT_API bool zunconvert_bitstream_parse_get_h265_nal_tid2(int index, int* tid) {
    AnalyserState& s = State();
    if (!s.opened || !tid || index < 0) return false;
    const std::vector<int>& tids = s.parser.TemporalIds();
    // The bound is the id list, not the unit list, since open allows for fewer ids than units.
    if (static_cast<size_t>(index) >= tids.size()) return false;
    *tid = tids[static_cast<size_t>(index)];
    return true;
}

}  // extern "C"
