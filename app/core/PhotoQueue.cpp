/*
 * Copies photos into jobs that a worker thread writes to disk, so a caller's buffer is free again
 * once the queueing call returns. Push counts each accepted job in m_pending, and ProcessBuff or
 * ReleaseBuff ends it with Done, which Drain waits for. Grabs replace the file at their exact path
 * and can be cancelled until PlaceGrab renames them; stills are written by WriteUnique and
 * reported through the callback, 0 with the path or 2 on failure.
 */
#include "PhotoQueue.h"

#include "OskoraLog.h"
#include "PhotoWriter.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <cstring>
#include <new>
#include <vector>

CPhotoQueue::CPhotoQueue(const std::atomic<PhotoResultCallback>& callback) : m_callback(callback)
{
    std::wcsncpy(m_szThreadName, L"CPhotoQueue", 256);
    BeginThread();
}

CPhotoQueue::~CPhotoQueue()
{
    // Waits out the accepted jobs first, so that none is still pending when the thread is closed.
    Drain();
    CloseThread();
    ReportDropped();
}

bool CPhotoQueue::QueueGrabFile(const std::string& path, const unsigned char* data, size_t length)
{
    return Push(PhotoJob::kGrabFile, path, data, length, 0, 0);
}

bool CPhotoQueue::QueueGrabI420(const std::string& path, const unsigned char* i420, int width,
                                int height)
{
    // A full Y plane plus quarter-size U and V: 640x480 gives 460800 bytes.
    const size_t length = static_cast<size_t>(width) * static_cast<size_t>(height) * 3 / 2;
    return Push(PhotoJob::kGrabI420, path, i420, length, width, height);
}

void CPhotoQueue::QueueStill(const std::string& stem, const unsigned char* data, size_t length)
{
    if (!Push(PhotoJob::kStill, stem, data, length, 0, 0))
        Report(2, QString());
}

bool CPhotoQueue::Push(int kind, const std::string& path, const unsigned char* data,
                       size_t length, int width, int height)
{
    if (!data || length == 0 || path.size() >= sizeof(PhotoJob::path))
        return false;
    PhotoJob job;
    job.kind = kind;
    job.width = width;
    job.height = height;
    job.length = length;
    job.data = new (std::nothrow) unsigned char[length];
    if (!job.data)
        return false;
    std::memcpy(job.data, data, length);
    std::memcpy(job.path, path.c_str(), path.size() + 1);
    {
        // Counted before the job is handed over: the worker could otherwise reach Done first and
        // take the count below zero.
        std::lock_guard<std::mutex> lock(m_idleMutex);
        ++m_pending;
    }
    if (kind != PhotoJob::kStill) {
        // Registered before the push, so a CancelGrab arriving while the job waits finds its path.
        std::lock_guard<std::mutex> lock(m_grabMutex);
        m_grabsQueued.insert(path);
    }
    if (!m_bRunning.load()) {
        // No worker: the photo is written here rather than lost.
        ProcessBuff(job);
        job.FreeData();
        return true;
    }
    PushBuff(job);
    return true;
}

void CPhotoQueue::ProcessBuff(PhotoJob job)
{
    // Reported here because ReleaseBuff, under the queue's lock, may only count dropped stills.
    ReportDropped();
    const std::string path(job.path);
    switch (job.kind) {
    case PhotoJob::kGrabFile:
        PlaceGrab(photo::WriteBeside(path, job.data, job.length), path);
        break;
    case PhotoJob::kGrabI420: {
        const std::vector<unsigned char> rgb = photo::I420ToRgb(job.data, job.width, job.height);
        const std::vector<unsigned char> jpeg = photo::EncodeJpeg(rgb.data(), job.width, job.height);
        // A failed encode still goes through PlaceGrab, with an empty name, so the path's
        // registration and cancel mark are cleared.
        PlaceGrab(jpeg.empty() ? std::string() : photo::WriteBeside(path, jpeg.data(), jpeg.size()),
                  path);
        break;
    }
    case PhotoJob::kStill: {
        const QString dir = QFileInfo(QString::fromStdString(path)).path();
        if (!QDir().mkpath(dir))
            qCWarning(lcModel) << "Failed to create output directory:" << dir;
        const std::string written = photo::WriteUnique(path, ".jpg", job.data, job.length);
        if (written.empty())
            Report(2, QString());
        else
            Report(0, QString::fromStdString(written));
        break;
    }
    }
    Done();
}

void CPhotoQueue::PlaceGrab(const std::string& tmp, const std::string& path)
{
    // The decision and the rename under one lock: a cancel comes before both or after both.
    std::lock_guard<std::mutex> lock(m_grabMutex);
    if (m_grabsCancelled.erase(path) != 0)
        photo::DiscardTemp(tmp);
    else
        photo::PlaceReplacing(tmp, path);
    const auto it = m_grabsQueued.find(path);
    if (it != m_grabsQueued.end())
        m_grabsQueued.erase(it);
}

void CPhotoQueue::ForgetGrab(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_grabMutex);
    const auto it = m_grabsQueued.find(path);
    if (it != m_grabsQueued.end())
        m_grabsQueued.erase(it);
    // The cancel mark stays while another grab of this path is queued, since it applies to that
    // one too.
    if (m_grabsQueued.count(path) == 0)
        m_grabsCancelled.erase(path);
}

void CPhotoQueue::CancelGrab(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_grabMutex);
    // A path with no queued grab gets no mark, which would otherwise discard a later grab to it.
    if (m_grabsQueued.count(path) != 0)
        m_grabsCancelled.insert(path);
}

// Under the queue's lock: frees and counts, nothing more.
void CPhotoQueue::ReleaseBuff(PhotoJob job)
{
    if (job.kind == PhotoJob::kStill)
        ++m_droppedStills;
    else
        ForgetGrab(job.path);
    job.FreeData();
    Done();
}

void CPhotoQueue::Drain()
{
    std::unique_lock<std::mutex> lock(m_idleMutex);
    m_idle.wait(lock, [this] { return m_pending == 0; });
}

void CPhotoQueue::Done()
{
    std::lock_guard<std::mutex> lock(m_idleMutex);
    --m_pending;
    m_idle.notify_all();
}

void CPhotoQueue::Report(int result, const QString& path)
{
    PhotoResultCallback callback = m_callback.load();
    if (callback)
        callback(result, path);
}

void CPhotoQueue::ReportDropped()
{
    // Takes and zeroes the count in one step, so a still dropped meanwhile waits for the next
    // call.
    for (int n = m_droppedStills.exchange(0); n > 0; --n)
        Report(2, QString());
}
