// The sysfs walk, the USB descriptor walk and small conversions of device values.
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string_view>

#include "oskora/platform/sys.h"
#include "oskora/platform/video_devio.h"

namespace oskora::platform::video::devio {

namespace {

// Turns the entries of a video class directory into node records, and holds the descriptor search
// and number conversions that the device code uses. ScanSysfs collects and sorts the node names,
// follows each one's device link to its USB interface directory, and reads ids, name and
// descriptors from there and from the parent. Those descriptor bytes are what FindExtensionUnit
// later walks. The functions share no state, so they can be called in any order.
constexpr size_t kMaxAttrBytes = 4096;
constexpr size_t kMaxDescriptorBytes = 64 * 1024;
constexpr size_t kMaxNameBytes = 127;
constexpr int kMaxNodes = 1024;

// Shrinks the buffer to the count actually read instead of asking for a file size. A longer file
// is cut at maxBytes and still gives true; false means it could not be opened.
bool ReadFileBounded(const std::string& path, size_t maxBytes, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(maxBytes, '\0');
  in.read(out->data(), static_cast<std::streamsize>(maxBytes));
  out->resize(static_cast<size_t>(in.gcount()));
  return true;
}

std::string ReadAttr(const std::string& dir, const char* name) {
  std::string s;
  if (!ReadFileBounded(dir + "/" + name, kMaxAttrBytes, &s)) return {};
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// The whole string must be a number from 0 to maxValue: in base 10, "12ab" stops at 'a' and is
// refused. A failure leaves *out alone, so a caller's initial 0 stands.
bool ParseNumber(const std::string& s, int base, long maxValue, long* out) {
  if (s.empty() || s.size() > 16) return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(s.c_str(), &end, base);
  if (errno != 0 || end == s.c_str() || *end != '\0' || v < 0 || v > maxValue) return false;
  *out = v;
  return true;
}

// "video12" → 12; -1 for any other name.
int NodeNumber(const char* name) {
  if (std::strncmp(name, "video", 5) != 0) return -1;
  const char* p = name + 5;
  // At most six digits keep v at or below 999999, so the sum cannot overflow.
  if (*p == '\0' || std::strlen(p) > 6) return -1;
  int v = 0;
  for (; *p; ++p) {
    if (*p < '0' || *p > '9') return -1;
    v = v * 10 + (*p - '0');
  }
  return v;
}

bool ValidDevpath(const std::string& s) {
  if (s.empty() || s.size() > 32) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

}  // namespace

// Drops control characters and cuts between whole characters: with maxBytes 4, "abc" followed by a
// two-byte character gives "abc". Spaces are trimmed after the cut, so the result cannot end in
// one.
std::string SanitizeName(const std::string& raw, size_t maxBytes) {
  const std::string_view text(raw);
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    uint32_t cp = 0;
    const size_t len = sys::DecodeUtf8(text.substr(i), &cp);
    if (len == 0) {
      ++i;  // invalid byte: dropped
      continue;
    }
    const bool control = cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0);
    if (!control) {
      if (out.size() + len > maxBytes) break;
      out.append(text.substr(i, len));
    }
    i += len;
  }
  const size_t b = out.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  const size_t e = out.find_last_not_of(' ');
  return out.substr(b, e - b + 1);
}

bool ScanSysfs(const std::string& classRoot, std::vector<NodeInfo>* out) {
  out->clear();
  DIR* dir = opendir(classRoot.c_str());
  // A missing directory means no cameras: true with an empty list.
  if (!dir) return errno == ENOENT || errno == ENOTDIR;
  std::vector<std::pair<int, std::string>> names;
  while (dirent* e = readdir(dir)) {
    const int number = NodeNumber(e->d_name);
    if (number >= 0 && names.size() < kMaxNodes) names.emplace_back(number, e->d_name);
  }
  closedir(dir);
  // Sorted by number, since readdir promises no order and plain text would put video10 before
  // video2.
  std::sort(names.begin(), names.end());

  for (const auto& [number, name] : names) {
    NodeInfo node;
    node.name = name;
    node.number = number;
    node.devNode = "/dev/" + name;
    // device → the USB interface; its parent is the USB device.
    char resolved[PATH_MAX];
    const std::string deviceLink = classRoot + "/" + name + "/device";
    // Only the resolved path has the USB device as its textual parent; cutting the link's own path
    // would give the node's class entry.
    if (!realpath(deviceLink.c_str(), resolved)) continue;
    const std::string intfDir = resolved;
    long intf = 0;
    // A node without a readable interface number is not taken as a USB camera.
    if (!ParseNumber(ReadAttr(intfDir, "bInterfaceNumber"), 16, 255, &intf)) continue;
    const size_t slash = intfDir.rfind('/');
    if (slash == std::string::npos || slash == 0) continue;
    const std::string usbDir = intfDir.substr(0, slash);
    long vid = 0, pid = 0, bus = 0, devnum = 0;
    if (!ParseNumber(ReadAttr(usbDir, "idVendor"), 16, 0xFFFF, &vid) ||
        !ParseNumber(ReadAttr(usbDir, "idProduct"), 16, 0xFFFF, &pid))
      continue;
    ParseNumber(ReadAttr(usbDir, "busnum"), 10, 9999, &bus);
    ParseNumber(ReadAttr(usbDir, "devnum"), 10, 9999, &devnum);
    node.vid = static_cast<uint16_t>(vid);
    node.pid = static_cast<uint16_t>(pid);
    node.interfaceNumber = static_cast<int>(intf);
    node.busnum = static_cast<int>(bus);
    node.devnum = static_cast<int>(devnum);
    const std::string devpath = ReadAttr(usbDir, "devpath");
    node.devpath = ValidDevpath(devpath) ? devpath : "0";
    node.product = SanitizeName(ReadAttr(usbDir, "product"), kMaxNameBytes);
    // Nodes of one interface share this key and become one camera; a second interface of the same
    // device gets its own.
    node.groupKey = usbDir + ":" + std::to_string(intf);
    std::string desc;
    if (ReadFileBounded(usbDir + "/descriptors", kMaxDescriptorBytes, &desc))
      node.descriptors.assign(desc.begin(), desc.end());
    out->push_back(std::move(node));
  }
  return true;
}

int FindExtensionUnit(const uint8_t* data, size_t length, const Guid& unit, int interfaceNumber) {
  if (!data) return -1;
  uint8_t want[16];
  GuidToBytes(unit, want);
  bool inVideoControl = false;
  size_t pos = 0;
  while (pos + 2 <= length) {
    const size_t bLength = data[pos];
    // A length of 0 would stall the walk, and one past the end would read outside the data.
    if (bLength < 2 || bLength > length - pos) break;
    const uint8_t type = data[pos + 1];
    const uint8_t* d = data + pos;
    if (type == 0x04 && bLength >= 9) {  // INTERFACE
      inVideoControl = d[5] == 0x0E && d[6] == 0x01 &&
                       (interfaceNumber < 0 || d[2] == interfaceNumber);
    } else if (type == 0x24 && inVideoControl && bLength >= 24 && d[2] == 0x06) {  // CS_INTERFACE, EXTENSION_UNIT
      // The GUID fills bytes 4 to 19, within the 24 checked above; byte 3 is the unit id.
      if (std::memcmp(d + 4, want, 16) == 0) return d[3];
    }
    pos += bLength;
  }
  return -1;
}

// 1/30 gives 333333, rounded down. The product needs 64 bits, and a zero on either side gives 0,
// which stands for no interval.
int64_t IntervalFromFraction(uint32_t numerator, uint32_t denominator) {
  if (numerator == 0 || denominator == 0) return 0;
  return static_cast<int64_t>(10000000ULL * numerator / denominator);
}

void FractionFromInterval(int64_t interval, uint32_t* numerator, uint32_t* denominator) {
  if (interval <= 0) {
    *numerator = 0;
    *denominator = 1;
    return;
  }
  // Keeps the reduced numerator within 32 bits. An interval of 400000 shares the factor 400000
  // with 10000000 and becomes 1/25.
  if (interval > 0xFFFFFFFFLL) interval = 0xFFFFFFFFLL;
  uint64_t n = static_cast<uint64_t>(interval), d = 10000000ULL;
  const uint64_t g = std::gcd(n, d);
  *numerator = static_cast<uint32_t>(n / g);
  *denominator = static_cast<uint32_t>(d / g);
}

// Only GUIDs that match FourccGuid(0) outside data1 carry a code; others give 0, which SetFormat
// refuses.
uint32_t V4l2FourccFromSubtype(const Guid& subtype) {
  const Guid base = FourccGuid(0);
  if (subtype.data2 != base.data2 || subtype.data3 != base.data3 ||
      std::memcmp(subtype.data4, base.data4, 8) != 0)
    return 0;
  uint32_t f = subtype.data1;
  if (f == FourccGuid(0x32595559).data1) f = 0x56595559;  // 'YUY2' → 'YUYV'
  if (f == 0x35363248) f = 0x43564548;                     // 'H265' → 'HEVC'
  return f;
}

}  // namespace oskora::platform::video::devio
