/*
 * Turns a VID/PID pair into a camera type and a type into its stream layout, and looks up model
 * names. One id data file feeds both lookups: it is included twice under different macro
 * definitions, first for the tagged id pairs and then for the model names. Classification runs
 * through InTable, and GetCameraType decides which table wins. The id pairs and type records are
 * constants, while the model table is built on first use.
 */
#include "camera_type.h"

namespace {

// Tags for the entries of kAllIds. Their order has no effect on classification; the order of tests
// in GetCameraType does.
enum TableId { TYPE1, TYPE7, TYPE2, TYPE8, TYPE5, TYPE3, TYPE4, TYPE4A, TYPE4B, TYPE6, kTableCount };

struct TaggedPair {
  int table;
  int vid;
  int pid;
};

// Every classification entry of the id data file, tagged with its table.
#define OSKORA_XU_MODEL(v, p, name)
#define OSKORA_XU_ID(table, v, p) {table, v, p},
constexpr TaggedPair kAllIds[] = {
#include "oskora/platform/camera_ids.inc"
};
#undef OSKORA_XU_ID
#undef OSKORA_XU_MODEL

// Linear scan over the entries of all tables. The tag is part of the match, so one pair may stand
// in several tables.
bool InTable(int table, int vid, int pid) {
  for (const TaggedPair& e : kAllIds) {
    if (e.table == table && e.vid == vid && e.pid == pid) return true;
  }
  return false;
}

// Indexed by type number, so rows must stay in type order. Columns follow CameraTypeInfo: row 4
// means mode 3, three streams and capability flags 1, 1, 1, 0.
const CameraTypeInfo kTypeInfo[9] = {
    {0, 1, 0, 0, 0, 0},  // default
    {1, 2, 0, 0, 0, 0},  // 1
    {2, 3, 0, 0, 0, 0},  // 2
    {0, 1, 0, 0, 0, 0},  // 3
    {3, 3, 1, 1, 1, 0},  // 4
    {2, 3, 0, 0, 1, 1},  // 5
    {0, 1, 0, 0, 0, 0},  // 6
    {2, 3, 0, 0, 0, 0},  // 7
    {3, 3, 0, 0, 1, 1},  // 8
};

const std::vector<DeviceIdEntry>& ModelTable() {
  // Function-local static: filled exactly once even under concurrent first use.
  static const std::vector<DeviceIdEntry> table = [] {
    std::vector<DeviceIdEntry> t;
#define OSKORA_XU_MODEL(v, p, name) t.emplace_back(v, p, name);
#include "oskora/platform/camera_ids.inc"
#undef OSKORA_XU_MODEL
    return t;
  }();
  return table;
}

}  // namespace

bool IsCameraType1(int vid, int pid) { return InTable(TYPE1, vid, pid); }
bool IsCameraType2(int vid, int pid) { return InTable(TYPE2, vid, pid); }
bool IsCameraType3(int vid, int pid) { return InTable(TYPE3, vid, pid); }
bool IsCameraType4GroupA(int vid, int pid) { return InTable(TYPE4A, vid, pid); }
bool IsCameraType4GroupB(int vid, int pid) { return InTable(TYPE4B, vid, pid); }
bool IsCameraType4(int vid, int pid) {
  return InTable(TYPE4, vid, pid) || IsCameraType4GroupA(vid, pid) || IsCameraType4GroupB(vid, pid);
}
bool IsCameraType5(int vid, int pid) { return InTable(TYPE5, vid, pid); }
bool IsCameraType6(int vid, int pid) { return InTable(TYPE6, vid, pid); }
bool IsCameraType7(int vid, int pid) { return InTable(TYPE7, vid, pid); }
bool IsCameraType8(int vid, int pid) { return InTable(TYPE8, vid, pid); }

// The first match wins: a pair listed for both 7 and 2 is type 7.
CameraType GetCameraType(int vid, int pid) {
  if (IsCameraType1(vid, pid)) return 1;
  if (IsCameraType7(vid, pid)) return 7;
  if (IsCameraType2(vid, pid)) return 2;
  if (IsCameraType8(vid, pid)) return 8;
  if (IsCameraType5(vid, pid)) return 5;
  if (IsCameraType3(vid, pid)) return 3;
  if (IsCameraType4(vid, pid)) return 4;
  if (IsCameraType6(vid, pid)) return 6;
  return 0;
}

// The range check keeps the index inside the nine rows; types 10 and 11 get row 0.
CameraTypeInfo GetCameraTypeInfo(int type) {
  if (type >= 1 && type <= 8) return kTypeInfo[type];
  return kTypeInfo[0];
}

int GetTypeStreamCount(int type) { return GetCameraTypeInfo(type).streamCount; }
int GetTypeStreamMode(int type) { return GetCameraTypeInfo(type).streamMode; }

// An entry stored with an empty name gives the same answer as no match.
std::string GetDeviceModelName(int vid, int pid) {
  for (const DeviceIdEntry& e : ModelTable()) {
    if (e.Matches(vid, pid)) return e.modelName;
  }
  return std::string();
}

std::vector<DeviceIdEntry> BuildDeviceModelTable() { return ModelTable(); }
