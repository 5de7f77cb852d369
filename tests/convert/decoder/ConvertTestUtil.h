// Helpers of the zunconvert tests: a temporary folder, running the command-line
// tools that serve as oracles, MD5 sums and an Annex-B access-unit splitter.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.h"

extern "C" {
#include <libavutil/md5.h>
}

namespace convert_test {

// Gives the conversion tests process, file and checksum helpers, plus a two-stage cutter for
// Annex-B streams. SplitNals finds start codes and records offsets into the caller's buffer, and
// SplitAccessUnits uses those offsets to copy whole units into one byte vector per picture. Text
// returned by Capture can go through ParseFrameMd5, whose sums have the same 32-digit form that
// Md5 builds from raw bytes. The helpers share no state, so they can be called in any order.
struct TempDir : oskora_test::TempDir {
    TempDir() : oskora_test::TempDir("zunconvert") {}
};

// Inside single quotes the shell takes everything literally except the quote itself, so each one
// closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
inline std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// Runs a shell command; true when it exits with 0. Standard error is discarded.
inline bool Shell(const std::string& cmd) { return std::system((cmd + " 2>/dev/null").c_str()) == 0; }

// Runs a command and returns its standard output.
inline std::string Capture(const std::string& cmd) {
    std::string out;
    FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r");
    // A failed start yields the same empty string as a command that prints nothing, and the exit
    // status from pclose is dropped, so callers can judge only by the text.
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// Bytes are read raw, without whitespace skipping. A file that cannot be opened gives an empty
// vector, just like an empty file.
inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

inline std::string Md5(const uint8_t* data, size_t len) {
    uint8_t digest[16];
    av_md5_sum(digest, data, len);
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (uint8_t b : digest) {
        // High nibble first, in lower case: 0xAF becomes "af".
        s += hex[b >> 4];
        s += hex[b & 15];
    }
    return s;
}

// The MD5 column of `ffmpeg -f framemd5` output, one entry per frame.
inline std::vector<std::string> ParseFrameMd5(const std::string& text) {
    std::vector<std::string> sums;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        // The sum is the last column, so searching from the right works however many columns come
        // before it.
        const auto comma = line.rfind(',');
        if (comma == std::string::npos) continue;
        std::string sum = line.substr(comma + 1);
        sum.erase(0, sum.find_first_not_of(' '));
        // The length test drops lines whose last column is not a 32-character sum, including one
        // that was only spaces and is now empty.
        if (sum.size() == 32) sums.push_back(sum);
    }
    return sums;
}

// Offsets into the buffer that was split, so they mean nothing without it. header - start is 3 or
// 4, depending on the start code's length.
struct Nal {
    size_t start;  // first byte of the start code
    size_t header; // first byte of the NAL header
    size_t end;    // one past the last byte
};

inline std::vector<Nal> SplitNals(const std::vector<uint8_t>& s) {
    std::vector<Nal> nals;
    size_t i = 0;
    const size_t n = s.size();
    // Matches 00 00 01 and moves the start back by one if a zero precedes it. For 00 00 00 01 at
    // offset 0 the match is at k = 1, giving codeStart 0 and payload 4. Later searches begin just
    // after a 01 byte, so that step back cannot reach into the previous start code.
    auto findStart = [&](size_t from, size_t* codeStart, size_t* payload) {
        for (size_t k = from; k + 3 <= n; ++k) {
            if (s[k] == 0 && s[k + 1] == 0 && s[k + 2] == 1) {
                *codeStart = (k > 0 && s[k - 1] == 0) ? k - 1 : k;
                *payload = k + 3;
                return true;
            }
        }
        return false;
    };
    size_t cs, pl;
    if (!findStart(0, &cs, &pl)) return nals;
    i = pl;
    while (true) {
        size_t ncs, npl;
        if (findStart(i, &ncs, &npl)) {
            // A unit ends where the next start code begins, so consecutive units tile the buffer
            // without gaps.
            nals.push_back({cs, pl, ncs});
            cs = ncs;
            pl = npl;
            i = npl;
        } else {
            nals.push_back({cs, pl, n});
            break;
        }
    }
    return nals;
}

// Groups the NAL units of an Annex-B stream into access units (one picture each).
inline std::vector<std::vector<uint8_t>> SplitAccessUnits(const std::vector<uint8_t>& s, bool hevc) {
    std::vector<std::vector<uint8_t>> aus;
    std::vector<uint8_t> cur;
    bool curHasVcl = false;
    for (const Nal& nal : SplitNals(s)) {
        // Units with fewer than three bytes from the header on are left out of the result; this
        // also keeps the read at header + 2 below in bounds.
        if (nal.header + 2 >= nal.end) continue;
        bool vcl = false, firstSlice = false, startsAu = false;
        if (hevc) {
            // The HEVC type sits in bits 1 to 6 of the first header byte: 0x40 gives 32, a VPS.
            const int type = (s[nal.header] >> 1) & 0x3F;
            vcl = type < 32;
            firstSlice = vcl && (s[nal.header + 2] & 0x80);
            // Parameter sets, the delimiter and prefix SEI open a new picture. Suffix SEI (40) is
            // not listed, so it stays with the picture before it.
            startsAu = type == 35 || type == 32 || type == 33 || type == 34 || type == 39 ||
                       (type >= 41 && type <= 44);
        } else {
            const int type = s[nal.header] & 0x1F;
            vcl = type >= 1 && type <= 5;
            // first_mb_in_slice is Exp-Golomb coded, so a set top bit means the value 0: the slice
            // starts a new picture.
            firstSlice = vcl && (s[nal.header + 1] & 0x80);
            startsAu = type == 9 || type == 7 || type == 8 || type == 6 || (type >= 14 && type <= 18);
        }
        // Cutting only once a slice has been collected keeps leading parameter sets with their
        // picture: SPS, PPS, IDR, P gives two units, the first holding SPS, PPS and IDR.
        if (curHasVcl && (startsAu || firstSlice)) {
            aus.push_back(cur);
            cur.clear();
            curHasVcl = false;
        }
        cur.insert(cur.end(), s.begin() + static_cast<std::ptrdiff_t>(nal.start),
                   s.begin() + static_cast<std::ptrdiff_t>(nal.end));
        curHasVcl = curHasVcl || vcl;
    }
    // Leftover units with no slice among them form no picture and are dropped.
    if (!cur.empty() && curHasVcl) aus.push_back(cur);
    return aus;
}

// The 28-byte frame trailer the cameras append to encoded frames.
inline std::vector<uint8_t> FrameTrailer(int stream, int width, int height) {
    std::vector<uint8_t> t(28, 0);
    t[0] = 0x55;
    t[1] = 0x66;
    t[2] = 0xAA;
    t[3] = 0xBB;
    auto put32 = [&](size_t at, uint32_t v) {
        // Little-endian: 640 (0x280) is stored as 80 02 00 00. Bytes 16 to 27 stay zero.
        for (int k = 0; k < 4; ++k) t[at + k] = static_cast<uint8_t>(v >> (8 * k));
    };
    put32(4, static_cast<uint32_t>(stream));
    put32(8, static_cast<uint32_t>(width));
    put32(12, static_cast<uint32_t>(height));
    return t;
}

}  // namespace convert_test
