#include "DecoderFactory.h"

#include <atomic>

#include "ColorSpace.h"
#include "Decoder_ColorSpaceConvert.h"
#include "Decoder_FFmpeg.h"
#include "Decoder_LibJpg.h"

namespace zunconvert {

namespace {

std::atomic<int> g_nH265DecoderType{0};

IDecoder* InitOrDelete(IDecoder* decoder, int mediaType, int width, int height) {
    if (!decoder) return nullptr;
    if (!decoder->Init(mediaType, width, height)) {
        delete decoder;
        return nullptr;
    }
    return decoder;
}

}  // namespace

void ReleaseDecoder(IDecoder* decoder) {
    if (!decoder) return;
    decoder->Uninit();
    delete decoder;
}

void IDecoderFactory::DestroyDecoder(IDecoder* decoder) { ReleaseDecoder(decoder); }

std::string CDecoderFacory_FFmpeg::GetName() { return "FFmpeg"; }

bool CDecoderFacory_FFmpeg::IsSupportMediaType(int mediaType) {
    return mediaType == kMediaMjpeg || mediaType == kMediaYuy2 || mediaType == kMediaH264 ||
           mediaType == kMediaH265;
}

IDecoder* CDecoderFacory_FFmpeg::CreateDecoder(int mediaType, int width, int height) {
    IDecoder* decoder = nullptr;
    switch (mediaType) {
    case kMediaMjpeg:
    case kMediaH264:
    case kMediaH265: decoder = new CDecoder_FFmpeg(); break;
    case kMediaYuy2: decoder = new CDecoder_ColorSpaceConvert(); break;
    default: return nullptr;
    }
    return InitOrDelete(decoder, mediaType, width, height);
}

std::string CDecoderFactory_TuroboJpeg::GetName() { return "Turobo Jpeg"; }

bool CDecoderFactory_TuroboJpeg::IsSupportMediaType(int mediaType) {
    return mediaType == kMediaMjpeg || mediaType == kMediaYuy2;
}

IDecoder* CDecoderFactory_TuroboJpeg::CreateDecoder(int mediaType, int width, int height) {
    IDecoder* decoder = nullptr;
    switch (mediaType) {
    case kMediaMjpeg: decoder = new CDecoder_LibJpg(); break;
    case kMediaYuy2: decoder = new CDecoder_ColorSpaceConvert(); break;
    default: return nullptr;
    }
    return InitOrDelete(decoder, mediaType, width, height);
}

IDecoder* CreateDecoderByMediaType(int mediaType) {
    switch (mediaType) {
    case kMediaMjpeg: return new CDecoder_LibJpg();
    case kMediaYuy2:
    case kMediaNv12:
    case kMediaNv21: return new CDecoder_ColorSpaceConvert();
    case kMediaH264: return new CDecoder_FFmpeg();
    case kMediaH265: return g_nH265DecoderType == 0 ? new CDecoder_FFmpeg() : nullptr;
    default: return nullptr;
    }
}

int GetH265DecoderType() { return g_nH265DecoderType; }
void SetH265DecoderType(int type) { g_nH265DecoderType = type; }

}  // namespace zunconvert
