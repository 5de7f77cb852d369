// MJPEG, H.264 and H.265 through libavcodec, output I420.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "IDecoder.h"

// Declared here so that users of this header need not include the FFmpeg headers.
struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct SwsContext;

namespace zunconvert {

class CDecoder_FFmpeg : public IDecoder {
public:
    CDecoder_FFmpeg();
    ~CDecoder_FFmpeg() override;

    bool Init(int mediaType, int width, int height) override;
    void Uninit() override;
    bool GetDefaultColorSpace(int mediaType, int* colorSpace) override;
    bool Decode(const char* data, int len, char* out, int* outLen) override;
    bool DecodeWithSize(const char* data, int width, int height, int len, int* colorSpace, char* out,
                        int* outLen) override;
    bool SendPacket(const char* data, int len) override;
    bool ReceiveFrame(char* out, int* outLen, int width, int height) override;

private:
    bool SendPacketData(const char* data, int len);
    // Once a frame has come out, outLen holds its I420 size even if the call fails because the
    // size differs from the expected one.
    bool ReceiveFrameData(char* out, int* outLen, int expectedWidth, int expectedHeight);
    void CloseContext();
    bool PrepareScaler(int width, int height);
    void Convert422To420(const AVFrame* frame, unsigned char* dst);

    bool m_bOpened = false;
    // True while ReceiveFrameData holds a frame; Uninit polls it before it frees the context.
    std::atomic<bool> m_bReceiving{false};
    bool m_bParameterSets = false;  // H.264/H.265: the stream's parameter sets have come
    // Points at libavcodec's own static descriptor, so it is not freed.
    const AVCodec* m_pCodec = nullptr;
    AVCodecContext* m_pCodecCtx = nullptr;
    // 4:2:2 to 4:2:0 scaler, kept while the picture size stays the same.
    SwsContext* m_pSws422 = nullptr;
    int m_nSwsWidth = 0;
    int m_nSwsHeight = 0;
    // Scratch for the upside-down chroma pass, 16 rows of half the width: 960 * 16 = 15360 bytes
    // for a 1920-wide picture.
    std::vector<uint8_t> m_flipRows;
};

}  // namespace zunconvert
