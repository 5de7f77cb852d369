// The capture engine against a scripted capture buffer: block layout, deliveries of
// whole blocks (wrap, late wake-up), failure paths and the stop sequence.
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "ado_capture.h"
#include "oskora/platform/audio_test.h"

namespace audio = oskora::platform::audio;
using zunaudioinput::AdoBufferLayout;
using zunaudioinput::CAdoCapture;
using zunaudioinput::CAdoFrameHandler;

namespace {

// What the test scripts and what the engine did to the buffer, shared with the test
// because the engine owns (and destroys) the buffer itself.
struct Script {
  // Guards read, stopped, attempts and locks, which the engine and the test both touch. failStart
  // and failCreate are read without it, so set them only while no start is under way.
  std::mutex m;
  uint32_t read = 0;
  bool failPositions = false;
  bool failLock = false;
  bool failStart = false;
  bool failCreate = false;
  uint32_t readOnStop = 0;  // where the read position jumps when the buffer stops
  bool stopped = false;
  int attempts = 0;  // GetPositions calls
  std::vector<std::pair<uint32_t, uint32_t>> locks;  // offset, bytes
  // Non-blocking, so taking a notification that is not there returns at once. Writes before a read
  // add up: two Notify calls can end in a single wake-up.
  int notifyFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  ~Script() { close(notifyFd); }
  void Notify() {
    const uint64_t one = 1;
    ASSERT_EQ(write(notifyFd, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  }
  void SetRead(uint32_t r) {
    std::lock_guard<std::mutex> l(m);
    read = r;
  }
};

class ScriptedBuffer : public audio::CaptureBuffer {
 public:
  ScriptedBuffer(std::shared_ptr<Script> s, uint32_t block) : s_(std::move(s)), block_(block), data_(block * 16) {}
  bool Start() override { return !s_->failStart; }
  bool Stop() override {
    std::lock_guard<std::mutex> l(s_->m);
    s_->stopped = true;
    // Stands for audio that arrives between the last wake-up and the stop. Zero means no jump, so
    // a jump to offset 0 cannot be scripted this way.
    if (s_->readOnStop) s_->read = s_->readOnStop;
    return true;
  }
  uint32_t Size() const override { return static_cast<uint32_t>(data_.size()); }
  uint32_t BlockSize() const override { return block_; }
  bool GetPositions(uint32_t* capture, uint32_t* read) override {
    std::lock_guard<std::mutex> l(s_->m);
    // Counted before the failure check, so that a test can wait for an attempt that fails.
    ++s_->attempts;
    if (s_->failPositions) return false;
    *capture = *read = s_->read;
    return true;
  }
  bool Lock(uint32_t offset, uint32_t bytes, audio::Region* a, audio::Region* b) override {
    std::lock_guard<std::mutex> l(s_->m);
    // Recorded even when the lock is about to fail, so locks lists requests and not successes.
    s_->locks.emplace_back(offset, bytes);
    if (s_->failLock) return false;
    // A request that runs past the end is split in two. With B = 24000 the buffer has 384000
    // bytes; 72000 bytes at offset 336000 give 48000 at the end and 24000 from the start. A
    // request that fits leaves the second region empty.
    const uint32_t first = std::min(bytes, Size() - offset);
    *a = audio::Region{data_.data() + offset, first};
    *b = bytes > first ? audio::Region{data_.data(), bytes - first} : audio::Region{};
    return true;
  }
  void Unlock(const audio::Region&, const audio::Region&) override {}
  int NotifyFd() const override { return s_->notifyFd; }
  void TakeNotification() override {
    uint64_t v;
    ssize_t r = read(s_->notifyFd, &v, sizeof v);
    (void)r;
  }
  // Valid only as long as this buffer lives; data_ is never resized, so the address does not move
  // before that.
  const uint8_t* Base() const { return data_.data(); }

 private:
  std::shared_ptr<Script> s_;
  uint32_t block_;
  std::vector<uint8_t> data_;
};

class ScriptedDevice : public audio::CaptureDevice {
 public:
  explicit ScriptedDevice(std::shared_ptr<Script> s, const uint8_t** base) : s_(std::move(s)), base_(base) {}
  std::unique_ptr<audio::CaptureBuffer> CreateBuffer(const audio::PcmFormat&, uint32_t block, int blocks) override {
    // Any number of blocks other than 16 is refused, because ScriptedBuffer sizes itself for
    // exactly 16.
    if (s_->failCreate || blocks != 16) return nullptr;
    // Each start gets a fresh buffer. Its address goes into *base_ before the engine receives the
    // buffer, so Recorder never measures a delivery against the previous one.
    auto b = std::make_unique<ScriptedBuffer>(s_, block);
    *base_ = b->Base();
    return b;
  }

 private:
  std::shared_ptr<Script> s_;
  const uint8_t** base_;
};

// Records each delivery as (offset into the buffer, length).
class Recorder : public CAdoFrameHandler {
 public:
  explicit Recorder(const uint8_t** base) : base_(base) {}
  void OnFrame(unsigned char* data, int len) override {
    std::lock_guard<std::mutex> l(m_);
    // base_ is a pointer to a pointer because the buffer does not exist yet when the recorder is
    // built. The offset is right only for data that lies inside the current buffer.
    got_.emplace_back(static_cast<uint32_t>(data - *base_), static_cast<uint32_t>(len));
    cv_.notify_all();
  }
  std::vector<std::pair<uint32_t, uint32_t>> WaitFor(size_t n) {
    std::unique_lock<std::mutex> l(m_);
    // After ten seconds this returns whatever has come, so a missing delivery shows up as a failed
    // comparison and not as a hang.
    cv_.wait_for(l, std::chrono::seconds(10), [&] { return got_.size() >= n; });
    return got_;
  }
  std::vector<std::pair<uint32_t, uint32_t>> Got() {
    std::lock_guard<std::mutex> l(m_);
    return got_;
  }

 private:
  const uint8_t** base_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::pair<uint32_t, uint32_t>> got_;
};

// 48000 frames of 4 bytes are 192000 bytes a second, and an eighth of that is 24000.
constexpr uint32_t B = 24000;  // the block of 48 kHz, stereo, 16 bits
using Deliveries = std::vector<std::pair<uint32_t, uint32_t>>;

class EngineTest : public ::testing::Test {
 protected:
  EngineTest()
      : script_(std::make_shared<Script>()),
        recorder_(&base_),
        engine_([this](const std::string& id) -> std::unique_ptr<audio::CaptureDevice> {
          // Any other id gets no device, which is how a test makes Configure fail.
          if (id != "mic") return nullptr;
          return std::make_unique<ScriptedDevice>(script_, &base_);
        }) {}

  void Start() {
    ASSERT_TRUE(engine_.Configure("mic", 2, 48000, 16));
    ASSERT_TRUE(engine_.SetRunning(1, &recorder_));
  }
  // Moves the read position, wakes the engine and waits for the deliveries expected.
  Deliveries Advance(uint32_t read, size_t total) {
    // The position has to move before the wake-up; otherwise the engine could wake, see the old
    // position and deliver nothing.
    script_->SetRead(read);
    script_->Notify();
    return recorder_.WaitFor(total);
  }

  // The order of these members matters: engine_ comes last and is destroyed first, while the
  // recorder, the script and base_ that it reaches still exist.
  const uint8_t* base_ = nullptr;
  std::shared_ptr<Script> script_;
  Recorder recorder_;
  CAdoCapture engine_;
};

// For 44100 Hz stereo at 16 bits, an eighth of 176400 bytes is 22050, rounded down to 22048 for
// 4-byte frames. For 8000 Hz mono at 8 bits it is 1000, raised to 1024. The buffer is 16 blocks
// each time.
TEST(EngineLayout, BlockIsAnEighthOfASecondAtLeast1024InWholeFrames) {
  struct Case {
    int channels, rate, bits;
    uint32_t block, buffer;
  } cases[] = {
      {2, 48000, 16, 24000, 384000},
      {1, 8000, 8, 1024, 16384},
      {2, 44100, 16, 22048, 352768},
      {1, 8000, 16, 2000, 32000},
      {6, 8000, 24, 18000, 288000},
      {3, 800, 24, 1017, 16272},  // the 1024 minimum rounded down to 9-byte frames
  };
  for (const auto& c : cases) {
    AdoBufferLayout l;
    ASSERT_TRUE(CAdoCapture::ComputeLayout(c.channels, c.rate, c.bits, &l)) << c.channels << "/" << c.rate << "/" << c.bits;
    EXPECT_EQ(l.block, c.block) << c.channels << "/" << c.rate << "/" << c.bits;
    EXPECT_EQ(l.buffer, c.buffer) << c.channels << "/" << c.rate << "/" << c.bits;
  }
  AdoBufferLayout l;
  // 4, 12 and 20 bits are no whole number of bytes; 64 bits are, and are refused all the same.
  for (int bits : {4, 12, 20, 64}) EXPECT_FALSE(CAdoCapture::ComputeLayout(2, 48000, bits, &l)) << bits;
  EXPECT_FALSE(CAdoCapture::ComputeLayout(33, 48000, 16, &l));
}

TEST_F(EngineTest, FormatBelowOneTakesTheDefaults) {
  // One channel at 8000 Hz and 16 bits makes 16000 bytes a second, hence the block of 2000 below.
  ASSERT_TRUE(engine_.Configure("mic", 0, 0, 0));
  EXPECT_EQ(engine_.Channels(), 1);
  EXPECT_EQ(engine_.SampleRate(), 8000);
  EXPECT_EQ(engine_.BitsPerSample(), 16);
  EXPECT_EQ(engine_.Layout().block, 2000u);
}

// Going from 336000 to 24000 in a ring of 384000 bytes is 72000 bytes, or three blocks. The lock
// returns two regions, and each region becomes an OnFrame call of its own.
TEST_F(EngineTest, WrapFromBlock14DeliversBlocks14And15ThenBlock0) {
  Start();
  EXPECT_EQ(Advance(14 * B, 1), (Deliveries{{0, 14 * B}}));
  // Three blocks more: 14 and 15 in one call, 0 in a second.
  EXPECT_EQ(Advance(1 * B, 3), (Deliveries{{0, 14 * B}, {14 * B, 2 * B}, {0, B}}));
  // The next read starts at block 1.
  EXPECT_EQ(Advance(2 * B, 4), (Deliveries{{0, 14 * B}, {14 * B, 2 * B}, {0, B}, {B, B}}));
  EXPECT_TRUE(engine_.SetRunning(0, nullptr));
}

// 132000 bytes hold five blocks of 24000 with 12000 left over. The leftover is not lost: the next
// delivery starts at 5 * B and contains it as the first half of a whole block.
TEST_F(EngineTest, LateWakeUpDeliversEveryCompletedBlockAndNoPartOfOne) {
  Start();
  // Five and a half blocks captured, one wake-up: the five whole blocks in one call.
  EXPECT_EQ(Advance(5 * B + B / 2, 1), (Deliveries{{0, 5 * B}}));
  EXPECT_EQ(Advance(6 * B, 2), (Deliveries{{0, 5 * B}, {5 * B, B}}));
  EXPECT_TRUE(engine_.SetRunning(0, nullptr));
}

TEST_F(EngineTest, FailedPositionOrLockDeliversNothingAndTheNextWakeUpRetries) {
  Start();
  for (bool* fail : {&script_->failPositions, &script_->failLock}) {
    {
      std::lock_guard<std::mutex> l(script_->m);
      *fail = true;
    }
    const size_t before = recorder_.Got().size();
    int attempts = 0;
    {
      std::lock_guard<std::mutex> l(script_->m);
      // Taken together with the move and before the wake-up, so a higher count later means the
      // engine has reacted to this notification.
      attempts = script_->attempts;
      script_->read += B;
    }
    script_->Notify();
    // Wait until the engine has tried once; then it works again.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      {
        std::lock_guard<std::mutex> l(script_->m);
        // The mutex is released before each yield, since GetPositions needs it to make the attempt
        // awaited here.
        if (script_->attempts > attempts || std::chrono::steady_clock::now() > deadline) break;
      }
      std::this_thread::yield();
    }
    {
      std::lock_guard<std::mutex> l(script_->m);
      *fail = false;
    }
    EXPECT_EQ(recorder_.Got().size(), before);
    script_->Notify();
    // The position has not moved since the failure, so this delivery is the block that failed. It
    // arrives only if the engine left its own read offset alone when the attempt failed.
    EXPECT_EQ(recorder_.WaitFor(before + 1).size(), before + 1);
  }
  EXPECT_TRUE(engine_.SetRunning(0, nullptr));
}

// No notification is sent before the stop, so the three blocks appear only through readOnStop.
// They must be locked once, from offset 0, and not reach the recorder.
TEST_F(EngineTest, StopRightAfterStartDeliversNothingAndDiscardsTheRest) {
  script_->readOnStop = 3 * B;
  Start();
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(engine_.SetRunning(0, nullptr));
  // The stop is expected to take at least half a second, even with nothing captured.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
  script_->Notify();
  EXPECT_TRUE(recorder_.Got().empty());
  std::lock_guard<std::mutex> l(script_->m);
  EXPECT_TRUE(script_->stopped);
  // The last read took the three blocks and handed them to no one.
  EXPECT_EQ(script_->locks, (Deliveries{{0, 3 * B}}));
}

TEST_F(EngineTest, OpenAndStartFailuresLeaveTheEngineStopped) {
  EXPECT_FALSE(engine_.Configure("nothing", 2, 48000, 16));
  EXPECT_FALSE(engine_.Configure("mic", 2, 48000, 12)) << "bits that are no whole bytes";
  // Both failures surface in SetRunning while Configure still succeeds, because the buffer is
  // created and started only there. Close ends each round so that the next Configure begins
  // afresh.
  for (bool* fail : {&script_->failCreate, &script_->failStart}) {
    *fail = true;
    ASSERT_TRUE(engine_.Configure("mic", 2, 48000, 16));
    EXPECT_FALSE(engine_.SetRunning(1, &recorder_));
    EXPECT_FALSE(engine_.Running());
    engine_.Close();
    *fail = false;
  }
  // And a later start works.
  Start();
  EXPECT_EQ(Advance(B, 1), (Deliveries{{0, B}}));
  // The refused second start must leave the first run alone, which the stop after it then ends.
  EXPECT_FALSE(engine_.SetRunning(1, &recorder_)) << "second start while running";
  EXPECT_TRUE(engine_.SetRunning(0, nullptr));
}

// CPU time of the whole process, so a busy capture thread counts even while the test's own thread
// sleeps.
double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

TEST(EngineUnplug, RemovedMicrophoneEndsQuietlyAndCannotRestartUntilBack) {
  // Replaces any value already set and stays in force for the rest of the process.
  setenv("OSKORA_VIRTUAL_MICROPHONES", "1", 1);
  struct Counter : CAdoFrameHandler {
    std::atomic<int> calls{0};
    void OnFrame(unsigned char*, int) override { calls++; }
  } counter;
  CAdoCapture engine;
  ASSERT_TRUE(engine.Configure("virtual:0", 1, 8000, 16));
  ASSERT_TRUE(engine.SetRunning(1, &counter));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (counter.calls == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(counter.calls.load(), 0);

  oskora::platform::audio::test::SetVirtualMicrophonePlugged(0, false);
  // The capture thread waits rather than spins once the source is gone.
  const double cpu0 = CpuSeconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  // A spinning thread would use about one second of CPU in the second slept; 0.3 leaves room for
  // ordinary work.
  EXPECT_LT(CpuSeconds() - cpu0, 0.3);
  // Read before the stop, so that a delivery made during the stop is caught as well.
  const int calls = counter.calls;
  EXPECT_TRUE(engine.SetRunning(0, nullptr));
  EXPECT_EQ(counter.calls.load(), calls);
  engine.Close();

  // Gone: the start fails and nothing runs.
  ASSERT_TRUE(engine.Configure("virtual:0", 1, 8000, 16));
  EXPECT_FALSE(engine.SetRunning(1, &counter));
  EXPECT_FALSE(engine.Running());
  engine.Close();

  // Plugs the microphone in again for the restart below, and leaves it that way for later tests.
  oskora::platform::audio::test::SetVirtualMicrophonePlugged(0, true);
  ASSERT_TRUE(engine.Configure("virtual:0", 1, 8000, 16));
  EXPECT_TRUE(engine.SetRunning(1, &counter));
  EXPECT_TRUE(engine.SetRunning(0, nullptr));
}

// A 260-byte buffer holds 259 bytes and the terminator. After 258 letters a 3-byte character would
// end at 261, so the whole character goes; after 256 it ends exactly at 259 and stays.
TEST(DeviceName, CappedAt259BytesOnACharacterBoundary) {
  struct Case {
    std::string in;
    size_t wantLen;
  } cases[] = {
      {"", 0},
      {std::string(259, 'a'), 259},
      {std::string(300, 'a'), 259},
      {std::string(258, 'a') + "\xE4\xB8\xAD", 258},          // the 3-byte character would be cut
      {std::string(256, 'a') + "\xE4\xB8\xAD" + "b", 259},    // it fits exactly
      {std::string(257, 'a') + "\xC3\xA4" + "xyz", 259},
  };
  for (const auto& c : cases) {
    char out[260];
    // Filled with a non-zero byte, so the terminator strlen finds has to come from CopyDeviceName.
    std::memset(out, 'Z', sizeof out);
    zunaudioinput::CopyDeviceName(c.in, out);
    EXPECT_EQ(std::strlen(out), c.wantLen);
    EXPECT_EQ(std::string(out), c.in.substr(0, c.wantLen));
  }
}

}  // namespace
