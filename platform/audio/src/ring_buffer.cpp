/*
 * Carries bytes from one source thread to a reader. written_ and consumed_ are running totals
 * guarded by mutex_, and their remainders by size_ give the ring offsets. Write advances the first
 * and signals the eventfd at block boundaries; Lock exposes completed blocks, and Unlock advances
 * the second and wakes a waiting Write. Stopping is final: stopping_ is never cleared, so a
 * stopped buffer cannot start again.
 */
#include "ring_buffer.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace oskora::platform::audio {

RingCaptureBuffer::RingCaptureBuffer(const PcmFormat& format, uint32_t blockBytes, int blocks)
    : format_(format),
      frameBytes_(static_cast<uint32_t>(format.channels) * static_cast<uint32_t>(format.bitsPerSample / 8)),
      block_(blockBytes),
      size_(blocks > 0 && blockBytes > 0 ? blockBytes * static_cast<uint32_t>(blocks) : 0) {
  data_.assign(size_, 0);
  notifyFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

RingCaptureBuffer::~RingCaptureBuffer() {
  StopSource();
  if (notifyFd_ >= 0) close(notifyFd_);
}

bool RingCaptureBuffer::Start() {
  // Keeps StopSource from testing or joining source_ while it is being assigned here.
  std::lock_guard<std::mutex> stop(stopMutex_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (started_ || stopping_ || !Valid()) return false;
    started_ = true;
  }
  source_ = std::thread([this] { RunSource(); });
  return true;
}

bool RingCaptureBuffer::Stop() {
  StopSource();
  return true;
}

void RingCaptureBuffer::StopSource() {
  std::lock_guard<std::mutex> stop(stopMutex_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under mutex_, so a waiter cannot miss it between checking its condition and going to
    // sleep.
    stopping_ = true;
  }
  cond_.notify_all();
  WakeSource();
  // mutex_ is already released, since the source needs it to see the stop. After the first join
  // the thread is no longer joinable, which makes repeated calls harmless.
  if (source_.joinable()) source_.join();
}

bool RingCaptureBuffer::Stopping() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopping_;
}

bool RingCaptureBuffer::Write(const uint8_t* data, size_t len) {
  // At most size - block unread bytes, so a full ring never reads as empty.
  const uint64_t capacity = size_ - block_;
  std::unique_lock<std::mutex> lock(mutex_);
  while (len > 0) {
    cond_.wait(lock, [&] { return stopping_ || written_ - consumed_ < capacity; });
    if (stopping_) return false;
    // With size 4000, block 1000, written 3900, consumed 2000 and len 500, room is 1100 but only
    // 100 bytes fit before the end. The first pass writes those and completes a block; the second
    // puts 400 at offset 0.
    const uint64_t room = capacity - (written_ - consumed_);
    const uint32_t at = static_cast<uint32_t>(written_ % size_);
    const size_t n = static_cast<size_t>(std::min<uint64_t>({room, len, size_ - at}));
    if (data) {
      std::memcpy(data_.data() + at, data, n);
      data += n;
    } else {
      // Silence: unsigned 8-bit samples rest at 0x80, signed ones at 0.
      std::memset(data_.data() + at, format_.bitsPerSample == 8 ? 0x80 : 0, n);
    }
    const uint64_t before = written_ / block_;
    written_ += n;
    len -= n;
    // One signal even if the piece completed several blocks, so a reader must go by GetPositions
    // and not count notifications.
    if (written_ / block_ != before) {
      const uint64_t one = 1;
      ssize_t r = write(notifyFd_, &one, sizeof one);
      (void)r;  // a counter already at its limit is still readable
    }
  }
  return true;
}

bool RingCaptureBuffer::WriteSilence(uint64_t frames) {
  uint64_t bytes = frames * frameBytes_;
  while (bytes > 0) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(bytes, block_));
    if (!Write(nullptr, n)) return false;
    bytes -= n;
  }
  return true;
}

bool RingCaptureBuffer::GetPositions(uint32_t* capture, uint32_t* read) {
  if (!capture || !read || !Valid()) return false;
  // With size 4000, block 1000 and 6500 bytes written, capture is 2500 and read is 2000.
  std::lock_guard<std::mutex> lock(mutex_);
  *capture = static_cast<uint32_t>(written_ % size_);
  *read = static_cast<uint32_t>((written_ - written_ % block_) % size_);
  return true;
}

bool RingCaptureBuffer::Lock(uint32_t offset, uint32_t bytes, Region* first, Region* second) {
  if (!first || !second || !Valid()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  const uint64_t completed = written_ - written_ % block_;
  // consumed_ stays put until Unlock, so the source cannot write over a locked stretch.
  if (locked_ || bytes == 0 || offset != consumed_ % size_ || bytes > completed - consumed_) return false;
  // With size 4000, 2000 bytes from offset 3000 split into 1000 at the end and 1000 at the start.
  const uint32_t firstSize = std::min(bytes, size_ - offset);
  *first = Region{data_.data() + offset, firstSize};
  *second = bytes > firstSize ? Region{data_.data(), bytes - firstSize} : Region{};
  locked_ = true;
  lockedBytes_ = bytes;
  return true;
}

void RingCaptureBuffer::Unlock(const Region&, const Region&) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!locked_) return;
    locked_ = false;
    // Frees the full locked length whatever regions are passed in; without a lock the call does
    // nothing.
    consumed_ += lockedBytes_;
  }
  cond_.notify_all();
}

void RingCaptureBuffer::TakeNotification() {
  // One read clears all pending signals. Called before GetPositions, it loses nothing: a block
  // completed in between signals again.
  uint64_t value = 0;
  ssize_t r = read(notifyFd_, &value, sizeof value);
  (void)r;  // EAGAIN: nothing pending
}

}  // namespace oskora::platform::audio
