// Process-wide state of the library shared between the synchronous and the
// asynchronous decoding functions.
#pragma once

#include <cstdint>

namespace zunconvert {

// Millisecond tick count of a monotonic clock, wrapping at 32 bits.
uint32_t TickCountMs();

// Thread part of the release functions (asynchronous decoding).
void ReleaseDecoderThread(const char* handle);
void ReleaseAllDecoderThreads();
void ClearAsynDecodeCallback();

}  // namespace zunconvert
