/* zuntools: lock, frame-rate counter and text conversion shared by the capture-side
 * libraries. The C part compiles as C; CZunLock and CZunFpsHelper are C++. */
#ifndef ZUNTOOLS_H
#define ZUNTOOLS_H

#include <stddef.h>
#include <wchar.h>

#define ZUNTOOLS_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Writes text as UTF-8 into out, zero-terminated: at most 255 bytes of text plus the
 * terminator (out must hold 256 bytes), cut before a character that does not fit.
 * Returns the number of bytes written without the terminator. */
ZUNTOOLS_API int zuntools_unicode_to_ansi(const wchar_t* text, char* out);

/* The same for a buffer of outSize bytes (text up to outSize - 1 bytes). */
ZUNTOOLS_API int zuntools_unicode_to_ansi_n(const wchar_t* text, char* out, size_t outSize);

#ifdef __cplusplus
}

#include <atomic>
#include <cstdint>

/* A mutual-exclusion lock. Copies share one underlying lock, which lives until the
 * last copy is destroyed. Not re-entrant. */
class ZUNTOOLS_API CZunLock {
 public:
  CZunLock();
  ~CZunLock();
  CZunLock(const CZunLock& other);
  CZunLock& operator=(const CZunLock& other) {
    if (this != &other) {
      CZunLock copy(other);
      void* mine = m_pLock;
      m_pLock = copy.m_pLock;
      copy.m_pLock = mine;
    }
    return *this;
  }

  void Lock();
  void Unlock();

 private:
  void* m_pLock;
};

/* Frame-rate and data-rate counter. Rates cover the period from StartTiming to the
 * last PauseTiming; callers that do not time add each frame's milliseconds with
 * AddFrameTickCount instead. */
class ZUNTOOLS_API CZunFpsHelper {
 public:
  CZunFpsHelper();
  ~CZunFpsHelper();
  CZunFpsHelper(const CZunFpsHelper& other);

  void StartTiming();
  void PauseTiming();
  void AddFrameCount();
  void AddFrameBit(unsigned long kilobytes);
  void AddFrameTickCount(unsigned long milliseconds);
  double GetFPS();
  double GetBPS();  /* kilobytes per second */

  bool IsHaveTimed() { return m_nStartTick.load() != 0; }
  unsigned long GetSatrtTime() { return m_nStartTick.load(); }
  void SetStartTime(unsigned long tick) { m_nStartTick.store(static_cast<uint32_t>(tick)); }
  void ResetData() {
    m_nFrameCount.store(0);
    m_nFrameKBytes.store(0);
    m_nElapsedMs.store(0);
    m_nStartTick.store(0);
  }
  CZunFpsHelper operator=(CZunFpsHelper other) {
    m_nFrameKBytes.store(other.m_nFrameKBytes.load());
    m_nElapsedMs.store(other.m_nElapsedMs.load());
    return *this;
  }

 private:
  std::atomic<uint32_t> m_nFrameCount;
  std::atomic<uint32_t> m_nFrameKBytes;
  std::atomic<uint32_t> m_nElapsedMs;
  std::atomic<uint32_t> m_nStartTick; /* 0: not timing */
};

#endif /* __cplusplus */

#endif /* ZUNTOOLS_H */
