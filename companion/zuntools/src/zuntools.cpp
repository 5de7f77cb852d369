/*
 * Implements a lock whose copies share one counted mutex, a rate counter built on atomics, and a
 * text conversion that hands over to the platform layer. For rates, StartTiming clears the totals
 * and marks the start, the Add methods accumulate, PauseTiming stores the elapsed time and the
 * getters divide by it. The counter's fields are atomic one by one, not as a group, so a reader
 * may combine values from different moments.
 */
#include "zuntools.h"

#include <climits>
#include <mutex>

#include "oskora/platform/sys.h"

namespace sys = oskora::platform::sys;

static_assert(sizeof(CZunFpsHelper) == 16, "four 32-bit fields");
static_assert(sizeof(CZunLock) == sizeof(void*), "one pointer");

extern "C" int zuntools_unicode_to_ansi(const wchar_t* text, char* out) {
  return zuntools_unicode_to_ansi_n(text, out, 256);
}

extern "C" int zuntools_unicode_to_ansi_n(const wchar_t* text, char* out, size_t outSize) {
  // The count is returned as an int, so the size is capped to what an int can hold.
  if (outSize > static_cast<size_t>(INT_MAX)) outSize = static_cast<size_t>(INT_MAX);
  return static_cast<int>(sys::WideToUtf8(text, out, outSize));
}

namespace {
struct SharedLock {
  std::mutex mutex;
  std::atomic<long> refs{1};
};
SharedLock* AsLock(void* p) { return static_cast<SharedLock*>(p); }
}  // namespace

CZunLock::CZunLock() : m_pLock(new SharedLock) {}

CZunLock::CZunLock(const CZunLock& other) : m_pLock(other.m_pLock) {
  // Relaxed order is enough: the source object holds a reference, so the count cannot reach zero
  // meanwhile.
  AsLock(m_pLock)->refs.fetch_add(1, std::memory_order_relaxed);
}

CZunLock::~CZunLock() {
  // fetch_sub returns the old count, so 1 marks the last owner; acquire-release order makes the
  // other owners' work visible before the delete.
  if (AsLock(m_pLock)->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete AsLock(m_pLock);
}

void CZunLock::Lock() { AsLock(m_pLock)->mutex.lock(); }
void CZunLock::Unlock() { AsLock(m_pLock)->mutex.unlock(); }

CZunFpsHelper::CZunFpsHelper() : m_nFrameCount(0), m_nFrameKBytes(0), m_nElapsedMs(0), m_nStartTick(0) {}
CZunFpsHelper::~CZunFpsHelper() = default;
CZunFpsHelper::CZunFpsHelper(const CZunFpsHelper& other)
    : m_nFrameCount(other.m_nFrameCount.load()),
      m_nFrameKBytes(other.m_nFrameKBytes.load()),
      m_nElapsedMs(other.m_nElapsedMs.load()),
      m_nStartTick(other.m_nStartTick.load()) {}

void CZunFpsHelper::StartTiming() {
  m_nFrameCount.store(0);
  m_nFrameKBytes.store(0);
  m_nElapsedMs.store(0);
  uint32_t now = sys::GetTickCount();
  m_nStartTick.store(now != 0 ? now : 1);  // 0 would read as "not timing"
}

void CZunFpsHelper::PauseTiming() {
  uint32_t start = m_nStartTick.load();
  if (start == 0) return;
  // Stores rather than adds, so repeated calls extend the same period. A start of 0xFFFFFFF0 and a
  // tick of 0x10 give 32 ms.
  m_nElapsedMs.store(sys::GetTickCount() - start);  // modulo 2^32: survives the wrap
}

void CZunFpsHelper::AddFrameCount() { m_nFrameCount.fetch_add(1); }
void CZunFpsHelper::AddFrameBit(unsigned long kilobytes) { m_nFrameKBytes.fetch_add(static_cast<uint32_t>(kilobytes)); }
void CZunFpsHelper::AddFrameTickCount(unsigned long milliseconds) {
  m_nElapsedMs.fetch_add(static_cast<uint32_t>(milliseconds));
}

double CZunFpsHelper::GetFPS() {
  uint32_t ms = m_nElapsedMs.load();
  // No elapsed time gives 0 instead of a division by zero; 50 frames in 2000 ms give 25.
  return ms == 0 ? 0.0 : m_nFrameCount.load() * 1000.0 / ms;
}

double CZunFpsHelper::GetBPS() {
  uint32_t ms = m_nElapsedMs.load();
  return ms == 0 ? 0.0 : m_nFrameKBytes.load() * 1000.0 / ms;
}
