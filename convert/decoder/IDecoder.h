// The interface behind every decoder handle.
#pragma once

namespace zunconvert {

class IDecoder {
public:
    IDecoder() = default;
    virtual ~IDecoder() = default;
    IDecoder(const IDecoder&) = delete;
    IDecoder& operator=(const IDecoder&) = delete;

    void SetFormat(int mediaType, int width, int height) {
        m_nMediaType = mediaType;
        m_nWidth = width;
        m_nHeight = height;
    }
    bool IsSameFormat(int mediaType, int width, int height) const {
        return m_nMediaType == mediaType && m_nWidth == width && m_nHeight == height;
    }

    virtual bool Init(int mediaType, int width, int height) = 0;
    virtual void Uninit() = 0;
    virtual bool GetDefaultColorSpace(int mediaType, int* colorSpace) = 0;
    // Decodes one frame at the stored size into out (one output frame).
    virtual bool Decode(const char* data, int len, char* out, int* outLen) = 0;
    // Decodes one frame at the given size, which is not stored.
    virtual bool DecodeWithSize(const char* data, int width, int height, int len, int* colorSpace, char* out,
                                int* outLen) = 0;
    virtual bool IsSplitDecoding() { return false; }
    virtual bool SendPacket(const char* /*data*/, int /*len*/) { return true; }
    virtual bool ReceiveFrame(char* /*out*/, int* /*outLen*/, int /*width*/, int /*height*/) { return true; }
    virtual int GetMediaType() { return m_nMediaType; }

    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }

protected:
    int m_nMediaType = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
};

}  // namespace zunconvert
