// Extension-unit feature exports: the support table and the support gate with a recording
// unit, the model text, and the AI features of the virtual family camera end to end.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "manager.h"
#include "oskora/platform/firmware_2007.h"
#include "oskora/platform/virtual_camera.h"
#include "xu.h"
#include "zuncamera.h"

namespace virt = oskora::platform::video::virt;
using namespace zunds;

namespace {

// Differs from every value the recording unit hands out (9 for integers, 0 or 1 for flags), so an
// output that still holds 77 was not written by the export.
constexpr int kUnset = 77;

// Answers each support query from `support` (absent: false), records every call, and
// answers every operation with `opAnswer`; reads give readInt / readFlag.
class RecordingXu : public IXuCtrl {
 public:
  RecordingXu() : IXuCtrl(0, 0) {}

  // Keyed by the exact names passed to Q, including the stream number for flip and mirror.
  std::map<std::string, bool> support;
  // Also decides whether reads write their output: a refused read leaves the caller's variable
  // alone.
  bool opAnswer = true;
  // Chosen apart from 0, 1 and 77, so a test can tell an integer handed through unchanged from one
  // reduced to a flag.
  int readInt = 9;
  bool readFlag = true;
  // Queries and operations share this one list, so comparing it whole checks the order of calls as
  // well as their presence.
  std::vector<std::string> log;
  // Pointers received by the latest mask read, kept only to compare addresses and never
  // dereferenced here.
  const void* firstPointer = nullptr;
  const void* secondPointer = nullptr;

  // Not logged, so a call to it cannot upset the exact log comparisons in the tests.
  bool IsWork() override { return true; }

  bool IsSupportBps() override { return Q("Bps"); }
  bool IsSupportGop() override { return Q("Gop"); }
  bool IsSupportResetGop() override { return Q("ResetGop"); }
  bool IsSupportFps() override { return Q("Fps"); }
  // The stream is part of the key: a query for stream 0 looks up "Flip0", so asking about the
  // wrong stream finds no entry and shows in the log.
  bool IsSupportFlip(int s) override { return Q("Flip" + std::to_string(s)); }
  bool IsSupportMirror(int s) override { return Q("Mirror" + std::to_string(s)); }
  bool IsSupportGetDataBlock() override { return Q("GetDataBlock"); }
  bool IsSupportSetDataBlock() override { return Q("SetDataBlock"); }
  bool IsSupportFwVersion() override { return Q("FwVersion"); }
  bool IsSupportInfoBlock() override { return Q("InfoBlock"); }
  bool IsSupportReserved32() override { return Q("Reserved32"); }
  bool IsSupportFaceTracking() override { return Q("FaceTracking"); }
  bool IsSupportSoundTracking() override { return Q("SoundTracking"); }
  bool IsSupportReserved40() override { return Q("Reserved40"); }
  bool IsSupportReserved41() override { return Q("Reserved41"); }
  bool IsSupportReserved44() override { return Q("Reserved44"); }
  bool IsSupportReserved45() override { return Q("Reserved45"); }
  bool IsSupportAutoFocus() override { return Q("AutoFocus"); }
  bool IsSupportSensor() override { return Q("Sensor"); }
  bool IsSupportCanvas() override { return Q("Canvas"); }
  bool IsSupportHandGesture() override { return Q("HandGesture"); }
  bool IsSupportSub1Ai() override { return Q("Sub1Ai"); }
  bool IsSupportMosaic() override { return Q("Mosaic"); }
  bool IsSupportAudioMode() override { return Q("AudioMode"); }
  bool IsSupportHideMode() override { return Q("HideMode"); }
  bool IsSupportPip() override { return Q("Pip"); }
  bool IsSupportDoaTest() override { return Q("DoaTest"); }
  bool IsSupportFactoryTest() override { return Q("FactoryTest"); }

  // Entries list arguments in the unit's order, value first and stream second, while the exports
  // take the stream first: SetBps(5000, 1) logs "SetBps 5000 1".
  bool SetBps(int b, int s) override { return Op("SetBps", b, s); }
  bool SetGop(int g, int s) override { return Op("SetGop", g, s); }
  bool SetFps(int f, int s) override { return Op("SetFps", f, s); }
  bool SetFlip(bool f, int s) override { return Op("SetFlip", f, s); }
  bool GetFlip(bool* f, int s) override { return ReadFlag("GetFlip", f, s); }
  bool SetMirror(bool m, int s) override { return Op("SetMirror", m, s); }
  bool GetMirror(bool* m, int s) override { return ReadFlag("GetMirror", m, s); }
  bool SetFaceTracking(bool on) override { return Op("SetFaceTracking", on); }
  bool GetFaceTracking(bool* on) override { return ReadFlag("GetFaceTracking", on); }
  bool SetSoundTracking(bool on) override { return Op("SetSoundTracking", on); }
  bool GetSoundTracking(bool* on) override { return ReadFlag("GetSoundTracking", on); }
  // The length goes into the log so a test can check the size the export offers. The copy itself
  // ignores it and writes six bytes, terminator included.
  bool GetFWVersion(char* buf, int len) override {
    Op("GetFWVersion", len);
    if (opAnswer) std::strcpy(buf, "1.2.3");
    return opAnswer;
  }
  bool SetAutoFocus(int v) override { return Op("SetAutoFocus", v); }
  bool GetAutoFocus(int* v) override { return ReadInt("GetAutoFocus", v); }
  bool GetAutoFocusMode(int* v) override { return ReadInt("GetAutoFocusMode", v); }
  bool SetPip(int v) override { return Op("SetPip", v); }
  bool GetPip(int* v) override { return ReadInt("GetPip", v); }
  bool SetHideMode(int v) override { return Op("SetHideMode", v); }
  bool GetHideMode(int* v) override { return ReadInt("GetHideMode", v); }
  bool SetSensor(int v) override { return Op("SetSensor", v); }
  bool GetSensor(int* v) override { return ReadInt("GetSensor", v); }
  bool SetDoaTest(int v) override { return Op("SetDoaTest", v); }
  bool GetDoaTest(int* v) override { return ReadInt("GetDoaTest", v); }

  // The mask reads fill neither the array nor the count; they only note which pointers arrived.
  bool GetCanvasMask(int* v, int* c) override { return Pass("GetCanvasMask", v, c); }
  bool GetHandGestureMask(int* v, int* c) override { return Pass("GetHandGestureMask", v, c); }
  bool GetSub1AiMask(int* v, int* c) override { return Pass("GetSub1AiMask", v, c); }
  bool GetMosaicMask(int* v, int* c) override { return Pass("GetMosaicMask", v, c); }
  bool GetAudioModeMask(int* v, int* c) override { return Pass("GetAudioModeMask", v, c); }
  bool GetFactoryTestMask(int* v, int* c) override { return Pass("GetFactoryTestMask", v, c); }

 private:
  // Logs before looking up, so a query that is answered false is recorded too. A missing key
  // counts as unsupported and is not inserted into the map.
  bool Q(const std::string& name) {
    log.push_back(name);
    auto it = support.find(name);
    return it != support.end() && it->second;
  }
  // Builds one log entry from the name and the arguments as integers, separated by spaces.
  // Booleans become 0 or 1: Op("SetFlip", true, 0) logs "SetFlip 1 0", and a call without
  // arguments logs the bare name.
  template <class... A>
  bool Op(const char* name, A... args) {
    std::string entry = name;
    // The element type is spelled out because an empty argument pack would give the compiler
    // nothing to deduce it from.
    for (int a : std::initializer_list<int>{static_cast<int>(args)...})
      entry += " " + std::to_string(a);
    log.push_back(entry);
    return opAnswer;
  }
  // A negative stream marks a feature that has no stream, and the entry then carries no number:
  // "GetFaceTracking" against "GetFlip 0".
  bool ReadFlag(const char* name, bool* out, int stream = -1) {
    stream < 0 ? Op(name) : Op(name, stream);
    // Writing only on success lets the tests see what an export does with its output after a
    // refused read.
    if (opAnswer) *out = readFlag;
    return opAnswer;
  }
  bool ReadInt(const char* name, int* out) {
    Op(name);
    if (opAnswer) *out = readInt;
    return opAnswer;
  }
  // Records both addresses even when the answer is false, so the pass-through check works in
  // either case.
  bool Pass(const char* name, int* values, int* count) {
    Op(name);
    firstPointer = values;
    secondPointer = count;
    return opAnswer;
  }
};

// Walks the manager's list from index 0 to the first null entry, holding its mutex throughout, and
// uses the index as the camera id. The first match wins; an unknown name gives -1.
int IdOf(const std::string& displayName) {
  std::lock_guard<std::mutex> lock(Manager().Mutex());
  for (int i = 0; Manager().Camera(i) != nullptr; ++i)
    if (Manager().Camera(i)->displayName == displayName) return i;
  return -1;
}

// Gives every test one family camera and one plain webcam, freshly plugged, with the library
// initialised but neither camera opened. Tests pick the unit they want by calling OpenRecording
// first or by opening the family camera directly.
class Features : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears whatever an earlier test in the same process may have left before new cameras are
    // plugged.
    zuncamera_uninit();
    virt::UnplugAll();
    family_ = virt::Plug("rv1126-2007");
    webcam_ = virt::Plug("uvc");
    // A fatal failure in SetUp makes GoogleTest skip the test body but still run TearDown, which
    // then works with ids that may still be -1.
    ASSERT_FALSE(family_.empty());
    ASSERT_FALSE(webcam_.empty());
    ASSERT_EQ(zuncamera_init(), 1);
    // Ids exist only in the manager's list, so they are looked up by display name after
    // initialisation. A camera that was not listed leaves -1 here.
    family = IdOf(family_);
    webcam = IdOf(webcam_);
  }
  void TearDown() override {
    // Closes both ids whether or not the test opened them, so a test may end early without its own
    // cleanup.
    for (int id : {family, webcam}) zuncamera_close(id);
    // The installed factory captures this fixture, which is destroyed after the test, so it must
    // not stay behind in the manager.
    Manager().SetXuFactory(nullptr);
    zuncamera_uninit();
    virt::UnplugAll();
  }

  // The family camera opened with a recording unit (or none at all).
  RecordingXu* OpenRecording(bool withUnit = true) {
    // Reset first, so a non-null result can only come from the factory running during the open
    // below.
    xu_ = nullptr;
    Manager().SetXuFactory([this, withUnit](int, int, video::ICaptureDevice* dev) -> IXuCtrl* {
      // Other cameras get no recording unit even while this factory is installed; the choice is
      // made by display name.
      if (!withUnit || dev->Info().displayName != family_) return nullptr;
      // Ownership leaves with the returned pointer. The fixture keeps only a borrowed copy, to be
      // used while the camera stays open.
      xu_ = new RecordingXu;
      return xu_;
    });
    EXPECT_EQ(zuncamera_open(family), 1);
    // Drops whatever was asked while opening, so tests compare logs that hold only their own
    // calls.
    if (xu_ != nullptr) xu_->log.clear();
    return xu_;
  }

  // Display names returned by Plug; they also serve as the key for FirmwareOf, while the exports
  // take the integer ids below.
  std::string family_, webcam_;
  int family = -1, webcam = -1;
  RecordingXu* xu_ = nullptr;  // owned by the camera record
};

}  // namespace

// Runs every id from -1 to 26 with all queries answering true, then all false, and demands exactly
// one matching query for each known id.
TEST_F(Features, SupportTableAsksEachFeaturesOwnQuery) {
  // Ids missing here (-1, 3 and 26 in the loop) are expected to ask nothing. Ids 7 and 9 share one
  // query, and id 5 asks about mirror on stream 0 only.
  const std::map<int, const char*> queries = {
      {0, "Bps"},          {1, "Gop"},           {2, "ResetGop"},     {4, "Fps"},
      {5, "Mirror0"},      {6, "SetDataBlock"},  {7, "FwVersion"},    {8, "Reserved44"},
      {9, "FwVersion"},    {10, "InfoBlock"},    {11, "Reserved32"},  {12, "FaceTracking"},
      {13, "SoundTracking"}, {14, "Reserved41"}, {15, "AutoFocus"},   {16, "Sensor"},
      {17, "HandGesture"}, {18, "HideMode"},     {19, "Pip"},         {20, "DoaTest"},
      {21, "Canvas"},      {22, "Mosaic"},       {23, "Sub1Ai"},      {24, "AudioMode"},
      {25, "FactoryTest"},
  };
  RecordingXu* xu = OpenRecording();
  ASSERT_NE(xu, nullptr);
  for (bool answer : {true, false}) {
    for (const auto& q : queries) xu->support[q.second] = answer;
    for (int id = -1; id <= 26; ++id) {
      SCOPED_TRACE(testing::Message() << "feature " << id << " answer " << answer);
      xu->log.clear();
      int supported = kUnset;
      // The return value says the question was answered, not that the feature exists: an unknown
      // id also returns 1, with 0 in the output.
      ASSERT_EQ(zuncamera_eu_support(family, id, &supported), 1);
      auto it = queries.find(id);
      if (it == queries.end()) {
        EXPECT_TRUE(xu->log.empty());
        EXPECT_EQ(supported, 0);
      } else {
        // Comparing the whole log also catches an extra query, not just a missing one.
        EXPECT_EQ(xu->log, std::vector<std::string>{it->second});
        EXPECT_EQ(supported, answer ? 1 : 0);
      }
    }
  }
  // mosaic and sub-stream 1 answer independently of each other
  xu->support["Mosaic"] = true;
  // Opposite answers matter here: had both features used the same query, the two outputs would be
  // equal and one check would fail.
  xu->support["Sub1Ai"] = false;
  int mosaic = kUnset, sub1 = kUnset;
  ASSERT_EQ(zuncamera_eu_support(family, ZUN_EU_MOSAIC, &mosaic), 1);
  ASSERT_EQ(zuncamera_eu_support(family, ZUN_EU_SUB1_AI, &sub1), 1);
  EXPECT_EQ(mosaic, 1);
  EXPECT_EQ(sub1, 0);
}

// Puts each export through three cases: unsupported, supported and done, supported but refused.
// Each row names the one query and the one operation the export may cause.
TEST_F(Features, GatedOperationsCallTheUnitOnlyWhenSupported) {
  struct Row {
    const char* name;
    // Setters ignore the output pointer, so their output must stay at kUnset in all three cases.
    std::function<int(int cam, int* out)> call;
    const char* query;
    const char* op;
    int okOut;    // output after a successful read; kUnset for setters
    int failOut;  // output when the read fails: 0 from a local, kUnset when passed through
  };
  // Arguments are picked to show conversions: set_flip with 7 and set_face_tracking with 2 must
  // both reach the unit as 1, while set_auto_focus with 3 must arrive as 3. Where an export has a
  // stream argument, it differs from the value, so a swap would show.
  const Row rows[] = {
      {"set_bps", [](int c, int*) { return zuncamera_set_bps(c, 1, 5000); }, "Bps",
       "SetBps 5000 1", kUnset, kUnset},
      {"set_gop", [](int c, int*) { return zuncamera_set_gop(c, 2, 60); }, "Gop", "SetGop 60 2",
       kUnset, kUnset},
      {"set_fps", [](int c, int*) { return zuncamera_set_fps(c, 1, 15); }, "Fps", "SetFps 15 1",
       kUnset, kUnset},
      {"set_flip", [](int c, int*) { return zuncamera_set_flip(c, 7); }, "Flip0", "SetFlip 1 0",
       kUnset, kUnset},
      {"get_flip", [](int c, int* o) { return zuncamera_get_flip(c, o); }, "Flip0", "GetFlip 0", 1,
       0},
      {"set_mirror", [](int c, int*) { return zuncamera_set_mirror(c, 0); }, "Mirror0",
       "SetMirror 0 0", kUnset, kUnset},
      {"get_mirror", [](int c, int* o) { return zuncamera_get_mirror(c, o); }, "Mirror0",
       "GetMirror 0", 1, 0},
      {"set_face_tracking", [](int c, int*) { return zuncamera_set_face_tracking(c, 2); },
       "FaceTracking", "SetFaceTracking 1", kUnset, kUnset},
      {"get_face_tracking", [](int c, int* o) { return zuncamera_get_face_tracking(c, o); },
       "FaceTracking", "GetFaceTracking", 1, 0},
      {"set_sound_tracking", [](int c, int*) { return zuncamera_set_sound_tracking(c, 0); },
       "SoundTracking", "SetSoundTracking 0", kUnset, kUnset},
      {"get_sound_tracking", [](int c, int* o) { return zuncamera_get_sound_tracking(c, o); },
       "SoundTracking", "GetSoundTracking", 1, 0},
      {"set_auto_focus", [](int c, int*) { return zuncamera_set_auto_focus(c, 3); }, "AutoFocus",
       "SetAutoFocus 3", kUnset, kUnset},
      {"get_auto_focus", [](int c, int* o) { return zuncamera_get_auto_focus(c, o); }, "AutoFocus",
       "GetAutoFocus", 9, kUnset},
      {"get_auto_focus_mode", [](int c, int* o) { return zuncamera_get_auto_focus_mode(c, o); },
       "AutoFocus", "GetAutoFocusMode", 9, kUnset},
      {"set_pip", [](int c, int*) { return zuncamera_set_pip(c, 4); }, "Pip", "SetPip 4", kUnset,
       kUnset},
      {"get_pip", [](int c, int* o) { return zuncamera_get_pip(c, o); }, "Pip", "GetPip", 9, 0},
      {"set_hide_mode", [](int c, int*) { return zuncamera_set_hide_mode(c, 1); }, "HideMode",
       "SetHideMode 1", kUnset, kUnset},
      {"get_hide_mode", [](int c, int* o) { return zuncamera_get_hide_mode(c, o); }, "HideMode",
       "GetHideMode", 9, 0},
      {"set_sensor", [](int c, int*) { return zuncamera_set_sensor(c, 2); }, "Sensor",
       "SetSensor 2", kUnset, kUnset},
      {"get_sensor", [](int c, int* o) { return zuncamera_get_sensor(c, o); }, "Sensor",
       "GetSensor", 9, 0},
      {"set_doa_test", [](int c, int*) { return zuncamera_set_doa_test(c, 5); }, "DoaTest",
       "SetDoaTest 5", kUnset, kUnset},
      {"get_doa_test", [](int c, int* o) { return zuncamera_get_doa_test(c, o); }, "DoaTest",
       "GetDoaTest", 9, 0},
  };
  RecordingXu* xu = OpenRecording();
  ASSERT_NE(xu, nullptr);
  // In the unsupported case the unit would still accept the operation, so a result of 0 there can
  // only come from the support gate.
  struct Mode {
    const char* what;
    bool supported;
    bool opAnswer;
  } modes[] = {{"unsupported", false, true}, {"done", true, true}, {"refused", true, false}};
  for (const Row& r : rows) {
    for (const Mode& m : modes) {
      SCOPED_TRACE(testing::Message() << r.name << ", " << m.what);
      // Leaves the row's own query as the only key, so an export that asks about another feature
      // is told no and fails the supported cases.
      xu->support.clear();
      xu->support[r.query] = m.supported;
      xu->opAnswer = m.opAnswer;
      xu->log.clear();
      int out = kUnset;
      const int result = r.call(family, &out);
      if (!m.supported) {
        EXPECT_EQ(result, 0);
        // The query alone in the log shows that the operation was never attempted.
        EXPECT_EQ(xu->log, std::vector<std::string>{r.query});
        EXPECT_EQ(out, kUnset);
        continue;
      }
      EXPECT_EQ(result, m.opAnswer ? 1 : 0);
      // The order counts: the query has to come before the operation.
      EXPECT_EQ(xu->log, (std::vector<std::string>{r.query, r.op}));
      // For a refused read, get_pip yields 0 because the export writes its own cleared value,
      // whereas get_auto_focus leaves 77 because the unit gets the caller's pointer.
      EXPECT_EQ(out, m.opAnswer ? r.okOut : r.failOut);
    }
  }
}

TEST_F(Features, FirmwareVersionGetsTheHundredByteBuffer) {
  RecordingXu* xu = OpenRecording();
  ASSERT_NE(xu, nullptr);
  char text[ZUNCAMERA_SHORT_TEXT_MAX];
  // A known filler makes it visible whether a failing call touched the buffer.
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(zuncamera_get_fw_version(family, text), 0);  // not supported
  EXPECT_EQ(text[0], 'x');
  xu->support["FwVersion"] = true;
  // The unsupported call above already logged its query, which would otherwise appear in the
  // comparison below.
  xu->log.clear();
  EXPECT_EQ(zuncamera_get_fw_version(family, text), 1);
  EXPECT_STREQ(text, "1.2.3");
  EXPECT_EQ(xu->log, (std::vector<std::string>{"FwVersion", "GetFWVersion 100"}));
  // The unit supports the feature at this point, so the 0 comes from the export's own null check;
  // the recording unit would have copied into the null pointer.
  EXPECT_EQ(zuncamera_get_fw_version(family, nullptr), 0);
}

// Unlike the gated exports, these go straight to the unit: the support map stays empty, yet the
// calls succeed, and the log holds the operation alone.
TEST_F(Features, MaskExportsPassTheCallersArrayWithoutASupportQuery) {
  struct Row {
    const char* op;
    int (*call)(int, int*, int*);
  } rows[] = {
      {"GetCanvasMask", zuncamera_get_canvas_mask},
      {"GetHandGestureMask", zuncamera_get_hand_gesture_mask},
      {"GetSub1AiMask", zuncamera_get_sub1_ai_mask},
      {"GetMosaicMask", zuncamera_get_mosaic_mask},
      {"GetAudioModeMask", zuncamera_get_audio_mode_mask},
      {"GetFactoryTestMask", zuncamera_get_factory_test_mask},
  };
  RecordingXu* xu = OpenRecording();
  ASSERT_NE(xu, nullptr);
  for (const Row& r : rows) {
    for (bool answer : {true, false}) {
      SCOPED_TRACE(testing::Message() << r.op << " " << answer);
      // Left uninitialised on purpose of the check: only its address is compared, and the
      // recording unit never fills it.
      int values[ZUNCAMERA_MASK_MAX];
      int count = kUnset;
      xu->opAnswer = answer;
      xu->log.clear();
      EXPECT_EQ(r.call(family, values, &count), answer ? 1 : 0);
      EXPECT_EQ(xu->log, std::vector<std::string>{r.op});
      EXPECT_EQ(xu->firstPointer, values);
      EXPECT_EQ(xu->secondPointer, &count);
      // Null arguments must give 0 even in the pass where the unit answers true, so the refusal is
      // the export's own.
      EXPECT_EQ(r.call(family, nullptr, &count), 0);
      EXPECT_EQ(r.call(family, values, nullptr), 0);
    }
  }
}

// With the factory returning null the camera still opens, but every feature export fails. The
// model text does not depend on the unit and must still be available.
TEST_F(Features, CameraWithoutAUnitAnswersZeroButKnowsItsModel) {
  OpenRecording(false);
  int supported = kUnset;
  // Here the call itself fails, unlike an unknown id on a camera with a unit, which returns 1. The
  // output is set to 0 in both cases.
  EXPECT_EQ(zuncamera_eu_support(family, ZUN_EU_BPS, &supported), 0);
  EXPECT_EQ(supported, 0);
  int value = kUnset, values[ZUNCAMERA_MASK_MAX], count = kUnset;
  EXPECT_EQ(zuncamera_get_pip(family, &value), 0);
  EXPECT_EQ(zuncamera_set_face_tracking(family, 1), 0);
  EXPECT_EQ(zuncamera_get_canvas_mask(family, values, &count), 0);
  EXPECT_FALSE(zuncamera_get_sensor_count(family, &value));
  // Covers get_pip as well as the sensor count: without a unit the output stays untouched, while a
  // read refused by the unit would have set it to 0.
  EXPECT_EQ(value, kUnset);
  EXPECT_EQ(count, kUnset);

  char mid[ZUNCAMERA_SHORT_TEXT_MAX];
  std::memset(mid, 'x', sizeof mid);
  ASSERT_EQ(zuncamera_get_mid(family, mid), 1);
  virt::IFirmware* fw = virt::FirmwareOf(family_);
  ASSERT_NE(fw, nullptr);
  // Compared with the virtual firmware's own name rather than a literal, so the test follows the
  // firmware if that name changes.
  EXPECT_EQ(std::string(mid), fw->ProductName());
  EXPECT_FALSE(std::string(mid).empty());
}

TEST_F(Features, ModelTextOfUnknownPairIsEmptyAndNeedsNoOpening) {
  char mid[ZUNCAMERA_SHORT_TEXT_MAX];
  std::memset(mid, 'x', sizeof mid);
  EXPECT_EQ(zuncamera_get_mid(webcam, mid), 0);
  // The failing call still overwrites the filler with an empty string, so a caller never reads
  // stale text for an unknown model.
  EXPECT_EQ(mid[0], '\0');
  EXPECT_EQ(zuncamera_get_mid(family, mid), 1);  // not opened
  EXPECT_NE(mid[0], '\0');
  EXPECT_EQ(zuncamera_get_mid(family, nullptr), 0);
  EXPECT_EQ(zuncamera_get_mid(-1, mid), 0);
}

// ---- the virtual family camera with its real extension-unit class ----------------------

TEST_F(Features, EachAiFeatureReadsBackAndReachesTheFirmware) {
  // No factory is installed in this test, so the exports work on the unit the manager picks itself
  // and the calls travel to the virtual firmware.
  ASSERT_EQ(zuncamera_open(family), 1);
  // The cast gives null for any other firmware class, and the test then stops before reading state
  // that only this class has.
  auto* fw = dynamic_cast<virt::Firmware2007*>(virt::FirmwareOf(family_));
  ASSERT_NE(fw, nullptr);
  using State = virt::Firmware2007State;
  struct Row {
    const char* name;
    int feature;  // ZUNEuFeature that announces it, -1 for the direct exports
    std::function<int(int)> set;
    std::function<int(int*)> get;
    std::function<int(const State&)> state;
    int value;
  };
  // A local copy lets the lambdas capture a plain integer; the fixture member could only be
  // reached by capturing this.
  const int c = family;
  const Row rows[] = {
      {"face tracking", ZUN_EU_FACE_TRACKING,
       [c](int v) { return zuncamera_set_face_tracking(c, v); },
       [c](int* v) { return zuncamera_get_face_tracking(c, v); },
       [](const State& s) { return s.faceTracking; }, 1},
      {"sound tracking", ZUN_EU_SOUND_TRACKING,
       [c](int v) { return zuncamera_set_sound_tracking(c, v); },
       [c](int* v) { return zuncamera_get_sound_tracking(c, v); },
       [](const State& s) { return s.soundTracking; }, 1},
      {"flip", -1, [c](int v) { return zuncamera_set_flip(c, v); },
       [c](int* v) { return zuncamera_get_flip(c, v); }, [](const State& s) { return s.flip; }, 1},
      {"mirror", ZUN_EU_MIRROR, [c](int v) { return zuncamera_set_mirror(c, v); },
       [c](int* v) { return zuncamera_get_mirror(c, v); }, [](const State& s) { return s.mirror; },
       1},
      {"auto focus", ZUN_EU_AUTO_FOCUS, [c](int v) { return zuncamera_set_auto_focus(c, v); },
       [c](int* v) { return zuncamera_get_auto_focus(c, v); },
       [](const State& s) { return s.autoFocus; }, 1},
      {"pip", ZUN_EU_PIP, [c](int v) { return zuncamera_set_pip(c, v); },
       [c](int* v) { return zuncamera_get_pip(c, v); }, [](const State& s) { return s.pip; }, 1},
      {"hide mode", ZUN_EU_HIDE_MODE, [c](int v) { return zuncamera_set_hide_mode(c, v); },
       [c](int* v) { return zuncamera_get_hide_mode(c, v); },
       [](const State& s) { return s.hideMode; }, 1},
      {"sensor", ZUN_EU_SENSOR, [c](int v) { return zuncamera_set_sensor(c, v); },
       [c](int* v) { return zuncamera_get_sensor(c, v); }, [](const State& s) { return s.sensor; },
       1},
      {"doa test", ZUN_EU_DOA_TEST, [c](int v) { return zuncamera_set_doa_test(c, v); },
       [c](int* v) { return zuncamera_get_doa_test(c, v); },
       [](const State& s) { return s.doaTest; }, 1},
      {"canvas", ZUN_EU_CANVAS, [c](int v) { return zuncamera_set_canvas(c, v); },
       [c](int* v) { return zuncamera_get_canvas(c, v); }, [](const State& s) { return s.canvas; },
       2},
      {"hand gesture", ZUN_EU_HAND_GESTURE, [c](int v) { return zuncamera_set_hand_gesture(c, v); },
       [c](int* v) { return zuncamera_get_hand_gesture(c, v); },
       [](const State& s) { return s.handGesture; }, 1},
      {"mosaic", ZUN_EU_MOSAIC, [c](int v) { return zuncamera_set_mosaic(c, v); },
       [c](int* v) { return zuncamera_get_mosaic(c, v); }, [](const State& s) { return s.mosaic; },
       2},
      {"sub-stream 1 AI", ZUN_EU_SUB1_AI, [c](int v) { return zuncamera_set_sub1_ai(c, v); },
       [c](int* v) { return zuncamera_get_sub1_ai(c, v); }, [](const State& s) { return s.sub1Ai; },
       1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Flip has no id in the support table, so it is tested without asking first.
    if (r.feature >= 0) {
      int supported = kUnset;
      ASSERT_EQ(zuncamera_eu_support(family, r.feature, &supported), 1);
      EXPECT_EQ(supported, 1);
    }
    // Sets the nonzero value and then 0, so both directions are seen to change something, and each
    // feature is back at 0 before the next row starts.
    for (int v : {r.value, 0}) {
      ASSERT_EQ(r.set(v), 1) << v;
      int back = kUnset;
      ASSERT_EQ(r.get(&back), 1);
      EXPECT_EQ(back, v);
      // Checked apart from the read-back: a value merely remembered on the library side would pass
      // the line above but not this one.
      EXPECT_EQ(r.state(fw->State()), v);
    }
  }

  int flagA = kUnset, flagB = kUnset, value = kUnset;
  ASSERT_EQ(zuncamera_set_audio_mode(family, 1, 0, 1), 1);
  ASSERT_EQ(zuncamera_get_audio_mode(family, &flagA, &flagB, &value), 1);
  EXPECT_EQ(flagA, 1);
  EXPECT_EQ(flagB, 0);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(fw->State().audioFlagA, 1);
  EXPECT_EQ(fw->State().audioValue, 1);
  // Placed last so that it covers all the traffic produced by the rows and the audio mode calls
  // above.
  EXPECT_EQ(fw->PairingViolations(), 0);
}

TEST_F(Features, EncoderSettingsReachTheNamedStream) {
  ASSERT_EQ(zuncamera_open(family), 1);
  auto* fw = dynamic_cast<virt::Firmware2007*>(virt::FirmwareOf(family_));
  ASSERT_NE(fw, nullptr);
  // Four different bytes, so a truncated or reordered value could not compare equal.
  ASSERT_EQ(zuncamera_set_bps(family, 1, 0x01020304), 1);
  // 300 does not fit in one byte, so a value cut to eight bits would come back as 44.
  ASSERT_EQ(zuncamera_set_gop(family, 2, 300), 1);
  // A copy taken after both writes, so all four checks look at the same moment.
  const virt::Firmware2007State s = fw->State();
  EXPECT_EQ(s.streams[1].bps, 0x01020304u);
  // The neighbouring streams must still be at 0, which shows that the stream number selects one
  // entry instead of changing all of them.
  EXPECT_EQ(s.streams[0].bps, 0u);
  EXPECT_EQ(s.streams[2].gop, 300);
  EXPECT_EQ(s.streams[1].gop, 0);
}
