// The model table is built on its first use; here that first use comes from two threads
// at once (nothing else in this binary touches the table before).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "camera_type.h"

TEST(DeviceModelTable, FirstUseFromTwoThreads) {
  std::atomic<int> ready{0};
  std::vector<DeviceIdEntry> a, b;
  std::string nameA, nameB;
  auto run = [&ready](std::vector<DeviceIdEntry>* out, std::string* name) {
    ready.fetch_add(1);
    while (ready.load() < 2) std::this_thread::yield();
    *name = GetDeviceModelName(0, 0);
    *out = BuildDeviceModelTable();
  };
  std::thread t1(run, &a, &nameA);
  std::thread t2(run, &b, &nameB);
  t1.join();
  t2.join();
  ASSERT_EQ(a.size(), 65u);
  ASSERT_EQ(b.size(), 65u);
  EXPECT_EQ(nameA, "");
  EXPECT_EQ(nameB, "");
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].vid, b[i].vid);
    EXPECT_EQ(a[i].pid, b[i].pid);
    EXPECT_EQ(a[i].modelName, b[i].modelName);
    EXPECT_FALSE(a[i].modelName.empty());
  }
}
