#include "DecoderThread.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "ColorSpace.h"
#include "DecoderFactory.h"
#include "DecoderThreadMap.h"
#include "oskora/platform/sys.h"

namespace zunconvert {

namespace {

constexpr size_t kCallbackHandleSize = 256;

struct DecodeCallbackHolder {
    CZunLock lock;
    AsynDecodeCallback callback = nullptr;
};

DecodeCallbackHolder& Holder() {
    static DecodeCallbackHolder* holder = new DecodeCallbackHolder();  // kept until the process ends
    return *holder;
}

class LockGuard {
public:
    explicit LockGuard(CZunLock& lock) : m_lock(lock) { m_lock.Lock(); }
    ~LockGuard() { m_lock.Unlock(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    CZunLock& m_lock;
};

std::mutex g_threadMapLock;
std::map<std::string, CDecoderThread*> g_mapDecoderThread;

// True on a decode worker while it calls the asynchronous callback.
thread_local bool t_inDecodeCallback = false;

// Threads released from inside a callback: each is freed by its own worker once
// that has left its loop. A thread leaves the list before it is freed; g_freeing
// counts those being freed, so that a wait ends only once they are gone.
std::mutex g_retiredLock;
std::condition_variable g_retiredGone;
std::vector<CDecoderThread*> g_retired;
int g_freeing = 0;

void FreeRetiredOnItsWorker(char* /*handle*/, bool /*exited*/) {
    CDecoderThread* self = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_retiredLock);
        auto it = std::find_if(g_retired.begin(), g_retired.end(),
                               [](CDecoderThread* t) { return t->IsOwnWorker(); });
        if (it == g_retired.end()) return;
        self = *it;
        g_retired.erase(it);  // no other worker may look at it once it is freed
        ++g_freeing;
    }
    delete self;  // on its own worker the destructor does not wait for itself
    std::lock_guard<std::mutex> lock(g_retiredLock);
    --g_freeing;
    g_retiredGone.notify_all();
}

// Deletes a thread taken out of the map. Inside a callback (maybe its own) the
// worker is only asked to stop: joining it there could wait for ever.
void EndDecoderThread(CDecoderThread* thread) {
    if (!t_inDecodeCallback) {
        delete thread;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(g_retiredLock);
        g_retired.push_back(thread);
    }
    if (thread->CloseThread(&FreeRetiredOnItsWorker)) return;
    // No worker runs (it never started): nothing will call back.
    {
        std::lock_guard<std::mutex> lock(g_retiredLock);
        g_retired.erase(std::find(g_retired.begin(), g_retired.end(), thread));
    }
    delete thread;
}

void WaitForRetiredThreads() {
    if (t_inDecodeCallback) return;
    std::unique_lock<std::mutex> lock(g_retiredLock);
    g_retiredGone.wait(lock, [] { return g_retired.empty() && g_freeing == 0; });
}

}  // namespace

void SetAsynDecodeCallback(AsynDecodeCallback callback) {
    DecodeCallbackHolder& h = Holder();
    LockGuard guard(h.lock);
    h.callback = callback;
}

AsynDecodeCallback GetAsynDecodeCallback() {
    DecodeCallbackHolder& h = Holder();
    LockGuard guard(h.lock);
    return h.callback;
}

DecoderBufferObject::DecoderBufferObject(int mediaType_, const char* data_, int len_, int width_, int height_,
                                         int colorSpace_)
    : mediaType(mediaType_), len(len_), width(width_), height(height_), colorSpace(colorSpace_) {
    if (data_ && len_ > 0) {
        data = new char[static_cast<size_t>(len_)];
        std::memcpy(data, data_, static_cast<size_t>(len_));
    } else {
        len = 0;
    }
}

void DecoderBufferObject::FreeData() {
    delete[] data;
    data = nullptr;
}

bool IsFlushFrame(int mediaType, const char* data, int len) {
    if (!data || len < 5) return false;
    const auto b = static_cast<unsigned char>(data[4]);
    if (mediaType == kMediaH264) {
        const int type = b & 0x1F;
        return type == 5 || type == 7 || type == 8;
    }
    if (mediaType == kMediaH265) {
        const int type = (b >> 1) & 0x3F;
        return type == 32 || type == 19;
    }
    return false;
}

CDecoderThread::CDecoderThread() {
    std::wcsncpy(m_szThreadName, L"CDecoderThread", 256);
    m_fps.ResetData();
    BeginThread();
}

CDecoderThread::~CDecoderThread() {
    CloseThread();
    LockGuard guard(m_lockDecoder);
    ReleaseDecoder(m_pDecoder);
    m_pDecoder = nullptr;
}

size_t CDecoderThread::QueuedCount() {
    LockGuard guard(m_lock);
    return m_listBuff.size();
}

IDecoder* CDecoderThread::PrepareDecoder(int mediaType, int width, int height) {
    if (m_pDecoder && m_pDecoder->IsSameFormat(mediaType, width, height)) return m_pDecoder;
    ReleaseDecoder(m_pDecoder);
    m_pDecoder = nullptr;
    IDecoder* decoder = CreateDecoderByMediaType(mediaType);
    if (!decoder) return nullptr;
    if (!decoder->Init(mediaType, width, height)) {
        delete decoder;
        return nullptr;
    }
    m_pDecoder = decoder;
    return decoder;
}

bool CDecoderThread::AsynDecode(int mediaType, const char* data, int len, int width, int height, int colorSpace) {
    if (!data || len <= 0) return false;
    // The worker's output buffer holds w*h*3 bytes.
    if (ColorSpaceBufferSize(kColorSpaceRgb24, width, height) <= 0) return false;
    {
        LockGuard guard(m_lockDecoder);
        if (!PrepareDecoder(mediaType, width, height)) return false;
    }
    return PushFrameBuff(DecoderBufferObject(mediaType, data, len, width, height, colorSpace));
}

bool CDecoderThread::PushFrameBuff(DecoderBufferObject item) {
    size_t queued = QueuedCount();
    const bool keyed = item.mediaType == kMediaH264 || item.mediaType == kMediaH265;
    if (keyed) {
        if (IsFlushFrame(item.mediaType, item.data, item.len)) {
            ClearBuff();
            m_bWaitKeyFrame = false;
        } else if (m_bWaitKeyFrame) {
            item.FreeData();
            return true;
        } else if (queued >= static_cast<size_t>(s_nKeyFrameQueueMaxSize)) {
            ClearBuff();
            m_bWaitKeyFrame = true;
            item.FreeData();
            return true;
        }
    } else {
        m_bWaitKeyFrame = false;
        if (queued >= static_cast<size_t>(s_nBufferMaxSize)) ClearBuff();
    }
    m_lock.Lock();
    m_listBuff.push_back(item);
    m_lock.Unlock();
    m_hDataEvent.Set();
    return true;
}

bool CDecoderThread::DecodeBuff(const DecoderBufferObject& item, char* out, int* outLen, int* colorSpace) {
    LockGuard guard(m_lockDecoder);
    IDecoder* decoder = PrepareDecoder(item.mediaType, item.width, item.height);
    if (!decoder) return false;
    if (decoder->IsSplitDecoding()) return decoder->ReceiveFrame(out, outLen, item.width, item.height);
    return decoder->DecodeWithSize(item.data, item.width, item.height, item.len, colorSpace, out, outLen);
}

void CDecoderThread::ProcessBuff(DecoderBufferObject item) {
    const int outSize = ColorSpaceBufferSize(kColorSpaceRgb24, item.width, item.height);
    if (outSize <= 0) return;
    std::unique_ptr<char[]> out(new (std::nothrow) char[static_cast<size_t>(outSize)]);
    if (!out) return;

    int outLen = 0;
    int colorSpace = 0;
    const uint32_t start = oskora::platform::sys::GetTickCount();
    const bool ok = DecodeBuff(item, out.get(), &outLen, &colorSpace);
    const uint32_t elapsed = oskora::platform::sys::GetTickCount() - start;
    {
        LockGuard guard(m_lockDecoder);
        m_fps.AddFrameCount();
        m_fps.AddFrameTickCount(elapsed);
    }
    if (!ok) return;
    AsynDecodeCallback callback = GetAsynDecodeCallback();
    if (!callback) return;
    char handle[kCallbackHandleSize] = {};
    std::strncpy(handle, m_strHandle.c_str(), kCallbackHandleSize - 1);
    t_inDecodeCallback = true;
    callback(handle, item.width, item.height, colorSpace, out.get(), outLen);
    t_inDecodeCallback = false;
}

void CDecoderThread::ReleaseBuff(DecoderBufferObject item) { item.FreeData(); }

bool CDecoderThread::SetHandleAndDecode(const char* handle, int mediaType, const char* data, int len, int width,
                                        int height, int colorSpace) {
    // The text never changes for a thread (it is its map key); writing it only
    // once keeps the worker's reads free of races.
    if (handle && m_strHandle != handle) m_strHandle = handle;
    return AsynDecode(mediaType, data, len, width, height, colorSpace);
}

double CDecoderThread::GetFPS() {
    LockGuard guard(m_lockDecoder);
    return m_fps.GetFPS();
}

void ReleaseDecoderThread(const char* handle) {
    if (!handle) return;
    CDecoderThread* thread = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_threadMapLock);
        auto it = g_mapDecoderThread.find(handle);
        if (it == g_mapDecoderThread.end()) return;
        thread = it->second;
        g_mapDecoderThread.erase(it);
    }
    EndDecoderThread(thread);
}

void ReleaseAllDecoderThreads() {
    std::vector<CDecoderThread*> threads;
    {
        std::lock_guard<std::mutex> lock(g_threadMapLock);
        for (auto& entry : g_mapDecoderThread) threads.push_back(entry.second);
        g_mapDecoderThread.clear();
    }
    for (CDecoderThread* thread : threads) EndDecoderThread(thread);
    WaitForRetiredThreads();
}

void ClearAsynDecodeCallback() { SetAsynDecodeCallback(nullptr); }

}  // namespace zunconvert

using namespace zunconvert;

extern "C" {

ZUNCONVERT_API int zunconvert_asyn_decode(const char* handle, int mediaType, const char* data, int len, int width,
                                          int height, int colorSpace) {
    if (!handle || !data || len <= 0) return 0;
    if (ColorSpaceBufferSize(kColorSpaceRgb24, width, height) <= 0) return 0;
    std::lock_guard<std::mutex> lock(g_threadMapLock);
    CDecoderThread*& thread = g_mapDecoderThread[handle];
    if (!thread) thread = new CDecoderThread();
    return thread->SetHandleAndDecode(handle, mediaType, data, len, width, height, colorSpace) ? 1 : 0;
}

ZUNCONVERT_API void zunconvert_asyn_decode_register_callback(AsynDecodeCallback callback) {
    SetAsynDecodeCallback(callback);
}

ZUNCONVERT_API int zunconvert_asyn_decode_get_fps(const char* handle, double* fps) {
    if (!handle || !fps) return 0;
    std::lock_guard<std::mutex> lock(g_threadMapLock);
    auto it = g_mapDecoderThread.find(handle);
    if (it == g_mapDecoderThread.end()) return 0;
    *fps = it->second->GetFPS();
    return 1;
}

}  // extern "C"
