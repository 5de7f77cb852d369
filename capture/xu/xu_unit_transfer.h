// A control-transfer transport addressed by unit id and selector, as the unit-6 and
// SigmaStar classes use it. A result of 0 is a failure, anything else a success.
#pragma once

#include "xu_transport.h"

class IXuUnitTransfer {
 public:
  virtual ~IXuUnitTransfer() = default;
  virtual int SetCur(int unit, int selector, void* buf, int len) = 0;
  virtual int GetCur(int unit, int selector, void* buf, int len) = 0;
};

// The classes' own transport: the inert CXuUsbTransfer.
class CXuUsbUnitTransfer : public IXuUnitTransfer {
 public:
  CXuUsbUnitTransfer(int vid, int pid) : usb(vid, pid) {}
  int SetCur(int unit, int selector, void* buf, int len) override { return usb.SetCur(unit, selector, buf, len); }
  int GetCur(int unit, int selector, void* buf, int len) override { return usb.GetCur(unit, selector, buf, len); }

 private:
  CXuUsbTransfer usb;
};
