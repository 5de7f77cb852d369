// Asynchronous decoding is built on the shared queue thread; until that is
// linked in, the asynchronous functions refuse every call.
#include "DecoderRegistry.h"
#include "zunconvert.h"

namespace zunconvert {
void ReleaseDecoderThread(const char*) {}
void ReleaseAllDecoderThreads() {}
void ClearAsynDecodeCallback() {}
}  // namespace zunconvert

extern "C" {
ZUNCONVERT_API int zunconvert_asyn_decode(const char*, int, const char*, int, int, int, int) { return 0; }
ZUNCONVERT_API void zunconvert_asyn_decode_register_callback(AsynDecodeCallback) {}
ZUNCONVERT_API int zunconvert_asyn_decode_get_fps(const char*, double*) { return 0; }
}
