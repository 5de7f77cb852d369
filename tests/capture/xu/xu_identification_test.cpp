/*
 * Checks the camera id tables, the type records and the model names against the data file they are
 * built from. The file is included here under test macros, giving plain lists that do not pass
 * through the lookup functions. Each test walks those lists and compares them with what the
 * lookups return, or with fixed counts that expose an entry added, lost or moved. A change to the
 * data file therefore usually needs matching numbers here.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "camera_type.h"

namespace {

// Names must match those used in the data file. These are tables, not types: TYPE4, TYPE4A and
// TYPE4B all belong to type 4.
enum Table { TYPE1, TYPE7, TYPE2, TYPE8, TYPE5, TYPE3, TYPE4, TYPE4A, TYPE4B, TYPE6 };

struct Pair {
  int table;
  int vid;
  int pid;
};

// Read straight from the data file, independent of the lookup code.
const std::vector<Pair>& AllPairs() {
  // The macro turns each id entry of the included file into one initializer, keeping the file's
  // order.
  static const std::vector<Pair> pairs = {
#define OSKORA_XU_ID(table, v, p) {table, v, p},
#include "oskora/platform/camera_ids.inc"
#undef OSKORA_XU_ID
  };
  return pairs;
}

struct Model {
  int vid;
  int pid;
  const char* name;
};
const std::vector<Model>& AllModels() {
  static const std::vector<Model> models = {
#define OSKORA_XU_MODEL(v, p, n) {v, p, n},
#include "oskora/platform/camera_ids.inc"
#undef OSKORA_XU_MODEL
  };
  return models;
}

// Throws for a table that is not mapped, so a new table cannot slip through unnoticed.
int TypeOfTable(int table) {
  static const std::map<int, int> kType = {{TYPE1, 1}, {TYPE7, 7}, {TYPE2, 2}, {TYPE8, 8},
                                           {TYPE5, 5}, {TYPE3, 3}, {TYPE4, 4}, {TYPE4A, 4},
                                           {TYPE4B, 4}, {TYPE6, 6}};
  return kType.at(table);
}

// Finds the vendor id used by the most entries, so the tests need not spell it out. On a tie the
// lower id wins, because the map is walked in ascending order and only a larger count replaces the
// best.
int FamilyVid() {
  std::map<int, int> counts;
  for (const Pair& p : AllPairs()) ++counts[p.vid];
  int best = 0, bestCount = 0;
  for (auto [vid, n] : counts) {
    if (n > bestCount) best = vid, bestCount = n;
  }
  return best;
}

// Comparing whole maps also fails on a table that is missing or unexpected.
TEST(CameraTypeTables, EntryCountsPerTable) {
  const std::map<int, int> expected = {{TYPE1, 2}, {TYPE7, 1}, {TYPE2, 6}, {TYPE8, 3}, {TYPE5, 2},
                                       {TYPE3, 2}, {TYPE4, 29}, {TYPE4A, 4}, {TYPE4B, 11}, {TYPE6, 2}};
  std::map<int, int> counts;
  for (const Pair& p : AllPairs()) ++counts[p.table];
  EXPECT_EQ(counts, expected);
}

TEST(CameraTypeTables, OtherVendorIdsOnlyWhereExpected) {
  const int family = FamilyVid();
  std::map<int, int> otherPerTable;
  std::set<int> otherVids;
  for (const Pair& p : AllPairs()) {
    if (p.vid == family) continue;
    ++otherPerTable[p.table];
    otherVids.insert(p.vid);
  }
  // Tables without a foreign vendor id have no key here, so a stray one in TYPE2, say, breaks the
  // comparison. Three entries and three distinct ids mean that no foreign vendor appears twice.
  EXPECT_EQ(otherPerTable, (std::map<int, int>{{TYPE7, 1}, {TYPE4, 1}, {TYPE6, 1}}));
  EXPECT_EQ(otherVids.size(), 3u);
}

TEST(CameraTypeTables, NoPairInTwoTables) {
  std::set<std::pair<int, int>> seen;
  // insert reports false for a pair already seen, which also catches a repeat within one table.
  for (const Pair& p : AllPairs()) EXPECT_TRUE(seen.insert({p.vid, p.pid}).second) << std::hex << p.pid;
}

TEST(CameraTypeTables, EveryPairGetsItsTablesType) {
  for (const Pair& p : AllPairs()) {
    SCOPED_TRACE(testing::Message() << std::hex << p.vid << ":" << p.pid);
    EXPECT_EQ(GetCameraType(p.vid, p.pid), TypeOfTable(p.table));
    // The group tests are true only for their own table. A pair from the main TYPE4 list is type 4
    // but in neither group.
    EXPECT_EQ(IsCameraType4GroupA(p.vid, p.pid), p.table == TYPE4A);
    EXPECT_EQ(IsCameraType4GroupB(p.vid, p.pid), p.table == TYPE4B);
    EXPECT_EQ(IsCameraType4(p.vid, p.pid), TypeOfTable(p.table) == 4);
    const bool tests[] = {IsCameraType1(p.vid, p.pid), IsCameraType2(p.vid, p.pid),
                          IsCameraType3(p.vid, p.pid), IsCameraType4(p.vid, p.pid),
                          IsCameraType5(p.vid, p.pid), IsCameraType6(p.vid, p.pid),
                          IsCameraType7(p.vid, p.pid), IsCameraType8(p.vid, p.pid)};
    // Exactly one of the eight tests may be true. For a TYPE4A pair that is tests[3], at t = 4.
    for (int t = 1; t <= 8; ++t) EXPECT_EQ(tests[t - 1], t == TypeOfTable(p.table)) << "type " << t;
  }
}

TEST(CameraTypeTables, BothIdsAreCompared) {
  std::set<std::pair<int, int>> known;
  for (const Pair& p : AllPairs()) known.insert({p.vid, p.pid});
  for (const Pair& p : AllPairs()) {
    // Flips one bit in the product id, then one in the vendor id, leaving the other id valid. A
    // lookup that compared just one of them would still find a type.
    for (auto [vid, pid] : {std::pair{p.vid, p.pid ^ 0x0800}, std::pair{p.vid ^ 0x0100, p.pid}}) {
      // The altered pair may happen to be a listed camera, for which 0 would be the wrong
      // expectation.
      if (known.count({vid, pid})) continue;
      EXPECT_EQ(GetCameraType(vid, pid), 0) << std::hex << vid << ":" << pid;
    }
  }
  EXPECT_EQ(GetCameraType(0, 0), 0);
  EXPECT_EQ(GetCameraType(-1, -1), 0);
}

TEST(CameraTypeTables, TypeInfoRecords) {
  struct Row {
    int type, mode, count, f0, f1, f2, f3;
  };
  // Types 9 to 11 and -1 expect the same record as type 0: mode 0, one stream and no flags.
  const Row rows[] = {{0, 0, 1, 0, 0, 0, 0},  {1, 1, 2, 0, 0, 0, 0}, {2, 2, 3, 0, 0, 0, 0},
                      {3, 0, 1, 0, 0, 0, 0},  {4, 3, 3, 1, 1, 1, 0}, {5, 2, 3, 0, 0, 1, 1},
                      {6, 0, 1, 0, 0, 0, 0},  {7, 2, 3, 0, 0, 0, 0}, {8, 3, 3, 0, 0, 1, 1},
                      {9, 0, 1, 0, 0, 0, 0},  {10, 0, 1, 0, 0, 0, 0}, {11, 0, 1, 0, 0, 0, 0},
                      {-1, 0, 1, 0, 0, 0, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.type);
    CameraTypeInfo info = GetCameraTypeInfo(r.type);
    EXPECT_EQ(info.streamMode, r.mode);
    EXPECT_EQ(info.streamCount, r.count);
    EXPECT_EQ(info.capFlag0, r.f0);
    EXPECT_EQ(info.capFlag1, r.f1);
    EXPECT_EQ(info.capFlag2, r.f2);
    EXPECT_EQ(info.capFlag3, r.f3);
    // The short accessors must agree with the full record.
    EXPECT_EQ(GetTypeStreamMode(r.type), r.mode);
    EXPECT_EQ(GetTypeStreamCount(r.type), r.count);
  }
}

TEST(DeviceModelTable, FormAndContent) {
  const std::vector<DeviceIdEntry> table = BuildDeviceModelTable();
  ASSERT_EQ(table.size(), 65u);
  ASSERT_EQ(AllModels().size(), 65u);
  const int family = FamilyVid();
  // Names have 4 to 15 characters from capitals, digits, space, hyphen and slash.
  auto wellFormed = [](const std::string& n) {
    if (n.size() < 4 || n.size() > 15) return false;
    for (char c : n) {
      if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '/')) return false;
    }
    return true;
  };
  std::set<std::pair<int, int>> pairs;
  int other = 0;
  for (size_t i = 0; i < table.size(); ++i) {
    const DeviceIdEntry& e = table[i];
    // Compared by index, so the built table must keep the order of the data file.
    EXPECT_EQ(e.vid, AllModels()[i].vid);
    EXPECT_EQ(e.pid, AllModels()[i].pid);
    EXPECT_EQ(e.modelName, AllModels()[i].name);
    EXPECT_TRUE(wellFormed(e.modelName)) << e.modelName;
    // With a repeated pair, a lookup by ids could return only one of the two names.
    EXPECT_TRUE(pairs.insert({e.vid, e.pid}).second) << "repeated pair";
    if (e.vid != family) {
      ++other;
      // The other-vendor pair of the type-4 main list, the same pair.
      bool inMain = false;
      for (const Pair& p : AllPairs()) inMain |= p.table == TYPE4 && p.vid == e.vid && p.pid == e.pid;
      EXPECT_TRUE(inMain);
    }
    EXPECT_EQ(GetDeviceModelName(e.vid, e.pid), e.modelName);
  }
  EXPECT_EQ(other, 1);
  int inNoTable = 0;
  // Having a name does not imply having a type, so callers must handle type 0 for a named camera.
  for (const DeviceIdEntry& e : table) inNoTable += GetCameraType(e.vid, e.pid) == 0;
  EXPECT_GT(inNoTable, 0) << "some named cameras have no type";
}

TEST(DeviceModelTable, MissingNames) {
  for (const Pair& p : AllPairs()) {
    if (p.table == TYPE1) {
      // TYPE1 cameras have a type but no name, and the lookup answers with an empty string.
      EXPECT_EQ(GetDeviceModelName(p.vid, p.pid), "");
    }
  }
  EXPECT_EQ(GetDeviceModelName(0x1234, 0x5678), "");
  const DeviceIdEntry first = BuildDeviceModelTable().front();
  // A known vendor id with a shifted product id must not match on the vendor alone.
  EXPECT_EQ(GetDeviceModelName(first.vid, first.pid + 0x7000), "");
}

TEST(DeviceIdEntry, Matches) {
  DeviceIdEntry e(0x10, 0x20, "ABCD");
  EXPECT_TRUE(e.Matches(0x10, 0x20));
  EXPECT_FALSE(e.Matches(0x10, 0x21));
  EXPECT_FALSE(e.Matches(0x11, 0x20));
  EXPECT_TRUE(DeviceIdEntry(1, 2).modelName.empty());
}

}  // namespace
