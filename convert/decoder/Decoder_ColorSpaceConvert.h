// YUY2, NV12 and NV21 frames rearranged into I420.
#pragma once

#include "IDecoder.h"

namespace zunconvert {

// Holds no state between frames beyond the format kept in IDecoder.
class CDecoder_ColorSpaceConvert : public IDecoder {
public:
    bool Init(int mediaType, int width, int height) override;
    void Uninit() override;
    bool GetDefaultColorSpace(int mediaType, int* colorSpace) override;
    bool Decode(const char* data, int len, char* out, int* outLen) override;
    bool DecodeWithSize(const char* data, int width, int height, int len, int* colorSpace, char* out,
                        int* outLen) override;

private:
    // Shared by both decode calls: the size comes from the argument, the media type from the last
    // Init. outLen is written only on success.
    bool Convert(const char* data, int len, int width, int height, char* out, int* outLen);
};

}  // namespace zunconvert
