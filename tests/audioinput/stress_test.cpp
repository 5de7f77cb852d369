// 100 start/stop rounds on a virtual microphone: once a stop has returned, the callback
// never runs again; 100 init/uninit rounds while a microphone is plugged and unplugged: once
// uninit has returned, the device-changed callback never runs again. Meant to run under
// ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "oskora/platform/audio_test.h"
#include "zunaudioinput.h"

namespace {

std::atomic<bool> g_stopped{true};
std::atomic<int> g_calls{0};
std::atomic<int> g_callsAfterStop{0};

void OnBlock(unsigned char* data, int len) {
  if (g_stopped) g_callsAfterStop++;
  int level = 0;
  zunaudioinput_calculate_volume(data, len, &level);
  g_calls++;
}

TEST(StartStop, NoCallbackAfterStopOverAHundredRounds) {
  ASSERT_EQ(zunaudioinput_init(), 1);
  ASSERT_EQ(zunaudioinput_set_callback(OnBlock), 1);
  int roundsWithData = 0;
  for (int round = 0; round < 100; ++round) {
    g_stopped = false;
    // Small blocks (1024 bytes, 64 ms) so that most rounds stop with a delivery in flight.
    ASSERT_EQ(zunaudioinput_start_recording(round % 2, 1, 8000, 16), 1) << "round " << round;
    if (round % 2 == 0) {
      // Wait for one block in every other round; the others stop at once.
      const int before = g_calls;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (g_calls == before && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      if (g_calls != before) ++roundsWithData;
    }
    ASSERT_EQ(zunaudioinput_stop_recording(), 1) << "round " << round;
    g_stopped = true;
  }
  EXPECT_EQ(g_callsAfterStop.load(), 0);
  EXPECT_EQ(roundsWithData, 50);
}

std::atomic<bool> g_uninited{true};
std::atomic<int> g_changes{0};
std::atomic<int> g_changesAfterUninit{0};

void OnDevicesChanged() {
  if (g_uninited) g_changesAfterUninit++;
  int count = 0;
  zunaudioinput_get_device_count(&count);  // calls in, as the program does
  g_changes++;
}

TEST(DeviceChange, NoCallbackAfterUninitWhileAMicrophoneComesAndGoes) {
  std::atomic<bool> done{false};
  std::thread plugs([&] {
    for (bool plugged = false; !done; plugged = !plugged) {
      oskora::platform::audio::test::SetVirtualMicrophonePlugged(1, plugged);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  for (int round = 0; round < 100; ++round) {
    g_uninited = false;
    ASSERT_EQ(zunaudioinput_init(), 1) << "round " << round;
    zunaudioinput_set_device_changed_callback(OnDevicesChanged);
    std::this_thread::sleep_for(std::chrono::milliseconds(round % 3 * 10));
    // Every third round takes the callback back first.
    if (round % 3 == 1) zunaudioinput_set_device_changed_callback(nullptr);
    zunaudioinput_uninit();
    g_uninited = true;
  }
  // The microphone goes on coming and going after the last uninit.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  done = true;
  plugs.join();
  oskora::platform::audio::test::SetVirtualMicrophonePlugged(1, true);
  zunaudioinput_set_device_changed_callback(nullptr);
  EXPECT_EQ(g_changesAfterUninit.load(), 0);
  EXPECT_GT(g_changes.load(), 0);
}

}  // namespace
