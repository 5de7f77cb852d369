// Records, capability grouping, frame-rate lists, VID/PID cutting and text copies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "records.h"

using namespace zunds;
using oskora::platform::FourccGuid;
using oskora::platform::kFormatVideoInfo;

namespace {

// Feeds hand-built capability lists and literal strings to the record code and compares the
// results with expected values, so no camera is needed. Most grouping tests build entries with
// Cap, pass them to GroupCapabilities and read back types, sizes and rates; ListedInterval then
// maps a listed rate back to its device interval. The remaining tests exercise merging, id
// cutting, text copies and a new camera record directly. The tests share only constants and
// stateless helpers, so they can run in any order.
const Guid kMjpg = FourccGuid(0x47504A4D);
const Guid kYuy2 = FourccGuid(0x32595559);
const Guid kH264 = FourccGuid(0x34363248);
const Guid kNv12 = FourccGuid(0x3231564E);

// Fields not set here, structSize among them, keep MediaFormat's own defaults, which grouping has
// to accept. Intervals are in 100 ns units, so the default 333333 stands for 10000000 / 333333, a
// whole rate of 30.
video::MediaFormat Cap(const Guid& st, int w, int h, long long interval = 333333) {
  video::MediaFormat f;
  f.subtype = st;
  f.formatType = kFormatVideoInfo;
  f.width = w;
  f.height = h;
  f.frameInterval = interval;
  return f;
}

struct Size {
  int w, h;
};

std::vector<Size> Sizes(const CMMediaType& mt) {
  std::vector<Size> out;
  for (const auto& r : mt.resolutions) out.push_back({r.width, r.height});
  return out;
}

// The size check guards the indexing below. A failed ASSERT returns only from this helper, so the
// calling test carries on with its next check.
void ExpectSizes(const CMMediaType& mt, std::vector<Size> want) {
  auto got = Sizes(mt);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].w, want[i].w) << "entry " << i;
    EXPECT_EQ(got[i].h, want[i].h) << "entry " << i;
  }
}

}  // namespace

TEST(Grouping, MjpgFirstThenYuy2ThenOrderOfAppearance) {
  // The two MJPG entries stand first and last in the input but must end up in one group. Within it
  // 1920x1080 (2073600 pixels) moves ahead of 1280x720 (921600 pixels), although it came later.
  auto list = GroupCapabilities({Cap(kMjpg, 1280, 720), Cap(kYuy2, 640, 480),
                                 Cap(kH264, 1920, 1080), Cap(kMjpg, 1920, 1080)});
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].subtype, kMjpg);
  ExpectSizes(list[0], {{1920, 1080}, {1280, 720}});
  EXPECT_EQ(list[1].subtype, kYuy2);
  ExpectSizes(list[1], {{640, 480}});
  EXPECT_EQ(list[2].subtype, kH264);
  ExpectSizes(list[2], {{1920, 1080}});
}

TEST(Grouping, YuyvBeforeMjpgStillListsMjpgFirst) {
  // The input has YUY2 first, so plain order of appearance would fail here; MJPG has to be moved
  // to the front.
  auto list = GroupCapabilities({Cap(kYuy2, 640, 480), Cap(kMjpg, 640, 480)});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].subtype, kMjpg);
  EXPECT_EQ(list[1].subtype, kYuy2);
}

TEST(Grouping, NeitherMjpgNorYuy2KeepsOrderOfAppearance) {
  auto list = GroupCapabilities({Cap(kNv12, 640, 480), Cap(kH264, 640, 480)});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].subtype, kNv12);
  EXPECT_EQ(list[1].subtype, kH264);
}

TEST(Grouping, SortsByAreaStableAmongEqualAreas) {
  // 1280x720 and 720x1280 both cover 921600 pixels, so only their input order can rank them. A
  // sort that isn't stable could swap the two.
  auto list = GroupCapabilities({Cap(kMjpg, 640, 480), Cap(kMjpg, 1280, 720),
                                 Cap(kMjpg, 720, 1280), Cap(kMjpg, 1920, 1080)});
  ASSERT_EQ(list.size(), 1u);
  ExpectSizes(list[0], {{1920, 1080}, {1280, 720}, {720, 1280}, {640, 480}});
}

// The rates of a size are those of its capabilities, wherever they stand in the device's
// list, highest first, each once, each with the device interval it came from.
TEST(Grouping, RatesOfASizeAreTheDeviceIntervalsOfAllItsCapabilities) {
  // rates and listed run in parallel: listed[i] is the interval expected for rates[i], so both
  // need the same length.
  struct Row {
    const char* what;
    std::vector<long long> intervals;  // MJPG 1280x720 capabilities, in device order
    std::vector<int> rates;
    std::vector<long long> listed;
  } rows[] = {
      {"discrete, fastest first", {333333, 400000, 666666}, {30, 25, 15}, {333333, 400000, 666666}},
      {"discrete, any order", {666666, 333333, 400000}, {30, 25, 15}, {333333, 400000, 666666}},
      {"29.97 and 7.5 fps", {333666, 1333333}, {29, 7}, {333666, 1333333}},
      {"333334 is 29, not 30", {333334}, {29}, {333334}},
      // of two intervals with one whole rate the one nearer to 1e7 / rate stays
      {"one whole rate twice", {333000, 333333, 332000}, {30}, {333333}},
      {"one whole rate twice, nearer later", {340000, 344827}, {29}, {344827}},
      {"no rate below 1 or above the bound", {0, -5, 20000000, 1, 9000}, {}, {}},
  };
  // Rates are cut to whole numbers, not rounded: 10000000 / 333334 is 29.9999 and gives 29.
  // Intervals 340000 and 344827 both give 29; the ideal is 10000000 / 29 = 344827.6, so the second
  // replaces the first. In the last row 20000000 gives 0.5 fps, while 1 and 9000 give 10000000 and
  // 1111 fps, and none of them is listed.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    // other sizes and types in between: the size's capabilities are spread over the list
    std::vector<video::MediaFormat> caps;
    // The filler entries repeat on each pass with the same interval, so they also check that
    // duplicates collapse: 500000 must yield a single 20 and 2000000 a single 5.
    for (long long interval : r.intervals) {
      caps.push_back(Cap(kMjpg, 1280, 720, interval));
      caps.push_back(Cap(kMjpg, 640, 480, 500000));
      caps.push_back(Cap(kYuy2, 1280, 720, 2000000));
    }
    auto list = GroupCapabilities(caps);
    ASSERT_EQ(list.size(), 2u);
    // Two sizes are expected even in the row without a usable rate: a size stays listed with empty
    // rate lists when all its intervals are rejected.
    ASSERT_EQ(list[0].resolutions.size(), 2u);
    // Index 0 is 1280x720 because the larger area sorts first. The reference points into list,
    // which must stay unchanged while it is used.
    const CMResolution& res = list[0].resolutions[0];
    EXPECT_EQ(res.width, 1280);
    EXPECT_EQ(res.frameRates, r.rates);
    EXPECT_EQ(res.frameIntervals, r.listed);
    EXPECT_EQ(list[0].resolutions[1].frameRates, std::vector<int>{20});
    EXPECT_EQ(list[1].resolutions[0].frameRates, std::vector<int>{5});
    for (size_t i = 0; i < r.rates.size(); ++i) {
      EXPECT_EQ(ListedInterval(list, kMjpg, 1280, 720, r.rates[i]), r.listed[i]);
    }
  }
}

TEST(Grouping, ListedIntervalOnlyForARateListedForThatTypeAndSize) {
  auto list = GroupCapabilities({Cap(kMjpg, 1280, 720, 333333), Cap(kMjpg, 1280, 720, 666666),
                                 Cap(kYuy2, 640, 480, 400000)});
  // Type, size and whole rate must all match a listed entry; 0 is the answer for no match, which
  // can't be confused with a real interval because those are positive.
  EXPECT_EQ(ListedInterval(list, kMjpg, 1280, 720, 15), 666666);
  EXPECT_EQ(ListedInterval(list, kMjpg, 1280, 720, 29), 0);   // not offered
  EXPECT_EQ(ListedInterval(list, kMjpg, 640, 480, 30), 0);    // not that size
  EXPECT_EQ(ListedInterval(list, kYuy2, 1280, 720, 30), 0);   // not that type
  EXPECT_EQ(ListedInterval(list, kYuy2, 640, 480, 25), 400000);
}

TEST(Grouping, StillPinCapabilitiesFollowTheSameRule) {
  // the still pin's list is grouped alike: rates of all entries of a size, nothing more
  auto list = GroupCapabilities({Cap(kMjpg, 1920, 1080, 666666), Cap(kYuy2, 1280, 720, 666666),
                                 Cap(kMjpg, 1920, 1080, 2000000)});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].resolutions[0].frameRates, (std::vector<int>{15, 5}));
  EXPECT_EQ(list[1].resolutions[0].frameRates, std::vector<int>{15});
}

TEST(Grouping, StructSizeOtherThan128GivesEmptyList) {
  auto bad = Cap(kMjpg, 640, 480);
  // A single entry with the wrong structSize empties the whole result, even though the entry
  // before it is valid. An unsupported formatType, by contrast, drops just its own entry, as the
  // next test shows.
  bad.structSize = 136;
  EXPECT_TRUE(GroupCapabilities({Cap(kMjpg, 1280, 720), bad}).empty());
}

TEST(Grouping, NonVideoInfoCapabilityIsSkipped) {
  auto other = Cap(kYuy2, 640, 480);
  other.formatType = Guid{};
  auto list = GroupCapabilities({other, Cap(kMjpg, 640, 480)});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].subtype, kMjpg);
}

TEST(Resolution, EqualityIgnoresFrameRatesAndMergingJoinsThem) {
  // b differs from a only in its rates, c only in its subtype. Merging b therefore extends the
  // existing entry, with 25 landing between 30 and 15, while c becomes a second entry.
  CMResolution a(1280, 720, kMjpg), b(1280, 720, kMjpg), c(1280, 720, kYuy2);
  a.AddInterval(333333);
  a.AddInterval(666666);
  b.AddInterval(400000);
  EXPECT_TRUE(a.IsEqual(b));
  EXPECT_FALSE(a.IsEqual(c));
  std::vector<CMResolution> list{a};
  MergeResolution(b, list);
  MergeResolution(c, list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].frameRates, (std::vector<int>{30, 25, 15}));
  EXPECT_EQ(list[0].frameIntervals, (std::vector<long long>{333333, 400000, 666666}));
  EXPECT_EQ(list[0].IntervalOf(25), 400000);
  EXPECT_EQ(list[0].IntervalOf(24), 0);
}

TEST(Resolution, DefaultIsNoneSubtype) {
  CMResolution r;
  EXPECT_EQ(r.width, 0);
  EXPECT_EQ(r.area, 0);
  EXPECT_EQ(r.subtype, SubtypeNone());
}

TEST(FrameRates, WholeRateOfAnInterval) {
  struct Row {
    long long interval;
    int fps;
  } rows[] = {{333333, 30}, {333334, 29}, {400000, 25}, {666666, 15}, {166666, 60},
              {333666, 29}, {1333333, 7}, {0, 0},       {-5, 0}};
  // Division truncates, so 333666 (29.97 fps) gives 29 and 1333333 (7.5 fps) gives 7. Zero and
  // negative intervals must give 0 instead of being divided.
  for (const auto& r : rows) EXPECT_EQ(FpsFromInterval(r.interval), r.fps) << r.interval;
}

TEST(VidPid, BothCuttingRules) {
  struct Row {
    const char* name;
    const char* initVid;
    const char* initPid;
    const char* rescanVid;
    const char* rescanPid;
  } rows[] = {
      {"usb#vid_2bdf&pid_0286#5&1", "2bdf", "0286", "2bdf", "0286"},
      {"usb#avid9xyz&vid_1234&pid_abcd", "xyz&", "abcd", "1234", "abcd"},
      {"vid_1234&pid_5678", "", "5678", "1234", "5678"},
      {"usb#nothing-here", "", "", "", ""},
      {"usb#vid_12", "12", "", "12", ""},
      {"usb#vid_", "", "", "", ""},
      {"usb#VID_1234&PID_5678", "", "", "", ""},
  };
  // The initial rule finds the first "vid", skips one more character and takes up to four: in
  // "avid9xyz&" it skips the 9 and returns "xyz&". The rescan rule looks for "vid_" with the
  // underscore and so reaches 1234. A key at the very start of the name counts as absent for the
  // initial rule only. Both are case-sensitive and accept a short tail such as "12".
  for (const auto& r : rows) {
    EXPECT_EQ(CutIdInitial(r.name, "vid"), r.initVid) << r.name;
    EXPECT_EQ(CutIdInitial(r.name, "pid"), r.initPid) << r.name;
    EXPECT_EQ(CutIdRescan(r.name, "vid_"), r.rescanVid) << r.name;
    EXPECT_EQ(CutIdRescan(r.name, "pid_"), r.rescanPid) << r.name;
  }
}

TEST(VidPid, HexTextToNumber) {
  EXPECT_EQ(ParseHexId("2bdf"), 0x2bdf);
  EXPECT_EQ(ParseHexId("ABCD"), 0xabcd);
  EXPECT_EQ(ParseHexId(""), 0);
  // Text that isn't hex gives 0, the same as an empty id, so a badly cut id can't be told from a
  // missing one by its number.
  EXPECT_EQ(ParseHexId("xyz&"), 0);
  EXPECT_EQ(ParseHexId("12"), 0x12);
}

TEST(Text, CopyCutsOnCharacterBoundary) {
  char buf[8];
  // Filling the buffer first means a missing terminator would show up as trailing x characters in
  // the comparison.
  std::memset(buf, 'x', sizeof buf);
  CopyText("abc", buf, sizeof buf);
  EXPECT_STREQ(buf, "abc");
  // "ab" + three 2-byte characters: 8 bytes; a 7-byte buffer holds 6 → "ab" + 2 chars
  CopyText("ab\xC3\xA9\xC3\xA9\xC3\xA9", buf, 7);
  EXPECT_STREQ(buf, "ab\xC3\xA9\xC3\xA9");
  CopyText("ab\xE4\xB8\xAD", buf, 5);  // the 3-byte character does not fit
  EXPECT_STREQ(buf, "ab");
  std::string longName(400, 'n');
  char name[256];
  CopyText(longName, name, sizeof name);
  // The terminator takes one of the 256 bytes, so 255 of the 400 characters remain.
  EXPECT_EQ(std::strlen(name), sizeof name - 1);
}

TEST(Text, ToStringOfRecords) {
  char buf[64] = "unchanged";
  CMResolution r(1920, 1080, kMjpg);
  r.ToString(buf, sizeof buf);
  EXPECT_STREQ(buf, "1920 x 1080");
  CMPinOut pin(2);
  pin.ToString(buf, sizeof buf);
  EXPECT_STREQ(buf, "Pin 2");
  r.ToString(nullptr, 64);  // writes nothing, does not crash
}

TEST(Camera, NewRecordHasNoStreamsNorStillPin) {
  CMCamera cam;
  EXPECT_EQ(cam.id, -1);
  EXPECT_EQ(cam.streamCount, 0);
  EXPECT_FALSE(cam.hasStillPin);
  EXPECT_EQ(cam.xuCtrl, nullptr);
  EXPECT_EQ(cam.Pin0Sink(), nullptr);
  cam.BuildPins(2);
  ASSERT_EQ(cam.pins.size(), 2u);
  EXPECT_EQ(cam.pins[1]->name, "Pin 1");
  // Pin0Sink hands out a raw pointer to the sink held by pin 0, so it is usable only as long as
  // that pin exists.
  EXPECT_EQ(cam.Pin0Sink(), cam.pins[0]->frameSink.get());
}
