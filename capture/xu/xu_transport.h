// Extension-unit transports.
#pragma once

#include <cstdint>

#include "oskora/platform/video.h"

// Reads and writes one control of one extension unit.
class IXuReadWrite {
 public:
  virtual ~IXuReadWrite() = default;
  virtual void Release() = 0;
  virtual bool Read(uint8_t selector, void* buf, uint16_t len) = 0;
  virtual bool Write(uint8_t selector, const void* buf, uint16_t len) = 0;
};

// Addresses one extension unit of a capture device by its GUID. The control lengths are
// the platform's business: it looks each one up once and refuses any other size.
class CXuKsAccess {
 public:
  explicit CXuKsAccess(const char* guidText);

  const oskora::platform::Guid& UnitGuid() const { return unitGuid; }
  bool GuidValid() const { return guidValid; }

  // One GET_CUR or SET_CUR of exactly len bytes. Prints "GetNodeId failed\n" when the
  // unit or control cannot be found. buf is written only on a successful GET.
  bool XuKsProperty(oskora::platform::video::ICaptureDevice* device, uint8_t selector, void* buf,
                    unsigned* bytesReturned, bool isGet, unsigned len);

 private:
  oskora::platform::Guid unitGuid;
  bool guidValid = false;
};

// The transport over the platform's extension-unit query; the device is borrowed.
class CXuReadWriteKTN : public IXuReadWrite {
 public:
  CXuReadWriteKTN(int vid, int pid, oskora::platform::video::ICaptureDevice* device,
                  const char* guidText);
  ~CXuReadWriteKTN() override;
  void Release() override;
  bool Read(uint8_t selector, void* buf, uint16_t len) override;
  bool Write(uint8_t selector, const void* buf, uint16_t len) override;

 private:
  CXuKsAccess* access = nullptr;
  oskora::platform::video::ICaptureDevice* device = nullptr;
  int vid = 0;
  int pid = 0;
};

// Control-transfer transport addressed by unit id: performs no transfer. Every request
// answers 0, which callers count as failure.
class CXuUsbTransfer {
 public:
  CXuUsbTransfer(int vid, int pid);
  ~CXuUsbTransfer();
  int SetCur(int unit, int selector, void* buf, int len);
  int GetCur(int unit, int selector, void* buf, int len);

 private:
  int ControlTransfer(int request, int value, int index, void* buf, int len);
  uint8_t state = 0;
};
