// Frames from a camera are untrusted: every decoder must refuse bad data cleanly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Decoder_LibJpg.h"
#include "zunconvert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static const bool initialised = zunconvert_init() == 1 && std::atexit(zunconvert_uninit) == 0;
    (void)initialised;
    const int w = 64, h = 48;
    static std::vector<char> out(static_cast<size_t>(w) * h * 3);

    // The JPEG path: force the SOI marker so the input reaches the library.
    std::vector<uint8_t> jpeg(data + 1, data + size);
    jpeg.insert(jpeg.begin(), {0xFF, 0xD8});
    int ow = w, oh = h, outSize = 0;
    zunconvert::DecodeJpegToBgr(reinterpret_cast<const char*>(jpeg.data()), static_cast<int>(jpeg.size()),
                                out.data(), &ow, &oh, &outSize);

    // The first byte picks the media type; one handle per type keeps its decoder.
    const int mediaType = 1 + data[0] % 6;
    const char* handles[] = {"fuzz-1", "fuzz-2", "fuzz-3", "fuzz-4", "fuzz-5", "fuzz-6"};
    int outLen = 0;
    zunconvert_decode(handles[mediaType - 1], mediaType, reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1), w, h,
                      3, out.data(), &outLen);
    return 0;
}
