// Registers the 2007-generation firmware under its two personalities.
#include "oskora/platform/firmware_2007.h"

namespace oskora::platform::video::virt {
namespace {

const FirmwareRegistrar kRv1126("rv1126-2007", [] {
  return std::unique_ptr<IFirmware>(new Firmware2007(Firmware2007::Rv1126Config()));
});

const FirmwareRegistrar kHi3519("hi3519", [] {
  return std::unique_ptr<IFirmware>(new Firmware2007(Firmware2007::Hi3519Config()));
});

}  // namespace
}  // namespace oskora::platform::video::virt
