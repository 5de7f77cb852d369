// Helpers the virtual firmware models share: the family's camera ids and model names,
// and the extra-stream record of a stream's state.
#pragma once

#include <string>

#include "oskora/platform/virtual_camera.h"

namespace oskora::platform::video::virt::firmware_common {

struct IdPair {
  int table;
  int vid;
  int pid;
};
enum { TYPE1, TYPE7, TYPE2, TYPE8, TYPE5, TYPE3, TYPE4, TYPE4A, TYPE4B, TYPE6 };

#define OSKORA_XU_ID(table, v, p) {table, v, p},
#define OSKORA_XU_MODEL(v, p, name)
inline constexpr IdPair kIds[] = {
#include "oskora/platform/camera_ids.inc"
};
#undef OSKORA_XU_ID
#undef OSKORA_XU_MODEL

struct ModelName {
  int vid;
  int pid;
  const char* name;
};
#define OSKORA_XU_ID(table, v, p)
#define OSKORA_XU_MODEL(v, p, n) {v, p, n},
inline constexpr ModelName kModels[] = {
#include "oskora/platform/camera_ids.inc"
};
#undef OSKORA_XU_ID
#undef OSKORA_XU_MODEL

// The first camera of an id table; vid and pid 0 when the table is empty.
inline IdPair FirstOf(int table) {
  for (const IdPair& e : kIds) {
    if (e.table == table) return e;
  }
  return {table, 0, 0};
}

inline std::string ModelOf(int vid, int pid) {
  for (const ModelName& m : kModels) {
    if (m.vid == vid && m.pid == pid) return m.name;
  }
  return "Conference Camera";
}

inline ExtraStream ExtraOf(const FirmwareStreamState& s) {
  ExtraStream e;
  e.enabled = s.on && s.width > 0 && s.height > 0;
  e.mediaType = s.codec == 7 ? 4 : 3;
  e.width = s.width;
  e.height = s.height;
  e.fps = s.fps;
  return e;
}

}  // namespace oskora::platform::video::virt::firmware_common
