#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace muxertest {

// A temporary folder removed with its files at the end of the test.
struct TempDir : oskora_test::TempDir {
  TempDir() : oskora_test::TempDir("zunmuxer-test") {}
};

// Runs a shell command and returns its standard output; status gets the exit status.
inline std::string run(const std::string& cmd, int* status = nullptr) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) {
    if (status) *status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = pclose(p);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

// What ffmpeg reports decoding every stream of a file at the rates it reads in it; empty when
// all went well (two pictures at one time at the file's rate are an error). outputArgs go to
// the decode's output.
inline std::string decodeErrors(const std::string& file, const std::string& outputArgs = "") {
  return run("ffmpeg -v error -i '" + file + "' -map 0 " + outputArgs + " -f null - 2>&1");
}

inline std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline long fileSize(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) out.push_back(line);
  return out;
}

// Splits an Annex-B stream into access units at its access-unit delimiters (H.264 NAL type 9,
// H.265 NAL type 35).
inline std::vector<std::vector<uint8_t>> splitOnAud(const std::vector<uint8_t>& s, bool hevc) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 4 < s.size(); ++i) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      const uint8_t h = s[i + 3];
      const bool aud = hevc ? ((h >> 1) & 0x3F) == 35 : (h & 0x1F) == 9;
      if (aud) starts.push_back(i > 0 && s[i - 1] == 0 ? i - 1 : i);
      i += 2;
    }
  }
  // headers in front of the first delimiter belong to the first access unit
  if (!starts.empty() && starts[0] != 0) starts.insert(starts.begin(), 0);
  std::vector<std::vector<uint8_t>> out;
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : s.size();
    out.emplace_back(s.begin() + static_cast<long>(starts[k]), s.begin() + static_cast<long>(end));
  }
  return out;
}

// Whether an access unit holds an IDR (H.264) or IRAP (H.265) picture.
inline bool holdsKeyPicture(const std::vector<uint8_t>& au, bool hevc) {
  for (size_t i = 0; i + 3 < au.size(); ++i) {
    if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1) {
      const uint8_t h = au[i + 3];
      if (hevc) {
        const int t = (h >> 1) & 0x3F;
        if (t >= 16 && t <= 21) return true;
      } else if ((h & 0x1F) == 5) {
        return true;
      }
    }
  }
  return false;
}

// Start offsets of the NAL units of an Annex-B access unit (their start codes).
inline std::vector<size_t> nalStarts(const std::vector<uint8_t>& au) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 < au.size(); ++i) {
    if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1) {
      starts.push_back(i > 0 && au[i - 1] == 0 ? i - 1 : i);
      i += 2;
    }
  }
  return starts;
}

inline int nalType(const std::vector<uint8_t>& au, size_t start, bool hevc) {
  while (au[start] == 0) ++start;
  const uint8_t header = au[start + 1];
  return hevc ? (header >> 1) & 0x3F : header & 0x1F;
}

// The NAL types of an Annex-B access unit, in order.
inline std::vector<int> nalTypes(const std::vector<uint8_t>& au, bool hevc) {
  std::vector<int> out;
  for (size_t start : nalStarts(au)) out.push_back(nalType(au, start, hevc));
  return out;
}

// The access unit without the NAL units whose type drop() picks.
template <typename Pick>
std::vector<uint8_t> withoutNalUnits(const std::vector<uint8_t>& au, bool hevc, Pick drop) {
  const std::vector<size_t> starts = nalStarts(au);
  std::vector<uint8_t> out;
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : au.size();
    if (!drop(nalType(au, starts[k], hevc)))
      out.insert(out.end(), au.begin() + static_cast<long>(starts[k]), au.begin() + static_cast<long>(end));
  }
  return out;
}

// The sample numbers (from 1) of the sync-sample table of an MP4 written without faststart;
// empty when the file has none (every sample is then a sync sample).
inline std::vector<uint32_t> syncSamples(const std::vector<uint8_t>& mp4) {
  std::vector<uint32_t> out;
  const std::string text(mp4.begin(), mp4.end());
  const size_t moov = text.rfind("moov");
  if (moov == std::string::npos) return out;
  const size_t stss = text.find("stss", moov);
  if (stss == std::string::npos || stss + 12 > mp4.size()) return out;
  auto be32 = [&](size_t at) {
    return static_cast<uint32_t>(mp4[at] << 24 | mp4[at + 1] << 16 | mp4[at + 2] << 8 | mp4[at + 3]);
  };
  const uint32_t count = be32(stss + 8);
  for (uint32_t i = 0; i < count && stss + 16 + 4 * i <= mp4.size(); ++i)
    out.push_back(be32(stss + 12 + 4 * i));
  return out;
}

// Interleaved 16-bit PCM: a 1 kHz sine.
inline std::vector<uint8_t> sinePcm(int seconds, int channels = 2, int rate = 48000) {
  std::vector<uint8_t> pcm(static_cast<size_t>(seconds) * rate * channels * 2);
  auto* s = reinterpret_cast<int16_t*>(pcm.data());
  for (int i = 0; i < seconds * rate; ++i) {
    const auto v = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 1000.0 * i / rate));
    for (int c = 0; c < channels; ++c) s[i * channels + c] = v;
  }
  return pcm;
}

}  // namespace muxertest
