#include "Decoder_FFmpeg.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include "AccessUnitCheck.h"
#include "ColorSpace.h"
#include "oskora/platform/sys.h"

namespace zunconvert {

namespace {

constexpr int kCodecThreads = 8;

struct FrameGuard {
    AVFrame* frame;
    std::atomic<bool>& receiving;
    ~FrameGuard() {
        av_frame_free(&frame);
        receiving = false;
    }
};

void CopyPlane(unsigned char* dst, int dstWidth, const uint8_t* src, int srcStride, int rows) {
    for (int r = 0; r < rows; ++r) {
        std::memcpy(dst + static_cast<size_t>(r) * dstWidth, src + static_cast<ptrdiff_t>(r) * srcStride,
                    static_cast<size_t>(dstWidth));
    }
}

}  // namespace

CDecoder_FFmpeg::CDecoder_FFmpeg() = default;

CDecoder_FFmpeg::~CDecoder_FFmpeg() { CloseContext(); }

void CDecoder_FFmpeg::CloseContext() {
    if (m_pCodecCtx) avcodec_free_context(&m_pCodecCtx);
    m_pCodecCtx = nullptr;
    sws_freeContext(m_pSws422);
    m_pSws422 = nullptr;
}

bool CDecoder_FFmpeg::Init(int mediaType, int width, int height) {
    SetFormat(mediaType, width, height);
    if (m_bOpened) Uninit();
    m_bOpened = true;
    m_bReceiving = false;
    m_bParameterSets = false;

    AVCodecID id = AV_CODEC_ID_NONE;
    switch (mediaType) {
    case kMediaMjpeg: id = AV_CODEC_ID_MJPEG; break;
    case kMediaH264: id = AV_CODEC_ID_H264; break;
    case kMediaH265: id = AV_CODEC_ID_HEVC; break;
    default: return false;
    }
    m_pCodec = avcodec_find_decoder(id);
    if (!m_pCodec) {
        std::fprintf(stderr, "Codec not found AV_CODEC_ID_H264\n");
        return false;
    }
    m_pCodecCtx = avcodec_alloc_context3(m_pCodec);
    if (!m_pCodecCtx) {
        std::fprintf(stderr, "Could not allocate audio codec context\n");
        return false;
    }
    m_pCodecCtx->thread_count = kCodecThreads;
    if (avcodec_open2(m_pCodecCtx, m_pCodec, nullptr) < 0) {
        std::fprintf(stderr, "Could not open codec\n");
        CloseContext();
        return false;
    }
    return true;
}

void CDecoder_FFmpeg::Uninit() {
    while (m_bReceiving) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (m_bOpened) CloseContext();
    m_bOpened = false;
}

bool CDecoder_FFmpeg::GetDefaultColorSpace(int mediaType, int* colorSpace) {
    const bool ok = mediaType == kMediaMjpeg || mediaType == kMediaH264 || mediaType == kMediaH265;
    if (colorSpace) *colorSpace = ok ? kColorSpaceI420 : 0;
    return ok;
}

bool CDecoder_FFmpeg::Decode(const char* data, int len, char* out, int* outLen) {
    if (!SendPacketData(data, len)) return false;
    return ReceiveFrameData(out, outLen, m_nWidth, m_nHeight);
}

bool CDecoder_FFmpeg::DecodeWithSize(const char* data, int width, int height, int len, int* colorSpace,
                                     char* out, int* outLen) {
    if (!SendPacketData(data, len)) return false;
    const bool ok = ReceiveFrameData(out, outLen, width, height);
    if (colorSpace) *colorSpace = kColorSpaceI420;
    return ok;
}

bool CDecoder_FFmpeg::SendPacket(const char* data, int len) { return SendPacketData(data, len); }

bool CDecoder_FFmpeg::ReceiveFrame(char* out, int* outLen, int width, int height) {
    return ReceiveFrameData(out, outLen, width, height);
}

bool CDecoder_FFmpeg::SendPacketData(const char* data, int len) {
    // An empty packet would put the codec into draining mode for good.
    if (!data || len <= 0 || !m_pCodecCtx) return false;
    if (m_nMediaType == kMediaH264 || m_nMediaType == kMediaH265) {
        // Only the stream goes to the decoder: a frame that is not one is dropped, and so
        // is every frame before the first parameter sets (the decoder could not start).
        const AccessUnitInfo au =
            CheckAccessUnit(m_nMediaType == kMediaH265, reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(len));
        if (!au.wellFormed) {
            char line[96];
            std::snprintf(line, sizeof line, "zunconvert: malformed %s frame of %d bytes dropped\n",
                          m_nMediaType == kMediaH265 ? "H.265" : "H.264", len);
            oskora::platform::sys::DebugTrace(line);
            return false;
        }
        if (!m_bParameterSets && !au.parameterSets) return false;
        m_bParameterSets = true;
        len = static_cast<int>(au.streamLength);
    }
    AVPacket* pkt = av_packet_alloc();
    if (!pkt) return false;
    auto* buf = static_cast<uint8_t*>(av_malloc(static_cast<size_t>(len) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!buf) {
        av_packet_free(&pkt);
        return false;
    }
    std::memcpy(buf, data, static_cast<size_t>(len));
    std::memset(buf + len, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    if (av_packet_from_data(pkt, buf, len) < 0) {
        std::fprintf(stderr, "av_packet_from_data error \n");
        av_free(buf);
        av_packet_free(&pkt);
        return false;
    }
    const int ret = avcodec_send_packet(m_pCodecCtx, pkt);
    av_packet_unref(pkt);
    av_packet_free(&pkt);
    if (ret < 0) {
        std::fprintf(stderr, "avcodec_send_packet error \n");
        return false;
    }
    return true;
}

namespace {

// Rows of the bottom band scaled again upside down (see Convert422To420).
constexpr int kFlippedSourceRows = 16;

bool ChromaOnlyScaling(int width, int height) {
    // swscale's vector code works on 16-pixel groups; narrower remainders and
    // tiny pictures take the whole-picture scaler.
    return (width / 2) % 16 == 0 && height >= 2 * kFlippedSourceRows;
}

}  // namespace

bool CDecoder_FFmpeg::PrepareScaler(int width, int height) {
    if (m_pSws422 && m_nSwsWidth == width && m_nSwsHeight == height) return true;
    sws_freeContext(m_pSws422);
    m_pSws422 = nullptr;
    m_nSwsWidth = m_nSwsHeight = 0;
    if (ChromaOnlyScaling(width, height)) {
        m_pSws422 = sws_getContext(width / 2, height, AV_PIX_FMT_GRAY8, width / 2, height / 2, AV_PIX_FMT_GRAY8,
                                   SWS_BICUBIC, nullptr, nullptr, nullptr);
        m_flipRows.resize(static_cast<size_t>(width / 2) * kFlippedSourceRows);
    } else {
        // The full-range (yuvj) formats are given as plain YUV with the range
        // stated, so that swscale has nothing to warn about.
        m_pSws422 = sws_getContext(width, height, AV_PIX_FMT_YUV422P, width, height, AV_PIX_FMT_YUV420P, SWS_BICUBIC,
                                   nullptr, nullptr, nullptr);
        if (m_pSws422) {
            const int* coefs = sws_getCoefficients(SWS_CS_DEFAULT);
            sws_setColorspaceDetails(m_pSws422, coefs, 1, coefs, 1, 0, 1 << 16, 1 << 16);
        }
    }
    if (!m_pSws422) return false;
    m_nSwsWidth = width;
    m_nSwsHeight = height;
    return true;
}

// A bicubic yuvj422p -> yuvj420p scale leaves the luma plane as it is and
// halves each chroma plane vertically. Where the chroma width allows, each chroma
// plane is scaled on its own as a grey (w/2) x h picture, which skips the luma
// pass and gives the same bytes, except for one row: swscale computes the last
// two output rows of a picture with its plain C code, so grey row h/2 - 2 would
// be the C result where the whole-picture scale has the vector one. That row
// is taken from the same context run upside down over the bottom band, where it
// is the second row.
void CDecoder_FFmpeg::Convert422To420(const AVFrame* frame, unsigned char* dst) {
    const int w = frame->width;
    const int h = frame->height;
    const size_t ySize = static_cast<size_t>(w) * h;
    const int cw = w / 2;
    if (!ChromaOnlyScaling(w, h)) {
        uint8_t* dstData[4] = {};
        int dstLines[4] = {};
        av_image_fill_arrays(dstData, dstLines, dst, AV_PIX_FMT_YUV420P, w, h, 1);
        sws_scale(m_pSws422, frame->data, frame->linesize, 0, h, dstData, dstLines);
        return;
    }
    CopyPlane(dst, w, frame->data[0], frame->linesize[0], h);
    for (int plane = 1; plane <= 2; ++plane) {
        uint8_t* out = dst + ySize + (plane == 2 ? (static_cast<size_t>(cw) * h) / 2 : 0);
        const uint8_t* src[4] = {frame->data[plane], nullptr, nullptr, nullptr};
        const int srcLines[4] = {frame->linesize[plane], 0, 0, 0};
        uint8_t* outData[4] = {out, nullptr, nullptr, nullptr};
        const int outLines[4] = {cw, 0, 0, 0};
        sws_scale(m_pSws422, src, srcLines, 0, h, outData, outLines);

        const ptrdiff_t stride = frame->linesize[plane];
        const uint8_t* flippedSrc[4] = {frame->data[plane] + (h - 1) * stride, nullptr, nullptr, nullptr};
        const int flippedLines[4] = {-frame->linesize[plane], 0, 0, 0};
        uint8_t* flippedOut[4] = {m_flipRows.data(), nullptr, nullptr, nullptr};
        sws_scale(m_pSws422, flippedSrc, flippedLines, 0, kFlippedSourceRows, flippedOut, outLines);
        std::memcpy(out + static_cast<size_t>(h / 2 - 2) * cw, m_flipRows.data() + cw, static_cast<size_t>(cw));
    }
}

bool CDecoder_FFmpeg::ReceiveFrameData(char* out, int* outLen, int expectedWidth, int expectedHeight) {
    if (outLen) *outLen = 0;
    if (!m_pCodecCtx) return false;
    AVFrame* allocated = av_frame_alloc();
    if (!allocated) return false;
    m_bReceiving = true;
    FrameGuard guard{allocated, m_bReceiving};
    AVFrame* frame = guard.frame;

    if (avcodec_receive_frame(m_pCodecCtx, frame) < 0) return false;

    const int w = frame->width;
    const int h = frame->height;
    if (outLen) *outLen = I420Size(w, h);
    if (w != expectedWidth || h != expectedHeight || !out || I420Size(w, h) == 0) return false;

    auto* dst = reinterpret_cast<unsigned char*>(out);
    switch (frame->format) {
    case AV_PIX_FMT_YUVJ422P:
        if ((w % 2) != 0 || (h % 2) != 0) return false;  // rounded-up chroma would not fit the I420 size
        // Reused from frame to frame: building a bicubic context costs about as
        // much as the conversion itself.
        if (!PrepareScaler(w, h)) return false;
        Convert422To420(frame, dst);
        return true;
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUV420P: {
        const size_t ySize = static_cast<size_t>(w) * h;
        CopyPlane(dst, w, frame->data[0], frame->linesize[0], h);
        CopyPlane(dst + ySize, w / 2, frame->data[1], frame->linesize[1], h / 2);
        CopyPlane(dst + ySize + (static_cast<size_t>(w / 2) * h) / 2, w / 2, frame->data[2], frame->linesize[2],
                  h / 2);
        return true;
    }
    default:
        return false;
    }
}

}  // namespace zunconvert
