/*
 * Rearranges packed or semi-planar 4:2:2 and 4:2:0 frames into planar I420, with no codec
 * involved. Init stores the format, and both decode calls pass through Convert, which picks the
 * routine by the stored media type. They differ only in whether the stored size or the caller's
 * size is used.
 */
#include "Decoder_ColorSpaceConvert.h"

#include "ColorSpace.h"

namespace zunconvert {

namespace {

bool IsConvertedType(int mediaType) {
    return mediaType == kMediaYuy2 || mediaType == kMediaNv12 || mediaType == kMediaNv21;
}

// Both sides must be even because I420 keeps one chroma sample for each 2x2 block of pixels.
bool IsUsableSize(int width, int height) {
    return width > 0 && height > 0 && width % 2 == 0 && height % 2 == 0 &&
           ColorSpaceBufferSize(kColorSpaceYuy2, width, height) > 0;
}

}  // namespace

// The format is stored even when the result is false; Convert checks size and type again.
bool CDecoder_ColorSpaceConvert::Init(int mediaType, int width, int height) {
    SetFormat(mediaType, width, height);
    return IsConvertedType(mediaType) && IsUsableSize(width, height);
}

void CDecoder_ColorSpaceConvert::Uninit() { m_nMediaType = 0; }

bool CDecoder_ColorSpaceConvert::GetDefaultColorSpace(int mediaType, int* colorSpace) {
    const bool ok = IsConvertedType(mediaType);
    if (colorSpace) *colorSpace = ok ? kColorSpaceI420 : 0;
    return ok;
}

bool CDecoder_ColorSpaceConvert::Convert(const char* data, int len, int width, int height, char* out,
                                         int* outLen) {
    if (!data || !out || !IsUsableSize(width, height)) return false;
    // A 640x480 YUY2 frame needs 614400 bytes of input and gives 460800 of I420. Longer input is
    // accepted and its tail ignored; out must hold the I420 size.
    const int need = m_nMediaType == kMediaYuy2 ? ColorSpaceBufferSize(kColorSpaceYuy2, width, height)
                                                : I420Size(width, height);
    if (need <= 0 || len < need) return false;

    const auto* src = reinterpret_cast<const unsigned char*>(data);
    auto* dst = reinterpret_cast<unsigned char*>(out);
    switch (m_nMediaType) {
    case kMediaYuy2: ConvertYuy2ToI420(src, dst, width, height); break;
    case kMediaNv12: ConvertNv12ToI420(src, dst, width, height); break;
    case kMediaNv21: ConvertNv21ToI420(src, dst, width, height); break;
    default: return false;
    }
    if (outLen) *outLen = I420Size(width, height);
    return true;
}

bool CDecoder_ColorSpaceConvert::Decode(const char* data, int len, char* out, int* outLen) {
    return Convert(data, len, m_nWidth, m_nHeight, out, outLen);
}

// The given size is not stored, and colorSpace is written even if the conversion then fails.
bool CDecoder_ColorSpaceConvert::DecodeWithSize(const char* data, int width, int height, int len,
                                                int* colorSpace, char* out, int* outLen) {
    if (colorSpace) *colorSpace = kColorSpaceI420;
    return Convert(data, len, width, height, out, outLen);
}

}  // namespace zunconvert
