#include "frame_sink.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "media.h"
#include "oskora/platform/sys.h"
#include "xu.h"

template class CZunBufferProcessThread<zunds::SampleGrabberFrameBufferObject>;

namespace zunds {

namespace {

bool IsEncoded(int mediaType) { return mediaType == ZUN_MT_H264 || mediaType == ZUN_MT_H265; }
constexpr int kTrailerSize = 28;

// Buffers kept: a full queue, the frame in delivery and the one being filled.
constexpr size_t kPoolKeep =
    static_cast<size_t>(CZunBufferProcessThread<SampleGrabberFrameBufferObject>::s_nBufferMaxSize) + 2;
// Sizes are rounded up so that frames of a compressed stream, which vary in size, fit
// the buffers their predecessors left.
constexpr size_t kPoolGrain = 64 * 1024;

thread_local int t_callbackDepth = 0;

// Marks the calling thread as inside the program's frame callback.
class InCallback {
 public:
  InCallback() { ++t_callbackDepth; }
  ~InCallback() { --t_callbackDepth; }
  InCallback(const InCallback&) = delete;
  InCallback& operator=(const InCallback&) = delete;
};

}  // namespace

bool InsidePreviewCallback() { return t_callbackDepth > 0; }

FramePool& FramePool::Instance() {
  static FramePool* pool = new FramePool;  // frames may be freed during static destruction
  return *pool;
}

unsigned char* FramePool::Acquire(size_t length, size_t* capacity) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // the smallest kept buffer that fits
    size_t best = free_.size();
    for (size_t i = 0; i < free_.size(); ++i) {
      if (free_[i].capacity >= length &&
          (best == free_.size() || free_[i].capacity < free_[best].capacity))
        best = i;
    }
    if (best < free_.size()) {
      Buffer b = free_[best];
      free_[best] = free_.back();
      free_.pop_back();
      *capacity = b.capacity;
      return b.data;
    }
  }
  const size_t size = (length + kPoolGrain - 1) / kPoolGrain * kPoolGrain;
  auto* data = new (std::nothrow) unsigned char[size];
  *capacity = data ? size : 0;
  return data;
}

void FramePool::Release(unsigned char* data, size_t capacity) {
  if (data == nullptr) return;
  unsigned char* drop = data;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (free_.size() < kPoolKeep) {
      free_.push_back({data, capacity});
      return;
    }
    // full: the larger buffer stays, as it fits more frames
    Buffer* smallest = &free_[0];
    for (Buffer& b : free_)
      if (b.capacity < smallest->capacity) smallest = &b;
    if (smallest->capacity < capacity) {
      drop = smallest->data;
      *smallest = {data, capacity};
    }
  }
  delete[] drop;
}

void SampleGrabberFrameBufferObject::FreeData() {
  FramePool::Instance().Release(data, capacity);
  data = nullptr;
  capacity = 0;
}

TrailerInfo ReadTrailer(const uint8_t* data, size_t length) {
  TrailerInfo t;
  int stream = -2, width = 0, height = 0, flag = 0;
  if (length < static_cast<size_t>(kTrailerSize)) return t;
  // only the last 28 bytes are read
  const uint8_t* tail = data + (length - kTrailerSize);
  if (ParseAddInfoTrailer(tail, kTrailerSize, &stream, &width, &height, nullptr, &flag,
                          nullptr) == 0) {
    t.stream = stream;
    t.width = width;
    t.height = height;
    t.flag = flag;
    t.valid = true;
  }
  return t;
}

CSampleGrabberCBThread::CSampleGrabberCBThread() {
  std::wcsncpy(m_szThreadName, L"CSampleGrabberCBThread", 256);
  m_szThreadName[255] = L'\0';
}

CSampleGrabberCBThread::~CSampleGrabberCBThread() {
  CloseThread();
  ClearBuff();  // frames queued without a worker
}

void CSampleGrabberCBThread::SetCallback(int cameraId, int pinId, PreviewCallback cb) {
  std::lock_guard<std::mutex> lock(cfgMutex_);
  cameraId_ = cameraId;
  pinId_ = pinId;
  callback_ = cb;
}

void CSampleGrabberCBThread::SetXuInfo(int cameraType, int addInfoSize) {
  cameraType_ = cameraType;
  addInfoSize_ = addInfoSize;
}

void CSampleGrabberCBThread::SetFormat(const Guid& subtype, int width, int height) {
  mediaType_ = MediaTypeOfSubtype(subtype);
  width_ = width;
  height_ = height;
  const uint32_t now = oskora::platform::sys::GetTickCount();
  std::lock_guard<std::mutex> lock(statsMutex_);
  for (int s = 0; s < 3; ++s) {
    counters_[s].ResetData();
    started_[s] = false;
    firstTime_[s] = -1;
    resetTick_[s] = now;
  }
}

void CSampleGrabberCBThread::RestartCounter(int stream) {
  if (stream < 0 || stream >= 3) return;
  const uint32_t now = oskora::platform::sys::GetTickCount();
  std::lock_guard<std::mutex> lock(statsMutex_);
  counters_[stream].ResetData();
  started_[stream] = false;
  firstTime_[stream] = -1;
  resetTick_[stream] = now;
}

void CSampleGrabberCBThread::OnFrame(const uint8_t* data, size_t length, int64_t time100ns) {
  PushFrame(data, length, time100ns);
}

// A stream's first frame opens its counter's period, at its arrival, and is not counted.
// Frames that waited before they reached the sink (several taken from the driver at once, a
// late streaming thread) would then count as if the camera sent them that fast. A frame
// captured t after the stream's first one and arriving now shows that the first one was
// captured no later than now - t: the period's start moves back to there, never before the
// counter was last reset.
void CSampleGrabberCBThread::Count(int stream, size_t length, int64_t time100ns) {
  CZunFpsHelper& c = counters_[stream];
  if (!started_[stream]) {
    started_[stream] = true;
    firstTime_[stream] = time100ns;
    c.StartTiming();
    return;
  }
  const int64_t first = firstTime_[stream];
  if (first >= 0 && time100ns >= first) {
    const int64_t ms = std::min<int64_t>((time100ns - first) / 10000, INT32_MAX);
    uint32_t start = oskora::platform::sys::GetTickCount() - static_cast<uint32_t>(ms);
    if (static_cast<int32_t>(start - resetTick_[stream]) < 0) start = resetTick_[stream];
    if (start == 0) start = UINT32_MAX;  // 0 reads as "not timing"
    if (static_cast<int32_t>(start - static_cast<uint32_t>(c.GetSatrtTime())) < 0) c.SetStartTime(start);
  }
  c.PauseTiming();
  c.AddFrameCount();
  c.AddFrameBit(static_cast<unsigned long>(length / 1024));
}

bool CSampleGrabberCBThread::PushFrame(const uint8_t* data, size_t length, int64_t time100ns) {
  if (data == nullptr || length == 0 || length > static_cast<size_t>(INT_MAX)) return false;
  int stream = 0;
  if (cameraType_ == 4 && IsEncoded(mediaType_) && addInfoSize_ >= kTrailerSize) {
    TrailerInfo t = ReadTrailer(data, length);
    if (t.valid) stream = t.stream;
  }
  if (stream >= 0 && stream < 3) {
    std::lock_guard<std::mutex> lock(statsMutex_);
    Count(stream, length, time100ns);
  }
  SampleGrabberFrameBufferObject item;
  item.data = FramePool::Instance().Acquire(length, &item.capacity);
  if (item.data == nullptr) return false;
  std::memcpy(item.data, data, length);
  item.length = static_cast<int>(length);
  return PushBuff(item);
}

void CSampleGrabberCBThread::ProcessBuff(SampleGrabberFrameBufferObject item) {
  PreviewCallback cb;
  int cameraId;
  {
    std::lock_guard<std::mutex> lock(cfgMutex_);
    cb = callback_;
    cameraId = cameraId_;
  }
  if (cb == nullptr || m_bStop.load()) return;
  InCallback inside;
  if (cameraType_ == 4 && IsEncoded(mediaType_) && addInfoSize_ >= kTrailerSize) {
    TrailerInfo t = ReadTrailer(item.data, static_cast<size_t>(item.length));
    cb(cameraId, 0, t.stream, mediaType_, t.width, t.height, t.flag, item.data, item.length);
  } else {
    cb(cameraId, 0, 0, mediaType_, width_, height_, -1, item.data, item.length);
  }
}

void CSampleGrabberCBThread::ReleaseBuff(SampleGrabberFrameBufferObject item) { item.FreeData(); }

double CSampleGrabberCBThread::GetFPS(int stream) const {
  if (stream < 0 || stream >= 3) return 0.0;
  std::lock_guard<std::mutex> lock(statsMutex_);
  return counters_[stream].GetFPS();
}

double CSampleGrabberCBThread::GetBPS(int stream) const {
  if (stream < 0 || stream >= 3) return 0.0;
  std::lock_guard<std::mutex> lock(statsMutex_);
  return counters_[stream].GetBPS();
}

size_t CSampleGrabberCBThread::QueuedCount() {
  m_lock.Lock();
  const size_t n = m_listBuff.size();
  m_lock.Unlock();
  return n;
}

void SampleGrabberCallback::SetCallback(int cameraId, int pinId, PreviewCallback cb) {
  std::lock_guard<std::mutex> lock(mutex_);
  cameraId_ = cameraId;
  pinId_ = pinId;
  callback_ = cb;
}

void SampleGrabberCallback::SetFormat(const Guid& subtype, int width, int height) {
  std::lock_guard<std::mutex> lock(mutex_);
  mediaType_ = MediaTypeOfSubtype(subtype);
  width_ = width;
  height_ = height;
  muted_ = false;
}

void SampleGrabberCallback::OnFrame(const uint8_t* data, size_t length, int64_t) {
  PreviewCallback cb;
  int cameraId, mt, w, h;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cb = callback_;
    cameraId = cameraId_;
    mt = mediaType_;
    w = width_;
    h = height_;
  }
  if (cb == nullptr || muted_.load() || data == nullptr || length > static_cast<size_t>(INT_MAX))
    return;
  InCallback inside;
  cb(cameraId, 1, 0, mt, w, h, -1, const_cast<unsigned char*>(data), static_cast<int>(length));
}

}  // namespace zunds
