// Decoder colour-space codes, output buffer sizes and the plain converters.
#pragma once

#include <cstddef>

namespace zunconvert {

enum DecoderColorSpace {
    kColorSpaceRgb24 = 1,  // packed B, G, R
    kColorSpaceYuy2 = 2,
    kColorSpaceI420 = 3,
    kColorSpaceYv12 = 4,
    kColorSpaceNv12 = 5,
};

enum MediaType {
    kMediaMjpeg = 1,
    kMediaYuy2 = 2,
    kMediaH264 = 3,
    kMediaH265 = 4,
    kMediaNv12 = 5,
    kMediaNv21 = 6,
};

// Bytes of one frame of the given code; 0 for unknown codes, non-positive
// sizes and sizes whose byte count does not fit an int.
int ColorSpaceBufferSize(int colorSpace, int width, int height);
void CountColorSpaceBufferSize(int colorSpace, int width, int height, int* size);

// (int)(w*h*1.5), or 0 when it does not fit an int or a size is not positive.
int I420Size(int width, int height);

// Frames must have positive, even sizes; the destination is an I420 buffer.
void ConvertYuy2ToI420(const unsigned char* src, unsigned char* dst, int width, int height);
void ConvertNv12ToI420(const unsigned char* src, unsigned char* dst, int width, int height);
void ConvertNv21ToI420(const unsigned char* src, unsigned char* dst, int width, int height);
// I420 <-> YV12: swaps the two chroma planes.
void SwapI420Yv12(const unsigned char* src, unsigned char* dst, int width, int height);
// I420 to packed BGR24 with swscale (bilinear). Needs positive, even sizes.
bool ConvertI420ToBgr24(const unsigned char* src, unsigned char* dst, int width, int height);

}  // namespace zunconvert
