/*
 * Drives a type-4 camera over two paths that share one transport and one recursive mutex: direct
 * selectors with fixed payloads, and a tunnel where a header written to one selector names an item
 * and a second selector carries its data. IsWork must run first: it clears the cached state,
 * derives a firmware family and protocol level from the identification text, and reads the feature
 * masks meant for that level. Support queries answer from this probed state, apart from the info
 * block, which is always reported. After Release, transfers fail.
 */
#include "xu_ctrl_rv1126_2007.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "oskora/platform/sys.h"
#include "oskora/platform/xu_access_code.h"
#include "xu_factory.h"
#include "xu_rv1126_payload.h"

using namespace xu_rv1126;

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

constexpr uint8_t kSelInfoBlock = 0x17;

// Expands eight reply bytes into 64 ints of 0 or 1, least significant bit first. Bit 2 of reply[1]
// lands in values[8 * 1 + 2], which is values[10]. The caller must provide room for all 64.
void DecodeFlagList(const uint8_t reply[8], int* values) {
  for (int i = 0; i < 8; ++i) {
    for (int b = 0; b < 8; ++b) values[8 * i + b] = (reply[i] >> b) & 1;
  }
}

// Some items can answer with a fixed eight-byte pattern instead of a value. Readers that test for
// it report success but leave their outputs as they were.
bool IsNoData(const uint8_t reply[8]) { return std::memcmp(reply, XU_TUNNEL_NO_DATA, 8) == 0; }

// Scans all 64 entries whatever the stored count says, so a mask that was read successfully but
// has no bit set still counts as empty.
bool AnySet(const int* mask) {
  for (int i = 0; i < 64; ++i) {
    if (mask[i] != 0) return true;
  }
  return false;
}

void TraceAccessCodeMissing() {
  oskora::platform::sys::DebugTrace("extension-unit access code not configured; not sent\n");
}

}  // namespace

IXuCtrl* CreateXuCtrlRV1126_2007(int vid, int pid, oskora::platform::video::ICaptureDevice* device) {
  return new CXuCtrlRV1126_2007(vid, pid, device);
}

CXuCtrlRV1126_2007::CXuCtrlRV1126_2007(int v, int p, oskora::platform::video::ICaptureDevice* device)
    : IXuCtrl(v, p) {
  ResetState();
  // The GUID handed to the transport depends on the vendor and product ids: group A is tested
  // first, then group B, and any other pair falls back to XU_GUID_KTN.
  const char* guid = IsCameraType4GroupA(v, p)   ? XU_GUID_2007_A
                     : IsCameraType4GroupB(v, p) ? XU_GUID_2007_B
                                                 : XU_GUID_KTN;
  transport = new CXuReadWriteKTN(v, p, device, guid);
}

CXuCtrlRV1126_2007::~CXuCtrlRV1126_2007() { Release(); }

void CXuCtrlRV1126_2007::Release() {
  // The lock keeps the transport from being deleted while another thread is in a transfer.
  // Clearing the pointer turns a second call, such as the one from the destructor, into a no-op.
  Lock lock(mutex_);
  if (transport != nullptr) {
    transport->Release();
    delete transport;
    transport = nullptr;
  }
}

// Runs at construction and at the start of IsWork, so that a camera probed again keeps no mask or
// flag from the earlier probe.
void CXuCtrlRV1126_2007::ResetState() {
  cameraType.store(4);
  firmwareFamily.store(0);
  protocolLevel.store(0);
  sensorCount = 0;
  hideSupported = 0;
  pipSupported = 0;
  doaTestSupported = 0;
  handGestureModes = CachedFeatureMask();
  canvasModes = CachedFeatureMask();
  mosaicModes = CachedFeatureMask();
  sub1AiModes = CachedFeatureMask();
  audioModes = CachedFeatureMask();
  featureDisableFlags = CachedFlagList();
  factoryTests = CachedFlagList();
}

bool CXuCtrlRV1126_2007::Family(int a, int b, int c) const {
  // Loaded once, so that all the comparisons see the same family even if IsWork stores another one
  // meanwhile. Family 0 means not recognised and matches nothing, even when an argument is 0.
  const int f = firmwareFamily.load();
  return f != 0 && (f == a || f == b || f == c);
}

// ---- transfers and exchanges -------------------------------------------------------

bool CXuCtrlRV1126_2007::DirectWrite(uint8_t selector, const uint8_t* data, uint16_t len) {
  // This lock covers one transfer. The mutex is recursive, so a caller that must keep several
  // transfers together locks first and still calls this method.
  Lock lock(mutex_);
  return transport != nullptr && transport->Write(selector, data, len);
}

bool CXuCtrlRV1126_2007::DirectRead(uint8_t selector, uint8_t* data, uint16_t len) {
  Lock lock(mutex_);
  return transport != nullptr && transport->Read(selector, data, len);
}

namespace {

// Byte 2 carries the item number, and the flagged forms differ from the plain one only in bytes 3
// to 5. For item 0x01 a flagged write gives F0 02 01 01 00 10 00 00 and a flagged read gives F0 02
// 01 00 01 10 00 00.
void BuildHeader(uint8_t h[8], uint8_t item, int form) {
  // form: 0 plain, 1 flagged write, 2 flagged read
  const uint8_t base[8] = {0xF0, 0x02, item, 0, 0, 0, 0, 0};
  std::memcpy(h, base, 8);
  if (form == 1) {
    h[3] = 0x01;
    h[5] = 0x10;
  } else if (form == 2) {
    h[4] = 0x01;
    h[5] = 0x10;
  }
}

}  // namespace

// The header names the item that the following data belongs to, so the order is fixed. The caller
// must hold mutex_ across both transfers, or another thread's header could come in between.
bool CXuCtrlRV1126_2007::WriteValue(uint8_t item, Form form, uint8_t value) {
  uint8_t header[8];
  BuildHeader(header, item, form == Form::FlaggedWrite ? 1 : form == Form::FlaggedRead ? 2 : 0);
  if (!DirectWrite(XU_SEL_TUNNEL_HEADER, header, 8)) return false;
  uint8_t data[8];
  // The data block is the header with its first byte replaced by the value. A plain write of 1 to
  // item 0x0C sends F0 02 0C 00 00 00 00 00, then 01 02 0C 00 00 00 00 00.
  std::memcpy(data, header, 8);
  data[0] = value;
  return DirectWrite(XU_SEL_TUNNEL_DATA, data, 8);
}

bool CXuCtrlRV1126_2007::WriteBlock(uint8_t item, const uint8_t data[8]) {
  uint8_t header[8];
  BuildHeader(header, item, 0);
  if (!DirectWrite(XU_SEL_TUNNEL_HEADER, header, 8)) return false;
  return DirectWrite(XU_SEL_TUNNEL_DATA, data, 8);
}

// Selects the item with a header, then reads the data selector. The answer is collected in a local
// array, so a failed transfer leaves the caller's buffer unchanged. Needs mutex_ held, as
// WriteValue does.
bool CXuCtrlRV1126_2007::ReadReply(uint8_t item, Form form, uint8_t reply[8]) {
  uint8_t header[8];
  BuildHeader(header, item, form == Form::FlaggedRead ? 2 : form == Form::FlaggedWrite ? 1 : 0);
  if (!DirectWrite(XU_SEL_TUNNEL_HEADER, header, 8)) return false;
  uint8_t got[8] = {};
  if (!DirectRead(XU_SEL_TUNNEL_DATA, got, 8)) return false;
  std::memcpy(reply, got, 8);
  return true;
}

// Takes three transfers: a plain header, a data block whose first byte is the index, and the read
// of the answer. For item 0x24 and index 1 the block is 01 02 24 00 00 00 00 00. Both callers find
// their result in byte 1 of the reply.
bool CXuCtrlRV1126_2007::IndexQuery(uint8_t item, uint8_t index, uint8_t reply[8]) {
  uint8_t header[8];
  BuildHeader(header, item, 0);
  if (!DirectWrite(XU_SEL_TUNNEL_HEADER, header, 8)) return false;
  uint8_t block[8];
  std::memcpy(block, header, 8);
  block[0] = index;
  if (!DirectWrite(XU_SEL_TUNNEL_DATA, block, 8)) return false;
  uint8_t got[8] = {};
  if (!DirectRead(XU_SEL_TUNNEL_DATA, got, 8)) return false;
  std::memcpy(reply, got, 8);
  return true;
}

// Reads the header selector again instead of the data selector, so the result is the header as the
// device returns it, not the item's value.
bool CXuCtrlRV1126_2007::ReadBack(uint8_t item, uint8_t headerOut[8]) {
  uint8_t header[8];
  BuildHeader(header, item, 0);
  if (!DirectWrite(XU_SEL_TUNNEL_HEADER, header, 8)) return false;
  uint8_t got[8] = {};
  if (!DirectRead(XU_SEL_TUNNEL_HEADER, got, 8)) return false;
  std::memcpy(headerOut, got, 8);
  return true;
}

// Holds the lock for the whole exchange. Only the low 8 bits of value are sent, so 256 goes out as
// 0 and -1 as 0xFF.
bool CXuCtrlRV1126_2007::LockedWriteValue(uint8_t item, Form form, int value) {
  Lock lock(mutex_);
  return WriteValue(item, form, static_cast<uint8_t>(value));
}

// byteIndex is used unchecked and must lie in 0 to 7. The output is written only when the exchange
// succeeds.
bool CXuCtrlRV1126_2007::LockedReadByte(uint8_t item, Form form, int byteIndex, int* value) {
  if (value == nullptr) return false;
  Lock lock(mutex_);
  uint8_t reply[8] = {};
  if (!ReadReply(item, form, reply)) return false;
  *value = reply[byteIndex];
  return true;
}

// values must have room for 64 ints even when listCount is smaller, because every reply bit is
// decoded; listCount only sets the number reported to the caller.
bool CXuCtrlRV1126_2007::LockedReadFlagList(uint8_t item, int listCount, bool noDataAware, int* values,
                                            int* count) {
  if (values == nullptr || count == nullptr) return false;
  Lock lock(mutex_);
  uint8_t reply[8] = {};
  if (!ReadReply(item, Form::Plain, reply)) return false;
  // Returning here leaves values and count as they were, so a caller must preset count to tell a
  // no-data reply from a filled list.
  if (noDataAware && IsNoData(reply)) return true;
  DecodeFlagList(reply, values);
  *count = listCount;
  return true;
}

// ---- tunnel operations -------------------------------------------------------------

int CXuCtrlRV1126_2007::TunnelSetFlipMirror(int mirror, int flip) {
  Lock lock(mutex_);
  // Mirror goes into bit 0 and flip into bit 1, so 1 and 1 give 1 | 1 << 1 = 3. Both arguments
  // should be 0 or 1, as they are not masked. The result is 0 for success and 1 for failure, the
  // opposite sense to the bool methods.
  return WriteValue(0x01, Form::FlaggedWrite, static_cast<uint8_t>(mirror | flip << 1)) ? 0 : 1;
}

int CXuCtrlRV1126_2007::TunnelGetFlipMirror(int* mirror, int* flip) {
  if (mirror == nullptr || flip == nullptr) return 1;
  Lock lock(mutex_);
  uint8_t reply[8] = {};
  if (!ReadReply(0x01, Form::FlaggedRead, reply)) return 1;
  *mirror = reply[0] & 1;
  *flip = (reply[0] >> 1) & 1;
  return 0;
}

bool CXuCtrlRV1126_2007::TunnelGetAutoFocus(int* value) {
  return LockedReadByte(0x02, Form::FlaggedRead, 0, value);
}
bool CXuCtrlRV1126_2007::TunnelSetAutoFocus(int value) {
  return LockedWriteValue(0x02, Form::FlaggedWrite, value);
}
bool CXuCtrlRV1126_2007::TunnelSetFaceTracking(int value) { return LockedWriteValue(0x03, Form::Plain, value); }
bool CXuCtrlRV1126_2007::TunnelGetFaceTracking(int* value) { return LockedReadByte(0x03, Form::Plain, 0, value); }
bool CXuCtrlRV1126_2007::TunnelSetSoundTracking(int value) { return LockedWriteValue(0x04, Form::Plain, value); }
bool CXuCtrlRV1126_2007::TunnelGetSoundTracking(int* value) { return LockedReadByte(0x04, Form::Plain, 0, value); }
bool CXuCtrlRV1126_2007::TunnelSetItem08(int value) { return LockedWriteValue(0x08, Form::Plain, value); }
bool CXuCtrlRV1126_2007::TunnelSetSensor(int index) { return LockedWriteValue(0x09, Form::Plain, index); }

// One reply holds both the sensor count and the current index, in bytes 0 and 1. GetSensor and
// GetSensorCount each run this exchange and keep one half.
bool CXuCtrlRV1126_2007::TunnelGetSensor(int* count, int* current) {
  if (count == nullptr || current == nullptr) return false;
  Lock lock(mutex_);
  uint8_t reply[8] = {};
  if (!ReadReply(0x09, Form::Plain, reply)) return false;
  *count = reply[0];
  *current = reply[1];
  return true;
}

bool CXuCtrlRV1126_2007::TunnelGetPipSupport(int* flag) {
  if (flag == nullptr) return false;
  int v = 0;
  // Reading into a local keeps the caller's flag unchanged on failure, which matters because
  // IsWork passes its cached field directly. Only bit 0 counts: a reply of 3 gives 1.
  if (!LockedReadByte(0x0B, Form::Plain, 0, &v)) return false;
  *flag = v & 1;
  return true;
}

bool CXuCtrlRV1126_2007::TunnelSetPip(int value) { return LockedWriteValue(0x0C, Form::Plain, value); }
bool CXuCtrlRV1126_2007::TunnelGetPip(int* value) { return LockedReadByte(0x0C, Form::Plain, 0, value); }
bool CXuCtrlRV1126_2007::TunnelGetCanvasMask(int* values, int* count) {
  return LockedReadFlagList(0x0D, 64, false, values, count);
}
bool CXuCtrlRV1126_2007::TunnelSetCanvas(int value) { return LockedWriteValue(0x0E, Form::Plain, value); }
bool CXuCtrlRV1126_2007::TunnelGetCanvas(int* value) { return LockedReadByte(0x0E, Form::Plain, 0, value); }
bool CXuCtrlRV1126_2007::TunnelGetHandGestureMask(int* values, int* count) {
  return LockedReadFlagList(0x0F, 64, false, values, count);
}
bool CXuCtrlRV1126_2007::TunnelSetHandGesture(int value) { return LockedWriteValue(0x10, Form::Plain, value); }
bool CXuCtrlRV1126_2007::TunnelGetHandGesture(int* value) { return LockedReadByte(0x10, Form::Plain, 0, value); }

bool CXuCtrlRV1126_2007::TunnelProbeItem13(int* present) {
  if (present == nullptr) return false;
  Lock lock(mutex_);
  uint8_t back[8] = {};
  // Presence is judged from the header: if the device returns F0 02 13 as its first three bytes,
  // the item counts as present. Any other header is still a successful probe, with the output set
  // to 0.
  if (!ReadBack(0x13, back)) return false;
  *present = (back[0] == 0xF0 && back[1] == 0x02 && back[2] == 0x13) ? 1 : 0;
  return true;
}

bool CXuCtrlRV1126_2007::TunnelSetDoaTest(int value) { return LockedWriteValue(0x13, Form::Plain, value); }

bool CXuCtrlRV1126_2007::TunnelGetDoaTest(int* value) {
  if (value == nullptr) return false;
  Lock lock(mutex_);
  uint8_t back[8] = {};
  // ReadBack also selects item 0x13 for the data read below, so both must stay under the same
  // lock.
  if (!ReadBack(0x13, back)) return false;
  uint8_t reply[8] = {};
  if (!DirectRead(XU_SEL_TUNNEL_DATA, reply, 8)) return false;
  *value = reply[0];
  return true;
}

bool CXuCtrlRV1126_2007::TunnelGetHideSupport(int* flag) {
  if (flag == nullptr) return false;
  int v = 0;
  if (!LockedReadByte(0x14, Form::Plain, 0, &v)) return false;
  *flag = v & 1;
  return true;
}

bool CXuCtrlRV1126_2007::TunnelSetHideMode(int value) { return LockedWriteValue(0x15, Form::Plain, value); }
bool CXuCtrlRV1126_2007::TunnelGetHideMode(int* value) { return LockedReadByte(0x15, Form::Plain, 0, value); }

bool CXuCtrlRV1126_2007::TunnelReadItem18(unsigned char* out, int* len) {
  if (out == nullptr || len == nullptr) return false;
  Lock lock(mutex_);
  uint8_t reply[8] = {};
  if (!ReadReply(0x18, Form::Plain, reply)) return false;
  std::memcpy(out, reply, 8);
  *len = 8;
  return true;
}

bool CXuCtrlRV1126_2007::TunnelReadItem19(unsigned char* out, int* len) {
  if (out == nullptr || len == nullptr) return false;
  Lock lock(mutex_);
  uint8_t reply[8] = {};
  if (!ReadReply(0x19, Form::Plain, reply)) return false;
  std::memcpy(out, reply, 8);
  *len = 8;
  return true;
}

bool CXuCtrlRV1126_2007::TunnelGetVersionText(char* out, int* len) {
  if (out == nullptr || len == nullptr) return false;
  Lock lock(mutex_);
  uint8_t r[8] = {};
  if (!ReadReply(0x1A, Form::Plain, r)) return false;
  char text[64] = {};
  // Bytes 4 and 5 form the first number, high byte first: 0x07 and 0xE8 give 7 * 256 + 232 = 2024.
  // Bytes 6, 7, 1 and 2 follow in that order.
  std::snprintf(text, sizeof text, "%d.%d.%d.%d.%d", r[4] * 256 + r[5], r[6], r[7], r[1], r[2]);
  // The whole array is copied, zero padding included, so out must hold 64 bytes however short the
  // text is.
  std::memcpy(out, text, sizeof text);
  *len = 64;
  return true;
}

bool CXuCtrlRV1126_2007::TunnelGetItem1C(int* value) {
  if (value == nullptr) return false;
  Lock lock(mutex_);
  uint8_t r[8] = {};
  // The low byte comes first here, unlike in the version text: r[0] = 0x34 and r[1] = 0x12 give 18
  // * 256 + 52 = 4660.
  if (!ReadReply(0x1C, Form::Plain, r)) return false;
  *value = r[1] * 256 + r[0];
  return true;
}

int CXuCtrlRV1126_2007::TunnelSetItem1D(int value) {
  return LockedWriteValue(0x1D, Form::Plain, value) ? 0 : 1;
}
bool CXuCtrlRV1126_2007::TunnelGetItem1D(int* value) { return LockedReadByte(0x1D, Form::Plain, 0, value); }
bool CXuCtrlRV1126_2007::TunnelGetAudioModeMask(int* values, int* count) {
  return LockedReadFlagList(0x1E, 2, true, values, count);
}

// The flags become bits 0 and 1 of the first byte, as TunnelGetAudioMode decodes them: 1 and 0
// give 1, 0 and 1 give 2, 1 and 1 give 3. Any other combination matches no branch and sends 0.
bool CXuCtrlRV1126_2007::TunnelSetAudioMode(int flagA, int flagB, int value) {
  uint8_t data[8] = {};
  if (flagA == 1 && flagB == 0) {
    data[0] = 1;
  } else if (flagA == 0 && flagB == 1) {
    data[0] = 2;
  } else if (flagA == 1 && flagB == 1) {
    data[0] = 3;
  }
  data[1] = static_cast<uint8_t>(value);
  Lock lock(mutex_);
  return WriteBlock(0x1F, data);
}

bool CXuCtrlRV1126_2007::TunnelGetAudioMode(int* flagA, int* flagB, int* value) {
  if (flagA == nullptr || flagB == nullptr || value == nullptr) return false;
  Lock lock(mutex_);
  uint8_t r[8] = {};
  if (!ReadReply(0x1F, Form::Plain, r)) return false;
  // Success with nothing written, so the caller must initialise all three outputs.
  if (IsNoData(r)) return true;
  *flagA = r[0] & 1;
  *flagB = (r[0] >> 1) & 1;
  *value = r[1];
  return true;
}

bool CXuCtrlRV1126_2007::TunnelGetItem20Mask(int* values, int* count) {
  return LockedReadFlagList(0x20, 64, true, values, count);
}

bool CXuCtrlRV1126_2007::TunnelSendAccessCode() {
  uint8_t code[8];
  // The code is fetched before the lock is taken, and a missing one ends the call without any
  // transfer.
  if (!oskora::platform::xu::LoadXuAccessCode(code)) {
    TraceAccessCodeMissing();
    return false;
  }
  Lock lock(mutex_);
  const bool ok = WriteBlock(0x21, code);
  // The local copy is wiped whether or not the write succeeded, which is why the result is kept in
  // ok first.
  oskora::platform::xu::WipeBytes(code, sizeof code);
  return ok;
}

bool CXuCtrlRV1126_2007::TunnelGetItem21(int* value) { return LockedReadByte(0x21, Form::Plain, 0, value); }
bool CXuCtrlRV1126_2007::TunnelGetItem22Mask(int* values, int* count) {
  return LockedReadFlagList(0x22, 2, true, values, count);
}

bool CXuCtrlRV1126_2007::TunnelSendAccessCode2() {
  uint8_t code[8];
  if (!oskora::platform::xu::LoadXuAccessCode(code)) {
    TraceAccessCodeMissing();
    return false;
  }
  Lock lock(mutex_);
  const bool ok = WriteBlock(0x23, code);
  oskora::platform::xu::WipeBytes(code, sizeof code);
  return ok;
}

bool CXuCtrlRV1126_2007::TunnelGetSensorType(int index, int* type) {
  if (type == nullptr) return false;
  Lock lock(mutex_);
  uint8_t r[8] = {};
  if (!IndexQuery(0x24, static_cast<uint8_t>(index), r)) return false;
  *type = r[1];
  return true;
}

bool CXuCtrlRV1126_2007::TunnelGetMosaicMask(int* values, int* count) {
  return LockedReadFlagList(0x26, 64, false, values, count);
}
bool CXuCtrlRV1126_2007::TunnelSetMosaic(int value) { return LockedWriteValue(0x27, Form::Plain, value); }
bool CXuCtrlRV1126_2007::TunnelGetMosaic(int* value) { return LockedReadByte(0x27, Form::Plain, 0, value); }
bool CXuCtrlRV1126_2007::TunnelTriggerItem28() { return LockedWriteValue(0x28, Form::Plain, 1); }
bool CXuCtrlRV1126_2007::TunnelGetSub1AiMask(int* values, int* count) {
  return LockedReadFlagList(0x29, 64, false, values, count);
}
bool CXuCtrlRV1126_2007::TunnelSetSub1Ai(int value) { return LockedWriteValue(0x2A, Form::Plain, value); }

bool CXuCtrlRV1126_2007::TunnelGetSub1Ai(int* value) {
  if (value == nullptr) return false;
  Lock lock(mutex_);
  uint8_t r[8] = {};
  if (!ReadReply(0x2A, Form::Plain, r)) return false;
  if (!IsNoData(r)) *value = r[0];
  return true;
}

bool CXuCtrlRV1126_2007::TunnelGetAcousticBaffleCount(int* count) {
  if (count == nullptr) return false;
  Lock lock(mutex_);
  uint8_t r[8] = {};
  if (!ReadReply(0x2B, Form::Plain, r)) return false;
  // IsWork relies on the untouched output: its count starts at 0, so after a no-data reply it
  // queries no names.
  if (!IsNoData(r)) *count = r[0];
  return true;
}

bool CXuCtrlRV1126_2007::TunnelGetAcousticBaffleName(int index, int* name) {
  if (name == nullptr) return false;
  Lock lock(mutex_);
  uint8_t r[8] = {};
  if (!IndexQuery(0x2C, static_cast<uint8_t>(index), r)) return false;
  if (!IsNoData(r)) *name = r[1];
  return true;
}

bool CXuCtrlRV1126_2007::TunnelGetFeatureDisableFlags(int* values, int* count) {
  return LockedReadFlagList(0x2E, 3, true, values, count);
}
bool CXuCtrlRV1126_2007::TunnelGetFactoryTestMask(int* values, int* count) {
  return LockedReadFlagList(0x2F, 1, true, values, count);
}

// Packs the list the way DecodeFlagList unpacks it: values[10] = 1 sets bit 2 of data[1], giving
// 0x04. All 64 entries are read whatever length is passed, and only the lowest bit of each counts.
bool CXuCtrlRV1126_2007::TunnelSetFactoryTest(const int* values, int) {
  if (values == nullptr) return false;
  uint8_t data[8] = {};
  for (int i = 0; i < 8; ++i) {
    for (int b = 0; b < 8; ++b) {
      if (values[8 * i + b] & 1) data[i] |= static_cast<uint8_t>(1u << b);
    }
  }
  Lock lock(mutex_);
  return WriteBlock(0x30, data);
}

bool CXuCtrlRV1126_2007::TunnelGetFactoryTest(int* values, int* count) {
  return LockedReadFlagList(0x30, 1, true, values, count);
}

// ---- direct selectors --------------------------------------------------------------

bool CXuCtrlRV1126_2007::SetResolution(int width, int height, int stream) {
  uint8_t d[kResolutionSize];
  EncodeResolution(d, width, height, stream);
  return DirectWrite(kSelResolution, d, sizeof d);
}

bool CXuCtrlRV1126_2007::SetCodec(int mediaType, int stream) {
  uint8_t d[kCodecSize];
  EncodeCodec(d, mediaType, stream);
  return DirectWrite(kSelCodec, d, sizeof d);
}

bool CXuCtrlRV1126_2007::SetStreamFps(int fps, int stream) {
  uint8_t d[kStreamByteSize];
  EncodeStreamByte(d, fps, stream);
  return DirectWrite(kSelFps, d, sizeof d);
}

bool CXuCtrlRV1126_2007::SetStreamOn(int on, int stream) {
  uint8_t d[kStreamByteSize];
  EncodeStreamByte(d, on, stream);
  return DirectWrite(kSelStreamOn, d, sizeof d);
}

bool CXuCtrlRV1126_2007::ReadInfoBlock(char* buf) {
  // There is no length to check here, so buf must hold kBlockSize bytes; GetInfoBlock is the
  // variant that takes a limit.
  if (buf == nullptr) return false;
  uint8_t d[kBlockSize] = {};
  if (!DirectRead(kSelInfoBlock, d, sizeof d)) return false;
  std::memcpy(buf, d, sizeof d);
  return true;
}

bool CXuCtrlRV1126_2007::StartStream(int stream) { return SetStreamOn(1, stream); }
bool CXuCtrlRV1126_2007::StopStream(int stream) { return SetStreamOn(0, stream); }

bool CXuCtrlRV1126_2007::SetStreamFormat(int mediaType, int width, int height, int fps, int stream) {
  // Holding the lock over all three writes keeps another thread's stream settings from mixing in.
  // A failure stops the sequence, with the earlier writes already sent.
  Lock lock(mutex_);
  return SetResolution(width, height, stream) && SetCodec(mediaType, stream) && SetStreamFps(fps, stream);
}

bool CXuCtrlRV1126_2007::IsSupportAddInfo() { return Family(1, 2); }
int CXuCtrlRV1126_2007::GetAddInfoSize() { return Family(1, 2) ? kAddInfoSize : 0; }

bool CXuCtrlRV1126_2007::SetAddInfo(bool enable) {
  Lock lock(mutex_);
  uint8_t v = 0;
  if (!DirectRead(kSelAddInfo, &v, 1)) return false;
  v = enable ? 1 : 0;
  if (!DirectWrite(kSelAddInfo, &v, 1)) return false;
  return DirectRead(kSelAddInfo, &v, 1);
}

bool CXuCtrlRV1126_2007::IsSupportBps() { return Family(1, 2); }

bool CXuCtrlRV1126_2007::SetBps(int bps, int stream) {
  uint8_t d[kBpsSize];
  EncodeBps(d, bps, stream);
  return DirectWrite(kSelBps, d, sizeof d);
}

bool CXuCtrlRV1126_2007::IsSupportGop() { return Family(1, 2); }

bool CXuCtrlRV1126_2007::SetGop(int gop, int stream) {
  uint8_t d[kGopSize];
  EncodeGop(d, gop, stream);
  return DirectWrite(kSelGop, d, sizeof d);
}

bool CXuCtrlRV1126_2007::IsSupportFps() { return Family(1, 2); }
bool CXuCtrlRV1126_2007::SetFps(int fps, int stream) { return SetStreamFps(fps, stream); }
bool CXuCtrlRV1126_2007::IsSupportResetGop() { return Family(1, 2); }
bool CXuCtrlRV1126_2007::ResetGop(int stream) { return SetGop(0, stream); }
bool CXuCtrlRV1126_2007::IsSupportFlip(int) { return Family(1); }
bool CXuCtrlRV1126_2007::IsSupportMirror(int) { return Family(1); }

bool CXuCtrlRV1126_2007::SetFlip(bool flip, int) {
  Lock lock(mutex_);
  int mirror = 0, oldFlip = 0;
  // One item carries both bits, so the current mirror setting is read and sent back with the new
  // flip; otherwise it would be lost. With mirror at 1, turning flip on sends 3. The outer lock
  // keeps a concurrent SetMirror from falling between the read and the write.
  if (TunnelGetFlipMirror(&mirror, &oldFlip) != 0) return false;
  return TunnelSetFlipMirror(mirror, flip ? 1 : 0) == 0;
}

bool CXuCtrlRV1126_2007::GetFlip(bool* flip, int) {
  if (flip == nullptr) return false;
  int mirror = 0, f = 0;
  if (TunnelGetFlipMirror(&mirror, &f) != 0) return false;
  *flip = f != 0;
  return true;
}

bool CXuCtrlRV1126_2007::SetMirror(bool mirror, int) {
  Lock lock(mutex_);
  int oldMirror = 0, flip = 0;
  if (TunnelGetFlipMirror(&oldMirror, &flip) != 0) return false;
  return TunnelSetFlipMirror(mirror ? 1 : 0, flip) == 0;
}

bool CXuCtrlRV1126_2007::GetMirror(bool* mirror, int) {
  if (mirror == nullptr) return false;
  int m = 0, flip = 0;
  if (TunnelGetFlipMirror(&m, &flip) != 0) return false;
  *mirror = m != 0;
  return true;
}

bool CXuCtrlRV1126_2007::IsSupportGetDataBlock() { return Family(1, 2); }

bool CXuCtrlRV1126_2007::GetDataBlock(char* buf, int len) {
  if (buf == nullptr || len < kBlockSize) return false;
  uint8_t d[kBlockSize] = {};
  if (!DirectRead(kSelDataBlock, d, sizeof d)) return false;
  std::memcpy(buf, d, sizeof d);
  return true;
}

bool CXuCtrlRV1126_2007::IsSupportSetDataBlock() { return Family(1); }

bool CXuCtrlRV1126_2007::SetDataBlock(const char* buf, int len) {
  if (buf == nullptr || len < kBlockSize) return false;
  uint8_t d[kBlockSize];
  std::memcpy(d, buf, sizeof d);
  return DirectWrite(kSelDataBlock, d, sizeof d);
}

bool CXuCtrlRV1126_2007::IsSupportFwVersion() { return Family(1, 2, 3); }

bool CXuCtrlRV1126_2007::GetFWVersion(char* buf, int len) {
  if (buf == nullptr || len < kFwVersionSize) return false;
  uint8_t r[kFwVersionSize] = {};
  if (!DirectRead(kSelFwVersion, r, sizeof r)) return false;
  FormatFwVersion(r, buf);
  return true;
}

bool CXuCtrlRV1126_2007::GetVersion(char* buf, int len) {
  // Short buffers are allowed: the copy is cut to len and no terminator is added. With len 0
  // nothing is copied, and a successful read still returns true.
  if (buf == nullptr || len < 0) return false;
  uint8_t d[kBlockSize] = {};
  if (!DirectRead(kSelIdentification, d, sizeof d)) return false;
  std::memcpy(buf, d, static_cast<size_t>(len < kBlockSize ? len : kBlockSize));
  return true;
}

bool CXuCtrlRV1126_2007::SetEncodeProfile(int stream, int a, int b) {
  Lock lock(mutex_);
  uint8_t d[kProfileSize];
  EncodeProfile(d, stream, a, b);
  if (!DirectWrite(kSelEncodeProfile, d, sizeof d)) return false;
  return DirectRead(kSelEncodeProfile, d, sizeof d);
}

bool CXuCtrlRV1126_2007::IsSupportInfoBlock() { return true; }

bool CXuCtrlRV1126_2007::GetInfoBlock(char* buf, int len) {
  if (buf == nullptr || len < 0) return false;
  uint8_t d[kBlockSize] = {};
  if (!DirectRead(kSelInfoBlock, d, sizeof d)) return false;
  std::memcpy(buf, d, static_cast<size_t>(len < kBlockSize ? len : kBlockSize));
  return true;
}

bool CXuCtrlRV1126_2007::IsSupportFaceTracking() {
  Lock lock(mutex_);
  // Families 2 and 3 qualify outright, while family 1 depends on the first disable flag, where
  // nonzero turns the feature off. The lock keeps a query from seeing these flags while IsWork is
  // resetting and refilling them.
  return Family(2, 3) || (Family(1) && featureDisableFlags.flags[0] == 0);
}

// Uses the flagged header form, while TunnelSetFaceTracking writes the same item with the plain
// one.
bool CXuCtrlRV1126_2007::SetFaceTracking(bool on) { return LockedWriteValue(0x03, Form::FlaggedWrite, on ? 1 : 0); }

bool CXuCtrlRV1126_2007::GetFaceTracking(bool* on) {
  if (on == nullptr) return false;
  int v = 0;
  if (!LockedReadByte(0x03, Form::FlaggedRead, 0, &v)) return false;
  *on = v != 0;
  return true;
}

bool CXuCtrlRV1126_2007::IsSupportSoundTracking() {
  Lock lock(mutex_);
  return Family(2, 3) || (Family(1) && featureDisableFlags.flags[1] == 0);
}

bool CXuCtrlRV1126_2007::SetSoundTracking(bool on) {
  return LockedWriteValue(0x04, Form::FlaggedWrite, on ? 1 : 0);
}

bool CXuCtrlRV1126_2007::GetSoundTracking(bool* on) {
  if (on == nullptr) return false;
  int v = 0;
  if (!LockedReadByte(0x04, Form::FlaggedRead, 0, &v)) return false;
  *on = v != 0;
  return true;
}

bool CXuCtrlRV1126_2007::IsSupportReserved44() { return Family(1, 2); }
bool CXuCtrlRV1126_2007::IsSupportAutoFocus() { return Family(1); }
bool CXuCtrlRV1126_2007::GetAutoFocus(int* value) { return LockedReadByte(0x02, Form::FlaggedRead, 0, value); }
bool CXuCtrlRV1126_2007::SetAutoFocus(int value) { return LockedWriteValue(0x02, Form::FlaggedWrite, value); }

bool CXuCtrlRV1126_2007::GetAutoFocusMode(int* mode) {
  if (mode == nullptr) return false;
  int v = 0;
  if (!LockedReadByte(0x02, Form::FlaggedRead, 0, &v)) return false;
  if (v != 0) *mode = 4;
  return true;
}

bool CXuCtrlRV1126_2007::IsSupportSensor() {
  Lock lock(mutex_);
  // Relies on the count cached by IsWork, whereas GetSensorCount asks the device.
  return Level(3) && sensorCount >= 2;
}

bool CXuCtrlRV1126_2007::SetSensor(int index) { return TunnelSetSensor(index); }

bool CXuCtrlRV1126_2007::GetSensor(int* index) {
  if (index == nullptr) return false;
  int count = 0, current = 0;
  if (!TunnelGetSensor(&count, &current)) return false;
  *index = current;
  return true;
}

bool CXuCtrlRV1126_2007::GetSensorCount(int* count) {
  if (count == nullptr) return false;
  int c = 0, current = 0;
  if (!TunnelGetSensor(&c, &current)) return false;
  *count = c;
  return true;
}

bool CXuCtrlRV1126_2007::GetSensorType(int index, int* type) {
  return Level(4) && TunnelGetSensorType(index, type);
}

// Answers from the masks IsWork cached, without a transfer. The count is zeroed before the level
// and values are checked, so a refused call reports an empty list.
bool CXuCtrlRV1126_2007::CopyCachedMask(int minLevel, const CachedFeatureMask& m, int* values, int* count) {
  if (count == nullptr) return false;
  *count = 0;
  if (!Level(minLevel) || values == nullptr) return false;
  Lock lock(mutex_);
  // Keeps the copy inside the 64-entry mask: a stored count of -1 copies nothing and 70 copies 64.
  int n = m.count < 0 ? 0 : (m.count > 64 ? 64 : m.count);
  std::memcpy(values, m.mask, sizeof(int) * static_cast<size_t>(n));
  *count = n;
  return true;
}

bool CXuCtrlRV1126_2007::IsSupportCanvas() {
  Lock lock(mutex_);
  // Family and level are not enough: the camera must also have listed at least one canvas mode in
  // the probed mask.
  return Family(1, 2) && Level(5) && AnySet(canvasModes.mask);
}
bool CXuCtrlRV1126_2007::GetCanvasMask(int* values, int* count) { return CopyCachedMask(5, canvasModes, values, count); }
bool CXuCtrlRV1126_2007::GetCanvas(int* value) { return Level(5) && TunnelGetCanvas(value); }
bool CXuCtrlRV1126_2007::SetCanvas(int value) { return Level(5) && TunnelSetCanvas(value); }

bool CXuCtrlRV1126_2007::IsSupportHandGesture() {
  Lock lock(mutex_);
  return Family(1, 2) && Level(4) && AnySet(handGestureModes.mask);
}
bool CXuCtrlRV1126_2007::GetHandGestureMask(int* values, int* count) {
  return CopyCachedMask(4, handGestureModes, values, count);
}
bool CXuCtrlRV1126_2007::GetHandGesture(int* value) { return Level(4) && TunnelGetHandGesture(value); }
bool CXuCtrlRV1126_2007::SetHandGesture(int value) { return Level(4) && TunnelSetHandGesture(value); }
bool CXuCtrlRV1126_2007::TriggerItem28() { return Level(6) && TunnelTriggerItem28(); }

bool CXuCtrlRV1126_2007::IsSupportSub1Ai() {
  Lock lock(mutex_);
  return Family(1) && Level(6) && AnySet(sub1AiModes.mask);
}
bool CXuCtrlRV1126_2007::GetSub1AiMask(int* values, int* count) { return CopyCachedMask(6, sub1AiModes, values, count); }
bool CXuCtrlRV1126_2007::GetSub1Ai(int* value) { return Level(6) && TunnelGetSub1Ai(value); }
bool CXuCtrlRV1126_2007::SetSub1Ai(int value) { return Level(6) && TunnelSetSub1Ai(value); }

bool CXuCtrlRV1126_2007::IsSupportMosaic() {
  Lock lock(mutex_);
  return Family(1) && Level(6) && AnySet(mosaicModes.mask);
}
bool CXuCtrlRV1126_2007::GetMosaicMask(int* values, int* count) { return CopyCachedMask(6, mosaicModes, values, count); }
bool CXuCtrlRV1126_2007::GetMosaic(int* value) { return Level(6) && TunnelGetMosaic(value); }
bool CXuCtrlRV1126_2007::SetMosaic(int value) { return Level(6) && TunnelSetMosaic(value); }

bool CXuCtrlRV1126_2007::IsSupportAudioMode() {
  Lock lock(mutex_);
  // The count is tested, not the mask, so a reply with data is enough even if all its bits are
  // clear.
  return Level(6) && audioModes.count > 0;
}

bool CXuCtrlRV1126_2007::GetAudioModeMask(int* values, int* count) {
  // Unlike the canvas and gesture masks, this list is read from the device on each call. A failed
  // level check zeroes the count, but a no-data reply returns true and leaves it alone.
  if (!Level(6)) {
    if (count) *count = 0;
    return false;
  }
  return TunnelGetAudioModeMask(values, count);
}

bool CXuCtrlRV1126_2007::SetAudioMode(int flagA, int flagB, int value) {
  return Level(6) && TunnelSetAudioMode(flagA, flagB, value);
}
bool CXuCtrlRV1126_2007::GetAudioMode(int* flagA, int* flagB, int* value) {
  return Level(6) && TunnelGetAudioMode(flagA, flagB, value);
}
bool CXuCtrlRV1126_2007::GetAcousticBaffleCount(int* count) { return Level(6) && TunnelGetAcousticBaffleCount(count); }
bool CXuCtrlRV1126_2007::GetAcousticBaffleName(int index, int* name) {
  return Level(6) && TunnelGetAcousticBaffleName(index, name);
}

bool CXuCtrlRV1126_2007::GetFeatureDisableFlags(int* values, int* count) {
  if (!Level(6)) {
    if (count) *count = 0;
    return false;
  }
  return TunnelGetFeatureDisableFlags(values, count);
}

bool CXuCtrlRV1126_2007::IsSupportHideMode() {
  Lock lock(mutex_);
  return Level(4) && hideSupported == 1;
}
bool CXuCtrlRV1126_2007::GetHideMode(int* value) { return Level(4) && TunnelGetHideMode(value); }
bool CXuCtrlRV1126_2007::SetHideMode(int value) { return Level(4) && TunnelSetHideMode(value); }

bool CXuCtrlRV1126_2007::IsSupportPip() {
  Lock lock(mutex_);
  return Level(4) && pipSupported == 1;
}
bool CXuCtrlRV1126_2007::GetPip(int* value) { return Level(4) && TunnelGetPip(value); }
bool CXuCtrlRV1126_2007::SetPip(int value) { return Level(4) && TunnelSetPip(value); }

bool CXuCtrlRV1126_2007::IsSupportDoaTest() {
  Lock lock(mutex_);
  return Level(4) && doaTestSupported == 1;
}
bool CXuCtrlRV1126_2007::GetDoaTest(int* value) { return Level(4) && TunnelGetDoaTest(value); }
bool CXuCtrlRV1126_2007::SetDoaTest(int value) { return Level(4) && TunnelSetDoaTest(value); }

bool CXuCtrlRV1126_2007::IsSupportFactoryTest() {
  Lock lock(mutex_);
  return Level(7) && factoryTests.count > 0;
}

bool CXuCtrlRV1126_2007::GetFactoryTestMask(int* values, int* count) {
  if (!Level(7)) {
    if (count) *count = 0;
    return false;
  }
  return TunnelGetFactoryTestMask(values, count);
}

bool CXuCtrlRV1126_2007::GetFactoryTest(int* values, int* count) {
  if (!Level(7)) {
    if (count) *count = 0;
    return false;
  }
  return TunnelGetFactoryTest(values, count);
}

bool CXuCtrlRV1126_2007::SetFactoryTest(int* values, int count) {
  return Level(7) && TunnelSetFactoryTest(values, count);
}

// A camera that is not recognised or not yet probed reports one stream, as family 3 does.
int CXuCtrlRV1126_2007::GetStreamCount() { return Family(1, 2) ? kStreamCount : 1; }

// ---- probe -------------------------------------------------------------------------

bool CXuCtrlRV1126_2007::IsWork() {
  // Held for the whole probe, so that support queries which take the lock see the old state or the
  // new one, not a half-filled one.
  Lock lock(mutex_);
  ResetState();

  char fw[32] = {};
  GetFWVersion(fw, sizeof fw);

  uint8_t id[kBlockSize] = {};
  // The result is not checked: a failed read leaves id all zero, so no firmware name is found, the
  // level stays 0 and the probe fails.
  GetVersion(reinterpret_cast<char*>(id), sizeof id);
  auto has = [&id](const char* s) { return IdentificationContains(id, s); };

  int family = 0;
  int level = 0;
  // The three name tests are independent. A later match replaces the family, but it changes the
  // level only if one of its own version strings matches too.
  if (has("dorvan_rv1126")) {
    family = 1;
    static const char* const kRv1126[] = {"dorvan_rv1126_2.0.0.7", "dorvan_rv1126_2.0.0.8",
                                          "dorvan_rv1126_2.0.0.9", "dorvan_rv1126_2.0.0.a",
                                          "dorvan_rv1126_2.0.0.b", "dorvan_rv1126_2.0.0.c"};
    for (int i = 0; i < 6; ++i) {
      if (has(kRv1126[i])) level = i + 1;
    }
    if (has("dorvan_hi3519_2.0.0.c")) level = 6;
  }
  if (has("dorvan_rv3576")) {
    family = 2;
    if (has("dorvan_rv3576_2.0.0.b")) level = 5;
    if (has("dorvan_rv3576_2.0.0.c")) level = 6;
  }
  if (has("dorvan_hi3519")) {
    family = 3;
    if (has("dorvan_hi3519_2.0.0.c")) level = 6;
    if (has("dorvan_hi3519_2.0.0.d")) level = 7;
  }
  firmwareFamily.store(family);
  protocolLevel.store(level);

  // The Tunnel methods do not check the level themselves, so these thresholds decide which items a
  // given firmware is asked for. A query that fails leaves its cached field at the reset value.
  if (level >= 4) {
    int count = 0, current = 0;
    TunnelGetSensor(&count, &current);
    sensorCount = count;
    TunnelGetHideSupport(&hideSupported);
    TunnelGetPipSupport(&pipSupported);
    TunnelProbeItem13(&doaTestSupported);
    TunnelGetHandGestureMask(handGestureModes.mask, &handGestureModes.count);
    TunnelSendAccessCode();
  }
  if (level >= 5) TunnelGetCanvasMask(canvasModes.mask, &canvasModes.count);
  if (level >= 6) {
    int baffles = 0;
    TunnelGetAcousticBaffleCount(&baffles);
    for (int i = 0; i < baffles; ++i) {
      int name = 0;
      TunnelGetAcousticBaffleName(i, &name);
    }
    TunnelGetAudioModeMask(audioModes.mask, &audioModes.count);
    // Both calls write the same count, each setting it to 2 when it gets data, so an answer to
    // either is enough for IsSupportAudioMode. A no-data reply here keeps the count from the call
    // before.
    TunnelGetItem22Mask(audioModes.mask2, &audioModes.count);
    TunnelGetMosaicMask(mosaicModes.mask, &mosaicModes.count);
    TunnelGetSub1AiMask(sub1AiModes.mask, &sub1AiModes.count);
    TunnelGetFeatureDisableFlags(featureDisableFlags.flags, &featureDisableFlags.count);
  }
  if (level >= 7) TunnelGetFactoryTestMask(factoryTests.flags, &factoryTests.count);
  // A known family alone does not pass: without a listed version string the level is 0 and the
  // result is false, although the family stays stored.
  return level != 0;
}
