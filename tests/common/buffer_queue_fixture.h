// An item type and a recording queue for the CZunBufferProcessThread tests.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "oskora/common/buffer_process_thread.h"
#include "oskora/platform/sys.h"

// Live data buffers of all items; every test ends with it back at 0.
inline std::atomic<long> g_liveBuffers{0};

struct TestItem {
  int id = 0;
  unsigned char* data = nullptr;
  int length = 0;
  void FreeData() {
    if (data) {
      delete[] data;
      data = nullptr;
      g_liveBuffers.fetch_sub(1);
    }
  }
};

inline TestItem MakeItem(int id) {
  TestItem item;
  item.id = id;
  item.length = 16;
  item.data = new unsigned char[16];
  std::memset(item.data, id & 0xFF, 16);
  g_liveBuffers.fetch_add(1);
  return item;
}

// Records processed and released ids (and a combined log) under its own mutex.
class TestQueue : public CZunBufferProcessThread<TestItem> {
 public:
  ~TestQueue() { CloseThread(); }

  void ProcessBuff(TestItem item) override {
    // The item shares its buffer with the worker's own copy, which frees it afterwards.
    bool intact = item.data && item.data[0] == static_cast<unsigned char>(item.id & 0xFF);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      workerIds.push_back(oskora::platform::sys::CurrentThreadId());
      if (!intact) corrupt = true;
    }
    if (onProcess) onProcess(item);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      processed.push_back(item.id);
      log.push_back("P" + std::to_string(item.id));
    }
    changed_.notify_all();
  }

  void ReleaseBuff(TestItem item) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released.push_back(item.id);
      log.push_back("R" + std::to_string(item.id));
    }
    item.FreeData();
    changed_.notify_all();
  }

  // Waits until pred holds under the record mutex (false after the generous limit).
  bool WaitFor(const std::function<bool()>& pred) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), pred);
  }
  template <typename F>
  auto Locked(F f) {
    std::lock_guard<std::mutex> lock(mutex_);
    return f();
  }
  size_t Queued() {
    m_lock.Lock();
    size_t n = m_listBuff.size();
    m_lock.Unlock();
    return n;
  }

  std::function<void(const TestItem&)> onProcess;  // runs on the worker, unlocked
  std::vector<int> processed;
  std::vector<int> released;
  std::vector<std::string> log;
  std::vector<uint64_t> workerIds;
  bool corrupt = false;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
};

// A gate the worker blocks on inside ProcessBuff, so that a test holds an item "in hand".
struct Gate {
  oskora::platform::sys::Event entered = oskora::platform::sys::Event::Create();
  oskora::platform::sys::Event open = oskora::platform::sys::Event::Create(true);
  void Install(TestQueue& q, int id) {
    q.onProcess = [this, id](const TestItem& item) {
      if (item.id != id) return;
      entered.Set();
      open.Wait(30000);
    };
  }
};
