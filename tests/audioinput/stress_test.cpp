// 100 start/stop rounds on a virtual microphone: once a stop has returned, the callback
// never runs again. Meant to run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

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

}  // namespace
