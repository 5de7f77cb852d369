// The 2007-generation firmware of the camera family, as a virtual device: direct
// selectors 0x0A..0x17 and the command tunnel (header on 0x18, data on 0x19), with live
// feature state and a log of every transfer. Personalities "rv1126-2007" and "hi3519".
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "oskora/platform/virtual_camera.h"

namespace oskora::platform::video::virt {

struct Firmware2007Config {
  uint16_t vid = 0;
  uint16_t pid = 0;
  std::string productName;
  std::string unitGuid;  // "{...}" text of the extension unit
  uint8_t unitId = 4;
  std::string identification;  // selector 0x0A, at most 32 bytes, zero padded
  std::array<uint8_t, 22> fwVersion{};
  // Protocol level the firmware speaks (1..7): items above it answer the no-data reply
  // to reads and ignore writes.
  int level = 6;
  bool trailer = true;  // frames can carry the 28-byte trailer once switched on
  // Offered lists, 8 bytes each (bit b of byte i is entry 8i+b).
  std::array<uint8_t, 8> canvasMask{};
  std::array<uint8_t, 8> handGestureMask{};
  std::array<uint8_t, 8> mosaicMask{};
  std::array<uint8_t, 8> sub1AiMask{};
  std::array<uint8_t, 8> audioModeMask{};
  std::array<uint8_t, 8> item22Mask{};
  std::array<uint8_t, 8> item20Mask{};
  std::array<uint8_t, 8> featureDisableFlags{};
  std::array<uint8_t, 8> factoryTestMask{};
  int sensorCount = 1;
  std::vector<uint8_t> sensorTypes;    // type code per sensor index
  std::vector<uint8_t> baffleNames;    // name code per acoustic baffle
  bool pipSupported = false;
  bool hideSupported = false;
  bool doaSupported = false;
  std::array<uint8_t, 32> infoBlock{};
  std::map<uint8_t, std::array<uint8_t, 8>> rawItems;  // replies of items 0x18, 0x19, 0x1A, 0x1C
  std::vector<uint8_t> noDataItems;  // items that answer the no-data reply whatever the level
};

struct Firmware2007State {
  int mirror = 0;
  int flip = 0;
  int autoFocus = 0;
  int faceTracking = 0;
  int soundTracking = 0;
  int item08 = 0;
  int sensor = 1;  // sensors are numbered from 1
  int pip = 0;
  int canvas = 0;
  int handGesture = 0;
  int doaTest = 0;
  int hideMode = 0;
  int audioFlagA = 0;
  int audioFlagB = 0;
  int audioValue = 0;
  int item1D = 0;
  int mosaic = 0;
  int sub1Ai = 0;
  int item28Triggers = 0;
  std::array<uint8_t, 8> factoryTest{};
  bool accessCodeAccepted = false;
  int accessCodeWrites = 0;
  int accessCode2Writes = 0;
  bool addInfo = false;
  std::array<uint8_t, 32> dataBlock{};
  FirmwareStreamState streams[3];
};

// One GET_CUR or SET_CUR the firmware answered. Access-code blocks are logged zeroed with
// redacted set.
struct XuTransfer {
  uint8_t selector = 0;
  bool set = false;
  std::vector<uint8_t> data;
  int result = 0;
  bool redacted = false;
};

class OSKORA_PLATFORM_API Firmware2007 : public IFirmware {
 public:
  explicit Firmware2007(Firmware2007Config config);
  ~Firmware2007() override;

  static Firmware2007Config Rv1126Config();  // "rv1126-2007"
  static Firmware2007Config Hi3519Config();  // "hi3519": family 3, no trailer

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
  Firmware2007Config Config() const;
  void SetConfig(const Firmware2007Config& config);  // keeps the feature state
  Firmware2007State State() const;
  std::vector<XuTransfer> TransferLog() const;
  void ClearTransferLog();
  // Header/data pairing violations seen: a header arriving before the previous one got its
  // data phase, a data transfer with no header pending, or a data block naming another item.
  int PairingViolations() const;
  // Flagged headers whose set/get flags disagree with the direction of the data phase.
  int FormMismatches() const;
  // Fails the next `count` transfers on that selector with -EPIPE (a stall).
  void FailNext(uint8_t selector, int count);

 private:
  enum class Phase { Idle, HeaderPending, AfterIndexWrite, AfterReadBack };

  bool ItemKnown(uint8_t item) const;
  void Log(uint8_t selector, bool set, const uint8_t* data, uint16_t size, int result, bool redacted);
  int TunnelGet(uint8_t* reply);
  int TunnelSet(const uint8_t* data, bool* redacted);
  void ItemReply(uint8_t item, uint8_t* reply);

  mutable std::mutex mutex_;
  Firmware2007Config config_;
  Guid unit_;
  Firmware2007State state_;
  std::vector<XuTransfer> log_;
  Phase phase_ = Phase::Idle;
  uint8_t header_[8] = {};
  uint8_t index_ = 0;
  uint8_t profileStream_ = 0;  // the stream the last encode-profile write named
  uint64_t mainFpsWrites_ = 0;
  int violations_ = 0;
  int formMismatches_ = 0;
  std::map<uint8_t, int> failNext_;
};

}  // namespace oskora::platform::video::virt
