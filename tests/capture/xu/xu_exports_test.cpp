// libzunds.so exports its C functions only: none of the extension-unit classes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

TEST(ZundsExports, NoExtensionUnitSymbols) {
  // -D reads the dynamic symbols and -C demangles them, so plain class names can be searched.
  // Redirected errors end up in the failure message.
  const std::string cmd = std::string("nm -DC --defined-only '") + ZUNDS_LIBRARY + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char line[1024];
  while (std::fgets(line, sizeof line, p)) out += line;
  // A failed nm must not pass as a clean listing.
  ASSERT_EQ(pclose(p), 0) << out;
  // Without this, an empty listing would satisfy the absence checks below.
  EXPECT_NE(out.find("zuncamera_"), std::string::npos) << "the listing holds the library's exports";
  const char* hidden[] = {"IXuCtrl", "CXuCtrl", "CXuReadWrite", "CXuKsAccess", "CXuUsbTransfer",
                          "XuCtrlFactory", "DestroyXuCtrl", "ParseAddInfoTrailer", "GetCameraType",
                          "GetDeviceModelName", "DeviceIdEntry", "IsCameraType"};
  for (const char* name : hidden) EXPECT_EQ(out.find(name), std::string::npos) << name;
}
