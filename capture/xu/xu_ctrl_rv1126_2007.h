// Extension-unit class of the 2007-generation firmware (RV1126, RV3576, Hi3519 builds):
// direct selectors for streams, trailer, blocks and versions; the AI features through a
// command tunnel of an 8-byte header on selector 0x18 and 8 data bytes on 0x19.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "xu_ctrl.h"
#include "xu_guids.h"
#include "xu_transport.h"

// Selector numbers have meaning only within one controller class: here 0x18 carries the tunnel
// header, while the class in xu_ctrl_rv1126_ktn.cpp uses 0x18 for its orientation byte.
constexpr uint8_t XU_SEL_TUNNEL_HEADER = 0x18;
constexpr uint8_t XU_SEL_TUNNEL_DATA = 0x19;
// Exactly one tunnel data block long and without a terminator, so a comparison has to cover all
// eight bytes by size rather than use a string function.
constexpr uint8_t XU_TUNNEL_NO_DATA[8] = {0x55, 0x66, 0xAA, 0xBB, 0x55, 0x66, 0xAA, 0xBB};

// A default-constructed mask has count 0 and zeroed arrays, so it reads as empty. Code that fills
// it must keep count within 0 to 64, the length of both arrays.
struct CachedFeatureMask {
  int count = 0;
  int mask[64] = {};
  int mask2[64] = {};
};

// Same layout rule as the mask cache but with a single array: count gives the entries in use and
// may not exceed 64.
struct CachedFlagList {
  int count = 0;
  int flags[64] = {};
};

// Callers use the IXuCtrl overrides; the stream commands and tunnel operations below them are
// virtual too, so a subclass can replace one exchange without touching the rest. The private
// helpers split into those that expect mutex_ to be held and those that take it themselves. The
// mutex and the atomics make the object non-copyable.
class CXuCtrlRV1126_2007 : public IXuCtrl {
 public:
  CXuCtrlRV1126_2007(int vid, int pid, oskora::platform::video::ICaptureDevice* device);
  ~CXuCtrlRV1126_2007() override;

  // IXuCtrl
  void Release() override;
  bool StartStream(int stream) override;
  bool StopStream(int stream) override;
  // Stream is the last argument here and in most per-stream setters, but SetEncodeProfile takes it
  // first. These are all plain ints, so the compiler will not catch swapped arguments.
  bool SetStreamFormat(int mediaType, int width, int height, int fps, int stream) override;
  bool IsSupportAddInfo() override;
  int GetAddInfoSize() override;
  bool SetAddInfo(bool enable) override;
  bool IsSupportBps() override;
  bool SetBps(int bps, int stream) override;
  bool IsSupportGop() override;
  bool SetGop(int gop, int stream) override;
  bool IsSupportFps() override;
  bool SetFps(int fps, int stream) override;
  bool IsSupportResetGop() override;
  bool ResetGop(int stream) override;
  bool IsSupportFlip(int stream) override;
  bool SetFlip(bool flip, int stream) override;
  bool GetFlip(bool* flip, int stream) override;
  bool IsSupportMirror(int stream) override;
  bool SetMirror(bool mirror, int stream) override;
  bool GetMirror(bool* mirror, int stream) override;
  bool IsSupportGetDataBlock() override;
  bool GetDataBlock(char* buf, int len) override;
  bool IsSupportSetDataBlock() override;
  bool SetDataBlock(const char* buf, int len) override;
  bool IsSupportFwVersion() override;
  bool GetFWVersion(char* buf, int len) override;
  bool GetVersion(char* buf, int len) override;
  bool SetEncodeProfile(int stream, int a, int b) override;
  bool IsSupportInfoBlock() override;
  bool GetInfoBlock(char* buf, int len) override;
  bool IsSupportFaceTracking() override;
  bool SetFaceTracking(bool on) override;
  bool GetFaceTracking(bool* on) override;
  bool IsSupportSoundTracking() override;
  bool SetSoundTracking(bool on) override;
  bool GetSoundTracking(bool* on) override;
  bool IsSupportReserved44() override;
  bool IsSupportAutoFocus() override;
  bool GetAutoFocus(int* value) override;
  bool SetAutoFocus(int value) override;
  bool GetAutoFocusMode(int* mode) override;
  bool IsSupportSensor() override;
  bool SetSensor(int index) override;
  bool GetSensor(int* index) override;
  bool GetSensorCount(int* count) override;
  bool GetSensorType(int index, int* type) override;
  bool IsSupportCanvas() override;
  // The signature gives no separate capacity for values; count is the only length that travels
  // with it. The other mask and flag-list getters share this shape.
  bool GetCanvasMask(int* values, int* count) override;
  bool GetCanvas(int* value) override;
  bool SetCanvas(int value) override;
  bool IsSupportHandGesture() override;
  bool GetHandGestureMask(int* values, int* count) override;
  bool GetHandGesture(int* value) override;
  bool SetHandGesture(int value) override;
  bool TriggerItem28() override;
  bool IsSupportSub1Ai() override;
  bool GetSub1AiMask(int* values, int* count) override;
  bool GetSub1Ai(int* value) override;
  bool SetSub1Ai(int value) override;
  bool IsSupportMosaic() override;
  bool GetMosaicMask(int* values, int* count) override;
  bool GetMosaic(int* value) override;
  bool SetMosaic(int value) override;
  bool IsSupportAudioMode() override;
  bool GetAudioModeMask(int* values, int* count) override;
  bool SetAudioMode(int flagA, int flagB, int value) override;
  bool GetAudioMode(int* flagA, int* flagB, int* value) override;
  bool GetAcousticBaffleCount(int* count) override;
  // The name comes back as an int and not as text, so no buffer or length is involved.
  bool GetAcousticBaffleName(int index, int* name) override;
  bool GetFeatureDisableFlags(int* values, int* count) override;
  bool IsSupportHideMode() override;
  bool GetHideMode(int* value) override;
  bool SetHideMode(int value) override;
  bool IsSupportPip() override;
  bool GetPip(int* value) override;
  bool SetPip(int value) override;
  bool IsSupportDoaTest() override;
  bool GetDoaTest(int* value) override;
  bool SetDoaTest(int value) override;
  bool IsSupportFactoryTest() override;
  bool GetFactoryTestMask(int* values, int* count) override;
  bool GetFactoryTest(int* values, int* count) override;
  // values is not const in this override, whereas TunnelSetFactoryTest takes a const pointer, so
  // an array can be passed on to it without a cast.
  bool SetFactoryTest(int* values, int count) override;
  int GetStreamCount() override;
  bool IsWork() override;

  // RV1126-family stream commands
  virtual bool SetResolution(int width, int height, int stream);  // 96
  // The trailing numbers follow declaration order: 96 to 100 for the stream commands, then 54
  // tunnel methods for 101 to 154. Inserting, removing or reordering a virtual here breaks that
  // numbering for everything after it.
  virtual bool SetCodec(int mediaType, int stream);                // 97
  virtual bool SetStreamFps(int fps, int stream);                  // 98
  virtual bool SetStreamOn(int on, int stream);                    // 99
  // No length is passed, so the caller must provide the full 32 bytes; GetInfoBlock is the variant
  // that receives a length.
  virtual bool ReadInfoBlock(char* buf);                           // 100: 32 bytes

  // Tunnel operations (101..154). The three int ones answer 0 on success.
  virtual int TunnelSetFlipMirror(int mirror, int flip);
  // Zero means success, the reverse of the bool methods around it, so a plain truth test on the
  // result selects the failure branch. Mirror comes before flip in both this call and the setter.
  virtual int TunnelGetFlipMirror(int* mirror, int* flip);
  virtual bool TunnelGetAutoFocus(int* value);
  virtual bool TunnelSetAutoFocus(int value);
  virtual bool TunnelSetFaceTracking(int value);
  virtual bool TunnelGetFaceTracking(int* value);
  virtual bool TunnelSetSoundTracking(int value);
  virtual bool TunnelGetSoundTracking(int* value);
  virtual bool TunnelSetItem08(int value);
  virtual bool TunnelSetSensor(int index);
  // Count and current index come from one call, while IXuCtrl exposes them separately as
  // GetSensorCount and GetSensor.
  virtual bool TunnelGetSensor(int* count, int* current);
  virtual bool TunnelGetPipSupport(int* flag);
  virtual bool TunnelSetPip(int value);
  virtual bool TunnelGetPip(int* value);
  virtual bool TunnelGetCanvasMask(int* values, int* count);
  virtual bool TunnelSetCanvas(int value);
  virtual bool TunnelGetCanvas(int* value);
  virtual bool TunnelGetHandGestureMask(int* values, int* count);
  virtual bool TunnelSetHandGesture(int value);
  virtual bool TunnelGetHandGesture(int* value);
  virtual bool TunnelProbeItem13(int* present);
  virtual bool TunnelSetDoaTest(int value);
  virtual bool TunnelGetDoaTest(int* value);
  virtual bool TunnelGetHideSupport(int* flag);
  virtual bool TunnelSetHideMode(int value);
  virtual bool TunnelGetHideMode(int* value);
  virtual bool TunnelReadItem18(unsigned char* out, int* len);  // out: 8 bytes
  virtual bool TunnelReadItem19(unsigned char* out, int* len);  // out: 8 bytes
  // The signature carries no capacity for out, so a caller with a smaller buffer has to go through
  // one of its own of 64 bytes.
  virtual bool TunnelGetVersionText(char* out, int* len);       // out: 64 bytes
  virtual bool TunnelGetItem1C(int* value);
  // This setter answers 0 on success, but its getter on the next line returns true on success; do
  // not treat the pair alike.
  virtual int TunnelSetItem1D(int value);
  virtual bool TunnelGetItem1D(int* value);
  virtual bool TunnelGetAudioModeMask(int* values, int* count);
  virtual bool TunnelSetAudioMode(int flagA, int flagB, int value);
  virtual bool TunnelGetAudioMode(int* flagA, int* flagB, int* value);
  virtual bool TunnelGetItem20Mask(int* values, int* count);
  virtual bool TunnelSendAccessCode();
  virtual bool TunnelGetItem21(int* value);
  virtual bool TunnelGetItem22Mask(int* values, int* count);
  virtual bool TunnelSendAccessCode2();
  virtual bool TunnelGetSensorType(int index, int* type);
  virtual bool TunnelGetMosaicMask(int* values, int* count);
  virtual bool TunnelSetMosaic(int value);
  virtual bool TunnelGetMosaic(int* value);
  virtual bool TunnelTriggerItem28();
  virtual bool TunnelGetSub1AiMask(int* values, int* count);
  virtual bool TunnelSetSub1Ai(int value);
  virtual bool TunnelGetSub1Ai(int* value);
  virtual bool TunnelGetAcousticBaffleCount(int* count);
  virtual bool TunnelGetAcousticBaffleName(int index, int* name);
  virtual bool TunnelGetFeatureDisableFlags(int* values, int* count);
  virtual bool TunnelGetFactoryTestMask(int* values, int* count);
  virtual bool TunnelSetFactoryTest(const int* values, int count);
  virtual bool TunnelGetFactoryTest(int* values, int* count);

  // An atomic load, so callers can poll this without taking mutex_.
  int FirmwareFamily() const { return firmwareFamily.load(); }
  int ProtocolLevel() const { return protocolLevel.load(); }

 private:
  // Both the value write and the reply read take a form, so an item number alone does not describe
  // an exchange; the caller has to supply the form that belongs to the item.
  enum class Form { Plain, FlaggedWrite, FlaggedRead };
  enum class Decode { Value, Raw };

  void ResetState();
  // Exchanges; the caller holds mutex_.
  bool WriteValue(uint8_t item, Form form, uint8_t value);
  // An array parameter is really a pointer: the 8 documents the required size but is not checked,
  // and sizeof inside the function would give the pointer size.
  bool WriteBlock(uint8_t item, const uint8_t data[8]);
  bool ReadReply(uint8_t item, Form form, uint8_t reply[8]);
  // index is one byte while the public index parameters are int, so an index of 256 would arrive
  // here as 0 if converted without a range check.
  bool IndexQuery(uint8_t item, uint8_t index, uint8_t reply[8]);
  // Here the eight bytes are a header, not a reply as in ReadReply and IndexQuery.
  bool ReadBack(uint8_t item, uint8_t header[8]);
  // Locked single exchanges.
  bool LockedWriteValue(uint8_t item, Form form, int value);
  // byteIndex picks from an eight-byte reply and so has to stay within 0 to 7.
  bool LockedReadByte(uint8_t item, Form form, int byteIndex, int* value);
  bool LockedReadFlagList(uint8_t item, int listCount, bool noDataAware, int* values, int* count);
  // len is 16 bits wide. An int length above 65535 would wrap on conversion, 65537 becoming 1, so
  // larger lengths must be rejected before the call.
  bool DirectWrite(uint8_t selector, const uint8_t* data, uint16_t len);
  bool DirectRead(uint8_t selector, uint8_t* data, uint16_t len);
  // The mask is taken by const reference, so serving a caller from the cache cannot alter it.
  bool CopyCachedMask(int minLevel, const CachedFeatureMask& m, int* values, int* count);
  // Tests against one to three families. Omitted alternatives are -1, which stays distinct from 0,
  // the value firmwareFamily starts with.
  bool Family(int a, int b = -1, int c = -1) const;
  // The bound is inclusive. While protocolLevel is still at its initial 0, Level(0) is true and
  // Level(1) is false.
  bool Level(int min) const { return protocolLevel.load() >= min; }

  // Each atomic is consistent by itself, but reading family and level is two separate loads, so
  // the pair can mix old and new values if they change in between.
  std::atomic<int> firmwareFamily{0};
  std::atomic<int> protocolLevel{0};
  // Unlike the two atomics above, these and the caches below are plain data, so access from
  // several threads needs mutex_.
  int sensorCount = 0;
  int hideSupported = 0;
  int pipSupported = 0;
  int doaTestSupported = 0;
  CachedFeatureMask handGestureModes;
  CachedFeatureMask canvasModes;
  CachedFeatureMask mosaicModes;
  CachedFeatureMask sub1AiModes;
  CachedFeatureMask audioModes;
  CachedFlagList featureDisableFlags;
  CachedFlagList factoryTests;
  // A raw pointer, so nothing frees it automatically. Changing it has to happen under mutex_,
  // because the exchanges rely on that lock.
  IXuReadWrite* transport = nullptr;
  // One exchange or compound operation at a time; recursive so compound operations can
  // run their locked single exchanges inside.
  std::recursive_mutex mutex_;
};
