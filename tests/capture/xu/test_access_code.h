// A fresh random access code for this test process, set through the environment, so no
// code is written down anywhere.
#pragma once

#include <cstdlib>
#include <random>

#include "oskora/platform/xu_access_code.h"

namespace xutest {

inline void SetRandomAccessCode() {
  std::random_device rd;
  std::mt19937 rng(rd());
  std::uniform_int_distribution<int> ch(0x21, 0x7E);
  char code[9] = {};
  for (int i = 0; i < 8; ++i) code[i] = static_cast<char>(ch(rng));
  setenv("OSKORA_XU_ACCESS_CODE", code, 1);
  oskora::platform::xu::WipeBytes(code, sizeof code);
}

}  // namespace xutest
