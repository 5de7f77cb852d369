// The outside control of the virtual devices: lines written to the FIFO named by
// OSKORA_VIRTUAL_CONTROL (set for this test) reach the handler of their first word.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "oskora/platform/sys.h"

namespace sys = oskora::platform::sys;

namespace {

std::mutex g_mu;
std::vector<std::string> g_seen;

void Record(const std::string& args) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_seen.push_back(args);
}

std::vector<std::string> Seen() {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_seen;
}

bool WaitForCount(size_t n) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (Seen().size() >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Writes the text with one open and close, as "echo ... > fifo" does.
bool Write(const std::string& text) {
  const int fd = open(std::getenv("OSKORA_VIRTUAL_CONTROL"), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

}  // namespace

TEST(VirtualControl, LinesFromTheFifoReachTheirHandlers) {
  ASSERT_NE(std::getenv("OSKORA_VIRTUAL_CONTROL"), nullptr);
  sys::RegisterVirtualCommand("test-plug", Record);  // makes the FIFO and starts the reader
  ASSERT_TRUE(Write("test-plug uvc\n"));
  ASSERT_TRUE(WaitForCount(1));
  // Spaces trimmed; an unknown word, an empty line and an overlong line are dropped; a line
  // written in two parts, and by two writers in turn, arrives whole.
  ASSERT_TRUE(Write("  test-plug \t rv1126-2007  \nnothing 1\n\ntest-plug " + std::string(400, 'x') + "\n"));
  ASSERT_TRUE(Write("test-pl"));
  ASSERT_TRUE(Write("ug 0\n"));
  ASSERT_TRUE(WaitForCount(3));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(Seen(), (std::vector<std::string>{"uvc", "rv1126-2007", "0"}));

  EXPECT_TRUE(sys::RunVirtualCommand("test-plug  hi3519 "));
  EXPECT_FALSE(sys::RunVirtualCommand("unknown hi3519"));
  EXPECT_EQ(Seen().back(), "hi3519");
}
