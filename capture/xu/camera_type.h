// Camera identification: USB VID/PID → camera type, per-type stream layout, model names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DeviceIdEntry {
  int vid = 0;
  int pid = 0;
  std::string modelName;

  DeviceIdEntry(int v, int p) : vid(v), pid(p) {}
  DeviceIdEntry(int v, int p, std::string name) : vid(v), pid(p), modelName(std::move(name)) {}
  bool Matches(int v, int p) const { return vid == v && pid == p; }
};

// 0: in no table; 1..8 from the tables; 10 and 11 are the two Y6 classes (no table).
using CameraType = int;

struct CameraTypeInfo {
  int streamMode = 0;
  int streamCount = 1;
  uint8_t capFlag0 = 0;
  uint8_t capFlag1 = 0;
  uint8_t capFlag2 = 0;
  uint8_t capFlag3 = 0;
};

bool IsCameraType1(int vid, int pid);
bool IsCameraType2(int vid, int pid);
bool IsCameraType3(int vid, int pid);
bool IsCameraType4(int vid, int pid);  // main list, then group A, then group B
bool IsCameraType4GroupA(int vid, int pid);
bool IsCameraType4GroupB(int vid, int pid);
bool IsCameraType5(int vid, int pid);
bool IsCameraType6(int vid, int pid);
bool IsCameraType7(int vid, int pid);
bool IsCameraType8(int vid, int pid);

// Tests in the order 1, 7, 2, 8, 5, 3, 4, 6; 0 when none matches.
CameraType GetCameraType(int vid, int pid);
// The record of types 1..8; the default record (mode 0, one stream) for any other value.
CameraTypeInfo GetCameraTypeInfo(int type);
int GetTypeStreamCount(int type);
int GetTypeStreamMode(int type);

// Model name of the first matching model-table entry, or an empty text.
std::string GetDeviceModelName(int vid, int pid);
// A copy of the model table in order; the table is built once, on first use, thread-safe.
std::vector<DeviceIdEntry> BuildDeviceModelTable();
