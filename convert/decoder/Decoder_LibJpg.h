// MJPEG through libjpeg-turbo, output packed BGR24.
#pragma once

#include "IDecoder.h"

namespace zunconvert {

// Decodes a JPEG to BGR. On entry *width and *height are the expected size and
// *width the requested output width (<= 0: full size). On success they hold the
// decoded size and *size the byte count, which never exceeds 3 * expected w * h.
bool DecodeJpegToBgr(const char* data, int len, char* out, int* width, int* height, int* size);

class CDecoder_LibJpg : public IDecoder {
public:
    bool Init(int mediaType, int width, int height) override;
    void Uninit() override;
    bool GetDefaultColorSpace(int mediaType, int* colorSpace) override;
    bool Decode(const char* data, int len, char* out, int* outLen) override;
    bool DecodeWithSize(const char* data, int width, int height, int len, int* colorSpace, char* out,
                        int* outLen) override;
};

}  // namespace zunconvert
