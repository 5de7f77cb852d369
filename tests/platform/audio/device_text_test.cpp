// Device names from ALSA are device input: cleaned to bounded, valid UTF-8.
#include <gtest/gtest.h>

#include "alsa_backend.h"

using oskora::platform::audio::CleanDeviceText;

TEST(DeviceText, CleansToBoundedValidUtf8) {
  struct Case {
    const char* name;
    std::string in;
    // The limit counts bytes, not characters: the last character of "ab\xE4\xB8\xAD" takes three
    // bytes, so a limit of 4 drops it whole and leaves "ab", while 5 keeps it.
    size_t max;
    // Each bad byte gives its own U+FFFD (EF BF BD), so the overlong pair C0 AF becomes two and
    // the surrogate ED A0 80 three.
    std::string want;
  } cases[] = {
      {"plain", "USB Audio", 255, "USB Audio"},
      {"multibyte kept", "Mikrofon \xC3\xA4 \xE4\xB8\xAD", 255, "Mikrofon \xC3\xA4 \xE4\xB8\xAD"},
      {"controls dropped, tab to space", std::string("a\x01" "b\tc\x7f", 6), 255, "ab c"},
      {"bad lead byte", "a\xFF" "b", 255, "a\xEF\xBF\xBD" "b"},
      {"truncated sequence", "a\xE4\xB8", 255, "a\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong", "\xC0\xAF", 255, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate", "\xED\xA0\x80", 255, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"cut before a character", "ab\xE4\xB8\xAD", 4, "ab"},
      {"cut exactly", "ab\xE4\xB8\xAD", 5, "ab\xE4\xB8\xAD"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanDeviceText(c.in, c.max), c.want) << c.name;
}
