/*
 * Checks the defaults of the IXuCtrl base class and how the factory picks a class for a camera.
 * The first test runs a table of calls against a plain IXuCtrl, comparing each result and making
 * sure that outputs keep their preset values except where the table allows a change. The second
 * feeds ProbeXuCandidates with classes that log their construction, probe, release and deletion,
 * so the order of events can be compared as text. The third calls XuCtrlFactory with the real id
 * tables and a fake device, swapping the firmware configuration between calls to change which
 * class is chosen.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <typeinfo>
#include <functional>
#include <vector>

#include "fake_xu_device.h"
#include "oskora/platform/firmware_2007.h"
#include "xu_ctrl.h"
#include "xu_ctrl_rv1126.h"
#include "xu_ctrl_rv1126_2007.h"
#include "xu_factory.h"

namespace {

namespace virt = oskora::platform::video::virt;

// Preset for integer outputs. It is nonzero so that a method that stores 0 can be told from one
// that leaves its output alone.
constexpr int kSentinel = 0x5A5A;

// Targets for whatever a slot may write. The integers start as kSentinel, the text as 'x' and the
// flag as true, so clearing the flag to false shows up as a change.
struct Outputs {
  int ints[64];
  int a = kSentinel, b = kSentinel, c = kSentinel;
  bool flag = true;
  char buf[64];
  Outputs() {
    for (int& i : ints) i = kSentinel;
    std::memset(buf, 'x', sizeof buf);
  }
};

// The side effects a base method may have on its outputs. A row that names none of them requires
// that Outputs stays exactly as constructed.
enum class Touch { None, ClearsFlag, ZeroesA };

// One row of the table. The lambda turns bool results into int, so that methods returning bool and
// methods returning a number share one comparison.
struct Slot {
  const char* name;
  std::function<int(IXuCtrl&, Outputs&)> call;
  int result;
  Touch touch = Touch::None;
};

// Callers may rely on these defaults when a subclass does not override a method, so a changed
// default in IXuCtrl must be matched by a changed row here.
TEST(IXuCtrlBase, EverySlotGivesItsBaseAnswer) {
  // Rows give the name for the trace, the call, the expected result and, where an output changes,
  // the kind of change. Most expect 0; GetStreamCount and IsWork expect 1. Arguments are plausible
  // values, so a 0 does not come merely from passing null pointers.
  const std::vector<Slot> slots = {
      {"StartStream", [](IXuCtrl& x, Outputs&) { return int(x.StartStream(0)); }, 0},
      {"StopStream", [](IXuCtrl& x, Outputs&) { return int(x.StopStream(0)); }, 0},
      {"SetStreamFormat", [](IXuCtrl& x, Outputs&) { return int(x.SetStreamFormat(3, 1920, 1080, 30, 1)); }, 0},
      {"IsSupportAddInfo", [](IXuCtrl& x, Outputs&) { return int(x.IsSupportAddInfo()); }, 0},
      {"GetAddInfoSize", [](IXuCtrl& x, Outputs&) { return x.GetAddInfoSize(); }, 0},
      {"SetAddInfo", [](IXuCtrl& x, Outputs&) { return int(x.SetAddInfo(true)); }, 0},
      {"IsSupportBps", [](IXuCtrl& x, Outputs&) { return int(x.IsSupportBps()); }, 0},
      {"SetBps", [](IXuCtrl& x, Outputs&) { return int(x.SetBps(1, 0)); }, 0},
      {"IsSupportGop", [](IXuCtrl& x, Outputs&) { return int(x.IsSupportGop()); }, 0},
      {"SetGop", [](IXuCtrl& x, Outputs&) { return int(x.SetGop(1, 0)); }, 0},
      {"IsSupportFps", [](IXuCtrl& x, Outputs&) { return int(x.IsSupportFps()); }, 0},
      {"SetFps", [](IXuCtrl& x, Outputs&) { return int(x.SetFps(1, 0)); }, 0},
      {"IsSupportResetGop", [](IXuCtrl& x, Outputs&) { return int(x.IsSupportResetGop()); }, 0},
      {"ResetGop", [](IXuCtrl& x, Outputs&) { return int(x.ResetGop(0)); }, 0},
      {"IsSupportFlip", [](IXuCtrl& x, Outputs&) { return int(x.IsSupportFlip(0)); }, 0},
      {"SetFlip", [](IXuCtrl& x, Outputs&) { return int(x.SetFlip(true, 0)); }, 0},
      {"GetFlip", [](IXuCtrl& x, Outputs& o) { return int(x.GetFlip(&o.flag, 0)); }, 0, Touch::ClearsFlag},
      {"IsSupportMirror", [](IXuCtrl& x, Outputs&) { return int(x.IsSupportMirror(0)); }, 0},
      {"SetMirror", [](IXuCtrl& x, Outputs&) { return int(x.SetMirror(true, 0)); }, 0},
      {"GetMirror", [](IXuCtrl& x, Outputs& o) { return int(x.GetMirror(&o.flag, 0)); }, 0, Touch::ClearsFlag},
      {"IsSupportGetDataBlock", [](IXuCtrl& x, Outputs&) { return int(x.IsSupportGetDataBlock()); }, 0},
      {"GetDataBlock", [](IXuCtrl& x, Outputs& o) { return int(x.GetDataBlock(o.buf, 64)); }, 0},
      {"IsSupportSetDataBlock", [](IXuCtrl& x, Outputs&) { return int(x.IsSupportSetDataBlock()); }, 0},
      {"SetDataBlock", [](IXuCtrl& x, Outputs& o) { return int(x.SetDataBlock(o.buf, 64)); }, 0},
      {"IsSupportFwVersion", [](IXuCtrl& x, Outputs&) { return int(x.IsSupportFwVersion()); }, 0},
      {"GetFWVersion", [](IXuCtrl& x, Outputs& o) { return int(x.GetFWVersion(o.buf, 64)); }, 0},
      {"GetVersion", [](IXuCtrl& x, Outputs& o) { return int(x.GetVersion(o.buf, 64)); }, 0},
      {"SetEncodeProfile", [](IXuCtrl& x, Outputs&) { return int(x.SetEncodeProfile(0, 0, 2)); }, 0},
      {"Reserved29", [](IXuCtrl& x, Outputs&) { return int(x.Reserved29(1, 2)); }, 0},
      {"IsSupportInfoBlock", [](IXuCtrl& x, Outputs&) { return int(x.IsSupportInfoBlock()); }, 0},
      {"GetInfoBlock", [](IXuCtrl& x, Outputs& o) { return int(x.GetInfoBlock(o.buf, 64)); }, 0},
      {"IsSupportReserved32", [](IXuCtrl& x, Outputs&) { return int(x.IsSupportReserved32()); }, 0},
      {"Reserved33", [](IXuCtrl& x, Outputs&) { return int(x.Reserved33(1, true)); }, 0},
      {"IsSupportFaceTracking", [](IXuCtrl& x, Outputs&) { return int(x.IsSupportFaceTracking()); }, 0},
      {"SetFaceTracking", [](IXuCtrl& x, Outputs&) { return int(x.SetFaceTracking(true)); }, 0},
      {"GetFaceTracking", [](IXuCtrl& x, Outputs& o) { return int(x.GetFaceTracking(&o.flag)); }, 0, Touch::ClearsFlag},
      {"IsSupportSoundTracking", [](IXuCtrl& x, Outputs&) { return int(x.IsSupportSoundTracking()); }, 0},
      {"SetSoundTracking", [](IXuCtrl& x, Outputs&) { return int(x.SetSoundTracking(true)); }, 0},
      {"GetSoundTracking", [](IXuCtrl& x, Outputs& o) { return int(x.GetSoundTracking(&o.flag)); }, 0, Touch::ClearsFlag},
      {"IsSupportReserved40", [](IXuCtrl& x, Outputs&) { return int(x.IsSupportReserved40()); }, 0},
      {"IsSupportReserved41", [](IXuCtrl& x, Outputs&) { return int(x.IsSupportReserved41()); }, 0},
      {"Reserved42", [](IXuCtrl& x, Outputs&) { return int(x.Reserved42(1)); }, 0},
      {"Reserved43", [](IXuCtrl& x, Outputs& o) { return int(x.Reserved43(&o.a)); }, 0, Touch::ZeroesA},
      {"IsSupportReserved44", [](IXuCtrl& x, Outputs&) { return int(x.IsSupportReserved44()); }, 0},
      {"IsSupportReserved45", [](IXuCtrl& x, Outputs&) { return int(x.IsSupportReserved45()); }, 0},
      {"IsSupportAutoFocus", [](IXuCtrl& x, Outputs&) { return int(x.IsSupportAutoFocus()); }, 0},
      {"GetAutoFocus", [](IXuCtrl& x, Outputs& o) { return int(x.GetAutoFocus(&o.a)); }, 0},
      {"SetAutoFocus", [](IXuCtrl& x, Outputs&) { return int(x.SetAutoFocus(1)); }, 0},
      {"GetAutoFocusMode", [](IXuCtrl& x, Outputs& o) { return int(x.GetAutoFocusMode(&o.a)); }, 0},
      {"IsSupportSensor", [](IXuCtrl& x, Outputs&) { return int(x.IsSupportSensor()); }, 0},
      {"SetSensor", [](IXuCtrl& x, Outputs&) { return int(x.SetSensor(1)); }, 0},
      {"GetSensor", [](IXuCtrl& x, Outputs& o) { return int(x.GetSensor(&o.a)); }, 0},
      {"GetSensorCount", [](IXuCtrl& x, Outputs& o) { return int(x.GetSensorCount(&o.a)); }, 0},
      {"GetSensorType", [](IXuCtrl& x, Outputs& o) { return int(x.GetSensorType(0, &o.a)); }, 0},
      {"IsSupportCanvas", [](IXuCtrl& x, Outputs&) { return int(x.IsSupportCanvas()); }, 0},
      {"GetCanvasMask", [](IXuCtrl& x, Outputs& o) { return int(x.GetCanvasMask(o.ints, &o.a)); }, 0},
      {"GetCanvas", [](IXuCtrl& x, Outputs& o) { return int(x.GetCanvas(&o.a)); }, 0},
      {"SetCanvas", [](IXuCtrl& x, Outputs&) { return int(x.SetCanvas(1)); }, 0},
      {"IsSupportHandGesture", [](IXuCtrl& x, Outputs&) { return int(x.IsSupportHandGesture()); }, 0},
      {"GetHandGestureMask", [](IXuCtrl& x, Outputs& o) { return int(x.GetHandGestureMask(o.ints, &o.a)); }, 0},
      {"GetHandGesture", [](IXuCtrl& x, Outputs& o) { return int(x.GetHandGesture(&o.a)); }, 0},
      {"SetHandGesture", [](IXuCtrl& x, Outputs&) { return int(x.SetHandGesture(1)); }, 0},
      {"TriggerItem28", [](IXuCtrl& x, Outputs&) { return int(x.TriggerItem28()); }, 0},
      {"IsSupportSub1Ai", [](IXuCtrl& x, Outputs&) { return int(x.IsSupportSub1Ai()); }, 0},
      {"GetSub1AiMask", [](IXuCtrl& x, Outputs& o) { return int(x.GetSub1AiMask(o.ints, &o.a)); }, 0},
      {"GetSub1Ai", [](IXuCtrl& x, Outputs& o) { return int(x.GetSub1Ai(&o.a)); }, 0},
      {"SetSub1Ai", [](IXuCtrl& x, Outputs&) { return int(x.SetSub1Ai(1)); }, 0},
      {"IsSupportMosaic", [](IXuCtrl& x, Outputs&) { return int(x.IsSupportMosaic()); }, 0},
      {"GetMosaicMask", [](IXuCtrl& x, Outputs& o) { return int(x.GetMosaicMask(o.ints, &o.a)); }, 0},
      {"GetMosaic", [](IXuCtrl& x, Outputs& o) { return int(x.GetMosaic(&o.a)); }, 0},
      {"SetMosaic", [](IXuCtrl& x, Outputs&) { return int(x.SetMosaic(1)); }, 0},
      {"IsSupportAudioMode", [](IXuCtrl& x, Outputs&) { return int(x.IsSupportAudioMode()); }, 0},
      {"GetAudioModeMask", [](IXuCtrl& x, Outputs& o) { return int(x.GetAudioModeMask(o.ints, &o.a)); }, 0},
      {"SetAudioMode", [](IXuCtrl& x, Outputs&) { return int(x.SetAudioMode(1, 0, 1)); }, 0},
      {"GetAudioMode", [](IXuCtrl& x, Outputs& o) { return int(x.GetAudioMode(&o.a, &o.b, &o.c)); }, 0},
      {"GetAcousticBaffleCount", [](IXuCtrl& x, Outputs& o) { return int(x.GetAcousticBaffleCount(&o.a)); }, 0},
      {"GetAcousticBaffleName", [](IXuCtrl& x, Outputs& o) { return int(x.GetAcousticBaffleName(0, &o.a)); }, 0},
      {"GetFeatureDisableFlags", [](IXuCtrl& x, Outputs& o) { return int(x.GetFeatureDisableFlags(o.ints, &o.a)); }, 0},
      {"IsSupportHideMode", [](IXuCtrl& x, Outputs&) { return int(x.IsSupportHideMode()); }, 0},
      {"GetHideMode", [](IXuCtrl& x, Outputs& o) { return int(x.GetHideMode(&o.a)); }, 0},
      {"SetHideMode", [](IXuCtrl& x, Outputs&) { return int(x.SetHideMode(1)); }, 0},
      {"IsSupportPip", [](IXuCtrl& x, Outputs&) { return int(x.IsSupportPip()); }, 0},
      {"GetPip", [](IXuCtrl& x, Outputs& o) { return int(x.GetPip(&o.a)); }, 0},
      {"SetPip", [](IXuCtrl& x, Outputs&) { return int(x.SetPip(1)); }, 0},
      {"IsSupportDoaTest", [](IXuCtrl& x, Outputs&) { return int(x.IsSupportDoaTest()); }, 0},
      {"GetDoaTest", [](IXuCtrl& x, Outputs& o) { return int(x.GetDoaTest(&o.a)); }, 0},
      {"SetDoaTest", [](IXuCtrl& x, Outputs&) { return int(x.SetDoaTest(1)); }, 0},
      {"IsSupportFactoryTest", [](IXuCtrl& x, Outputs&) { return int(x.IsSupportFactoryTest()); }, 0},
      {"GetFactoryTestMask", [](IXuCtrl& x, Outputs& o) { return int(x.GetFactoryTestMask(o.ints, &o.a)); }, 0},
      {"GetFactoryTest", [](IXuCtrl& x, Outputs& o) { return int(x.GetFactoryTest(o.ints, &o.a)); }, 0},
      {"SetFactoryTest", [](IXuCtrl& x, Outputs& o) { return int(x.SetFactoryTest(o.ints, 1)); }, 0},
      {"GetStreamCount", [](IXuCtrl& x, Outputs&) { return x.GetStreamCount(); }, 1},
      {"GetCameraType", [](IXuCtrl& x, Outputs&) { return x.GetCameraType(); }, 0},
      {"GetStreamMode", [](IXuCtrl& x, Outputs&) { return x.GetStreamMode(); }, 0},
      {"IsWork", [](IXuCtrl& x, Outputs&) { return int(x.IsWork()); }, 1},
  };
  // Catches a row lost or added by accident. A new virtual method on IXuCtrl needs its own row and
  // a higher number here.
  EXPECT_EQ(slots.size(), 95u);  // every slot but Release, called last below

  // Allocated with new because DestroyXuCtrl takes the object over at the end.
  IXuCtrl* ctrl = new IXuCtrl(0x1234, 0x5678);
  for (const Slot& s : slots) {
    SCOPED_TRACE(s.name);
    // Fresh for each row, so that a flag cleared by GetFlip cannot make the later GetMirror row
    // look right.
    Outputs o;
    EXPECT_EQ(s.call(*ctrl, o), s.result);
    // The flag stays true unless the row says ClearsFlag. For GetFlip the result is 0 and the flag
    // must be false, while a, b and c still hold 0x5A5A.
    EXPECT_EQ(o.flag, s.touch != Touch::ClearsFlag);
    // Only the Reserved43 row carries ZeroesA, so there a must read 0. GetAutoFocus also takes a
    // pointer to a and returns 0, but must leave 0x5A5A in place.
    EXPECT_EQ(o.a, s.touch == Touch::ZeroesA ? 0 : kSentinel);
    EXPECT_EQ(o.b, kSentinel);
    EXPECT_EQ(o.c, kSentinel);
    // ASSERT stops at the first changed element instead of printing up to 64 failures for one
    // overwritten array.
    for (int v : o.ints) ASSERT_EQ(v, kSentinel);
    for (char c : o.buf) ASSERT_EQ(c, 'x');
  }
  ctrl->Release();
  ctrl->Release();  // idempotent
  DestroyXuCtrl(ctrl);
  // A null pointer must be accepted, so callers can pass on a factory result without testing it
  // first.
  DestroyXuCtrl(nullptr);
}

// A class that counts what happens to it, for the probe chain.
struct Counters {
  // Events in the order they happened, each a verb and a class name, such as "probe KTN".
  std::vector<std::string> events;
};

class CountingCtrl : public IXuCtrl {
 public:
  // Keeps the name and counter pointers without copying what they point to, so both must outlive
  // the object. The names are static literals, and the counters live until the end of the case.
  CountingCtrl(const char* name, bool works, Counters* c) : IXuCtrl(1, 2), name_(name), works_(works), c_(c) {
    c_->events.push_back(std::string("new ") + name_);
  }
  // Logged apart from Release, so the test can tell that an object was both released and deleted,
  // and in which order.
  ~CountingCtrl() override { c_->events.push_back(std::string("delete ") + name_); }
  void Release() override { c_->events.push_back(std::string("release ") + name_); }
  bool IsWork() override {
    c_->events.push_back(std::string("probe ") + name_);
    return works_;
  }

 private:
  const char* name_;
  bool works_;
  Counters* c_;
};

// The maker functions receive only two ids and a device, so the log and the probe answers reach
// them through these globals. Each case sets both before it runs the chain; a pointer left from an
// earlier case would refer to a destroyed Counters.
Counters* g_counters = nullptr;
// Indexed by the template argument of Make, in the order 2007, KTN, new, RV1126.
bool g_works[4];

// Each N yields a distinct function with the plain signature the candidate table takes. N selects
// both the name and the probe answer, so Make<1> builds "KTN" and answers g_works[1].
template <int N>
IXuCtrl* Make(int, int, oskora::platform::video::ICaptureDevice*) {
  static const char* const kNames[] = {"2007", "KTN", "new", "RV1126"};
  return new CountingCtrl(kNames[N], g_works[N], g_counters);
}
// Plays a candidate whose class is not available: it builds nothing and logs nothing, so the chain
// must move on without a probe or a release.
IXuCtrl* MakeNull(int, int, oskora::platform::video::ICaptureDevice*) { return nullptr; }

// A rejected candidate must be released and deleted before the next one is built, so that two
// objects never hold the device at once. The exact event lists hold the chain to that order.
TEST(XuCtrlFactory, ProbeChainOrderAndDestroys) {
  struct Case {
    const char* name;
    // Probe answers by candidate index. Entries behind the first passing candidate have no effect,
    // because those classes must not even be constructed.
    bool works[4];
    bool ktnMissing;
    std::vector<std::string> events;
    const char* result;
  };
  // In the second case 2007 answers false, so it is probed, released and deleted, and only then is
  // KTN built; KTN answers true and the list ends there. In the third case all three probed
  // classes go through that cycle, and RV1126 shows up as "new" without a "probe".
  const Case cases[] = {
      {"first passes", {true, true, true, true}, false, {"new 2007", "probe 2007"}, "2007"},
      {"second passes",
       {false, true, true, true},
       false,
       {"new 2007", "probe 2007", "release 2007", "delete 2007", "new KTN", "probe KTN"},
       "KTN"},
      {"all fail, the last is taken unasked",
       {false, false, false, false},
       false,
       {"new 2007", "probe 2007", "release 2007", "delete 2007", "new KTN", "probe KTN", "release KTN",
        "delete KTN", "new new", "probe new", "release new", "delete new", "new RV1126"},
       "RV1126"},
      {"a class not built is skipped",
       {false, false, true, true},
       true,
       {"new 2007", "probe 2007", "release 2007", "delete 2007", "new new", "probe new"},
       "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Counters counters;
    g_counters = &counters;
    // Must come before the chain runs, because Make reads the answer when it constructs the
    // object.
    std::copy(c.works, c.works + 4, g_works);
    // The flag says whether the candidate is probed. It is false for the last entry, which is
    // therefore kept even though its works value is false in the third case.
    const XuCandidate chain[] = {{Make<0>, true}, {c.ktnMissing ? MakeNull : Make<1>, true}, {Make<2>, true},
                                 {Make<3>, false}};
    // The 4 is the length of the chain, followed by the two ids and the device. The device may be
    // null here since none of these makers uses it.
    IXuCtrl* got = ProbeXuCandidates(chain, 4, 1, 2, nullptr);
    ASSERT_NE(got, nullptr);
    // Compared before DestroyXuCtrl, which adds two more events to the same log.
    EXPECT_EQ(counters.events, c.events);
    DestroyXuCtrl(got);
    // Destroying the winner must end the log with its release and then its deletion. For "KTN" the
    // last two entries are "release KTN" and "delete KTN", which also proves that the returned
    // object is the expected one.
    EXPECT_EQ(counters.events.back(), std::string("delete ") + c.result);
    EXPECT_EQ(counters.events[counters.events.size() - 2], std::string("release ") + c.result);
  }
}

// Goes through the real factory with the ids of the data file, in contrast to the hand-made chain
// above.
TEST(XuCtrlFactory, ByCameraType) {
  struct Pair {
    int table, vid, pid;
  };
  // The names must match the first argument of the OSKORA_XU_ID entries, which the macro below
  // pastes in as enumerators. The numeric values carry no camera type; TYPE7 is 1 here, for
  // example.
  enum { TYPE1, TYPE7, TYPE2, TYPE8, TYPE5, TYPE3, TYPE4, TYPE4A, TYPE4B, TYPE6 };
  const Pair pairs[] = {
#define OSKORA_XU_ID(table, v, p) {table, v, p},
#include "oskora/platform/camera_ids.inc"
#undef OSKORA_XU_ID
  };
  // The firmware is declared before the device that points to it, so it is destroyed after it.
  virt::Firmware2007 fw(virt::Firmware2007::Rv1126Config());
  xutest::FakeXuDevice dev(&fw);
  for (const Pair& p : pairs) {
    // Pairs of the type-4 tables and of TYPE8 are left out of the null check. For the remaining
    // tables the factory must return null even though a device is present.
    if (p.table == TYPE4 || p.table == TYPE4A || p.table == TYPE4B || p.table == TYPE8) continue;
    EXPECT_EQ(XuCtrlFactory(p.vid, p.pid, &dev), nullptr) << "table " << p.table;
  }
  // Ids found in no table must give null as well.
  EXPECT_EQ(XuCtrlFactory(0x1, 0x1, &dev), nullptr);

  // A group-A camera with the 2007 firmware gets the 2007 class, probed once by the factory.
  const virt::Firmware2007Config cfg = fw.Config();
  IXuCtrl* ctrl = XuCtrlFactory(cfg.vid, cfg.pid, &dev);
  ASSERT_NE(ctrl, nullptr);
  // Shows that the probe accepted the object, as the same ids give another class further down.
  EXPECT_NE(dynamic_cast<CXuCtrlRV1126_2007*>(ctrl), nullptr);
  EXPECT_EQ(ctrl->GetCameraType(), 4);
  DestroyXuCtrl(ctrl);

  // Older firmware: the probed classes reject it and the factory falls back to the
  // unit-6 class unprobed, whose own probe then fails over the inert transport.
  virt::Firmware2007Config old = cfg;
  // Only the identification text changes. The ids stay the same, so the different class can come
  // only from the probes and not from the table lookup.
  old.identification = "dorvan_rv1126_2.0.0.6";
  // Replaces the configuration behind the existing device, so dev answers as the older firmware
  // from here on.
  fw.SetConfig(old);
  IXuCtrl* fallback = XuCtrlFactory(cfg.vid, cfg.pid, &dev);
  ASSERT_NE(fallback, nullptr);
  // Compares the exact type, since a dynamic_cast would also succeed for a class derived from
  // CXuCtrlRV1126.
  EXPECT_TRUE(typeid(*fallback) == typeid(CXuCtrlRV1126));
  // The factory returned this object although its probe fails, so a caller that needs a working
  // control has to ask IsWork itself.
  EXPECT_FALSE(fallback->IsWork());
  DestroyXuCtrl(fallback);
}

}  // namespace
