// CXuCtrlSigmaStar: the probe over identification and firmware-version texts, units 6
// and 8 through a recording transport, and the class over its own inert transport.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "recording_transport.h"
#include "xu_ctrl_sigmastar.h"
#include "xu_factory.h"

namespace {

using xutest::Bytes;
using xutest::Record;
using xutest::Request;

// The result has exactly size bytes, padded with zeros: Text("2.18", 20) is four characters and
// sixteen zeros. A text as long as size or longer is cut and carries no terminator, which one case
// below relies on.
Bytes Text(const std::string& s, size_t size) {
  Bytes b(size, 0);
  std::memcpy(b.data(), s.data(), std::min(s.size(), size));
  return b;
}

// A SigmaStar object on a recording unit, probed with these texts.
struct Sigma {
  // Held here as well as by the transport, so the log can still be read after the control object
  // has been released.
  std::shared_ptr<Record> rec = std::make_shared<Record>();
  std::unique_ptr<CXuCtrlSigmaStar> ctrl;
  bool work = false;
  // The order matters: the replies must be in the record before IsWork runs the probe, because the
  // probe takes its identification and version texts from there.
  Sigma(const Bytes& ident, const std::string& fw) {
    rec->Set(6, 0x6A, ident);
    rec->Set(6, 0x8A, Text(fw, 20));
    ctrl = std::make_unique<CXuCtrlSigmaStar>(0x2E7D, 0x8001, new xutest::RecordingUnitTransfer(rec));
    work = ctrl->IsWork();
    // Drops the probe's own requests, so a test compares only the requests it causes itself.
    rec->Take();
  }
};

TEST(XuSigmaStar, ProbeOrdersTheIdentificationAndReadsTheVersionNumber) {
  // The order column is the sign of a comparison with pesvin_sigm938, and work is a separate,
  // looser test: pesvin_sigm gives order -1 and still works. In these rows face tracking needs
  // order 0 or above together with version 217 or above. Flip and mirror follow the version alone,
  // from 218, so the empty text reports them although its probe fails.
  struct Case {
    const char* name;
    Bytes ident;
    const char* fw;
    bool work;
    int order;
    int version;
    bool face;
    bool flip;
  };
  // A version is the first number followed by the digits after the dot, so "2.18" gives 218, while
  // "2.x9" stops at the x and gives 2. The 0xE0 row needs bytes compared as unsigned: against the
  // 'm' at the same place a signed char would be negative and sort before it. The row of 32 q's
  // has no zero byte, so the comparison has to stop at the buffer's end.
  const Case cases[] = {
      {"empty text sorts first", Text("", 32), "2.18", false, -1, 218, false, true},
      {"the family word itself", Text("pesvin_sigm", 32), "2.17", true, -1, 217, false, false},
      {"exactly the 938 text", Text("pesvin_sigm938", 32), "2.17", true, 0, 217, true, false},
      {"a later build", Text("pesvin_sigm939_x", 32), "2.18", true, 1, 218, true, true},
      {"any text after the word passes", Text("zzz", 32), "2.16", true, 1, 216, false, false},
      {"a byte above 0x7F sorts after", Text("pesvin_sig\xE0", 32), "2.20", true, 1, 220, true, true},
      {"32 bytes without a terminator", Text(std::string(32, 'q'), 32), "3.00", true, 1, 300, true, true},
      {"version digits stop at a non-digit", Text("pesvin_sigm938", 32), "2.x9", true, 0, 2, false, false},
      {"no version digits", Text("pesvin_sigm938", 32), "", true, 0, 0, false, false},
  };
  // A new object for each row, so no probe result carries over to the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sigma s(c.ident, c.fw);
    EXPECT_EQ(s.work, c.work);
    EXPECT_EQ(s.ctrl->VersionOrder(), c.order);
    EXPECT_EQ(s.ctrl->Version(), c.version);
    EXPECT_EQ(s.ctrl->IsSupportFaceTracking(), c.face);
    EXPECT_EQ(s.ctrl->IsSupportFlip(0), c.flip);
    EXPECT_EQ(s.ctrl->IsSupportMirror(2), c.flip);
  }
}

// Each call must cause exactly one request, with the unit, selector, direction and bytes shown. A
// hidden read before a write would appear as an extra entry.
TEST(XuSigmaStar, Bytes) {
  Sigma s(Text("pesvin_sigm938", 32), "2.18");
  CXuCtrlSigmaStar& c = *s.ctrl;
  Bytes block(32);
  // The bytes run from 0xA0 to 0xBF without repeats, so a shifted, shortened or reordered copy
  // cannot compare equal.
  for (int i = 0; i < 32; ++i) block[i] = static_cast<uint8_t>(0xA0 + i);
  struct Case {
    const char* name;
    std::function<bool()> op;
    std::vector<Request> expected;
  };
  char buf[40];
  // SetFps puts its second argument first on the wire: (25, 1) becomes 01 19. Face tracking is
  // written as 3 for on and 2 for off. For a read, the expected bytes are the reply the fixture
  // stored.
  const Case cases[] = {
      {"SetFps(25,1)", [&] { return c.SetFps(25, 1); }, {{6, 0x66, true, {0x01, 25}}}},
      {"SetFaceTracking(true), no read first", [&] { return c.SetFaceTracking(true); }, {{6, 0x1F, true, {3}}}},
      {"SetFaceTracking(false)", [&] { return c.SetFaceTracking(false); }, {{6, 0x1F, true, {2}}}},
      {"SetDataBlock", [&] { return c.SetDataBlock(reinterpret_cast<const char*>(block.data()), 32); },
       {{6, 0x69, true, block}}},
      {"GetFWVersion with len 20", [&] { return c.GetFWVersion(buf, 20); }, {{6, 0x8A, false, Text("2.18", 20)}}},
  };
  // Take empties the log as it returns it, so each case starts from nothing.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_TRUE(k.op());
    EXPECT_EQ(s.rec->Take(), k.expected);
  }
}

// Flip and mirror are one state of the process, written as one orientation code on unit 8.
TEST(XuSigmaStar, OrientationStateIsSharedByAllObjects) {
  // Two objects with separate records show which one sent a request, while the orientation behind
  // them is common.
  Sigma a(Text("pesvin_sigm938", 32), "2.18");
  Sigma b(Text("pesvin_sigm938", 32), "2.18");
  // The state lives as long as the process and may hold what an earlier test left, so both flags
  // are first set to off and those writes dropped.
  ASSERT_TRUE(a.ctrl->SetFlip(false, 0));
  ASSERT_TRUE(a.ctrl->SetMirror(false, 0));
  a.rec->Take();
  // The codes are 1 for neither, 2 for flip, 3 for both and 4 for mirror alone. Object a sends 2
  // and then 3; b then clears flip and sends 4, not 1, because it sees the mirror that a set. The
  // differing second arguments, 0 and 1, do not separate the state.
  ASSERT_TRUE(a.ctrl->SetFlip(true, 0));
  ASSERT_TRUE(a.ctrl->SetMirror(true, 0));
  ASSERT_TRUE(b.ctrl->SetFlip(false, 1));
  EXPECT_EQ(a.rec->Take(), (std::vector<Request>{{8, 0x01, true, {2}}, {8, 0x01, true, {3}}}));
  EXPECT_EQ(b.rec->Take(), (std::vector<Request>{{8, 0x01, true, {4}}}));
  ASSERT_TRUE(b.ctrl->SetMirror(false, 1));
  EXPECT_EQ(b.rec->Take(), (std::vector<Request>{{8, 0x01, true, {1}}}));

  // Both start as true, so a getter that stored nothing would be noticed.
  bool flip = true, mirror = true;
  ASSERT_TRUE(a.ctrl->GetFlip(&flip, 0));
  ASSERT_TRUE(a.ctrl->GetMirror(&mirror, 0));
  EXPECT_FALSE(flip);
  EXPECT_FALSE(mirror);
  EXPECT_EQ(a.rec->Count(), 0u) << "read from the shared state, not the camera";
}

TEST(XuSigmaStar, FaceTrackingReplies) {
  Sigma s(Text("pesvin_sigm938", 32), "2.18");
  // Replies 3 and 1 mean on, 2 and 0 mean off. Reply 5 is neither: the call still succeeds but
  // leaves the caller's value alone, which is why it is tried from both starting values. The other
  // rows start from the opposite of what they expect.
  const struct {
    uint8_t reply;
    bool start;
    bool expected;
  } cases[] = {{3, false, true}, {1, false, true}, {2, true, false}, {0, true, false}, {5, true, true}, {5, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.reply));
    s.rec->Set(6, 0x1F, {c.reply});
    bool on = c.start;
    EXPECT_TRUE(s.ctrl->GetFaceTracking(&on));
    EXPECT_EQ(on, c.expected);
  }
}

TEST(XuSigmaStar, ShortBuffersFailedRequestsAndRelease) {
  Sigma s(Text("pesvin_sigm938", 32), "2.18");
  char buf[40];
  std::memset(buf, 'k', sizeof buf);
  // Each length is one byte too short: 31 for a 32-byte block, 19 for the 20-byte version. These
  // calls, like the null buffer, must be refused before any request is made.
  EXPECT_FALSE(s.ctrl->GetDataBlock(buf, 31));
  EXPECT_FALSE(s.ctrl->SetDataBlock(buf, 31));
  EXPECT_FALSE(s.ctrl->GetFWVersion(buf, 19));
  EXPECT_FALSE(s.ctrl->GetDataBlock(nullptr, 32));
  EXPECT_FALSE(s.ctrl->SigmaGetVersion(buf, 31));
  EXPECT_EQ(s.rec->Count(), 0u);

  // From here each request fails, starting with the first. A failed read must leave the flag and
  // the whole buffer as they were.
  s.rec->failFrom = 0;
  bool on = true;
  EXPECT_FALSE(s.ctrl->GetFaceTracking(&on));
  EXPECT_TRUE(on);
  EXPECT_FALSE(s.ctrl->GetDataBlock(buf, 32));
  for (char ch : buf) ASSERT_EQ(ch, 'k');
  EXPECT_FALSE(s.ctrl->SetFps(30, 0));

  // Requests would succeed again, so the failures after Release come from the object itself, and
  // the empty count shows that it no longer uses the transport.
  s.rec->failFrom = -1;
  s.rec->Take();
  s.ctrl->Release();
  EXPECT_FALSE(s.ctrl->SetFps(30, 0));
  EXPECT_FALSE(s.ctrl->SetFlip(true, 0));
  EXPECT_FALSE(s.ctrl->SetFaceTracking(true));
  EXPECT_FALSE(s.ctrl->GetFWVersion(buf, 32));
  EXPECT_FALSE(s.ctrl->IsWork());
  EXPECT_EQ(s.rec->Count(), 0u);
  // Flip outlives this object, so the test ends by asking for off. The result is not checked, as a
  // released object cannot send.
  s.ctrl->SetFlip(false, 0);
}

// What the factory gives a type-8 camera: the inert transport reads nothing, the probe
// fails, and every request fails.
TEST(XuSigmaStar, OverTheInertTransport) {
  // The names must match the table names used in the included list; only their being distinct
  // matters here.
  enum { TYPE1, TYPE7, TYPE2, TYPE8, TYPE5, TYPE3, TYPE4, TYPE4A, TYPE4B, TYPE6 };
  struct Pair {
    int table, vid, pid;
  };
  // The list is expanded with two macros: an ID entry becomes one row, and a MODEL entry becomes
  // nothing.
  const Pair pairs[] = {
#define OSKORA_XU_ID(table, v, p) {table, v, p},
#define OSKORA_XU_MODEL(v, p, n)
#include "oskora/platform/camera_ids.inc"
#undef OSKORA_XU_ID
#undef OSKORA_XU_MODEL
  };
  int type8 = 0;
  for (const Pair& p : pairs) {
    if (p.table != TYPE8) continue;
    ++type8;
    IXuCtrl* other = XuCtrlFactory(p.vid, p.pid, nullptr);
    EXPECT_NE(dynamic_cast<CXuCtrlSigmaStar*>(other), nullptr) << "unprobed, for every type-8 camera";
    DestroyXuCtrl(other);
  }
  // Without this count the loop would also pass if no row were of type 8.
  EXPECT_EQ(type8, 3);

  IXuCtrl* ctrl = CreateXuCtrlSigmaStar(0x2E7D, 0x8001, nullptr);
  ASSERT_NE(ctrl, nullptr);
  EXPECT_FALSE(ctrl->IsWork());
  EXPECT_EQ(ctrl->GetCameraType(), 8);
  EXPECT_EQ(ctrl->GetStreamCount(), 3);
  EXPECT_EQ(ctrl->GetStreamMode(), 3);
  EXPECT_EQ(ctrl->GetAddInfoSize(), 28);
  // These abilities are reported even though the probe failed, whereas the four checked next are
  // not.
  EXPECT_TRUE(ctrl->IsSupportAddInfo() && ctrl->IsSupportBps() && ctrl->IsSupportGop() &&
              ctrl->IsSupportResetGop() && ctrl->IsSupportGetDataBlock() && ctrl->IsSupportSetDataBlock() &&
              ctrl->IsSupportFwVersion() && ctrl->IsSupportReserved40());
  EXPECT_FALSE(ctrl->IsSupportFps() || ctrl->IsSupportFaceTracking() || ctrl->IsSupportFlip(0) ||
               ctrl->IsSupportSoundTracking());
  char buf[32];
  // Starts as true to show that the failing GetFaceTracking stores nothing.
  bool on = true;
  EXPECT_FALSE(ctrl->SetFps(30, 0));
  EXPECT_FALSE(ctrl->GetDataBlock(buf, 32));
  EXPECT_FALSE(ctrl->SetDataBlock(buf, 32));
  EXPECT_FALSE(ctrl->GetFWVersion(buf, 32));
  EXPECT_FALSE(ctrl->SetFaceTracking(true));
  EXPECT_FALSE(ctrl->GetFaceTracking(&on));
  EXPECT_TRUE(on);
  EXPECT_FALSE(ctrl->SetMirror(false, 0));
  EXPECT_FALSE(ctrl->SetAddInfo(true));
  EXPECT_FALSE(ctrl->GetVersion(buf, 32));
  DestroyXuCtrl(ctrl);
}

}  // namespace
