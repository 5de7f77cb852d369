/*
 * Carries control reads and writes to an extension unit through the capture device's XuQuery.
 * CXuReadWriteKTN owns a CXuKsAccess, which holds the parsed GUID and does the checking and
 * copying, but only borrows the device, which must outlive its use. CXuUsbTransfer offers the same
 * kind of requests by unit number and answers 0 to each.
 */
#include "xu_transport.h"

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <vector>

#include "oskora/platform/xu_access_code.h"

using oskora::platform::Guid;
using oskora::platform::video::ICaptureDevice;
using oskora::platform::video::XuRequest;

namespace {

void NodeNotFound() {
  std::fputs("GetNodeId failed\n", stdout);
  std::fflush(stdout);
}

}  // namespace

CXuKsAccess::CXuKsAccess(const char* guidText)
    : guidValid(oskora::platform::ParseGuid(guidText, &unitGuid)) {}

bool CXuKsAccess::XuKsProperty(ICaptureDevice* device, uint8_t selector, void* buf,
                               unsigned* bytesReturned, bool isGet, unsigned len) {
  // XuQuery takes a 16-bit length, so a larger value would be truncated by the cast below.
  if (buf == nullptr || len == 0 || len > UINT16_MAX) return false;  // no control is empty
  if (device == nullptr || !guidValid) {
    NodeNotFound();
    return false;
  }
  // The query works on a private copy, so a failed GET leaves the caller's buffer unchanged.
  std::vector<uint8_t> local(len);
  if (!isGet) std::memcpy(local.data(), buf, len);
  const int rc = device->XuQuery(unitGuid, selector, isGet ? XuRequest::GetCur : XuRequest::SetCur,
                                 local.data(), static_cast<uint16_t>(len));
  // Must happen before the local copy is wiped.
  if (rc == 0 && isGet) std::memcpy(buf, local.data(), len);
  if (rc == 0 && bytesReturned) *bytesReturned = isGet ? len : 0;
  // Data blocks may carry the access code.
  oskora::platform::xu::WipeBytes(local.data(), local.size());
  // The unit or the control is not on the device.
  if (rc == -ENOENT) NodeNotFound();
  return rc == 0;
}

CXuReadWriteKTN::CXuReadWriteKTN(int v, int p, ICaptureDevice* dev, const char* guidText)
    : access(new CXuKsAccess(guidText)), device(dev), vid(v), pid(p) {}

CXuReadWriteKTN::~CXuReadWriteKTN() { Release(); }

void CXuReadWriteKTN::Release() {
  // Safe to repeat, as the destructor does: access is null by then, and Read and Write test it
  // first.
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
  // Dropping const is sound because a SET only copies from buf.
  return access->XuKsProperty(device, selector, const_cast<void*>(buf), &returned, false, len);
}

CXuUsbTransfer::CXuUsbTransfer(int, int) : state(0) {}

CXuUsbTransfer::~CXuUsbTransfer() { state = 0; }

int CXuUsbTransfer::SetCur(int unit, int selector, void* buf, int len) {
  // The shift binds tighter than the or, so the selector lands in the high byte: unit 6 with
  // selector 0x66 gives 0x6606.
  return ControlTransfer(0x10, unit | selector << 8, 0x0602, buf, len);
}

int CXuUsbTransfer::GetCur(int unit, int selector, void* buf, int len) {
  return ControlTransfer(0x01, unit | selector << 8, 0x0602, buf, len);
}

// No control-transfer path exists: answer failure (0), touch no byte.
int CXuUsbTransfer::ControlTransfer(int, int, int, void*, int) { return 0; }
