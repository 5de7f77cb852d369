/*
 * Simulates microphones with a sine tone that a source thread generates at the pace of the steady
 * clock and writes to the ring. The mask g_unplugged is the shared plug state: listing skips an
 * unplugged index, CreateBuffer refuses it and a running source ends on seeing it. Changes come
 * from the test call or the two registered commands, and reach the observers on the calling
 * thread.
 */
#include "virtual_microphone.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "oskora/platform/audio_test.h"
#include "oskora/platform/sys.h"
#include "ring_buffer.h"

namespace oskora::platform::audio {
namespace sys = oskora::platform::sys;
namespace {

constexpr char kPrefix[] = "virtual:";
// Must not exceed 32, as each index takes one bit of g_unplugged.
constexpr int kMaxVirtual = 16;

std::atomic<uint32_t> g_unplugged{0};  // bit i: virtual:i is unplugged

bool Plugged(int index) { return (g_unplugged.load() & (1u << index)) == 0; }

struct Observers {
  // Recursive, so an observer may add or remove observers from within its call, while a removal on
  // another thread waits until the calls are done.
  std::recursive_mutex mu;  // held while observers are called
  std::map<int, PlugObserver> list;
  int next = 1;
};

Observers& PlugObservers() {
  static Observers* o = new Observers;  // never destroyed: a monitor may stop during exit
  return *o;
}

void NotifyPlug(bool plugged, int index) {
  Observers& o = PlugObservers();
  std::lock_guard<std::recursive_mutex> lock(o.mu);
  // Iterates over a copy because an observer may change the list. The lookup below skips one
  // removed meanwhile, and one added meanwhile first hears of the next change.
  const auto observers = o.list;
  for (const auto& [id, fn] : observers) {
    if (o.list.count(id)) fn(plugged, index);
  }
}

class ToneBuffer : public RingCaptureBuffer {
 public:
  ToneBuffer(int index, const PcmFormat& format, uint32_t blockBytes, int blocks)
      : RingCaptureBuffer(format, blockBytes, blocks), index_(index) {}
  // Joins the thread while RunSource and index_ still exist; the base destructor would be too
  // late.
  ~ToneBuffer() override { StopSource(); }

 protected:
  void RunSource() override {
    using Clock = std::chrono::steady_clock;
    const PcmFormat& f = Format();
    const auto start = Clock::now();
    uint64_t produced = 0;
    std::vector<uint8_t> chunk;
    for (;;) {
      if (!WaitUntil(Clock::now() + std::chrono::milliseconds(10))) return;
      if (!Plugged(index_)) return;  // removed: the source ends
      const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
      // Counts from the start rather than per tick, so rounding does not add up. After 10 ms,
      // 10000 µs × 48000 / 1000000 gives 480 frames due. Dividing by 1000 first keeps the product
      // small.
      const uint64_t due = static_cast<uint64_t>(elapsed) / 1000 * static_cast<uint64_t>(f.sampleRate) / 1000000;
      if (due <= produced) continue;
      // After a long stall (a full buffer), skip ahead rather than burst more than 1 s.
      uint64_t frames = due - produced;
      // At 8000 Hz with 40000 frames due and 8000 produced, produced jumps to 32000 and 8000
      // frames are written.
      if (frames > static_cast<uint64_t>(f.sampleRate)) {
        produced = due - static_cast<uint64_t>(f.sampleRate);
        frames = static_cast<uint64_t>(f.sampleRate);
      }
      chunk.resize(frames * FrameBytes());
      Fill(chunk.data(), produced, frames);
      if (!Write(chunk.data(), chunk.size())) return;
      produced += frames;
    }
  }

 private:
  const int index_;

  void Fill(uint8_t* out, uint64_t first, uint64_t frames) const {
    const PcmFormat& f = Format();
    const int bytes = f.bitsPerSample / 8;
    const double step = 2.0 * M_PI * kVirtualToneHz / f.sampleRate;
    for (uint64_t i = 0; i < frames; ++i) {
      // A quarter of full scale; the phase restarts each second to stay exact.
      const uint64_t n = (first + i) % static_cast<uint64_t>(f.sampleRate);
      // The wrap leaves no click, because one second holds 1000 whole cycles. At 48000 Hz, frame
      // 12 is a quarter cycle, so v is 0.25.
      const double v = 0.25 * std::sin(step * static_cast<double>(n));
      for (int c = 0; c < f.channels; ++c) {
        if (bytes == 1) {
          *out++ = static_cast<uint8_t>(128 + static_cast<int>(std::lround(v * 127)));
          continue;
        }
        const int64_t full = (int64_t{1} << (f.bitsPerSample - 1)) - 1;
        // For 16 bits, 0.25 × 32767 rounds to 8192, stored low byte first as 00 20. The unsigned
        // cast gives negative samples their two's complement bytes.
        const int64_t s = std::llround(v * static_cast<double>(full));
        for (int b = 0; b < bytes; ++b) *out++ = static_cast<uint8_t>((static_cast<uint64_t>(s) >> (8 * b)) & 0xff);
      }
    }
  }
};

class VirtualMicrophone : public CaptureDevice {
 public:
  explicit VirtualMicrophone(int index) : index_(index) {}

  std::unique_ptr<CaptureBuffer> CreateBuffer(const PcmFormat& format, uint32_t blockBytes, int blocks) override {
    // The plug state is checked here, not in OpenVirtualMicrophone, which hands out a device even
    // while it is unplugged.
    if (!Plugged(index_) || !IsSupportedFormat(format) || blocks < 2 || blockBytes == 0) return nullptr;
    const uint32_t frame = static_cast<uint32_t>(format.channels * (format.bitsPerSample / 8));
    if (blockBytes % frame != 0) return nullptr;
    auto buffer = std::make_unique<ToneBuffer>(index_, format, blockBytes, blocks);
    if (!buffer->Valid()) return nullptr;
    return buffer;
  }

 private:
  const int index_;
};

}  // namespace

int VirtualMicrophoneCount() {
  const char* text = std::getenv("OSKORA_VIRTUAL_MICROPHONES");
  if (!text || !*text) return 0;
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  // Text after the number voids the setting: "3x" gives 0, while "40" is held to 16.
  if (*end != '\0' || n < 0) return 0;
  return n > kMaxVirtual ? kMaxVirtual : static_cast<int>(n);
}

void ListVirtualMicrophones(std::vector<DeviceInfo>* out) {
  const int count = VirtualMicrophoneCount();
  for (int i = 0; i < count; ++i) {
    // The others keep their numbers: with three microphones and virtual:1 unplugged, the list has
    // virtual:0 and virtual:2, described as 1 and 3.
    if (!Plugged(i)) continue;
    out->push_back(DeviceInfo{kPrefix + std::to_string(i), "Virtual Microphone " + std::to_string(i + 1), "virtual"});
  }
}

std::unique_ptr<CaptureDevice> OpenVirtualMicrophone(const std::string& id) {
  // A null result here makes OpenDevice try ALSA next.
  if (id.compare(0, sizeof kPrefix - 1, kPrefix) != 0) return nullptr;
  const std::string digits = id.substr(sizeof kPrefix - 1);
  // Two digits cover each index below kMaxVirtual and keep stoi from overflowing.
  if (digits.empty() || digits.size() > 2 || digits.find_first_not_of("0123456789") != std::string::npos) {
    return nullptr;
  }
  const int index = std::stoi(digits);
  if (index >= VirtualMicrophoneCount()) return nullptr;
  return std::make_unique<VirtualMicrophone>(index);
}

int AddPlugObserver(PlugObserver observer) {
  Observers& o = PlugObservers();
  std::lock_guard<std::recursive_mutex> lock(o.mu);
  // Ids start at 1 and are not reused after a removal, so a stale id cannot remove a newer
  // observer.
  const int id = o.next++;
  o.list[id] = std::move(observer);
  return id;
}

void RemovePlugObserver(int id) {
  Observers& o = PlugObservers();
  std::lock_guard<std::recursive_mutex> lock(o.mu);
  o.list.erase(id);
}

namespace test {

void SetVirtualMicrophonePlugged(int index, bool plugged) {
  if (index < 0 || index >= kMaxVirtual) return;
  const uint32_t bit = 1u << index;
  // The atomic call returns the mask from before, so of two threads making the same change only
  // one sees it as new.
  const uint32_t before = plugged ? g_unplugged.fetch_and(~bit) : g_unplugged.fetch_or(bit);
  // A clear bit means it was plugged. A first unplug finds it clear and notifies; a repeat finds
  // it set and stays silent.
  if (((before & bit) == 0) != plugged) NotifyPlug(plugged, index);
}

}  // namespace test

namespace {

// "mic-plug [n]" and "mic-unplug [n]" (virtual:n, 0 when not given) from the outside
// control (OSKORA_VIRTUAL_CONTROL).
void PlugCommand(const std::string& args, bool plugged) {
  char* end = nullptr;
  const long n = args.empty() ? 0 : std::strtol(args.c_str(), &end, 10);
  // end is null when no argument was given, which lets the default 0 through; "3x" or an index of
  // 16 is ignored.
  if ((end && *end) || n < 0 || n >= kMaxVirtual) return;
  test::SetVirtualMicrophonePlugged(static_cast<int>(n), plugged);
}

// Exists for its initializer, which registers both commands while static objects are being set up.
const bool g_outsideCommands = [] {
  sys::RegisterVirtualCommand("mic-plug", [](const std::string& args) { PlugCommand(args, true); });
  sys::RegisterVirtualCommand("mic-unplug", [](const std::string& args) { PlugCommand(args, false); });
  return true;
}();

}  // namespace

}  // namespace oskora::platform::audio
