#include "frame_sink.h"

#include <climits>
#include <cstring>

#include "media.h"
#include "xu.h"

namespace zunds {

namespace {
bool IsEncoded(int mediaType) { return mediaType == 3 || mediaType == 4; }
constexpr int kTrailerSize = 28;
}  // namespace

std::vector<uint8_t> FramePool::Acquire(size_t length) {
  std::vector<uint8_t> buf;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!free_.empty()) {
      buf = std::move(free_.back());
      free_.pop_back();
    }
  }
  buf.resize(length);
  return buf;
}

void FramePool::Release(std::vector<uint8_t>&& buf) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (free_.size() < kKeep) free_.push_back(std::move(buf));
}

TrailerInfo ReadTrailer(const uint8_t* data, size_t length) {
  TrailerInfo t;
  int len = length > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
  int stream = -2, width = 0, height = 0, flag = 0;
  if (len < kTrailerSize) return t;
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

CSampleGrabberCBThread::~CSampleGrabberCBThread() { CloseThread(); }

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
  started_ = false;
  std::lock_guard<std::mutex> lock(statsMutex_);
  for (auto& c : counters_) c.ResetData();
}

bool CSampleGrabberCBThread::BeginThread() {
  if (running_.load()) return false;
  if (worker_.joinable()) worker_.join();
  stop_ = false;
  running_ = true;
  try {
    worker_ = std::thread([this] { Run(); });
  } catch (...) {
    running_ = false;
    return false;
  }
  return true;
}

bool CSampleGrabberCBThread::CloseThread() {
  if (!worker_.joinable()) return false;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    stop_ = true;
  }
  queueCv_.notify_all();
  worker_.join();
  std::unique_lock<std::mutex> lock(queueMutex_);
  DropAll(lock);
  return true;
}

void CSampleGrabberCBThread::DropAll(std::unique_lock<std::mutex>&) {
  for (auto& item : queue_) pool_.Release(std::move(item.data));
  queue_.clear();
}

void CSampleGrabberCBThread::Run() {
  std::unique_lock<std::mutex> lock(queueMutex_);
  for (;;) {
    queueCv_.wait(lock, [this] { return stop_.load() || !queue_.empty(); });
    if (stop_.load()) break;
    Item item = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    ProcessFrame(item.data.data(), item.data.size());
    pool_.Release(std::move(item.data));
    lock.lock();
  }
  DropAll(lock);
  running_ = false;
}

void CSampleGrabberCBThread::OnFrame(const uint8_t* data, size_t length, int64_t) {
  PushFrame(data, length);
}

bool CSampleGrabberCBThread::PushFrame(const uint8_t* data, size_t length) {
  if (data == nullptr || length == 0 || length > static_cast<size_t>(INT_MAX)) return false;
  if (!started_) {
    started_ = true;
    std::lock_guard<std::mutex> lock(statsMutex_);
    for (auto& c : counters_) c.StartTiming();
  } else {
    int stream = 0;
    if (cameraType_ == 4 && IsEncoded(mediaType_) && addInfoSize_ >= kTrailerSize) {
      TrailerInfo t = ReadTrailer(data, length);
      if (t.valid) stream = t.stream;
    }
    if (stream >= 0 && stream < 3) {
      std::lock_guard<std::mutex> lock(statsMutex_);
      CZunFpsHelper& c = counters_[stream];
      c.PauseTiming();
      c.AddFrameCount();
      c.AddFrameBit(static_cast<unsigned long>(length / 1024));
    }
  }
  Item item{pool_.Acquire(length)};
  std::memcpy(item.data.data(), data, length);
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (queue_.size() >= static_cast<size_t>(kQueueMax)) {
      for (auto& old : queue_) pool_.Release(std::move(old.data));
      queue_.clear();
    }
    queue_.push_back(std::move(item));
  }
  queueCv_.notify_one();
  return true;
}

void CSampleGrabberCBThread::ProcessFrame(uint8_t* data, size_t length) {
  PreviewCallback cb;
  int cameraId;
  {
    std::lock_guard<std::mutex> lock(cfgMutex_);
    cb = callback_;
    cameraId = cameraId_;
  }
  if (cb == nullptr || stop_.load()) return;
  int len = static_cast<int>(length);
  if (cameraType_ == 4 && IsEncoded(mediaType_) && addInfoSize_ >= kTrailerSize) {
    TrailerInfo t = ReadTrailer(data, length);
    cb(cameraId, 0, t.stream, mediaType_, t.width, t.height, t.flag, data, len);
  } else {
    cb(cameraId, 0, 0, mediaType_, width_, height_, -1, data, len);
  }
}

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
  std::lock_guard<std::mutex> lock(queueMutex_);
  return queue_.size();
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
  if (cb == nullptr || data == nullptr || length > static_cast<size_t>(INT_MAX)) return;
  cb(cameraId, 1, 0, mt, w, h, -1, const_cast<unsigned char*>(data), static_cast<int>(length));
}

}  // namespace zunds
