// CXuCtrlRV1126 and CXuCtrlRV1126_new: the bytes on unit 6 through a recording transport,
// decoding of what the unit answers, and the classes over their own inert transport.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "recording_transport.h"
#include "xu_ctrl_rv1126.h"
#include "xu_factory.h"

namespace {

using xutest::Bytes;
using xutest::Record;
using xutest::Request;

// An expected write to unit 6 with these payload bytes.
Request W(int sel, Bytes d) { return {6, sel, true, std::move(d)}; }
// An expected read of a selector for which the unit holds no value: it is recorded with len zero
// bytes, so the length asked for is checked too.
Request R0(int sel, size_t len) { return {6, sel, false, Bytes(len, 0)}; }
// An expected read that returns bytes the unit was given beforehand.
Request R(int sel, Bytes d) { return {6, sel, false, std::move(d)}; }

// One row of a byte table: the unit's state, one call, and the full list of requests that call
// must make.
struct Case {
  const char* name;
  std::vector<std::pair<int, Bytes>> device;  // values the unit holds before the call
  std::function<bool(CXuCtrlRV1126&)> op;
  std::vector<Request> expected;
};

// Runs each row on a new record and a new controller, so rows don't affect each other and can be
// reordered. T picks the class under test, but op takes the base class, so the same kind of row
// serves both and calls reach the derived class through its virtual methods.
template <class T>
void RunTable(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto rec = std::make_shared<Record>();
    // Values go in before the call because the read-then-write setters build their byte from what
    // they read.
    for (const auto& [sel, v] : c.device) rec->Set(6, sel, v);
    T ctrl(1, 2, new xutest::RecordingUnitTransfer(rec));
    EXPECT_TRUE(c.op(ctrl));
    // Compares the whole sequence, so an extra, missing or reordered request fails as well as a
    // wrong byte.
    EXPECT_EQ(rec->Take(), c.expected);
  }
}

// Makes 32 consecutive values, so Block(0x40) runs from 0x40 to 0x5F and a misplaced byte is easy
// to spot.
Bytes Block(uint8_t first) {
  Bytes b(32);
  for (int i = 0; i < 32; ++i) b[i] = static_cast<uint8_t>(first + i);
  return b;
}

TEST(XuRv1126Unit6, RV1126Bytes) {
  const Bytes block = Block(0x40);
  // The stream number leads and wider numbers follow low byte first: 1080 is 0x0438 and goes out
  // as 38 04, 4000000 is 0x003D0900 and goes out as 00 09 3D 00. Codec 4 is sent as 7 and codec 3
  // as 5. Flip is bit 1 and mirror bit 0 of one byte, so setting flip on 01 gives 03 and clearing
  // mirror on 03 gives 02. SetDataBlock is told 40 bytes but sends 32.
  RunTable<CXuCtrlRV1126>({
      {"SetResolution(1920,1080,1)", {}, [](auto& c) { return c.SetResolution(1920, 1080, 1); },
       {W(0x10, {0x01, 0x80, 0x07, 0x38, 0x04})}},
      {"SetCodec(4,2) H.265", {}, [](auto& c) { return c.SetCodec(4, 2); }, {W(0x15, {0x02, 0x07})}},
      {"SetCodec(3,2)", {}, [](auto& c) { return c.SetCodec(3, 2); }, {W(0x15, {0x02, 0x05})}},
      {"SetBps(4000000,0)", {}, [](auto& c) { return c.SetBps(4000000, 0); },
       {W(0x0F, {0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x3D, 0x00})}},
      {"SetFps(25,1)", {}, [](auto& c) { return c.SetFps(25, 1); }, {W(0x11, {0x01, 25})}},
      {"SetStreamFps(30,2)", {}, [](auto& c) { return c.SetStreamFps(30, 2); }, {W(0x11, {0x02, 30})}},
      {"SetGop(300,1)", {}, [](auto& c) { return c.SetGop(300, 1); }, {W(0x0D, {0x01, 0x2C, 0x01})}},
      {"ResetGop(2)", {}, [](auto& c) { return c.ResetGop(2); }, {W(0x0D, {0x02, 0x00, 0x00})}},
      {"StartStream(2)", {}, [](auto& c) { return c.StartStream(2); }, {W(0x12, {0x02, 0x01})}},
      {"StopStream(0)", {}, [](auto& c) { return c.StopStream(0); }, {W(0x12, {0x00, 0x00})}},
      {"SetStreamFormat(H.265,1280x720,15,1)", {}, [](auto& c) { return c.SetStreamFormat(4, 1280, 720, 15, 1); },
       {W(0x10, {0x01, 0x00, 0x05, 0xD0, 0x02}), W(0x15, {0x01, 0x07}), W(0x11, {0x01, 15})}},
      {"SetAddInfo(true)", {}, [](auto& c) { return c.SetAddInfo(true); }, {R0(0x1E, 1), W(0x1E, {1}), R0(0x1E, 1)}},
      {"SetFaceTracking(false) writes 2", {{0x1F, {1}}}, [](auto& c) { return c.SetFaceTracking(false); },
       {R(0x1F, {1}), W(0x1F, {2})}},
      {"SetSoundTracking(true) writes 3", {}, [](auto& c) { return c.SetSoundTracking(true); },
       {R0(0x20, 1), W(0x20, {3})}},
      {"SetFlip(true) after 01", {{0x0C, {0x01}}}, [](auto& c) { return c.SetFlip(true, 1); },
       {R(0x0C, {0x01}), W(0x0C, {0x03})}},
      {"SetMirror(false) after 03", {{0x0C, {0x03}}}, [](auto& c) { return c.SetMirror(false, 0); },
       {R(0x0C, {0x03}), W(0x0C, {0x02})}},
      {"SetDataBlock", {}, [&](auto& c) { return c.SetDataBlock(reinterpret_cast<const char*>(block.data()), 40); },
       {W(0x1C, block)}},
  });
}

TEST(XuRv1126Unit6, NewBytes) {
  // The payloads are laid out as for the older class; the selectors differ. SetAddInfo(false)
  // still writes its 0 when the first read already returned 0, so the write is not skipped for an
  // unchanged value. Tracking is written as 3 for on and 2 for off. SetAutoFocus does no mapping:
  // 258 is 0x102, and its low byte 02 is sent.
  RunTable<CXuCtrlRV1126_new>({
      {"SetResolution(1920,1080,1)", {}, [](auto& c) { return c.SetResolution(1920, 1080, 1); },
       {W(0x6D, {0x01, 0x80, 0x07, 0x38, 0x04})}},
      {"SetCodec(4,0)", {}, [](auto& c) { return c.SetCodec(4, 0); }, {W(0x6B, {0x00, 0x07})}},
      {"SetBps(4000000,2)", {}, [](auto& c) { return c.SetBps(4000000, 2); },
       {W(0x6F, {0x02, 0x00, 0x00, 0x00, 0x00, 0x09, 0x3D, 0x00})}},
      {"SetFps(15,0)", {}, [](auto& c) { return c.SetFps(15, 0); }, {W(0x70, {0x00, 15})}},
      {"SetGop(60,0)", {}, [](auto& c) { return c.SetGop(60, 0); }, {W(0x71, {0x00, 60, 0x00})}},
      {"StartStream(2)", {}, [](auto& c) { return c.StartStream(2); }, {W(0x6E, {0x02, 0x01})}},
      {"SetAddInfo(false)", {}, [](auto& c) { return c.SetAddInfo(false); }, {R0(0x74, 1), W(0x74, {0}), R0(0x74, 1)}},
      {"SetFaceTracking(true)", {}, [](auto& c) { return c.SetFaceTracking(true); }, {R0(0x75, 1), W(0x75, {3})}},
      {"SetSoundTracking(false)", {}, [](auto& c) { return c.SetSoundTracking(false); }, {R0(0x76, 1), W(0x76, {2})}},
      {"SetFlip(false) after 03", {{0x77, {0x03}}}, [](auto& c) { return c.SetFlip(false, 0); },
       {R(0x77, {0x03}), W(0x77, {0x01})}},
      {"SetEncodeProfile(1,2,3)", {}, [](auto& c) { return c.SetEncodeProfile(1, 2, 3); },
       {W(0x6C, {0x01, 0x02, 0x03}), R0(0x6C, 3)}},
      {"SetAutoFocus(258) takes the low byte", {}, [](auto& c) { return c.SetAutoFocus(258); }, {W(0x79, {0x02})}},
  });
}

// What each class makes of the unit's answers.
TEST(XuRv1126Unit6, Decoding) {
  // Both classes must decode the same answers the same way; only the selectors they read from
  // differ.
  for (bool isNew : {false, true}) {
    SCOPED_TRACE(isNew ? "new" : "RV1126");
    auto rec = std::make_shared<Record>();
    std::unique_ptr<CXuCtrlRV1126> c(isNew ? new CXuCtrlRV1126_new(1, 2, new xutest::RecordingUnitTransfer(rec))
                                           : new CXuCtrlRV1126(1, 2, new xutest::RecordingUnitTransfer(rec)));
    // The selectors have to match the class chosen above. With a wrong one the value would be
    // stored where the class never reads it.
    const int fwSel = isNew ? 0x6A : 0x1A, idSel = isNew ? 0x69 : 0x1D, blockSel = isNew ? 0x73 : 0x1C;
    const int orientSel = isNew ? 0x77 : 0x0C, faceSel = isNew ? 0x75 : 0x1F;
    // Only the first 8 of the 22 bytes feed the text. The 0xEE filler would show up as 238 if a
    // later byte were used.
    Bytes fw(22, 0xEE);
    const uint8_t head[8] = {0x00, 0x01, 0x02, 0x03, 0x01, 0x02, 0x05, 0x06};
    std::memcpy(fw.data(), head, 8);
    rec->Set(6, fwSel, fw);
    char text[40];
    std::memset(text, 'x', sizeof text);
    ASSERT_TRUE(c->GetFWVersion(text, 22));
    // Bytes 4 and 5 are one number, high byte first, so 01 02 gives 258. Bytes 6 and 7 follow as
    // 5.6, and bytes 1 to 3 as 1.2.3.
    EXPECT_STREQ(text, "258.5.6.1.2.3");
    // The text takes 13 characters and its terminator sits at index 13, so index 14 is the first
    // byte that must keep its filler.
    EXPECT_EQ(text[14], 'x') << "the text and its terminator only";

    // Six numbers at their widest are cut to 21 characters and terminated.
    rec->Set(6, fwSel, Bytes(22, 0xFF));
    ASSERT_TRUE(c->GetFWVersion(text, 22));
    // The full text has 25 characters. 21 of them and the terminator fill the 22 bytes given, so
    // the last ".255" is lost.
    EXPECT_EQ(std::string(text), std::string("65535.255.255.255.255.255").substr(0, 21));

    rec->Set(6, idSel, Block('A'));
    char id[32];
    ASSERT_TRUE(c->GetVersion(id, 32));
    // Compared as raw bytes, because all 32 are filled and no terminator follows.
    EXPECT_EQ(0, std::memcmp(id, Block('A').data(), 32));
    rec->Set(6, blockSel, Block(0x80));
    ASSERT_TRUE(c->GetDataBlock(id, 32));
    EXPECT_EQ(0, std::memcmp(id, Block(0x80).data(), 32));

    // Each starts as the opposite of what 0x02 means (flip on, mirror off), so both getters have
    // to write. The differing stream numbers make no difference to the result.
    bool flip = false, mirror = true;
    rec->Set(6, orientSel, {0x02});
    ASSERT_TRUE(c->GetFlip(&flip, 0));
    ASSERT_TRUE(c->GetMirror(&mirror, 2));
    EXPECT_TRUE(flip);
    EXPECT_FALSE(mirror);

    bool on = false;
    rec->Set(6, faceSel, {0x02});  // any nonzero byte reads as on
    ASSERT_TRUE(c->GetFaceTracking(&on));
    EXPECT_TRUE(on);
    rec->Set(6, faceSel, {0x00});
    ASSERT_TRUE(c->GetFaceTracking(&on));
    EXPECT_FALSE(on);
  }
}

TEST(XuRv1126Unit6, ProbeLooksForItsFirmwareWordWithin32Bytes) {
  struct Case {
    const char* name;
    Bytes ident;
    bool rv1126;
    bool isNew;
  };
  // Builds a 32-byte answer, padded with zeros or cut, so a text of exactly 32 characters has no
  // terminator.
  auto text = [](const std::string& s) {
    Bytes b(32, 0);
    std::memcpy(b.data(), s.data(), std::min<size_t>(s.size(), 32));
    return b;
  };
  // "tamo_rv1126" has 11 characters: after 21 filler characters it just fits into 32 bytes, after
  // 22 its last one is cut off. The last row gives its length, 13, because a string built from the
  // plain literal would end at the zero byte; the search must stop there too and miss the word
  // behind it.
  const Case cases[] = {
      {"tamo firmware", text("tamo_rv1126_v1"), true, false},
      {"dorvan firmware", text("x-dorvan_rv1126_2.0.0.c"), false, true},
      {"empty", text(""), false, false},
      {"word ends at byte 32, no terminator", text(std::string(21, 'z') + "tamo_rv1126"), true, false},
      {"word cut at byte 32", text(std::string(22, 'z') + "tamo_rv1126"), false, false},
      {"word after a zero byte", text(std::string("a\0tamo_rv1126", 13)), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each identification is offered to both classes, so a class must also refuse the other one's
    // firmware.
    for (bool isNew : {false, true}) {
      auto rec = std::make_shared<Record>();
      rec->Set(6, isNew ? 0x69 : 0x1D, c.ident);
      std::unique_ptr<CXuCtrlRV1126> ctrl(isNew
                                              ? new CXuCtrlRV1126_new(1, 2, new xutest::RecordingUnitTransfer(rec))
                                              : new CXuCtrlRV1126(1, 2, new xutest::RecordingUnitTransfer(rec)));
      EXPECT_EQ(ctrl->IsWork(), isNew ? c.isNew : c.rv1126) << (isNew ? "new" : "RV1126");
    }
  }
}

TEST(XuRv1126Unit6, ShortBuffersMakeNoRequest) {
  auto rec = std::make_shared<Record>();
  CXuCtrlRV1126_new c(1, 2, new xutest::RecordingUnitTransfer(rec));
  char buf[64];
  std::memset(buf, 'q', sizeof buf);
  // Unlike a call that cuts its text to fit, GetVersion here needs the full 32 bytes, and 31 is
  // refused. The firmware version needs 22, so 21 is refused.
  EXPECT_FALSE(c.GetVersion(buf, 31));
  EXPECT_FALSE(c.GetDataBlock(buf, 31));
  EXPECT_FALSE(c.SetDataBlock(buf, 31));
  EXPECT_FALSE(c.GetFWVersion(buf, 21));
  EXPECT_FALSE(c.GetDataBlock(nullptr, 32));
  EXPECT_FALSE(c.GetFlip(nullptr, 0));
  EXPECT_FALSE(c.GetAutoFocus(nullptr));
  EXPECT_EQ(rec->Count(), 0u);
  // A refused call must not have touched the buffer, not even to clear it.
  for (char ch : buf) ASSERT_EQ(ch, 'q');
}

// A failed request ends the operation: nothing after it is sent, no output is written.
TEST(XuRv1126Unit6, FailedRequestStopsTheOperation) {
  // failFrom counts requests from zero and requests includes the failed one, so it is failFrom
  // plus 1 in each row.
  struct Case {
    const char* name;
    int failFrom;
    std::function<bool(CXuCtrlRV1126_new&)> op;
    size_t requests;
  };
  // Shared by the getter rows and checked after the loop, so one getter writing on failure is
  // enough to fail the test.
  bool flag = true;
  int value = 77;
  // A failed read must stop SetFlip before its write, since the new byte would be built from a
  // value that never arrived. In SetStreamFormat the resolution has already been sent when the
  // codec fails, and the frame rate must not follow.
  const Case cases[] = {
      {"SetAddInfo, the write fails", 1, [](auto& c) { return c.SetAddInfo(true); }, 2},
      {"SetAddInfo, the read-back fails", 2, [](auto& c) { return c.SetAddInfo(true); }, 3},
      {"SetFlip, the read fails", 0, [](auto& c) { return c.SetFlip(true, 0); }, 1},
      {"SetEncodeProfile, the read-back fails", 1, [](auto& c) { return c.SetEncodeProfile(0, 1, 1); }, 2},
      {"SetStreamFormat, the codec fails", 1, [](auto& c) { return c.SetStreamFormat(3, 640, 360, 30, 0); }, 2},
      {"GetFlip", 0, [&](auto& c) { return c.GetFlip(&flag, 0); }, 1},
      {"GetFaceTracking", 0, [&](auto& c) { return c.GetFaceTracking(&flag); }, 1},
      {"GetAutoFocus returns the read's result", 0, [&](auto& c) { return c.GetAutoFocus(&value); }, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto rec = std::make_shared<Record>();
    rec->failFrom = k.failFrom;
    CXuCtrlRV1126_new c(1, 2, new xutest::RecordingUnitTransfer(rec));
    EXPECT_FALSE(k.op(c));
    EXPECT_EQ(rec->Count(), k.requests);
  }
  EXPECT_TRUE(flag);
  EXPECT_EQ(value, 77);

  auto rec = std::make_shared<Record>();
  // 0xC8 has its top bit set, so it tells an unsigned reading (200) from a signed one (-56).
  rec->Set(6, 0x79, {0xC8});
  CXuCtrlRV1126_new c(1, 2, new xutest::RecordingUnitTransfer(rec));
  ASSERT_TRUE(c.GetAutoFocus(&value));
  EXPECT_EQ(value, 200);
}

// Every operation that would reach the unit, for the tables below.
std::vector<std::pair<const char*, std::function<bool(CXuCtrlRV1126_new&)>>> UnitOperations() {
  // Static because the lambdas use these without a capture and are called after this function has
  // returned. 64 bytes satisfy the length checks, so what fails is the request and not the
  // argument.
  static char buf[64];
  static bool flag;
  static int value;
  // GetAutoFocus belongs here because this class reads it from the unit. GetAutoFocusMode is not
  // in the list and is checked on its own further down.
  return {
      {"StartStream", [](auto& c) { return c.StartStream(0); }},
      {"StopStream", [](auto& c) { return c.StopStream(0); }},
      {"SetStreamFormat", [](auto& c) { return c.SetStreamFormat(3, 640, 360, 30, 0); }},
      {"SetAddInfo", [](auto& c) { return c.SetAddInfo(true); }},
      {"SetBps", [](auto& c) { return c.SetBps(1000, 0); }},
      {"SetGop", [](auto& c) { return c.SetGop(30, 0); }},
      {"SetFps", [](auto& c) { return c.SetFps(30, 0); }},
      {"ResetGop", [](auto& c) { return c.ResetGop(0); }},
      {"SetFlip", [](auto& c) { return c.SetFlip(true, 0); }},
      {"GetFlip", [](auto& c) { return c.GetFlip(&flag, 0); }},
      {"SetMirror", [](auto& c) { return c.SetMirror(true, 0); }},
      {"GetMirror", [](auto& c) { return c.GetMirror(&flag, 0); }},
      {"GetDataBlock", [](auto& c) { return c.GetDataBlock(buf, 64); }},
      {"SetDataBlock", [](auto& c) { return c.SetDataBlock(buf, 64); }},
      {"GetFWVersion", [](auto& c) { return c.GetFWVersion(buf, 64); }},
      {"GetVersion", [](auto& c) { return c.GetVersion(buf, 64); }},
      {"SetEncodeProfile", [](auto& c) { return c.SetEncodeProfile(0, 1, 2); }},
      {"SetFaceTracking", [](auto& c) { return c.SetFaceTracking(true); }},
      {"GetFaceTracking", [](auto& c) { return c.GetFaceTracking(&flag); }},
      {"SetSoundTracking", [](auto& c) { return c.SetSoundTracking(true); }},
      {"GetSoundTracking", [](auto& c) { return c.GetSoundTracking(&flag); }},
      {"GetAutoFocus", [](auto& c) { return c.GetAutoFocus(&value); }},
      {"SetAutoFocus", [](auto& c) { return c.SetAutoFocus(1); }},
      {"SetResolution", [](auto& c) { return c.SetResolution(640, 360, 0); }},
      {"SetCodec", [](auto& c) { return c.SetCodec(3, 0); }},
      {"SetStreamFps", [](auto& c) { return c.SetStreamFps(30, 0); }},
      {"SetStreamOn", [](auto& c) { return c.SetStreamOn(1, 0); }},
      {"IsWork", [](auto& c) { return c.IsWork(); }},
  };
}

TEST(XuRv1126Unit6, AfterReleaseEveryOperationFailsWithoutARequest) {
  auto rec = std::make_shared<Record>();
  rec->Set(6, 0x69, Block('d'));
  CXuCtrlRV1126_new c(1, 2, new xutest::RecordingUnitTransfer(rec));
  c.Release();
  // A second Release must be harmless.
  c.Release();
  for (const auto& [name, op] : UnitOperations()) EXPECT_FALSE(op(c)) << name;
  // Failing is not enough: the operations must not reach the transport at all once it is released.
  EXPECT_EQ(rec->Count(), 0u);
}

// On its own transport, which reaches no device, nothing succeeds and no output is
// written; the support answers stay as the class defines them.
TEST(XuRv1126Unit6, OverTheInertTransportNothingSucceeds) {
  // The constructor without a transport argument supplies the inert one.
  CXuCtrlRV1126_new c(1, 2);
  for (const auto& [name, op] : UnitOperations()) EXPECT_FALSE(op(c)) << name;
  CXuCtrlRV1126 old(1, 2);
  EXPECT_FALSE(old.IsWork());
  // Starts true, so a getter that wrote a default on failure would be noticed.
  bool flag = true;
  EXPECT_FALSE(old.GetFaceTracking(&flag));
  EXPECT_TRUE(flag);
  EXPECT_FALSE(old.IsSupportAutoFocus());
  EXPECT_FALSE(old.SetAutoFocus(1));
  EXPECT_FALSE(old.SetEncodeProfile(0, 1, 1));

  // The casts give both pointers one type, which a braced list in a range loop needs. Both classes
  // must give the same fixed answers, with or without a working transport.
  for (IXuCtrl* x : {static_cast<IXuCtrl*>(&c), static_cast<IXuCtrl*>(&old)}) {
    EXPECT_EQ(x->GetCameraType(), 4);
    EXPECT_EQ(x->GetStreamCount(), 3);
    EXPECT_EQ(x->GetStreamMode(), 3);
    EXPECT_EQ(x->GetAddInfoSize(), 28);
    EXPECT_TRUE(x->IsSupportAddInfo() && x->IsSupportBps() && x->IsSupportGop() && x->IsSupportFps() &&
                x->IsSupportResetGop() && x->IsSupportFlip(2) && x->IsSupportMirror(1) &&
                x->IsSupportGetDataBlock() && x->IsSupportSetDataBlock() && x->IsSupportFwVersion() &&
                x->IsSupportFaceTracking() && x->IsSupportSoundTracking());
    EXPECT_FALSE(x->IsSupportInfoBlock() || x->IsSupportSensor() || x->IsSupportCanvas());
  }
  // Here the two classes part: the newer one reports these two features, the older one does not.
  EXPECT_TRUE(c.IsSupportReserved44());
  EXPECT_TRUE(c.IsSupportAutoFocus());
  EXPECT_FALSE(old.IsSupportReserved44());
  int mode = 5;
  // Auto-focus support does not make the mode getter succeed; it returns false and leaves mode at
  // 5.
  EXPECT_FALSE(c.GetAutoFocusMode(&mode));
  EXPECT_EQ(mode, 5);
}

TEST(XuRv1126Unit6, FactoryCreatorOfTheNewClassProbesFalse) {
  // Created without a device, so the object must still be built and its probe must simply answer
  // false, without a crash.
  IXuCtrl* ctrl = CreateXuCtrlRV1126_new(0x2E7D, 0x4001, nullptr);
  ASSERT_NE(ctrl, nullptr);
  EXPECT_NE(dynamic_cast<CXuCtrlRV1126_new*>(ctrl), nullptr);
  EXPECT_FALSE(ctrl->IsWork());
  // Objects made by a creator function are given back through DestroyXuCtrl, not deleted directly.
  DestroyXuCtrl(ctrl);
}

}  // namespace
