// Annex-B file scanner: indexes the NAL units of an H.264 or H.265 stream file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "H264StreamParser.h"
#include "H265StreamParser.h"
#include "StreamInfo.h"

namespace zunconvert {
namespace bitstream {

enum StreamCodec { kCodecH264 = 0, kCodecH265 = 1, kCodecUnknown = 2 };

// Buffered byte reader over a FILE with absolute positions.
class FileByteReader {
public:
    explicit FileByteReader(std::FILE* file = nullptr) : m_file(file) {}
    void Reset(std::FILE* file);
    int Get();  // next byte, or -1 at the end
    int64_t Tell() const { return m_base + static_cast<int64_t>(m_pos); }
    bool Seek(int64_t offset);
    bool AtEnd();

private:
    bool Fill();
    std::FILE* m_file = nullptr;
    std::vector<uint8_t> m_buf;
    size_t m_pos = 0;
    size_t m_len = 0;
    int64_t m_base = 0;
};

class NalFileParser {
public:
    ~NalFileParser();

    static StreamCodec DetectStreamCodec(const std::string& path);
    // Offset of the first start code within the first 0xFFFFF bytes, or -1;
    // the reader is left on it.
    static int64_t FindFirstStartCode(FileByteReader& reader, int* startCodeLength);

    // Largest NAL unit the scan takes (start code included); a longer one stops
    // it with an error before more of the file is read.
    static constexpr size_t kDefaultMaxNaluBytes = size_t{256} << 20;
    void SetMaxNaluBytes(size_t bytes) { m_maxNaluBytes = bytes; }

    bool Open(const std::string& path);
    void Close();
    // Fills list with every NAL unit (maxCount <= 0: all). 0, or -1 without a start
    // code or for a unit beyond the size limit.
    int ScanNalus(std::vector<NALU_t>& list, int maxCount);
    // Reads the unit again and parses it in full; its bytes are then in Data().
    bool ReadNaluData(const NALU_t& nalu);

    StreamCodec Codec() const { return m_codec; }
    const StreamInfo* Info() const;
    const std::vector<int>& TemporalIds() const { return m_tids; }
    std::vector<int>& TemporalIds() { return m_tids; }
    const std::vector<uint8_t>& Data() const { return m_copy; }
    // The syntax parser's result for the last re-read unit (-1: syntax error).
    int LastParseResult() const { return m_lastParse; }
    H264StreamParser* H264() { return m_h264.get(); }
    H265StreamParser* H265() { return m_h265.get(); }

private:
    // Length of the unit at the window's unit position (start code included), 0
    // at the end, -1 when no start code is there, -2 for a unit over the limit.
    int ReadNextNalu(NALU_t& record);
    // Reads the next chunk of the file into the window, first dropping the bytes
    // before the current unit; false at the end of the file.
    bool FillWindow();
    int ParseUnit(const uint8_t* payload, int size, bool scan);

    StreamCodec m_codec = kCodecUnknown;
    std::string m_path;
    std::FILE* m_file = nullptr;
    FileByteReader m_reader;
    std::unique_ptr<H264StreamParser> m_h264;
    std::unique_ptr<H265StreamParser> m_h265;
    std::vector<int> m_tids;
    static constexpr size_t kWindowChunk = size_t{1} << 20;
    std::vector<uint8_t> m_window;  // file bytes from m_windowBase on, during a scan
    int64_t m_windowBase = 0;
    size_t m_unit = 0;  // where the current unit starts in the window
    bool m_eof = false;
    size_t m_maxNaluBytes = kDefaultMaxNaluBytes;
    std::vector<uint8_t> m_copy;  // bytes of the last re-read unit
    int m_lastParse = 0;
};

// Frame class and table row of one unit; the picture count grows for pictures.
int DescribeNalu(const NALU_t& nalu, int* pictureCount);

}  // namespace bitstream
}  // namespace zunconvert
