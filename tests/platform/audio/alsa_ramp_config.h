// A private ALSA configuration whose default device is the `file` plugin reading a
// known 16-bit ramp. Install() must run before the process's first ALSA call.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "temp_dir.h"

namespace oskora_test {

inline uint16_t RampAt(size_t i) { return static_cast<uint16_t>(i * 7 + 3); }

class AlsaRampConfig {
 public:
  bool Install(size_t samples) {
    dir_ = MakeTempDir("oskora-alsa");
    if (dir_.empty()) return false;
    std::ofstream ramp(dir_ + "/ramp.raw", std::ios::binary);
    for (size_t i = 0; i < samples; ++i) {
      const uint16_t v = RampAt(i);
      const char bytes[2] = {static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
      ramp.write(bytes, 2);
    }
    std::ofstream conf(dir_ + "/asound.conf");
    conf << "pcm.!default {\n  type file\n  slave.pcm \"quiet\"\n  file \"/dev/null\"\n"
         << "  infile \"" << dir_ << "/ramp.raw\"\n  format \"raw\"\n}\n"
         << "pcm.quiet { type null }\n";
    if (!ramp.good() || !conf.good()) return false;
    setenv("ALSA_CONFIG_PATH", (dir_ + "/asound.conf").c_str(), 1);
    return true;
  }
  void Remove() {
    if (dir_.empty()) return;
    std::remove((dir_ + "/ramp.raw").c_str());
    std::remove((dir_ + "/asound.conf").c_str());
    rmdir(dir_.c_str());
    dir_.clear();
  }

 private:
  std::string dir_;
};

}  // namespace oskora_test
