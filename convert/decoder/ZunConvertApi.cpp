// The exported synchronous decoding interface.
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ColorSpace.h"
#include "DecoderFactory.h"
#include "DecoderThreadMap.h"
#include "zunconvert.h"
#include "oskora/platform/sys.h"

namespace zunconvert {

namespace {

constexpr const char* kVersion = "1.4.108";
constexpr const char* kH265DecoderName = "Normal Decoder";

// Guards g_vecDecoderFactory and every call made into a factory. No function here takes it
// together with g_decoderLock, so the two have no locking order to respect.
std::mutex g_factoryLock;
std::vector<IDecoderFactory*> g_vecDecoderFactory;

std::mutex g_decoderLock;  // guards g_mapDecoder and every decode through it
// Owns its decoders. Handles made by zunconver_create_video_decoder and those named by callers of
// zunconvert_decode share this one key space, so either decode function and the release functions
// work on both.
std::map<std::string, IDecoder*> g_mapDecoder;

// Runs fn on the factory at index while holding the factory lock; false for a bad index.
template <typename Fn>
bool WithFactory(int index, Fn fn) {
    // The mutex is not recursive: fn must not call an exported function that takes the factory
    // lock again.
    std::lock_guard<std::mutex> lock(g_factoryLock);
    if (index < 0 || static_cast<size_t>(index) >= g_vecDecoderFactory.size()) return false;
    fn(g_vecDecoderFactory[static_cast<size_t>(index)]);
    return true;
}

// Takes no lock itself. The caller must hold g_decoderLock, and keep holding it while using the
// result, because a release on another thread deletes the decoder.
IDecoder* FindDecoder(const char* handle) {
    if (!handle) return nullptr;
    auto it = g_mapDecoder.find(handle);
    return it == g_mapDecoder.end() ? nullptr : it->second;
}

}  // namespace

}  // namespace zunconvert

using namespace zunconvert;

extern "C" {

ZUNCONVERT_API int zunconvert_init(void) {
    std::lock_guard<std::mutex> lock(g_factoryLock);
    // The order of insertion fixes the public indices: after the first call, 0 is the FFmpeg
    // factory and 1 the JPEG one.
    g_vecDecoderFactory.push_back(new CDecoderFacory_FFmpeg());
    g_vecDecoderFactory.push_back(new CDecoderFactory_TuroboJpeg());
    return 1;
}

ZUNCONVERT_API void zunconvert_uninit(void) {
    {
        // The inner scope drops this lock before the release below, which may wait for decode
        // threads. A callback on such a thread may itself call a function needing the factory
        // lock, and waiting with it held would then never end.
        std::lock_guard<std::mutex> lock(g_factoryLock);
        for (IDecoderFactory* factory : g_vecDecoderFactory) delete factory;
        g_vecDecoderFactory.clear();
    }
    zunconvert_release_all_decoder();
}

ZUNCONVERT_API int zunconvert_get_version(char* out) {
    if (!out) return 0;
    std::memcpy(out, kVersion, std::strlen(kVersion) + 1);
    return 1;
}

ZUNCONVERT_API int zunconvert_get_video_decoder_count(int* count) {
    if (!count) return 0;
    std::lock_guard<std::mutex> lock(g_factoryLock);
    *count = static_cast<int>(g_vecDecoderFactory.size());
    return 1;
}

ZUNCONVERT_API int zunconvert_get_video_decoder_name(int index, char* out) {
    if (!out) return 0;
    return WithFactory(index, [out](IDecoderFactory* f) {
               const std::string name = f->GetName();
               std::memcpy(out, name.c_str(), name.size() + 1);
           })
               ? 1
               : 0;
}

ZUNCONVERT_API int zunconvert_get_video_decoder_support_type(int index, int mediaType, int* supported) {
    if (!supported) return 0;
    *supported = 0;
    // The result reports only whether index was valid; an unsupported media type still answers 1,
    // with *supported at 0.
    return WithFactory(index, [&](IDecoderFactory* f) { *supported = f->IsSupportMediaType(mediaType) ? 1 : 0; })
               ? 1
               : 0;
}

ZUNCONVERT_API int zunconvert_get_video_decoder_default_colorspace(int index, int mediaType, int* colorSpace) {
    if (!colorSpace) return 0;
    *colorSpace = 0;
    bool ok = false;
    WithFactory(index, [&](IDecoderFactory* f) {
        // A factory is asked through a throwaway decoder; 640 x 480 is only a size to create it
        // with. It goes back to the same factory before the lock is dropped.
        IDecoder* decoder = f->CreateDecoder(mediaType, 640, 480);
        if (!decoder) return;
        ok = decoder->GetDefaultColorSpace(mediaType, colorSpace);
        f->DestroyDecoder(decoder);
    });
    return ok ? 1 : 0;
}

ZUNCONVERT_API int zunconver_create_video_decoder(char* handle, int index, int mediaType, int width, int height,
                                                  int /*colorSpace*/) {
    IDecoder* decoder = nullptr;
    if (!WithFactory(index, [&](IDecoderFactory* f) { decoder = f->CreateDecoder(mediaType, width, height); }))
        return 0;
    if (!decoder) return 0;
    // The decoder already exists when a null handle is refused, so it has to be released here or
    // it would leak.
    if (!handle) {
        ReleaseDecoder(decoder);
        return 0;
    }

    char text[ZUNCONVERT_HANDLE_SIZE];
    std::lock_guard<std::mutex> lock(g_decoderLock);
    // The tick count read as a signed number; the next free number when taken.
    uint32_t tick = oskora::platform::sys::GetTickCount();
    // Search and insertion happen under one lock, so two callers cannot get the same text. A tick
    // of 4294967295 gives "-1"; if that is taken, the unsigned increment wraps and "0" is tried
    // next.
    for (;;) {
        std::memset(text, 0, sizeof(text));
        std::snprintf(text, sizeof(text), "%d", static_cast<int32_t>(tick));
        if (g_mapDecoder.find(text) == g_mapDecoder.end()) break;
        ++tick;
    }
    g_mapDecoder.emplace(text, decoder);
    // Copies the whole array, not just the text, so the caller's buffer must really have
    // ZUNCONVERT_HANDLE_SIZE bytes.
    std::memcpy(handle, text, sizeof(text));
    return 1;
}

ZUNCONVERT_API int zunconvert_video_decode(const char* handle, const char* data, int len, char* out,
                                           int* outLen) {
    // Held for the whole decode: a release cannot delete the decoder in use, but decodes on
    // different handles also run one after another.
    std::lock_guard<std::mutex> lock(g_decoderLock);
    IDecoder* decoder = FindDecoder(handle);
    if (!decoder) return 0;
    return decoder->Decode(data, len, out, outLen) ? 1 : 0;
}

ZUNCONVERT_API int zunconvert_release_video_decoder(const char* handle) {
    IDecoder* decoder = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_decoderLock);
        decoder = FindDecoder(handle);
        if (!decoder) return 0;
        g_mapDecoder.erase(handle);
        // Released under the lock: a decode running on another thread holds it.
        ReleaseDecoder(decoder);
    }
    return 1;
}

ZUNCONVERT_API void zunconvert_release_decoder(const char* handle) {
    if (!handle) return;
    // The result is ignored because a handle may have a decode thread without a decoder in this
    // map; the thread is released either way.
    zunconvert_release_video_decoder(handle);
    ReleaseDecoderThread(handle);
}

ZUNCONVERT_API void zunconvert_release_all_decoder(void) {
    // Must come before g_decoderLock is taken: a worker being waited for may be in a callback that
    // needs that lock.
    ReleaseAllDecoderThreads();
    {
        std::lock_guard<std::mutex> lock(g_decoderLock);
        for (auto& entry : g_mapDecoder) ReleaseDecoder(entry.second);
        g_mapDecoder.clear();
    }
    ClearAsynDecodeCallback();
}

ZUNCONVERT_API void zunconvert_analysis_mediatype(int mediaType, int* colorSpace) {
    IDecoder* decoder = CreateDecoderByMediaType(mediaType);
    if (!decoder) return;
    decoder->GetDefaultColorSpace(mediaType, colorSpace);
    delete decoder;
}

ZUNCONVERT_API int zunconvert_decode(const char* handle, int mediaType, const char* data, int len, int width,
                                     int height, int /*colorSpace*/, char* out, int* outLen) {
    if (!handle) return 0;
    int decodedColorSpace = 0;
    std::lock_guard<std::mutex> lock(g_decoderLock);
    IDecoder* decoder = FindDecoder(handle);
    // A stream may change format under one handle: after 640 x 480 frames, a 1280 x 720 one makes
    // IsSameFormat fail and the decoder is rebuilt. The old one is gone even if the rebuild fails;
    // the next call then starts afresh.
    if (decoder && !decoder->IsSameFormat(mediaType, width, height)) {
        g_mapDecoder.erase(handle);
        ReleaseDecoder(decoder);
        decoder = nullptr;
    }
    if (!decoder) {
        decoder = CreateDecoderByMediaType(mediaType);
        if (!decoder) return 0;
        // Only an initialised decoder enters the map, so a failed one is deleted here and the
        // handle stays unknown.
        if (!decoder->Init(mediaType, width, height)) {
            delete decoder;
            return 0;
        }
        g_mapDecoder.emplace(handle, decoder);
    }
    return decoder->DecodeWithSize(data, width, height, len, &decodedColorSpace, out, outLen) ? 1 : 0;
}

ZUNCONVERT_API bool zunconvert_get_h265_decoder_type_count(int* count) {
    if (!count) return false;
    *count = 1;
    return true;
}

ZUNCONVERT_API bool zunconvert_get_h265_decoder_type_string(int index, char* out) {
    if (!out || index != 0) return false;
    // The name has 14 characters and is copied without its terminator; the zeroing supplies it.
    // The caller's buffer needs at least 20 bytes.
    std::memset(out, 0, 20);
    std::memcpy(out, kH265DecoderName, std::strlen(kH265DecoderName));
    return true;
}

ZUNCONVERT_API bool zunconvert_get_h265_decoder_type(int* type) {
    if (!type) return false;
    *type = GetH265DecoderType();
    return true;
}

ZUNCONVERT_API bool zunconvert_set_h265_decoder_type(int type) {
    // Accepts just the one type that the count and name functions above report, index 0.
    if (type != 0) return false;
    SetH265DecoderType(type);
    return true;
}

// Encoders are not offered.
ZUNCONVERT_API int zunconvert_get_video_encoder_count(int*) { return 0; }
ZUNCONVERT_API int zunconvert_get_audio_encoder_count(int*) { return 0; }
ZUNCONVERT_API int zunconvert_get_video_encoder_name(int, char*) { return 0; }
ZUNCONVERT_API int zunconvert_get_audio_encoder_name(int, char*) { return 0; }
ZUNCONVERT_API int zunconvert_get_video_encoder_support_type(int, int, int*) { return 0; }
ZUNCONVERT_API int zunconvert_create_vidoe_encoder(char*, int, int, int) { return 0; }
ZUNCONVERT_API int zunconvert_video_encode(const char*, const char*, int, char*) { return 0; }
ZUNCONVERT_API int zunconvert_create_audio_encoder(char*, int) { return 0; }
ZUNCONVERT_API int zunconvert_release_video_encoder(const char*) { return 0; }
ZUNCONVERT_API int zunconvert_release_audio_encoder(const char*) { return 0; }
ZUNCONVERT_API int zunconvert_convert_colorspace2(int, const char*, int, int) { return 0; }

}  // extern "C"
