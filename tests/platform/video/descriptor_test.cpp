// The extension-unit lookup in USB configuration descriptors.
#include <gtest/gtest.h>

#include <vector>

#include "oskora/platform/video_devio.h"

using namespace oskora::platform;
using namespace oskora::platform::video::devio;

namespace {

Guid MakeGuid(const char* text) {
  Guid g;
  EXPECT_TRUE(ParseGuid(text, &g));
  return g;
}

const Guid kUnitA = MakeGuid("{A29E7641-DE04-47E3-8B2B-F4341AFF003B}");
const Guid kUnitB = MakeGuid("{9A1E7291-6843-4683-6D92-39BC7906EE49}");

// Appends a 9-byte standard interface descriptor (type 4). The units that follow it in the blob
// belong to it until the next one.
void Interface(std::vector<uint8_t>& d, uint8_t number, uint8_t cls, uint8_t sub) {
  d.insert(d.end(), {9, 4, number, 0, 1, cls, sub, 0, 0});
}

// Appends a class-specific (0x24) extension unit (0x06). Its length byte must match what is
// written: 4 header bytes + 16 GUID bytes + 7 trailing bytes = 27.
void ExtensionUnit(std::vector<uint8_t>& d, uint8_t id, const Guid& g) {
  d.insert(d.end(), {27, 0x24, 0x06, id});
  uint8_t b[16];
  GuidToBytes(g, b);
  d.insert(d.end(), b, b + 16);
  d.insert(d.end(), {2, 1, 2, 2, 0x03, 0x00, 0});
}

// The total-length field (bytes 2 and 3) stays 0 however much is appended, so the lookups that
// succeed depend on the size passed in, not on this field.
std::vector<uint8_t> Config() { return {9, 2, 0, 0, 2, 1, 0, 0x80, 250}; }

}  // namespace

TEST(DescriptorWalk, FindsTheUnitWithThatGuid) {
  auto d = Config();
  Interface(d, 0, 0x0E, 0x01);
  // A 13-byte VideoControl header, which the walk has to step over to reach the units.
  d.insert(d.end(), {13, 0x24, 0x01, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 1, 1});
  ExtensionUnit(d, 4, kUnitB);
  ExtensionUnit(d, 6, kUnitA);  // the second extension unit is the one asked for
  Interface(d, 1, 0x0E, 0x02);
  EXPECT_EQ(FindExtensionUnit(d.data(), d.size(), kUnitA, 0), 6);
  // Interface number -1 accepts a VideoControl interface of any number.
  EXPECT_EQ(FindExtensionUnit(d.data(), d.size(), kUnitB, -1), 4);
  EXPECT_EQ(FindExtensionUnit(d.data(), d.size(), MakeGuid("{9E851A42-D7C6-464B-9703-C972272514FD}"), 0), -1);
  // Another function's VideoControl interface is not ours.
  EXPECT_EQ(FindExtensionUnit(d.data(), d.size(), kUnitA, 2), -1);
}

TEST(DescriptorWalk, UnitsOutsideAVideoControlInterfaceDoNotCount) {
  auto d = Config();
  Interface(d, 0, 0x01, 0x01);  // an audio control interface
  ExtensionUnit(d, 6, kUnitA);
  Interface(d, 1, 0x0E, 0x02);  // video streaming
  ExtensionUnit(d, 7, kUnitA);
  // With -1 the number rules nothing out, so only class and subclass can reject these units.
  EXPECT_EQ(FindExtensionUnit(d.data(), d.size(), kUnitA, -1), -1);
}

TEST(DescriptorWalk, BrokenBlobsStopTheWalk) {
  auto good = Config();
  Interface(good, 0, 0x0E, 0x01);
  ExtensionUnit(good, 6, kUnitA);

  struct Case {
    const char* what;
    std::vector<uint8_t> blob;
  };
  std::vector<Case> cases;
  {
    auto d = Config();
    Interface(d, 0, 0x0E, 0x01);
    d.insert(d.end(), {0, 0x24});  // bLength 0 before the unit
    ExtensionUnit(d, 6, kUnitA);
    cases.push_back({"bLength 0", d});
  }
  {
    auto d = good;
    // 24 of the unit's 27 bytes remain, so the GUID is still whole and only the length check can
    // reject it.
    d.resize(d.size() - 3);  // the unit runs past the end
    cases.push_back({"truncated", d});
  }
  {
    auto d = Config();
    Interface(d, 0, 0x0E, 0x01);
    d.insert(d.end(), {200, 0x24, 0x06});  // claims more than there is
    ExtensionUnit(d, 6, kUnitA);
    cases.push_back({"length past the end", d});
  }
  {
    auto d = Config();
    Interface(d, 0, 0x0E, 0x01);
    // Advancing by this 1 would land exactly on the intact unit and return 6.
    d.insert(d.end(), {1});  // a length below the two header bytes
    ExtensionUnit(d, 6, kUnitA);
    cases.push_back({"bLength 1", d});
  }
  {
    auto d = Config();
    Interface(d, 0, 0x0E, 0x01);
    // 4 + 16 + 3 = 23 bytes, all present in the blob, so the unit fails on its own size and not on
    // the blob's end.
    std::vector<uint8_t> shortUnit = {23, 0x24, 0x06, 6};  // too short to hold a GUID and more
    uint8_t b[16];
    GuidToBytes(kUnitA, b);
    shortUnit.insert(shortUnit.end(), b, b + 16);
    shortUnit.insert(shortUnit.end(), {0, 0, 0});
    d.insert(d.end(), shortUnit.begin(), shortUnit.end());
    cases.push_back({"unit descriptor too short", d});
  }
  // Shows that the same pieces are found when undamaged; otherwise the -1 results below would
  // prove nothing.
  ASSERT_EQ(FindExtensionUnit(good.data(), good.size(), kUnitA, 0), 6);
  for (const auto& c : cases) EXPECT_EQ(FindExtensionUnit(c.blob.data(), c.blob.size(), kUnitA, 0), -1) << c.what;
  EXPECT_EQ(FindExtensionUnit(nullptr, 0, kUnitA, 0), -1);
}
