/*
 * Maps the first word of a text line to a handler and runs it with the rest as arguments. Lines
 * come from direct calls to RunVirtualCommand or from a FIFO named by the environment, read by one
 * detached thread. Registering a command is what starts that reader, so handlers may run on it as
 * well as on a caller's thread.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "oskora/platform/sys.h"

namespace oskora::platform::sys {
namespace {

constexpr size_t kMaxLine = 256;

struct Commands {
  std::mutex mu;
  std::map<std::string, VirtualCommandHandler> handlers;
  bool readerStarted = false;
};

Commands& Table() {
  static Commands* c = new Commands;  // never destroyed: the reader may outlive static destruction
  return *c;
}

std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// Reads the FIFO for the life of the process. Opened for reading and writing, so that it
// neither blocks on open nor sees an end when a writer closes it.
void ReadCommands(std::string path) {
  int fd = -1;
  while (fd < 0) {
    fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno != EINTR) {
      DebugTracePrintf("virtual control: cannot open %s (errno %d)\n", path.c_str(), errno);
      return;
    }
  }
  // Lives across reads, so a command split between two reads is still put together.
  std::string line;
  bool overlong = false;  // a line longer than kMaxLine is dropped whole
  char buf[512];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] != '\n') {
        // The 256th byte is stored; the 257th sets the flag, and the line is then skipped up to
        // its newline without a trace.
        if (line.size() < kMaxLine) line += buf[i];
        else overlong = true;
        continue;
      }
      if (!overlong && !RunVirtualCommand(line))
        DebugTracePrintf("virtual control: no command in \"%.64s\"\n", line.c_str());
      line.clear();
      overlong = false;
    }
  }
  close(fd);
}

// The caller holds c.mu, which guards readerStarted.
void StartReaderLocked(Commands& c) {
  if (c.readerStarted) return;
  const char* path = std::getenv("OSKORA_VIRTUAL_CONTROL");
  if (!path || !*path) return;
  // Set before the FIFO is made, so a failure is not tried again by later registrations. With the
  // variable unset the flag stays false and the next registration looks again.
  c.readerStarted = true;
  struct stat st {};
  if (stat(path, &st) != 0 && mkfifo(path, 0600) != 0) {
    DebugTracePrintf("virtual control: cannot make the FIFO %s (errno %d)\n", path, errno);
    return;
  }
  std::thread(ReadCommands, std::string(path)).detach();
}

}  // namespace

void RegisterVirtualCommand(const std::string& word, VirtualCommandHandler handler) {
  Commands& c = Table();
  std::lock_guard<std::mutex> lock(c.mu);
  // A repeated word replaces its handler; a null handler makes the word count as unknown.
  c.handlers[word] = handler;
  StartReaderLocked(c);
}

bool RunVirtualCommand(const std::string& line) {
  const std::string text = Trim(line);
  const size_t space = text.find_first_of(" \t");
  // With no blank found, substr takes the whole text. "  zoom 2 3 " gives the word "zoom" and the
  // arguments "2 3".
  const std::string word = text.substr(0, space);
  const std::string args = space == std::string::npos ? std::string() : Trim(text.substr(space));
  VirtualCommandHandler handler = nullptr;
  {
    Commands& c = Table();
    std::lock_guard<std::mutex> lock(c.mu);
    auto it = c.handlers.find(word);
    // Copied out so that it runs without the lock; a handler can then register or run other
    // commands without deadlock.
    if (it != c.handlers.end()) handler = it->second;
  }
  if (!handler) return false;
  handler(args);
  return true;
}

}  // namespace oskora::platform::sys
