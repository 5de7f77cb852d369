// The KTN (2.0.0.6) firmware of the camera family, as a virtual device: plain selectors
// 0x0A..0x1A on one extension unit, each with its own length, with live feature state
// and a log of every transfer. Personality "rv1126-ktn".
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "oskora/platform/virtual_camera.h"

namespace oskora::platform::video::virt {

struct FirmwareKtnConfig {
  uint16_t vid = 0;
  uint16_t pid = 0;
  std::string productName;
  std::string identification;  // selector 0x0A, at most 32 bytes, zero padded
  std::array<uint8_t, 22> fwVersion{};
  bool trailer = true;  // frames can carry the 28-byte trailer once switched on
};

struct FirmwareKtnState {
  uint8_t orientation = 0;  // bit 0 mirror, bit 1 flip
  bool faceTracking = false;
  bool soundTracking = false;
  uint8_t autoFocus = 0;
  bool addInfo = false;
  std::array<uint8_t, 32> dataBlock{};
  FirmwareStreamState streams[3];
};

class OSKORA_PLATFORM_API FirmwareKtn : public IFirmware {
 public:
  // One GET_CUR or SET_CUR the firmware answered.
  struct Transfer {
    uint8_t selector = 0;
    bool set = false;
    std::vector<uint8_t> data;
    int result = 0;
  };

  explicit FirmwareKtn(FirmwareKtnConfig config);
  ~FirmwareKtn() override;

  static FirmwareKtnConfig DefaultConfig();  // "rv1126-ktn"

  uint16_t Vid() const override;
  uint16_t Pid() const override;
  std::string ProductName() const override;
  std::vector<XuUnit> Units() const override;
  int GetCur(const Guid& unit, uint8_t selector, uint8_t* data, uint16_t size) override;
  int SetCur(const Guid& unit, uint8_t selector, const uint8_t* data, uint16_t size) override;
  bool TrailerEnabled() const override;
  ExtraStream Extra(int stream) const override;
  FirmwarePicture Picture() const override;
  EncoderRate MainEncoderRate() const override;

  // Test access.
  FirmwareKtnConfig Config() const;
  FirmwareKtnState State() const;
  std::vector<Transfer> TransferLog() const;
  void ClearTransferLog();

 private:
  void Log(uint8_t selector, bool set, const uint8_t* data, uint16_t size, int result);

  mutable std::mutex mutex_;
  FirmwareKtnConfig config_;
  Guid unit_;
  FirmwareKtnState state_;
  uint8_t profileStream_ = 0;  // the stream the last encode-profile write named
  uint64_t mainFpsWrites_ = 0;
  std::vector<Transfer> log_;
};

}  // namespace oskora::platform::video::virt
