/*
 * Finds the NAL units of an H.264 or H.265 byte-stream file and hands them to the parser for that
 * codec. Open settles the codec and creates one parser, ScanNalus splits the file at its start
 * codes into a list of records, and ReadNaluData loads and parses the unit of one record. The byte
 * reader and the scan window share a single file handle, so code that moves the handle directly
 * has to reset the reader afterwards.
 */
#include "NalFileParser.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "oskora/platform/sys.h"

namespace zunconvert {
namespace bitstream {

namespace {

constexpr size_t kReadChunk = 64 << 10;
constexpr int64_t kFirstStartCodeLimit = 0xFFFFF;

}  // namespace

void FileByteReader::Reset(std::FILE* file) {
    m_file = file;
    m_pos = m_len = 0;
    m_base = 0;
}

// m_base is the file offset of m_buf[0]. Adding the old length before the read moves it past the
// used chunk, from 0 to 65536 after a full first chunk. At the end of the file m_len becomes 0, so
// repeated calls no longer change m_base.
bool FileByteReader::Fill() {
    if (!m_file) return false;
    if (m_buf.size() != kReadChunk) m_buf.resize(kReadChunk);
    m_base += static_cast<int64_t>(m_len);
    m_pos = 0;
    m_len = std::fread(m_buf.data(), 1, m_buf.size(), m_file);
    return m_len > 0;
}

int FileByteReader::Get() {
    if (m_pos >= m_len && !Fill()) return -1;
    return m_buf[m_pos++];
}

bool FileByteReader::AtEnd() { return m_pos >= m_len && !Fill(); }

bool FileByteReader::Seek(int64_t offset) {
    // An offset in the buffered range, its end included, only moves the cursor, so stepping back
    // to a start code still in the buffer costs no file access.
    if (offset >= m_base && offset <= m_base + static_cast<int64_t>(m_len)) {
        m_pos = static_cast<size_t>(offset - m_base);
        return true;
    }
    if (!m_file || std::fseek(m_file, static_cast<long>(offset), SEEK_SET) != 0) return false;
    m_base = offset;
    m_pos = m_len = 0;
    return true;
}

NalFileParser::~NalFileParser() { Close(); }

void NalFileParser::Close() {
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
    m_reader.Reset(nullptr);
    m_h264.reset();
    m_h265.reset();
}

StreamCodec NalFileParser::DetectStreamCodec(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) {
        const std::string ext = name.substr(dot + 1);
        if (ext == "h265" || ext == "265" || ext == "hevc") return kCodecH265;
        if (ext == "h264" || ext == "264" || ext == "avc") return kCodecH264;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return kCodecUnknown;
    FileByteReader reader(f);
    int scLen = 0;
    StreamCodec codec = kCodecUnknown;
    if (FindFirstStartCode(reader, &scLen) >= 0) {
        reader.Seek(reader.Tell() + scLen);
        const int b = reader.Get();
        if (b >= 0) {
            // H.264 keeps the type in the low five bits, H.265 in the six bits above the lowest.
            // 0x67 gives H.264 type 7, an SPS. 0x40 gives 0 there, and 0x40 >> 1 is 32, an H.265
            // VPS. A byte that fits both is taken as H.264.
            const int h264Type = b & 0x1F;
            if (h264Type >= 1 && h264Type <= 21) codec = kCodecH264;
            else if (((b >> 1) & 0x3F) < 48) codec = kCodecH265;
            else codec = kCodecH264;
        }
    }
    std::fclose(f);
    return codec;
}

// last4 holds the latest four bytes. On success the reader stands on the first byte of the start
// code and not behind it, which is why DetectStreamCodec skips scLen bytes itself.
int64_t NalFileParser::FindFirstStartCode(FileByteReader& reader, int* startCodeLength) {
    uint32_t last4 = 0xFFFFFFFFu;
    int64_t read = 0;
    while (read < kFirstStartCodeLimit) {
        const int b = reader.Get();
        if (b < 0) return -1;
        ++read;
        last4 = (last4 << 8) | static_cast<uint32_t>(b);
        int len = 0;
        // The longer code is tested first: 00 00 00 01 also matches the three-byte pattern, and at
        // the start of a file the offset would then be 1 instead of 0.
        if (read >= 4 && last4 == 0x00000001u) len = 4;
        else if (read >= 3 && (last4 & 0xFFFFFFu) == 0x000001u) len = 3;
        if (len) {
            const int64_t offset = reader.Tell() - len;
            reader.Seek(offset);
            if (startCodeLength) *startCodeLength = len;
            return offset;
        }
    }
    return -1;
}

bool NalFileParser::Open(const std::string& path) {
    m_tids.clear();
    m_path = path;
    m_codec = DetectStreamCodec(path);
    if (m_codec == kCodecUnknown) return false;
    // Both are cleared so that only one parser exists afterwards; ParseUnit and Info choose the
    // codec by which pointer is set. A new parser also starts without the parameter sets of the
    // previous file.
    m_h264.reset();
    m_h265.reset();
    if (m_codec == kCodecH265) m_h265 = std::make_unique<H265StreamParser>();
    else m_h264 = std::make_unique<H264StreamParser>();
    if (m_file) std::fclose(m_file);
    m_file = std::fopen(path.c_str(), "rb");
    m_reader.Reset(m_file);
    return m_file != nullptr;
}

const StreamInfo* NalFileParser::Info() const {
    if (m_h265) return &m_h265->Info();
    if (m_h264) return &m_h264->Info();
    return nullptr;
}

int NalFileParser::ParseUnit(const uint8_t* payload, int size, bool scan) {
    if (m_h265) {
        m_h265->SetScanMode(scan);
        const int r = m_h265->ReadNalu(payload, size);
        m_h265->SetScanMode(false);
        return r;
    }
    if (m_h264) {
        m_h264->SetScanMode(scan);
        const int r = m_h264->ReadNalu(payload, size);
        m_h264->SetScanMode(false);
        return r;
    }
    return -1;
}

namespace {

// Index of the first 00 00 01 whose first byte lies at or after from, or npos.
size_t FindStartCodeTriple(const uint8_t* data, size_t from, size_t end) {
    // Jumping from one 01 to the next avoids a test on each byte. For 05 00 00 01 with from 0, the
    // search begins at index 2, finds the 01 at 3 and returns 1.
    size_t at = from + 2;  // where the 01 may be
    while (at < end) {
        const void* one = std::memchr(data + at, 1, end - at);
        if (!one) return std::string::npos;
        at = static_cast<size_t>(static_cast<const uint8_t*>(one) - data);
        if (data[at - 1] == 0 && data[at - 2] == 0) return at - 2;
        ++at;
    }
    return std::string::npos;
}

}  // namespace

// Moves and may reallocate the window, so pointers into it must be taken anew afterwards.
// m_windowBase grows by what m_unit loses: 1000 + 200 becomes 1200 + 0, the same file offset, on
// which ScanNalus relies.
bool NalFileParser::FillWindow() {
    if (m_eof || !m_file) return false;
    if (m_unit > 0) {  // drop the units already listed
        m_window.erase(m_window.begin(), m_window.begin() + static_cast<std::ptrdiff_t>(m_unit));
        m_windowBase += static_cast<int64_t>(m_unit);
        m_unit = 0;
    }
    const size_t old = m_window.size();
    m_window.resize(old + kWindowChunk);
    const size_t n = std::fread(m_window.data() + old, 1, kWindowChunk, m_file);
    m_window.resize(old + n);
    if (n == 0) m_eof = true;
    return n > 0;
}

// Returns the unit's length with its start code, 0 when too few bytes remain, -1 when m_unit is
// not at a start code, and -2 when the unit is too large or memory runs out during the search.
int NalFileParser::ReadNextNalu(NALU_t& record) {
    while (m_window.size() - m_unit < 4 && FillWindow()) {
    }
    const size_t avail = m_window.size() - m_unit;
    if (avail < 3) return 0;
    const uint8_t* u = m_window.data() + m_unit;
    int scLen = 3;
    if (!(u[0] == 0 && u[1] == 0 && u[2] == 1)) {
        if (avail < 4) return 0;
        if (!(u[0] == 0 && u[1] == 0 && u[2] == 0 && u[3] == 1)) return -1;
        scLen = 4;
    }
    // The unit ends where the next start code begins: at a 00 00 01 after its own
    // start code, one byte earlier when a zero comes before it (00 00 00 01).
    size_t searchFrom = static_cast<size_t>(scLen);  // relative to the unit
    size_t end = std::string::npos;                 // relative to the unit
    for (;;) {
        const size_t t = FindStartCodeTriple(m_window.data() + m_unit, searchFrom, m_window.size() - m_unit);
        if (t != std::string::npos) {
            // In 00 00 01 65 AA 00 00 00 01 the triple is at 6 and byte 5 is zero, so end is 5.
            // The step back cannot cut into the unit's own start code, as that ends in 01.
            end = m_window[m_unit + t - 1] == 0 ? t - 1 : t;
            break;
        }
        const size_t have = m_window.size() - m_unit;
        if (have > m_maxNaluBytes) {
            oskora::platform::sys::DebugTrace("zunconvert: a NAL unit exceeds the size limit; the scan stops\n");
            return -2;
        }
        // The last two bytes are searched again because a start code may straddle the chunk
        // border, with 00 00 before it and 01 after.
        searchFrom = std::max(searchFrom, have >= 2 ? have - 2 : size_t{0});
        try {
            if (!FillWindow()) break;  // the unit runs to the end of the file
        } catch (const std::bad_alloc&) {
            std::printf("Could not allocate buffer memory\n");
            return -2;
        }
    }
    const size_t len = end == std::string::npos ? m_window.size() - m_unit : end;
    if (len > m_maxNaluBytes || len > static_cast<size_t>(INT32_MAX)) return -2;
    // Taken again, since FillWindow may have moved the data.
    u = m_window.data() + m_unit;
    record.len = static_cast<int>(len);
    record.startcodeLen = scLen;
    auto at = [&](size_t i) -> unsigned { return i < len ? u[i] : 0u; };
    if (scLen == 3)
        std::snprintf(record.startcodeBuffer, sizeof(record.startcodeBuffer), "%02x%02x%02x%02x", at(0), at(1), at(2),
                      at(3));
    else
        std::snprintf(record.startcodeBuffer, sizeof(record.startcodeBuffer), "%02x%02x%02x%02x%02x", at(0), at(1),
                      at(2), at(3), at(4));

    // The result is not used: a unit that fails to parse still gets a record, and the scan goes
    // on.
    ParseUnit(u + scLen, record.len - scLen, true);
    if (m_h265) {
        record.nalType = m_h265->NalUnitType();
        record.sliceType = m_h265->SliceType();
        m_tids.push_back(m_h265->TemporalIdPlus1());
    } else {
        record.nalType = m_h264->NalUnitType();
        record.sliceType = m_h264->SliceType();
    }
    m_unit += len;
    return record.len;
}

// Appends to list without clearing it; a maxCount of 0 or less means no limit. Units found before
// a failure stay in the list even when -1 is returned.
int NalFileParser::ScanNalus(std::vector<NALU_t>& list, int maxCount) {
    if (!m_file) return -1;
    m_reader.Seek(0);
    int scLen = 0;
    const int64_t first = FindFirstStartCode(m_reader, &scLen);
    if (first < 0) return -1;
    // The scan reads the file through its own window from the first start code on.
    if (std::fseek(m_file, static_cast<long>(first), SEEK_SET) != 0) return -1;
    m_reader.Reset(m_file);
    m_window.clear();
    m_windowBase = first;
    m_unit = 0;
    m_eof = false;
    int count = 0;
    int result = 0;
    while (maxCount <= 0 || count < maxCount) {
        NALU_t record;
        record.type = m_codec;
        const int64_t offset = m_windowBase + static_cast<int64_t>(m_unit);
        int len = 0;
        try {
            len = ReadNextNalu(record);
        } catch (const std::bad_alloc&) {
            std::printf("Could not allocate buffer memory\n");
            len = -2;
        }
        if (len == -2) result = -1;
        if (len <= 0) break;
        if (offset > INT32_MAX) {  // offsets are reported as int
            oskora::platform::sys::DebugTrace("zunconvert: units beyond 2 GiB are not indexed\n");
            break;
        }
        record.num = count++;
        record.offset = static_cast<int>(offset);
        list.push_back(record);
    }
    m_window.clear();
    m_window.shrink_to_fit();
    // ReadNaluData seeks for itself; the buffered reader starts over.
    m_reader.Reset(m_file);
    return result;
}

// True means the bytes were loaded, not that they parsed; the parser's own result goes to
// m_lastParse. The record must come from a scan of the same file, as its offset and lengths are
// used as they are.
bool NalFileParser::ReadNaluData(const NALU_t& nalu) {
    if (!m_file || nalu.len <= 0) return false;
    m_copy.assign(static_cast<size_t>(nalu.len), 0);
    if (std::fseek(m_file, nalu.offset, SEEK_SET) != 0) return false;
    if (std::fread(m_copy.data(), 1, m_copy.size(), m_file) != m_copy.size()) return false;
    // The buffered reader no longer matches the file position.
    m_reader.Reset(m_file);
    m_reader.Seek(nalu.offset + nalu.len);
    const int sc = nalu.startcodeLen;
    if (sc < 0 || sc > nalu.len) return false;
    m_lastParse = ParseUnit(m_copy.data() + sc, nalu.len - sc, false);
    return true;
}

int DescribeNalu(const NALU_t& n, int* pictureCount) {
    int cls = 4;
    char label[260] = {};
    const int pc = *pictureCount;
    if (n.type == kCodecH264) {
        switch (n.nalType) {
        case 1:
            switch (n.sliceType) {
            // H.264 slice types 5 to 9 repeat 0 to 4 and add that the picture's slices share the
            // type, so 0 and 5 are both P.
            case 0: case 5: cls = 2; std::snprintf(label, sizeof(label), "P Slice #%d", pc); break;
            case 1: case 6: cls = 3; std::snprintf(label, sizeof(label), "B Slice #%d", pc); break;
            case 2: case 7: cls = 1; std::snprintf(label, sizeof(label), "I Slice #%d", pc); break;
            default: cls = 4; break;
            }
            ++*pictureCount;
            break;
        case 5: cls = 1; std::snprintf(label, sizeof(label), "IDR #%d", pc); ++*pictureCount; break;
        case 6: cls = 0; std::snprintf(label, sizeof(label), "SEI"); break;
        case 7: cls = 0; std::snprintf(label, sizeof(label), "SPS"); break;
        case 8: cls = 0; std::snprintf(label, sizeof(label), "PPS"); break;
        case 9: cls = 0; std::snprintf(label, sizeof(label), "AUD"); break;
        case 2: case 3: case 4: case 10: case 11: case 12: case 13: case 19: cls = 0; break;
        default: cls = 4; break;
        }
    } else {
        // H.265 numbers slices differently: 0 is B and 1 is P, the reverse of H.264.
        const int t = n.nalType;
        if (t <= 3 || t == 6 || t == 7) {
            const bool wide = t != 0 && t != 1;  // TSA and RADL labels have two blanks
            switch (n.sliceType) {
            case 0: cls = 3; std::snprintf(label, sizeof(label), "B Slice  #%d", pc); break;
            case 1: cls = 2; std::snprintf(label, sizeof(label), wide ? "P Slice  #%d" : "P Slice #%d", pc); break;
            case 2: cls = 1; std::snprintf(label, sizeof(label), wide ? "I Slice  #%d" : "I Slice #%d", pc); break;
            default: cls = 4; break;
            }
            ++*pictureCount;
        } else if (t == 19 || t == 20) {
            cls = 1;
            std::snprintf(label, sizeof(label), "IDR #%d", pc);
            ++*pictureCount;
        } else if (t == 21) {
            cls = 0;
            std::snprintf(label, sizeof(label), "CRA #%d", pc);
            ++*pictureCount;
        } else if (t == 32) {
            cls = 0; std::snprintf(label, sizeof(label), "VPS");
        } else if (t == 33) {
            cls = 0; std::snprintf(label, sizeof(label), "SPS");
        } else if (t == 34) {
            cls = 0; std::snprintf(label, sizeof(label), "PPS");
        } else if (t == 35) {
            cls = 0; std::snprintf(label, sizeof(label), "AUD");
        } else if (t == 37 || t == 38) {
            cls = 0;
        } else if (t == 39 || t == 40) {
            cls = 0; std::snprintf(label, sizeof(label), "SEI");
        }
    }
    // The longest int takes eleven characters and a terminator, which fits in 16. The printed
    // number is one higher than n.num, as records count from 0.
    char num[16], offset[16], len[16];
    std::snprintf(num, sizeof(num), "%d", n.num + 1);
    std::snprintf(offset, sizeof(offset), "%08X", static_cast<unsigned>(n.offset));
    std::snprintf(len, sizeof(len), "%d", n.len);
    std::printf("%5s| %8s| %8s| %12s| %12s|\n", num, offset, len, n.startcodeBuffer, label);
    return cls;
}

}  // namespace bitstream
}  // namespace zunconvert
