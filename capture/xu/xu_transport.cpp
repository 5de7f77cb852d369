#include "xu_transport.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "xu_access_code.h"

using oskora::platform::Guid;
using oskora::platform::video::ICaptureDevice;
using oskora::platform::video::XuRequest;

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads n hex digits at text[pos..]; false when any is not a hex digit.
bool ReadHex(const char* text, int pos, int n, uint32_t* out) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) {
    int d = HexDigit(text[pos + i]);
    if (d < 0) return false;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  *out = v;
  return true;
}

}  // namespace

bool ParseXuGuid(const char* text, Guid* out) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (text == nullptr || out == nullptr) return false;
  if (std::strlen(text) != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' ||
      text[14] != '-' || text[19] != '-' || text[24] != '-') {
    return false;
  }
  Guid g;
  uint32_t v = 0;
  if (!ReadHex(text, 1, 8, &v)) return false;
  g.data1 = v;
  if (!ReadHex(text, 10, 4, &v)) return false;
  g.data2 = static_cast<uint16_t>(v);
  if (!ReadHex(text, 15, 4, &v)) return false;
  g.data3 = static_cast<uint16_t>(v);
  static const int kPos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(text, kPos[i], 2, &v)) return false;
    g.data4[i] = static_cast<uint8_t>(v);
  }
  *out = g;
  return true;
}

void XuGuidToBytes(const Guid& g, uint8_t out[16]) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(g.data1 >> (8 * i));
  for (int i = 0; i < 2; ++i) out[4 + i] = static_cast<uint8_t>(g.data2 >> (8 * i));
  for (int i = 0; i < 2; ++i) out[6 + i] = static_cast<uint8_t>(g.data3 >> (8 * i));
  std::memcpy(out + 8, g.data4, 8);
}

CXuKsAccess::CXuKsAccess(const char* guidText) {
  guidValid = ParseXuGuid(guidText, &unitGuid);
  for (auto& l : lengths) l.store(0, std::memory_order_relaxed);
}

int CXuKsAccess::ControlLength(ICaptureDevice* device, uint8_t selector) {
  if (device == nullptr || !guidValid) return -1;
  int known = lengths[selector].load(std::memory_order_acquire);
  if (known > 0) return known;
  uint8_t le[2] = {0, 0};
  if (device->XuQuery(unitGuid, selector, XuRequest::GetLen, le, sizeof le) != 0) return -1;
  int len = le[0] | le[1] << 8;
  if (len <= 0) return -1;
  lengths[selector].store(len, std::memory_order_release);
  return len;
}

bool CXuKsAccess::XuKsProperty(ICaptureDevice* device, uint8_t selector, void* buf,
                               unsigned* bytesReturned, bool isGet, unsigned len) {
  int controlLength = ControlLength(device, selector);
  if (controlLength < 0) {
    std::fputs("GetNodeId failed\n", stdout);
    std::fflush(stdout);
    return false;
  }
  // The kernel accepts only the control's own length; refuse anything else here.
  if (buf == nullptr || len != static_cast<unsigned>(controlLength)) return false;
  std::vector<uint8_t> local(len);
  if (!isGet) std::memcpy(local.data(), buf, len);
  const int rc = device->XuQuery(unitGuid, selector, isGet ? XuRequest::GetCur : XuRequest::SetCur,
                                 local.data(), static_cast<uint16_t>(len));
  if (rc == 0 && isGet) std::memcpy(buf, local.data(), len);
  if (rc == 0 && bytesReturned) *bytesReturned = isGet ? len : 0;
  // Data blocks may carry the access code.
  oskora::xu::WipeBytes(local.data(), local.size());
  return rc == 0;
}

CXuReadWriteKTN::CXuReadWriteKTN(int v, int p, ICaptureDevice* dev, const char* guidText)
    : access(new CXuKsAccess(guidText)), device(dev), vid(v), pid(p) {}

CXuReadWriteKTN::~CXuReadWriteKTN() { Release(); }

void CXuReadWriteKTN::Release() {
  delete access;
  access = nullptr;
  vid = 0;
  pid = 0;
}

bool CXuReadWriteKTN::Read(uint8_t selector, void* buf, uint16_t len) {
  if (access == nullptr) return false;
  unsigned returned = 0;
  return access->XuKsProperty(device, selector, buf, &returned, true, len);
}

bool CXuReadWriteKTN::Write(uint8_t selector, const void* buf, uint16_t len) {
  if (access == nullptr) return false;
  unsigned returned = 0;
  return access->XuKsProperty(device, selector, const_cast<void*>(buf), &returned, false, len);
}

CXuUsbTransfer::CXuUsbTransfer(int, int) : state(0) {}

CXuUsbTransfer::~CXuUsbTransfer() { state = 0; }

int CXuUsbTransfer::SetCur(int unit, int selector, void* buf, int len) {
  return ControlTransfer(0x10, unit | selector << 8, 0x0602, buf, len);
}

int CXuUsbTransfer::GetCur(int unit, int selector, void* buf, int len) {
  return ControlTransfer(0x01, unit | selector << 8, 0x0602, buf, len);
}

// No control-transfer path exists: answer failure (0), touch no byte.
int CXuUsbTransfer::ControlTransfer(int, int, int, void*, int) { return 0; }
