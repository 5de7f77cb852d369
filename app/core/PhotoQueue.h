// Photos written off the frame thread: the frame is copied where it arrives and encoded,
// written and flushed to the disk on a worker of its own, in the order taken.
#ifndef OSKORA_PHOTOQUEUE_H
#define OSKORA_PHOTOQUEUE_H

#include "ICameraModel.h"
#include "oskora/common/buffer_process_thread.h"

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <set>
#include <string>

// One photo to write; owns its copy of the frame.
struct PhotoJob {
    enum Kind : int { kGrabFile, kGrabI420, kStill };
    int kind = kGrabFile;
    int width = 0;
    int height = 0;
    size_t length = 0;
    unsigned char* data = nullptr;
    char path[PATH_MAX] = {}; // grabs: the file; stills: the name without ".jpg"
    void FreeData()
    {
        delete[] data;
        data = nullptr;
    }
};

class CPhotoQueue final : public CZunBufferProcessThread<PhotoJob> {
public:
    // Still photos are reported through the callback, on the worker thread.
    explicit CPhotoQueue(const std::atomic<PhotoResultCallback>& callback);
    // Writes what is still queued, then ends the worker.
    ~CPhotoQueue() override;
    CPhotoQueue(const CPhotoQueue&) = delete;
    CPhotoQueue& operator=(const CPhotoQueue&) = delete;

    // The bytes as they are, replacing a file at path.
    bool QueueGrabFile(const std::string& path, const unsigned char* data, size_t length);
    // An I420 picture, as a JPEG replacing a file at path.
    bool QueueGrabI420(const std::string& path, const unsigned char* i420, int width, int height);
    // A still frame, under stem + ".jpg" (or "_1", "_2"...); reported with 0 and the name,
    // or 2 when it could not be written.
    void QueueStill(const std::string& stem, const unsigned char* data, size_t length);

    // The grab of path queued and not yet under its name is dropped: no file appears at path
    // after this returns, unless one is there already.
    void CancelGrab(const std::string& path);

    // Waits until every queued photo is written.
    void Drain();

    void ProcessBuff(PhotoJob job) override;
    void ReleaseBuff(PhotoJob job) override;

private:
    bool Push(int kind, const std::string& path, const unsigned char* data, size_t length,
              int width, int height);
    void Report(int result, const QString& path);
    void ReportDropped();
    void Done();
    // Puts a written grab under its name unless it was cancelled.
    void PlaceGrab(const std::string& tmp, const std::string& path);
    void ForgetGrab(const std::string& path);

    const std::atomic<PhotoResultCallback>& m_callback;
    std::mutex m_idleMutex;
    std::condition_variable m_idle;
    int m_pending = 0;                    // queued or being written; under m_idleMutex
    // Grabs queued and not yet under their names, and those of them cancelled.
    std::mutex m_grabMutex;
    std::multiset<std::string> m_grabsQueued;
    std::set<std::string> m_grabsCancelled;
    std::atomic<int> m_droppedStills{0};  // dropped from a full queue, not yet reported
};

#endif
