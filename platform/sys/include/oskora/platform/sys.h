// System primitives the libraries expect of the operating system: auto-reset and
// manual-reset events, threads, per-thread message queues, a millisecond tick count,
// a debug-trace sink, bounded wide-to-UTF-8 conversion and UTF-8 decoding.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#ifndef OSKORA_PLATFORM_API
#define OSKORA_PLATFORM_API __attribute__((visibility("default")))
#endif

namespace oskora::platform::sys {

namespace detail {
struct WaitObject;
}

constexpr uint32_t kInfinite = 0xFFFFFFFFu;
constexpr int kWaitTimeout = -1;
constexpr int kWaitFailed = -2;

// ---------------------------------------------------------------------------
// Waitable handles. Copies share the underlying object; it lives until the last
// copy goes. A default-constructed handle is null.
class OSKORA_PLATFORM_API WaitHandle {
 public:
  WaitHandle();
  ~WaitHandle();
  WaitHandle(const WaitHandle&);
  WaitHandle& operator=(const WaitHandle&);
  WaitHandle(WaitHandle&&) noexcept;
  WaitHandle& operator=(WaitHandle&&) noexcept;

  bool IsNull() const { return !obj_; }
  explicit operator bool() const { return obj_ != nullptr; }
  // Drops this reference (the object stays alive while other copies exist).
  void Close();
  bool SameObject(const WaitHandle& other) const { return obj_ == other.obj_; }
  // The opaque object behind the handle (used by WaitAny).
  const std::shared_ptr<detail::WaitObject>& Object() const { return obj_; }

 protected:
  explicit WaitHandle(std::shared_ptr<detail::WaitObject> obj);
  std::shared_ptr<detail::WaitObject> obj_;
};

// An event. Auto-reset: a signal stays set until exactly one wait consumes it, and
// signals that arrive before that wait count once. Manual-reset: stays set until Reset.
class OSKORA_PLATFORM_API Event : public WaitHandle {
 public:
  Event() = default;
  // Null event when the system refuses one.
  static Event Create(bool manualReset = false, bool initiallySet = false);

  bool Set() const;
  bool Reset() const;
  // true when the event was (and, for auto-reset, got consumed) within the time.
  bool Wait(uint32_t timeoutMs = kInfinite) const;

 private:
  using WaitHandle::WaitHandle;
};

// Waits until one of the handles is signalled, or, with wakeOnInput, until the calling
// thread's message queue holds a message. Returns the index of the handle (the lowest
// one when several are set; an auto-reset event is consumed), `count` for input,
// kWaitTimeout or kWaitFailed (a null handle, or a system error).
OSKORA_PLATFORM_API int WaitAny(const WaitHandle* const* handles, size_t count, uint32_t timeoutMs,
                                bool wakeOnInput = false);

// ---------------------------------------------------------------------------
// Threads. The handle is signalled once the thread procedure has returned. Dropping
// the last handle of a running thread leaves it running (detached).
OSKORA_PLATFORM_API uint64_t CurrentThreadId();  // process-unique, never reused, never 0

class OSKORA_PLATFORM_API Thread : public WaitHandle {
 public:
  Thread() = default;
  // Starts proc at once. Null thread when the system cannot create one.
  static Thread Start(std::function<unsigned()> proc);

  // Waits for the end and reaps the thread. false for a null handle or when called on
  // the thread itself (which would never return).
  bool Join() const;
  bool Ended() const;
  bool IsCurrent() const;
  uint64_t Id() const;
  unsigned ExitCode() const;  // 0 until the procedure has returned

 private:
  using WaitHandle::WaitHandle;
};

// Test hook: the next `count` calls of Thread::Start fail as if the system had no
// thread to give.
OSKORA_PLATFORM_API void FailNextThreadStartsForTesting(int count);

// ---------------------------------------------------------------------------
// Per-thread message queues. A thread gets its queue on first use.
constexpr uint32_t kMsgClose = 0x0010;
constexpr uint32_t kMsgQuit = 0x0012;
constexpr uint32_t kMsgUser = 0x0400;

struct Message {
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  // The receiver: DispatchMessage calls it; a message without one is dropped there.
  std::function<void(const Message&)> target;
};

class OSKORA_PLATFORM_API MessageQueue {
 public:
  ~MessageQueue();
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  // The calling thread's queue, made on first use; null when the system has no
  // resources for one.
  static std::shared_ptr<MessageQueue> ForCurrentThread();
  // The queue of a live thread that has one; null otherwise.
  static std::shared_ptr<MessageQueue> ForThread(uint64_t threadId);

  void Post(Message msg);
  // Takes (or with remove=false copies) the oldest message; false when empty.
  bool Peek(Message* out, bool remove = true);
  size_t Size() const;
  // Signalled while at least one message waits (for WaitAny).
  WaitHandle WakeUpHandle() const;

  struct Impl;

 private:
  MessageQueue();
  std::unique_ptr<Impl> impl_;
};

// Posts to another thread's queue; false when that thread has no queue.
OSKORA_PLATFORM_API bool PostThreadMessage(uint64_t threadId, uint32_t message, uintptr_t wParam = 0,
                                           intptr_t lParam = 0);
// Posts kMsgQuit with the exit code in wParam to the calling thread's queue.
OSKORA_PLATFORM_API void PostQuitMessage(int exitCode);
// The calling thread's queue.
OSKORA_PLATFORM_API bool PeekMessage(Message* out, bool remove = true);
OSKORA_PLATFORM_API void DispatchMessage(const Message& msg);

// ---------------------------------------------------------------------------
// Milliseconds of a monotonic clock; the 32-bit form wraps after about 49.7 days.
OSKORA_PLATFORM_API uint32_t GetTickCount();
OSKORA_PLATFORM_API uint64_t GetTickCount64();
// Test hook: while set, GetTickCount returns fn() (GetTickCount64 is not affected).
// Null restores the clock.
OSKORA_PLATFORM_API void SetTickSourceForTesting(uint32_t (*fn)());

// ---------------------------------------------------------------------------
// Debug trace. Off unless OSKORA_DEBUG_TRACE is set in the environment (then it goes
// to standard error) or a sink is installed. The sink may be called from several
// threads at once and must not change the sink itself. After SetDebugTraceSink
// returns, the old sink is never called again.
using DebugTraceSink = void (*)(void* ctx, const char* utf8);
OSKORA_PLATFORM_API void SetDebugTraceSink(DebugTraceSink sink, void* ctx);
OSKORA_PLATFORM_API bool IsDebugTraceOn();
OSKORA_PLATFORM_API void DebugTrace(const char* utf8);
OSKORA_PLATFORM_API void DebugTrace(const wchar_t* text);
// printf-formatted trace (UTF-8); formats nothing while the trace is off. Texts longer
// than 1023 bytes are cut.
OSKORA_PLATFORM_API void DebugTracePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
OSKORA_PLATFORM_API void DebugTraceVPrintf(const char* format, va_list args);

// ---------------------------------------------------------------------------
// Wide text (UTF-32, or UTF-16 surrogate pairs) to UTF-8. Writes at most outSize - 1
// bytes and a terminator, never splitting a UTF-8 sequence; invalid code points become
// U+FFFD. A null text writes an empty string. Returns the bytes written without the
// terminator (0 when outSize is 0 or out is null).
OSKORA_PLATFORM_API size_t WideToUtf8(const wchar_t* text, char* out, size_t outSize);
OSKORA_PLATFORM_API std::string WideToUtf8(std::wstring_view text, size_t maxBytes = SIZE_MAX);

// The UTF-8 sequence at the start of text: its length (1 to 4), with its code point in
// *codePoint when that is not null; 0 when it is invalid (a stray or missing continuation byte, cut short,
// overlong, a surrogate or above U+10FFFF) or text is empty.
OSKORA_PLATFORM_API size_t DecodeUtf8(std::string_view text, uint32_t* codePoint);

// ---------------------------------------------------------------------------
// Outside control of the virtual devices. With OSKORA_VIRTUAL_CONTROL naming a FIFO (made
// when missing), one thread reads commands from it, one per line ("plug uvc", "unplug 0"),
// and calls the handler registered for the line's first word with the rest of the line,
// trimmed. Off unless the variable is set; lines without a handler are ignored. Handlers
// are registered from static initialisers of the virtual devices' own files.
using VirtualCommandHandler = void (*)(const std::string& args);
OSKORA_PLATFORM_API void RegisterVirtualCommand(const std::string& word, VirtualCommandHandler handler);
// Runs one command line as if read from the control FIFO; false when no handler takes it.
OSKORA_PLATFORM_API bool RunVirtualCommand(const std::string& line);

}  // namespace oskora::platform::sys
