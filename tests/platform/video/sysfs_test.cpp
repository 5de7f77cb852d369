// The sysfs walk and device grouping over a fake sysfs tree in a temporary folder.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "oskora/platform/video_devio.h"

namespace fs = std::filesystem;
using namespace oskora::platform;
using namespace oskora::platform::video;
using namespace oskora::platform::video::devio;

namespace {

// Answers QUERYCAP from a table; everything else is refused.
class FakeIo : public IDeviceIo {
 public:
  // root is the folder that lists the video nodes; capture holds the device paths, such as
  // /dev/video0, that report video capture.
  FakeIo(std::string root, std::set<std::string> capture) : root_(std::move(root)), capture_(std::move(capture)) {}
  const char* Scheme() const override { return "fake"; }
  // Uses the real scan on the fake tree, so ListDevicesOn and BindDeviceOn are tested together
  // with it.
  bool ListNodes(std::vector<NodeInfo>* out) override { return ScanSysfs(root_, out); }
  int Open(const std::string& devNode) override {
    // Opens no file. The handle is just a key that leads QUERYCAP back to the node path, and
    // numbers are not reused after Close.
    const int h = next_++;
    nodes_[h] = devNode;
    return h;
  }
  void Close(int h) override { nodes_.erase(h); }
  int Ioctl(int h, unsigned long request, void* arg) override {
    // Errors are returned as negative errno values, not through errno.
    if (request != VIDIOC_QUERYCAP) return -ENOTTY;
    auto* cap = static_cast<v4l2_capability*>(arg);
    *cap = {};
    const bool capture = capture_.count(nodes_.at(h)) > 0;
    // A node outside the capture set still answers, but as a metadata node, which is what grouping
    // has to skip.
    cap->device_caps = capture ? V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING : V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
    // V4L2_CAP_DEVICE_CAPS tells the reader that device_caps is filled in.
    cap->capabilities = cap->device_caps | V4L2_CAP_DEVICE_CAPS;
    // The node path in the card name lets a test see which node a fallback name came from.
    snprintf(reinterpret_cast<char*>(cap->card), sizeof cap->card, "Card %s", nodes_.at(h).c_str());
    return 0;
  }
  void* Map(int, size_t, int64_t) override { return nullptr; }
  void Unmap(void*, size_t) override {}
  int WaitFrame(int, int, int) override { return -ENOTTY; }
  int TriggerStill(int) override { return -ENOTTY; }

 private:
  std::string root_;
  std::set<std::string> capture_;
  std::map<int, std::string> nodes_;
  int next_ = 3;
};

// Builds a small sysfs tree for each test: USB device folders under devices, and class/video4linux
// entries whose device link points to an interface folder.
class FakeSysfs : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep test processes running side by side out of each other's
    // folder.
    root_ = fs::temp_directory_path() /
            ("oskora-sysfs-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an aborted run with the same process id may have left.
    fs::remove_all(root_);
    fs::create_directories(ClassDir());
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path ClassDir() const { return root_ / "class" / "video4linux"; }

  static void Write(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
  }

  // A USB device with one interface; returns the interface folder.
  fs::path UsbDevice(const std::string& port, const std::string& vid, const std::string& pid, const std::string& product,
                     int devnum, const std::string& intf) {
    const fs::path dev = root_ / "devices" / "usb1" / port;
    // Port 1-2.3 with interface 02 gives the folder 1-2.3/1-2.3:1.02.
    const fs::path in = dev / (port + ":1." + intf);
    fs::create_directories(in);
    Write(dev / "idVendor", vid + "\n");
    Write(dev / "idProduct", pid + "\n");
    Write(dev / "product", product + "\n");
    Write(dev / "busnum", "1\n");
    Write(dev / "devnum", std::to_string(devnum) + "\n");
    // The part after the first hyphen: 1-2.3 gives 2.3.
    Write(dev / "devpath", port.substr(port.find('-') + 1) + "\n");
    // The explicit length keeps the two zero bytes; without it the string would end after 2 bytes.
    Write(dev / "descriptors", std::string("\x09\x02\x00\x00", 4));
    Write(in / "bInterfaceNumber", intf + "\n");
    return in;
  }

  // Nodes given the same interface folder belong to one function and should end up in one group.
  void Node(const std::string& name, const fs::path& intf) {
    fs::create_directories(ClassDir() / name);
    fs::create_directory_symlink(intf, ClassDir() / name / "device");
  }

  fs::path root_;
};

}  // namespace

// The nodes are created out of order, and video10 would sort before video2 as text, so the
// expected order needs a numeric compare.
TEST_F(FakeSysfs, NodesInNumericOrderWithTheirUsbIdentity) {
  // The literal is split because e is a hex digit: unsplit, the escape would be read as \x01e.
  const auto a = UsbDevice("1-1", "046d", "085e", "HD Cam\x01""era", 5, "00");
  const auto b = UsbDevice("1-2.3", "f0ca", "2007", std::string(300, 'N'), 9, "02");
  Node("video10", b);
  Node("video2", b);
  Node("video1", a);
  Node("video0", a);
  fs::create_directories(ClassDir() / "v4l-subdev0");  // not a video node
  std::vector<NodeInfo> nodes;
  ASSERT_TRUE(ScanSysfs(ClassDir().string(), &nodes));
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_EQ(nodes[0].name, "video0");
  EXPECT_EQ(nodes[1].name, "video1");
  EXPECT_EQ(nodes[2].name, "video2");
  EXPECT_EQ(nodes[3].name, "video10");
  EXPECT_EQ(nodes[0].devNode, "/dev/video0");
  EXPECT_EQ(nodes[0].vid, 0x046d);
  EXPECT_EQ(nodes[0].pid, 0x085e);
  EXPECT_EQ(nodes[0].busnum, 1);
  EXPECT_EQ(nodes[0].devnum, 5);
  EXPECT_EQ(nodes[0].devpath, "1");
  // The control character is dropped and the text around it joined.
  EXPECT_EQ(nodes[0].product, "HD Camera");
  EXPECT_EQ(nodes[0].descriptors.size(), 4u);
  EXPECT_EQ(nodes[0].groupKey, nodes[1].groupKey);
  EXPECT_NE(nodes[0].groupKey, nodes[2].groupKey);
  EXPECT_EQ(nodes[2].interfaceNumber, 2);
  EXPECT_EQ(nodes[2].devpath, "2.3");
  // The 300-character product name is cut to 127.
  EXPECT_EQ(nodes[2].product.size(), 127u);
}

TEST_F(FakeSysfs, MissingFolderIsSuccessWithNoDevices) {
  // Starts with one entry, so the empty result also proves that the scan clears its output.
  std::vector<NodeInfo> nodes = {NodeInfo{}};
  EXPECT_TRUE(ScanSysfs((root_ / "nowhere").string(), &nodes));
  EXPECT_TRUE(nodes.empty());
  FakeIo io((root_ / "nowhere").string(), {});
  std::vector<DeviceInfo> devices = {DeviceInfo{}};
  EXPECT_TRUE(ListDevicesOn(io, &devices));
  EXPECT_TRUE(devices.empty());
}

TEST_F(FakeSysfs, NodesWithoutAUsbIdentityAreLeftOut) {
  const auto a = UsbDevice("1-1", "046d", "085e", "Cam", 5, "00");
  Node("video0", a);
  fs::create_directories(ClassDir() / "video1");  // no device link (a virtual driver)
  const auto bad = UsbDevice("1-4", "zzzz", "085e", "Bad", 6, "00");  // vendor id not hex
  Node("video2", bad);
  std::vector<NodeInfo> nodes;
  // A node with a missing or malformed identity is skipped and does not fail the scan.
  ASSERT_TRUE(ScanSysfs(ClassDir().string(), &nodes));
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].name, "video0");
}

TEST_F(FakeSysfs, GroupsCaptureNodesOfOneFunctionAndSkipsMetadataNodes) {
  const auto a = UsbDevice("1-1", "046d", "085e", "HD Cam\x1b""era", 5, "00");
  const auto b = UsbDevice("1-2", "f0ca", "2007", "", 9, "02");
  const auto c = UsbDevice("1-3", "1234", "5678", "Meta only", 11, "00");
  Node("video0", a);
  Node("video1", a);  // metadata
  Node("video2", b);
  Node("video3", c);  // metadata of a device with no capture node
  Node("video10", b);
  Node("video11", b);  // metadata
  // Three of the six nodes capture. They form two devices: video0 alone, and video2 with video10,
  // which share an interface.
  FakeIo io(ClassDir().string(), {"/dev/video0", "/dev/video2", "/dev/video10"});
  std::vector<DeviceInfo> devices;
  ASSERT_TRUE(ListDevicesOn(io, &devices));
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].friendlyName, "HD Camera");
  // The name is built from the scheme, vendor, product and interface numbers, then the port and,
  // after the @, the device number.
  EXPECT_EQ(devices[0].displayName, "@device:fake:usb#vid_046d&pid_085e&mi_00#1-1@5");
  // No product string: the driver's card name stands in.
  EXPECT_EQ(devices[1].friendlyName, "Card /dev/video2");
  EXPECT_EQ(devices[1].displayName, "@device:fake:usb#vid_f0ca&pid_2007&mi_02#1-2@9");
  for (const auto& d : devices) {
    // nothing before vid_ that the engine's cutting could take for "vid" or "pid"
    const auto at = d.displayName.find("vid_");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(d.displayName.find("vid"), at);
    EXPECT_GT(d.displayName.find("pid"), at);
    EXPECT_EQ(d.displayName.find("/dev"), std::string::npos);
  }

  // A second FakeIo over the same tree, held by shared pointer for the binding. A name listed
  // through one instance must bind through another.
  auto shared = std::make_shared<FakeIo>(ClassDir().string(), std::set<std::string>{"/dev/video0", "/dev/video2",
                                                                                     "/dev/video10"});
  auto dev = BindDeviceOn(shared, devices[1].displayName);
  ASSERT_TRUE(dev);
  // One pin for each capture node; metadata node video11 adds none.
  EXPECT_EQ(dev->PinCount(), 2);  // video2 and video10
  EXPECT_EQ(dev->StillPin(), nullptr);
  EXPECT_FALSE(dev->TriggerStill());
  // Same port and ids, but device number 6 where the tree has 5: a name with another device number
  // must not bind.
  EXPECT_FALSE(BindDeviceOn(shared, "@device:fake:usb#vid_046d&pid_085e&mi_00#1-1@6"));
}
