#include "Decoder_FFmpeg.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "ColorSpace.h"

namespace zunconvert {

namespace {

constexpr int kCodecThreads = 8;
constexpr int kScalerThreads = 4;

// swscale warns about the full-range (yuvj) formats on every context; keep the
// library's log to errors so a stream does not print a line per frame.
void QuietFFmpegLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (av_log_get_level() > AV_LOG_ERROR) av_log_set_level(AV_LOG_ERROR);
    });
}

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

CDecoder_FFmpeg::CDecoder_FFmpeg() { QuietFFmpegLog(); }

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

bool CDecoder_FFmpeg::PrepareScaler(int width, int height) {
    if (m_pSws422 && m_nSwsWidth == width && m_nSwsHeight == height) return true;
    sws_freeContext(m_pSws422);
    m_pSws422 = sws_alloc_context();
    if (!m_pSws422) return false;
    av_opt_set_int(m_pSws422, "srcw", width, 0);
    av_opt_set_int(m_pSws422, "srch", height, 0);
    av_opt_set_int(m_pSws422, "src_format", AV_PIX_FMT_YUVJ422P, 0);
    av_opt_set_int(m_pSws422, "dstw", width, 0);
    av_opt_set_int(m_pSws422, "dsth", height, 0);
    av_opt_set_int(m_pSws422, "dst_format", AV_PIX_FMT_YUVJ420P, 0);
    av_opt_set_int(m_pSws422, "sws_flags", SWS_BICUBIC, 0);
    av_opt_set_int(m_pSws422, "threads", kScalerThreads, 0);
    if (sws_init_context(m_pSws422, nullptr, nullptr) < 0) {
        sws_freeContext(m_pSws422);
        m_pSws422 = nullptr;
        return false;
    }
    m_nSwsWidth = width;
    m_nSwsHeight = height;
    return true;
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
    case AV_PIX_FMT_YUVJ422P: {
        if ((w % 2) != 0 || (h % 2) != 0) return false;  // rounded-up chroma would not fit the I420 size
        uint8_t* dstData[4] = {};
        int dstLines[4] = {};
        if (av_image_fill_arrays(dstData, dstLines, dst, AV_PIX_FMT_YUVJ420P, w, h, 1) < 0) return false;
        // Reused from frame to frame: building a bicubic context costs about as
        // much as the conversion itself.
        if (!PrepareScaler(w, h)) return false;
        sws_scale(m_pSws422, frame->data, frame->linesize, 0, h, dstData, dstLines);
        return true;
    }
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
