// The extension-unit access code: the build setting OSKORA_XU_ACCESS_CODE, overridable at
// run time by the environment variable of the same name. Header-only so the camera side
// and the virtual firmware read the one setting the same way. Never print it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if __has_include("oskora_xu_access_code.h")
#include "oskora_xu_access_code.h"
#endif

namespace oskora::platform::xu {

inline void WipeBytes(void* p, size_t n) {
  volatile uint8_t* b = static_cast<volatile uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) b[i] = 0;
}

inline bool IsAccessCodeByte(char c) { return c >= 0x20 && c <= 0x7E; }

// Fills out with the 8 code bytes. false (out zeroed) when no valid code is set: an
// environment value that is not exactly 8 printable ASCII characters counts as unset.
inline bool LoadXuAccessCode(uint8_t out[8]) {
  WipeBytes(out, 8);
  const char* env = std::getenv("OSKORA_XU_ACCESS_CODE");
  if (env != nullptr && env[0] != '\0') {
    for (int i = 0; i < 8; ++i) {
      if (!IsAccessCodeByte(env[i])) return false;
    }
    if (env[8] != '\0') return false;
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(env[i]);
    return true;
  }
#if defined(OSKORA_XU_ACCESS_CODE_SET) && OSKORA_XU_ACCESS_CODE_SET
  out[0] = OSKORA_XU_ACCESS_CODE_0;
  out[1] = OSKORA_XU_ACCESS_CODE_1;
  out[2] = OSKORA_XU_ACCESS_CODE_2;
  out[3] = OSKORA_XU_ACCESS_CODE_3;
  out[4] = OSKORA_XU_ACCESS_CODE_4;
  out[5] = OSKORA_XU_ACCESS_CODE_5;
  out[6] = OSKORA_XU_ACCESS_CODE_6;
  out[7] = OSKORA_XU_ACCESS_CODE_7;
  return true;
#else
  return false;
#endif
}

// Constant-time comparison of two 8-byte codes.
inline bool AccessCodeEquals(const uint8_t a[8], const uint8_t b[8]) {
  uint8_t diff = 0;
  for (int i = 0; i < 8; ++i) diff |= static_cast<uint8_t>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace oskora::platform::xu
