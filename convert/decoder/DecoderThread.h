// Asynchronous decoding: one worker thread with its own decoder per handle.
#pragma once

#include <string>

#include "IDecoder.h"
#include "oskora/common/buffer_process_thread.h"
#include "zunconvert.h"
#include "zuntools.h"

namespace zunconvert {

// One queued frame; copied byte for byte through the queue, owns its data buffer.
struct DecoderBufferObject {
    int mediaType = 0;
    char* data = nullptr;
    int len = 0;
    int width = 0;
    int height = 0;
    int colorSpace = 0;

    DecoderBufferObject() = default;
    // Copies len bytes of data (no buffer for null data or len <= 0).
    DecoderBufferObject(int mediaType, const char* data, int len, int width, int height, int colorSpace);
    void FreeData();
};

class CDecoderThread final : public CZunBufferProcessThread<DecoderBufferObject> {
public:
    // H.264/H.265 queues are flushed at every key frame. Should the worker stall,
    // a queue that reaches this many frames is dropped whole, and further frames
    // are dropped until the next key frame.
    static constexpr int s_nKeyFrameQueueMaxSize = 100;

    CDecoderThread();
    ~CDecoderThread();

    void ProcessBuff(DecoderBufferObject item) override;
    void ReleaseBuff(DecoderBufferObject item) override;
    virtual bool PushFrameBuff(DecoderBufferObject item);

    IDecoder* PrepareDecoder(int mediaType, int width, int height);
    bool AsynDecode(int mediaType, const char* data, int len, int width, int height, int colorSpace);
    bool DecodeBuff(const DecoderBufferObject& item, char* out, int* outLen, int* colorSpace);
    bool SetHandleAndDecode(const char* handle, int mediaType, const char* data, int len, int width, int height,
                            int colorSpace);
    double GetFPS();

    size_t QueuedCount();
    // True when called on this thread's worker.
    bool IsOwnWorker() const { return IsWorkerThread(); }

private:
    IDecoder* m_pDecoder = nullptr;
    CZunFpsHelper m_fps;
    CZunLock m_lockDecoder;
    bool m_bWaitKeyFrame = false;  // producer side only
};

// True when an H.264 (3) or H.265 (4) frame starts with a key-frame NAL unit.
bool IsFlushFrame(int mediaType, const char* data, int len);

// The process-wide callback of the asynchronous functions.
void SetAsynDecodeCallback(AsynDecodeCallback callback);
AsynDecodeCallback GetAsynDecodeCallback();

}  // namespace zunconvert
