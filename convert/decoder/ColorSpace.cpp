#include "ColorSpace.h"

#include <climits>
#include <cstdint>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "zunconvert.h"

namespace zunconvert {

namespace {

bool ProductFits(int width, int height, int64_t factorNum, int64_t factorDen, int64_t* out) {
    if (width <= 0 || height <= 0) return false;
    const int64_t pixels = static_cast<int64_t>(width) * height;
    const int64_t bytes = pixels * factorNum / factorDen;
    if (pixels > INT_MAX || bytes > INT_MAX) return false;
    *out = bytes;
    return true;
}

}  // namespace

int I420Size(int width, int height) {
    int64_t bytes = 0;
    if (!ProductFits(width, height, 3, 2, &bytes)) return 0;
    // (int)((double)(w*h) * 1.5): the same as the integer floor of w*h*3/2.
    return static_cast<int>(static_cast<double>(static_cast<int>(static_cast<int64_t>(width) * height)) * 1.5);
}

int ColorSpaceBufferSize(int colorSpace, int width, int height) {
    int64_t bytes = 0;
    switch (colorSpace) {
    case kColorSpaceRgb24:
        return ProductFits(width, height, 3, 1, &bytes) ? static_cast<int>(bytes) : 0;
    case kColorSpaceYuy2:
        return ProductFits(width, height, 2, 1, &bytes) ? static_cast<int>(bytes) : 0;
    case kColorSpaceI420:
    case kColorSpaceYv12:
    case kColorSpaceNv12:
        return I420Size(width, height);
    default:
        return 0;
    }
}

void CountColorSpaceBufferSize(int colorSpace, int width, int height, int* size) {
    if (size) *size = ColorSpaceBufferSize(colorSpace, width, height);
}

void ConvertYuy2ToI420(const unsigned char* src, unsigned char* dst, int width, int height) {
    const size_t w = static_cast<size_t>(width);
    const size_t h = static_cast<size_t>(height);
    unsigned char* y = dst;
    unsigned char* u = dst + w * h;
    unsigned char* v = dst + w * h * 5 / 4;
    for (size_t r = 0; r < h; ++r) {
        const unsigned char* row = src + r * w * 2;
        const bool chromaRow = (r % 2) == 0;
        for (size_t x = 0; x + 1 < w; x += 2) {
            const unsigned char* g = row + x * 2;
            *y++ = g[0];
            *y++ = g[2];
            if (chromaRow) {
                *u++ = g[1];
                *v++ = g[3];
            }
        }
    }
}

static void ConvertSemiPlanar(const unsigned char* src, unsigned char* dst, int width, int height,
                              bool vFirst) {
    const size_t ySize = static_cast<size_t>(width) * static_cast<size_t>(height);
    const size_t cSize = ySize / 4;
    std::memcpy(dst, src, ySize);
    const unsigned char* c = src + ySize;
    unsigned char* u = dst + ySize;
    unsigned char* v = dst + ySize + cSize;
    if (vFirst) std::swap(u, v);
    for (size_t i = 0; i < cSize; ++i) {
        u[i] = c[2 * i];
        v[i] = c[2 * i + 1];
    }
}

void ConvertNv12ToI420(const unsigned char* src, unsigned char* dst, int width, int height) {
    ConvertSemiPlanar(src, dst, width, height, false);
}

void ConvertNv21ToI420(const unsigned char* src, unsigned char* dst, int width, int height) {
    ConvertSemiPlanar(src, dst, width, height, true);
}

void SwapI420Yv12(const unsigned char* src, unsigned char* dst, int width, int height) {
    const size_t ySize = static_cast<size_t>(width) * static_cast<size_t>(height);
    const size_t cSize = ySize / 4;
    std::memcpy(dst, src, ySize);
    std::memcpy(dst + ySize, src + ySize + cSize, cSize);
    std::memcpy(dst + ySize + cSize, src + ySize, cSize);
}

bool ConvertI420ToBgr24(const unsigned char* src, unsigned char* dst, int width, int height) {
    if (width < 1 || height < 1 || !src || !dst) return false;
    // The I420 layout of this library has w/2 x h/2 chroma planes; swscale reads
    // rounded-up planes for odd sizes, which would run past a buffer of that layout.
    if ((width % 2) != 0 || (height % 2) != 0) return false;
    if (ColorSpaceBufferSize(kColorSpaceRgb24, width, height) == 0) return false;

    uint8_t* srcData[4] = {};
    int srcLines[4] = {};
    uint8_t* dstData[4] = {};
    int dstLines[4] = {};
    if (av_image_fill_arrays(srcData, srcLines, src, AV_PIX_FMT_YUV420P, width, height, 1) < 0) return false;
    if (av_image_fill_arrays(dstData, dstLines, dst, AV_PIX_FMT_BGR24, width, height, 1) < 0) return false;

    SwsContext* ctx = sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height, AV_PIX_FMT_BGR24,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!ctx) return false;
    sws_scale(ctx, srcData, srcLines, 0, height, dstData, dstLines);
    sws_freeContext(ctx);
    return true;
}

}  // namespace zunconvert

using namespace zunconvert;

extern "C" ZUNCONVERT_API int zunconvert_count_colorspace_buffer_size(int colorSpace, int width, int height,
                                                                     int* size) {
    CountColorSpaceBufferSize(colorSpace, width, height, size);
    return 1;
}

extern "C" ZUNCONVERT_API bool zunconvert_convert_colorspace(int srcColorSpace, const char* src, int srcLen,
                                                            int width, int height, int dstColorSpace,
                                                            char* dst, int* dstLen) {
    if (srcColorSpace == dstColorSpace) return false;
    if (dstLen) *dstLen = ColorSpaceBufferSize(dstColorSpace, width, height);

    const bool toBgr = srcColorSpace == kColorSpaceI420 && dstColorSpace == kColorSpaceRgb24;
    const bool swap = (srcColorSpace == kColorSpaceI420 && dstColorSpace == kColorSpaceYv12) ||
                      (srcColorSpace == kColorSpaceYv12 && dstColorSpace == kColorSpaceI420);
    if (!toBgr && !swap) return false;
    if (!src || !dst) return false;

    // The source must hold a whole frame of its layout.
    const int need = ColorSpaceBufferSize(srcColorSpace, width, height);
    if (need <= 0 || srcLen < need) return false;

    const auto* in = reinterpret_cast<const unsigned char*>(src);
    auto* out = reinterpret_cast<unsigned char*>(dst);
    if (toBgr) return ConvertI420ToBgr24(in, out, width, height);
    SwapI420Yv12(in, out, width, height);
    return true;
}
