/*
 * Carries captured frames to the program's callback and measures their rates.
 * CSampleGrabberCBThread copies each frame into a pooled buffer and queues it; ProcessBuff later
 * holds back encoded frames that follow a loss until a key picture, then calls the callback.
 * Losses reported by OnFrameLost are charged to the next frame pushed. Settings, statistics and
 * gate state have separate mutexes, which are not held together. SampleGrabberCallback skips copy,
 * queue and gate and calls back directly on the thread that brings the frame.
 */
#include "frame_sink.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "media.h"
#include "oskora/common/annexb.h"
#include "oskora/platform/sys.h"
#include "xu.h"

template class CZunBufferProcessThread<zunds::SampleGrabberFrameBufferObject>;

namespace zunds {

namespace {

// Decides two things: whether a trailer is looked for and whether frames go through the key
// picture gate.
bool IsEncoded(int mediaType) { return mediaType == ZUN_MT_H264 || mediaType == ZUN_MT_H265; }
constexpr int kTrailerSize = 28;

// Buffers kept: a full queue, the frame in delivery and the one being filled.
constexpr size_t kPoolKeep =
    static_cast<size_t>(CZunBufferProcessThread<SampleGrabberFrameBufferObject>::s_nBufferMaxSize) + 2;
// Sizes are rounded up so that frames of a compressed stream, which vary in size, fit
// the buffers their predecessors left.
constexpr size_t kPoolGrain = 64 * 1024;

// A depth, not a flag, so that leaving a nested callback does not clear the mark of the outer one.
thread_local int t_callbackDepth = 0;

// Marks the calling thread as inside the program's frame callback.
class InCallback {
 public:
  InCallback() { ++t_callbackDepth; }
  ~InCallback() { --t_callbackDepth; }
  // A copy would decrement the depth a second time, so copying is forbidden.
  InCallback(const InCallback&) = delete;
  InCallback& operator=(const InCallback&) = delete;
};

}  // namespace

// Answers for the calling thread only: another thread gets false even while a callback is running.
bool InsidePreviewCallback() { return t_callbackDepth > 0; }

FramePool& FramePool::Instance() {
  static FramePool* pool = new FramePool;  // frames may be freed during static destruction
  return *pool;
}

// The buffer may be larger than length. The caller must keep *capacity and give it back to
// Release, which ranks buffers by it.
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
      // Overwriting with the last entry removes this one without shifting the rest; the list has
      // no order to keep.
      free_[best] = free_.back();
      free_.pop_back();
      *capacity = b.capacity;
      return b.data;
    }
  }
  // Rounds up to whole grains of 65536: 100000 bytes become 2 grains, 131072, while 65536 stays 1
  // grain. The allocation happens after the lock is released.
  const size_t size = (length + kPoolGrain - 1) / kPoolGrain * kPoolGrain;
  auto* data = new (std::nothrow) unsigned char[size];
  *capacity = data ? size : 0;
  return data;
}

void FramePool::Release(unsigned char* data, size_t capacity) {
  if (data == nullptr) return;
  // What gets deleted is the incoming buffer, unless it displaces a smaller kept one. An equal
  // size does not displace. The deletion is done outside the lock.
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

// Clearing the fields makes a second call on this object harmless, but copies of the item share
// the buffer, so only one of them may free it.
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
  // A result of 0 means success; otherwise the locals are dropped and t keeps its defaults.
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
  // wcsncpy writes no terminator when the source fills the count, so the last element is set by
  // hand.
  m_szThreadName[255] = L'\0';
}

CSampleGrabberCBThread::~CSampleGrabberCBThread() {
  // Must come first, while this class's members and overrides still exist for the worker to use.
  CloseThread();
  ClearBuff();  // frames queued without a worker
}

void CSampleGrabberCBThread::SetCallback(int cameraId, int pinId, PreviewCallback cb) {
  // The three change together, so ProcessBuff cannot pair a new callback with an old camera.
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
  {
    std::lock_guard<std::mutex> lock(statsMutex_);
    for (FrameWindow& w : windows_) w.Clear();
    lostPending_ = 0;
    lostUnknown_ = false;
    for (bool& b : lostUnknownBefore_) b = false;
    for (bool& b : seen_) b = false;
  }
  // losses_ and the gates are reset together because PassesGate compares one with the other.
  std::lock_guard<std::mutex> lock(gateMutex_);
  losses_ = 0;
  for (KeyGate& g : gates_) g = KeyGate();
}

void CSampleGrabberCBThread::RestartCounter(int stream) {
  if (stream < 0 || stream >= 3) return;
  std::lock_guard<std::mutex> lock(statsMutex_);
  // Only the window is emptied; pending loss marks stay for the next frame.
  windows_[stream].Clear();
}

void CSampleGrabberCBThread::OnFrame(const uint8_t* data, size_t length, int64_t time100ns) {
  PushFrame(data, length, time100ns);
}

void CSampleGrabberCBThread::OnFrameLost(uint32_t frames) {
  std::lock_guard<std::mutex> lock(statsMutex_);
  // 0 stands for a loss of unknown size. Known counts add up and stop at UINT32_MAX instead of
  // wrapping to a small number.
  if (frames == 0)
    lostUnknown_ = true;
  else
    lostPending_ = frames > UINT32_MAX - lostPending_ ? UINT32_MAX : lostPending_ + frames;
}

void FrameWindow::Add(int64_t us, uint32_t kilobytes, int64_t lostBefore) {
  // A clock that went back (another time base) starts the window afresh.
  if (!frames_.empty() && us < frames_.back().us) frames_.clear();
  frames_.push_back({us, kilobytes, lostBefore});
  // old counts the entries to drop at the front: first the excess over kMaxFrames, then those
  // older than the time window. The newest entry is always kept.
  size_t old = frames_.size() > kMaxFrames ? frames_.size() - kMaxFrames : 0;
  while (old + 1 < frames_.size() && frames_[old].us < us - kWindowUs) ++old;
  frames_.erase(frames_.begin(), frames_.begin() + static_cast<std::ptrdiff_t>(old));
}

// Gives the frames made in the interval ending at i, which must be at least 1; 0 means the
// interval is unusable.
uint64_t FrameWindow::MadeBefore(size_t i) const {
  const Entry& e = frames_[i];
  if (e.lostBefore < 0) return 0;
  const uint64_t made = static_cast<uint64_t>(e.lostBefore) + 1;
  const int64_t span = e.us - frames_[i - 1].us;
  // A loss count that would put frames less than 1 ms apart is not believed: 2 lost in 100000 us
  // give 3 made at 33333 us, accepted; 99 lost in 33333 us give 333 us, rejected.
  if (e.lostBefore > 0 && static_cast<uint64_t>(span) / made < 1000) return 0;
  return made;
}

double FrameWindow::Fps() const {
  uint64_t made = 0;
  int64_t span = 0;
  for (size_t i = 1; i < frames_.size(); ++i) {
    const uint64_t m = MadeBefore(i);
    // An unusable interval is left out of both sums, so it does not pull the rate down. Spans of
    // 40000, 40000 and 120000 us, the last with 2 lost, give 5 frames in 200000 us, 25 per second.
    if (m == 0) continue;
    made += m;
    span += frames_[i].us - frames_[i - 1].us;
  }
  return span > 0 ? static_cast<double>(made) * 1e6 / static_cast<double>(span) : 0.0;
}

double FrameWindow::Kbps() const {
  if (frames_.size() < 2) return 0.0;
  const int64_t span = frames_.back().us - frames_.front().us;
  uint64_t kilobytes = 0;
  // Starts at 1 because the first frame's data came before the span begins. The result is
  // kilobytes per second of what arrived: 3 frames of 50 over 100000 us give 1000.
  for (size_t i = 1; i < frames_.size(); ++i) kilobytes += frames_[i].kilobytes;
  return span > 0 ? static_cast<double>(kilobytes) * 1e6 / static_cast<double>(span) : 0.0;
}

double FrameWindow::IntervalFps() const {
  // Each interval between two frames that came stands for the frames made in it, at equal
  // intervals: the median is taken over those.
  struct Made {
    double us;
    uint64_t count;
  };
  std::array<Made, kMaxFrames> intervals;
  size_t n = 0;
  uint64_t total = 0;
  const int64_t from = frames_.empty() ? 0 : frames_.back().us - kIntervalWindowUs;
  // Walks from the newest interval back and stops at the first that starts before the window,
  // which is measured from the last frame, not from now.
  for (size_t i = frames_.size(); i-- > 1 && frames_[i - 1].us >= from && n < intervals.size();) {
    const uint64_t made = MadeBefore(i);
    if (made == 0) continue;
    intervals[n++] = {static_cast<double>(frames_[i].us - frames_[i - 1].us) / static_cast<double>(made), made};
    total += made;
  }
  if (total < kMinIntervals) return 0.0;
  std::sort(intervals.begin(), intervals.begin() + static_cast<std::ptrdiff_t>(n),
            [](const Made& a, const Made& b) { return a.us < b.us; });
  // The k-th of the intervals made, from 0, in order.
  const auto nth = [&](uint64_t k) {
    // Walks the counts as if each interval were repeated count times; k must be below total. With
    // counts 3 and 1, k = 2 falls in the first and k = 3 in the second.
    size_t i = 0;
    for (; k >= intervals[i].count; ++i) k -= intervals[i].count;
    return intervals[i].us;
  };
  const double median = total % 2 ? nth(total / 2) : (nth(total / 2 - 1) + nth(total / 2)) / 2;
  return median > 0 ? 1e6 / median : 0.0;
}

bool CSampleGrabberCBThread::PushFrame(const uint8_t* data, size_t length, int64_t time100ns) {
  // The upper limit exists because the item and the callback carry the length as an int.
  if (data == nullptr || length == 0 || length > static_cast<size_t>(INT_MAX)) return false;
  int stream = 0;
  if (cameraType_ == 4 && IsEncoded(mediaType_) && addInfoSize_ >= kTrailerSize) {
    TrailerInfo t = ReadTrailer(data, length);
    if (t.valid) stream = t.stream;
  }
  bool afterLoss = false;
  {
    // The frame's capture time, or its arrival where the device tells none.
    const int64_t us = time100ns >= 0 ? time100ns / 10
                                      : static_cast<int64_t>(oskora::platform::sys::GetTickCount()) * 1000;
    // Streams 0 to 2 have their own window; all others share slot 3, which only records that
    // something was seen.
    const int slot = stream >= 0 && stream < 3 ? stream : 3;
    std::lock_guard<std::mutex> lock(statsMutex_);
    // Travels with the item, so the gate learns of the loss at this very frame in the queue.
    afterLoss = lostPending_ > 0 || lostUnknown_;
    int64_t lost = lostPending_;
    if (afterLoss) {
      // Frames lost while other streams came on the pin may have been any stream's.
      bool shared = false;
      for (int o = 0; o < 4; ++o)
        shared = shared || (o != slot && seen_[o] && lastSeenUs_[o] >= us - FrameWindow::kWindowUs);
      if (shared) {
        // Every stream's next frame then gets an unknown loss, this one included, and MadeBefore
        // leaves those intervals out.
        for (bool& b : lostUnknownBefore_) b = true;
      } else if (lostUnknown_ && slot < 3) {
        lostUnknownBefore_[slot] = true;
      }
      // The first frame after a loss uses it up; later frames start from zero.
      lostPending_ = 0;
      lostUnknown_ = false;
    }
    seen_[slot] = true;
    lastSeenUs_[slot] = us;
    if (slot < 3) {
      if (lostUnknownBefore_[slot]) lost = FrameWindow::kLostUnknown;
      lostUnknownBefore_[slot] = false;
      windows_[slot].Add(us, static_cast<uint32_t>(length / 1024), lost);
    }
  }
  SampleGrabberFrameBufferObject item;
  item.data = FramePool::Instance().Acquire(length, &item.capacity);
  if (item.data == nullptr) return false;
  std::memcpy(item.data, data, length);
  item.length = static_cast<int>(length);
  item.afterLoss = afterLoss;
  return PushBuff(item);
}

bool CSampleGrabberCBThread::PassesGate(int stream, const uint8_t* data, size_t length, bool afterLoss) {
  std::lock_guard<std::mutex> lock(gateMutex_);
  // One counter serves all streams: each gate notices the new number at its own next frame and
  // closes, as a loss may have hit any of them.
  if (afterLoss) ++losses_;
  // Maps stream -2 to 255 onto index 0 to 257; values outside share the end gates.
  KeyGate& g = gates_[std::clamp(stream, -2, 255) + 2];
  if (g.lossSeen != losses_) {
    g.lossSeen = losses_;
    g.waiting = true;
  }
  // An open gate passes frames without parsing them.
  if (!g.waiting && !g.afterKey) return true;
  const bool hevc = mediaType_ == ZUN_MT_H265;
  const oskora::common::AccessUnitKind kind = oskora::common::ClassifyAccessUnit(hevc, data, length);
  if (g.waiting) {
    if (!kind.key) return false;
    g.waiting = false;
    // After an H.265 key picture, leading pictures are dropped too. Following a loss, the sequence
    // P, key, leading, P delivers only the key and the last P.
    g.afterKey = hevc;
    return true;
  }
  // Leading pictures of the key picture resumed at may refer to pictures before it.
  if (kind.leadingSkipped && !kind.key) return false;
  g.afterKey = false;
  return true;
}

void CSampleGrabberCBThread::ProcessBuff(SampleGrabberFrameBufferObject item) {
  PreviewCallback cb;
  int cameraId;
  {
    // Copied under the lock and called after its release, so the callback can itself call
    // SetCallback without deadlock.
    std::lock_guard<std::mutex> lock(cfgMutex_);
    cb = callback_;
    cameraId = cameraId_;
  }
  if (m_bStop.load()) return;
  const bool tagged = cameraType_ == 4 && IsEncoded(mediaType_) && addInfoSize_ >= kTrailerSize;
  TrailerInfo t;
  if (tagged) t = ReadTrailer(item.data, static_cast<size_t>(item.length));
  if (IsEncoded(mediaType_)) {
    // A valid trailer is kept out of the picture parsing, but the callback still gets the full
    // item.length with it.
    const size_t length = static_cast<size_t>(item.length) - (t.valid ? kTrailerSize : 0);
    if (!PassesGate(tagged ? t.stream : 0, item.data, length, item.afterLoss)) return;
  }
  // Tested after the gate, so the gate's state keeps up with the stream while no callback is set.
  if (cb == nullptr) return;
  InCallback inside;
  if (tagged)
    cb(cameraId, 0, t.stream, mediaType_, t.width, t.height, t.flag, item.data, item.length);
  else
    cb(cameraId, 0, 0, mediaType_, width_, height_, -1, item.data, item.length);
}

// ProcessBuff frees nothing on any of its paths; the buffer goes back to the pool here.
void CSampleGrabberCBThread::ReleaseBuff(SampleGrabberFrameBufferObject item) { item.FreeData(); }

double CSampleGrabberCBThread::GetFPS(int stream) const {
  if (stream < 0 || stream >= 3) return 0.0;
  std::lock_guard<std::mutex> lock(statsMutex_);
  return windows_[stream].Fps();
}

double CSampleGrabberCBThread::GetBPS(int stream) const {
  if (stream < 0 || stream >= 3) return 0.0;
  std::lock_guard<std::mutex> lock(statsMutex_);
  return windows_[stream].Kbps();
}

double CSampleGrabberCBThread::GetIntervalFPS(int stream) const {
  if (stream < 0 || stream >= 3) return 0.0;
  std::lock_guard<std::mutex> lock(statsMutex_);
  return windows_[stream].IntervalFps();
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
  // A new format also lifts the mute.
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
  // Checked outside the lock, on the copied callback; a frame of length 0 is passed on here,
  // unlike in PushFrame.
  if (cb == nullptr || muted_.load() || data == nullptr || length > static_cast<size_t>(INT_MAX))
    return;
  InCallback inside;
  // No copy is made, so the callback runs on the caller's own buffer and holds up that thread
  // until it returns.
  cb(cameraId, 1, 0, mt, w, h, -1, const_cast<unsigned char*>(data), static_cast<int>(length));
}

}  // namespace zunds
