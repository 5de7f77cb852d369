/*
 * Checks the mapping between media type numbers 1 to 6, their subtype GUIDs and their short names,
 * and what unknown input gives. The GUIDs of known types share one tail and differ only in the
 * first field. The way back is not one to one, since type 4 is reached from two subtypes.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "zundefine.h"

extern "C" int c_caller_media_type_of_yuy2(void);

namespace {

// data1 holds the four characters with the first in the lowest byte: 'MJPG' is 4D 4A 50 47 in
// ASCII, so 0x47504A4D.
zundefine_guid FourccGuid(uint32_t data1) {
  return zundefine_guid{data1, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

bool SameGuid(const zundefine_guid& a, const zundefine_guid& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct TypeCase {
  int type;
  uint32_t data1;  // of the subtype the type maps to
  const char* name;
};

TEST(Zundefine, EachTypeMapsToItsSubtypeAndBackWithItsName) {
  const TypeCase cases[] = {
      {1, 0x47504A4D, "MJPG"}, {2, 0x32595559, "YUY2"}, {3, 0x34363248, "H264"},
      {4, 0x35363248, "H265"}, {5, 0x3231564E, "NV12"}, {6, 0x3132564E, "NV21"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zundefine_guid g = zundefine_convert_media_type_to_guid(c.type);
    EXPECT_TRUE(SameGuid(g, FourccGuid(c.data1)));
    EXPECT_EQ(zundefine_convert_guid_to_media_type(&g), c.type);
    char name[256] = {};
    EXPECT_EQ(zundefine_get_media_type_string(c.type, name), 1);
    EXPECT_STREQ(name, c.name);
  }
  EXPECT_EQ(c_caller_media_type_of_yuy2(), 2);
}

// Going forward, type 4 gives the 'H265' subtype, so a HEVC GUID does not survive a round trip.
TEST(Zundefine, HevcSubtypeIsAlsoH265) {
  zundefine_guid hevc = FourccGuid(0x43564548);  // 'HEVC'
  EXPECT_EQ(zundefine_convert_guid_to_media_type(&hevc), 4);
}

TEST(Zundefine, UnknownValuesGiveZeroTheNullGuidAndAnEmptyName) {
  const zundefine_guid unknown[] = {
      FourccGuid(0x56595559),                                                      // 'YUYV' is not a listed subtype
      zundefine_guid{0x47504A4D, 0x0000, 0x0011, {0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}},  // wrong tail
      zundefine_guid{},
  };
  for (const auto& g : unknown) EXPECT_EQ(zundefine_convert_guid_to_media_type(&g), 0);
  EXPECT_EQ(zundefine_convert_guid_to_media_type(nullptr), 0);

  const zundefine_guid null{};
  for (int type : {0, 7, -1, 1000}) {
    SCOPED_TRACE(type);
    EXPECT_TRUE(SameGuid(zundefine_convert_media_type_to_guid(type), null));
    char name[8];
    // Filled with 'x' so that the empty name below must come from a terminator written by the
    // call.
    std::memset(name, 'x', sizeof name);
    EXPECT_EQ(zundefine_get_media_type_string(type, name), 0);
    EXPECT_STREQ(name, "");
  }
  // Type 1 has a name, so the 0 here is due to the null buffer.
  EXPECT_EQ(zundefine_get_media_type_string(1, nullptr), 0);
}

}  // namespace
