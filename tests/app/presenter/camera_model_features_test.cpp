// The thin feature operations of CCameraModel against the library fakes.
#include "fake_libs.h"

#include "SampleCameraModel.h"

#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Runs CCameraModel's feature operations against scripted library fakes and compares both the
// result and the exact engine calls made. Results are turned into short strings, so that one table
// can hold operations returning flags, numbers, text or several out values. The fakes' state is
// shared by the whole process, so a test resets it first, scripts the camera next and only then
// builds a model. A model goes through Init and OpenCamera before an operation can reach the
// engine, and the recorded calls are cleared just before the operation so that only its own are
// compared.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // QCoreApplication refers to argc and argv for as long as it lives, so they must outlast
        // SetUp.
        static int argc = 1;
        static char name[] = "camera_model_features_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }
};
::testing::Environment* const g_qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// The baseline that the tables start from: one camera with one stream, still capture and a full
// set of capabilities. A row's own script runs after this one and changes only what its case
// needs.
void familyCamera(fakes::State& s)
{
    s.cameras = {{"Conference Cam", true, 0x2bdf, 0x0101}};
    s.streamCount = 1;
    s.streamFormats[0] = {{1, {{640, 480, {30}}}}};
    // Ids 0 to 25 are all present, so a negative case just erases one, as the table does with 24
    // for audio mode and 10 for the module id.
    for (int id = 0; id <= 25; ++id)
        s.euSupported.insert(id);
    s.stillSupported = 1;
    s.stillFormats = {{1, {{1920, 1080, {30}}}}};
}

// Turns the recorded calls into one comparable string, such as "zuncamera_set_mirror(0,0)", in
// call order and separated by spaces. No engine call gives an empty string, which is what the
// closed-camera checks expect.
std::string engineCalls()
{
    std::string out;
    for (const fakes::Call& c : fakes::Calls()) {
        // The prefix is exactly 10 characters long, so the length and the text must change
        // together. Calls recorded under other names are left out, and a row therefore says
        // nothing about them.
        if (c.name.compare(0, 10, "zuncamera_") != 0)
            continue;
        std::string args;
        for (long long a : c.args)
            args += (args.empty() ? "" : ",") + std::to_string(a);
        out += (out.empty() ? "" : " ") + c.name + "(" + args + ")";
    }
    return out;
}

std::string b(bool v) { return v ? "1" : "0"; }

// One directory serves all models in this process; as a static it is created on first use and
// removed when the process exits, after the models that were given its path.
QString outputDir()
{
    static QTemporaryDir dir;
    return dir.path();
}

// One operation with its expected outcomes. The closed result is checked twice, before a camera is
// opened and again after it is closed. A null script means the baseline camera is used as it is.
struct Row {
    const char* name;
    std::function<std::string(CCameraModel&)> op;
    std::string closed; // result with no camera open (and no engine call)
    std::string open;   // result with the camera open
    std::string engine; // the engine calls it makes then
    std::function<void(fakes::State&)> script = nullptr;
};

// Out arguments preset to 99, printed after the result.
std::string range(CCameraModel& m, int type)
{
    // The flags start as true and the numbers as 99 so that untouched and cleared outputs look
    // different. With no camera open the result is "0:1,99,99,99,99,1", nothing written; when the
    // engine call fails on an open camera it is "0:0,0,0,0,0,0", everything zeroed.
    bool s = true, a = true;
    int lo = 99, hi = 99, st = 99, def = 99;
    const bool r = m.PuCtGetRange(type, &s, &lo, &hi, &st, &def, &a);
    return b(r) + ":" + b(s) + "," + std::to_string(lo) + "," + std::to_string(hi) + "," +
           std::to_string(st) + "," + std::to_string(def) + "," + b(a);
}

// Works for any getter that fills an int array and a count. It prints the result, the count and
// the first entry: with the engine value scripted as 2, "1:2,1" reads as success, two entries, the
// first of them 1.
std::string mask(CCameraModel& m, bool (CCameraModel::*get)(int*, int*))
{
    // The getters take no array size, so they rely on the caller providing enough room; every
    // entry starts at 99 to show whether the first one was written.
    int values[64];
    for (int& v : values)
        v = 99;
    int count = 99;
    const bool r = (m.*get)(values, &count);
    return b(r) + ":" + std::to_string(count) + "," + std::to_string(values[0]);
}


// A getter of one int out value, preset to 99, printed after the result.
std::string outInt(CCameraModel& m, bool (CCameraModel::*get)(int*))
{
    // On a closed camera the expected "0:99" proves that the getter leaves the caller's value
    // alone instead of writing a zero.
    int v = 99;
    const bool r = (m.*get)(&v);
    return b(r) + ":" + std::to_string(v);
}

// Serves both as the scripted camera name and as the expected result, so a buffer too short by
// even one byte, or a cut inside a character, makes the comparison fail.
std::string longUtf8Name()
{
    std::string s;
    for (int i = 0; i < 85; ++i)
        s += "相"; // 3 bytes each: 255 bytes
    return s;
}

// Takes each operation through the three states of a model: initialised without a camera, camera
// open, and camera closed again. To add an operation, add a row; the loop below needs no change.
TEST(CameraModelFeatures, OperationTable)
{
    // An empty engine string on an open camera means the model must answer without asking the
    // engine, as IsSupportFlip does from the capabilities, while IsSupportFrequency and
    // IsSupportStillCapture do ask. GetGesture and SetGesture give 0 without a call even when
    // open. Frequencies are shifted by one: SetFrequency(1) sends 2, an engine value of 2 reads
    // back as 1, and a failed read gives -1, distinct from the 0 of a closed camera. In the engine
    // calls the first argument is the index of the opened camera, 0.
    const Row rows[] = {
        {"IsSupportFlip", [](CCameraModel& m) { return b(m.IsSupportFlip()); }, "0", "1", ""},
        {"IsSupportAudioMode without the capability",
         [](CCameraModel& m) { return b(m.IsSupportAudioMode()); }, "0", "0", "",
         [](fakes::State& s) { s.euSupported.erase(24); }},
        {"IsSupportMid", [](CCameraModel& m) { return b(m.IsSupportMid()); }, "0", "1", ""},
        {"IsSupportFactoryTest", [](CCameraModel& m) { return b(m.IsSupportFactoryTest()); }, "0", "1", ""},
        {"GetMaxStreamIndex", [](CCameraModel& m) { return std::to_string(m.GetMaxStreamIndex()); }, "-1", "0", ""},
        {"IsOpened", [](CCameraModel& m) { return b(m.IsOpened()); }, "0", "1", ""},
        {"GetGesture", [](CCameraModel& m) { return b(m.GetGesture()); }, "0", "0", ""},
        {"SetGesture", [](CCameraModel& m) { return b(m.SetGesture(true)); }, "0", "0", ""},
        {"GetFlip on", [](CCameraModel& m) { return b(m.GetFlip()); }, "0", "1", "zuncamera_get_flip(0)",
         [](fakes::State& s) { s.values["zuncamera_get_flip"] = 1; }},
        {"GetMirror", [](CCameraModel& m) { return b(m.GetMirror()); }, "0", "1", "zuncamera_get_mirror(0)",
         [](fakes::State& s) { s.values["zuncamera_get_mirror"] = 1; }},
        {"GetFaceTracking", [](CCameraModel& m) { return b(m.GetFaceTracking()); }, "0", "1",
         "zuncamera_get_face_tracking(0)", [](fakes::State& s) { s.values["zuncamera_get_face_tracking"] = 1; }},
        {"GetSoundTracking", [](CCameraModel& m) { return b(m.GetSoundTracking()); }, "0", "1",
         "zuncamera_get_sound_tracking(0)", [](fakes::State& s) { s.values["zuncamera_get_sound_tracking"] = 1; }},
        {"GetHideMode", [](CCameraModel& m) { return b(m.GetHideMode()); }, "0", "1",
         "zuncamera_get_hide_mode(0)", [](fakes::State& s) { s.values["zuncamera_get_hide_mode"] = 1; }},
        {"GetDoaTest", [](CCameraModel& m) { return b(m.GetDoaTest()); }, "0", "1",
         "zuncamera_get_doa_test(0)", [](fakes::State& s) { s.values["zuncamera_get_doa_test"] = 1; }},
        {"SetMirror", [](CCameraModel& m) { return b(m.SetMirror(false)); }, "0", "1", "zuncamera_set_mirror(0,0)"},
        {"SetFaceTracking", [](CCameraModel& m) { return b(m.SetFaceTracking(true)); }, "0", "1",
         "zuncamera_set_face_tracking(0,1)"},
        {"SetSoundTracking", [](CCameraModel& m) { return b(m.SetSoundTracking(true)); }, "0", "1",
         "zuncamera_set_sound_tracking(0,1)"},
        {"SetPip", [](CCameraModel& m) { return b(m.SetPip(true)); }, "0", "1", "zuncamera_set_pip(0,1)"},
        {"SetDoaTest", [](CCameraModel& m) { return b(m.SetDoaTest(true)); }, "0", "1", "zuncamera_set_doa_test(0,1)"},
        {"SetAutoFocus", [](CCameraModel& m) { return b(m.SetAutoFocus(3)); }, "0", "1",
         "zuncamera_set_auto_focus(0,3)"},
        {"GetAutoFocus", [](CCameraModel& m) { return outInt(m, &CCameraModel::GetAutoFocus); }, "0:99", "1:6",
         "zuncamera_get_auto_focus(0)", [](fakes::State& s) { s.values["zuncamera_get_auto_focus"] = 6; }},
        {"GetAutoFocusMode", [](CCameraModel& m) { return outInt(m, &CCameraModel::GetAutoFocusMode); }, "0:99",
         "1:4", "zuncamera_get_auto_focus_mode(0)",
         [](fakes::State& s) { s.values["zuncamera_get_auto_focus_mode"] = 4; }},
        {"SetHandGesture", [](CCameraModel& m) { return b(m.SetHandGesture(4)); }, "0", "1",
         "zuncamera_set_hand_gesture(0,4)"},
        {"GetHandGesture", [](CCameraModel& m) { return outInt(m, &CCameraModel::GetHandGesture); }, "0:99",
         "1:5", "zuncamera_get_hand_gesture(0)", [](fakes::State& s) { s.values["zuncamera_get_hand_gesture"] = 5; }},
        {"SetCanvas", [](CCameraModel& m) { return b(m.SetCanvas(2)); }, "0", "1", "zuncamera_set_canvas(0,2)"},
        {"GetCanvas", [](CCameraModel& m) { return outInt(m, &CCameraModel::GetCanvas); }, "0:99", "1:3",
         "zuncamera_get_canvas(0)", [](fakes::State& s) { s.values["zuncamera_get_canvas"] = 3; }},
        {"GetCanvasMask", [](CCameraModel& m) { return mask(m, &CCameraModel::GetCanvasMask); }, "0:99,99",
         "1:2,1", "zuncamera_get_canvas_mask(0)", [](fakes::State& s) { s.values["zuncamera_get_canvas_mask"] = 2; }},
        {"SetSub1Ai", [](CCameraModel& m) { return b(m.SetSub1Ai(1)); }, "0", "1", "zuncamera_set_sub1_ai(0,1)"},
        {"GetSub1Ai", [](CCameraModel& m) { return outInt(m, &CCameraModel::GetSub1Ai); }, "0:99", "1:2",
         "zuncamera_get_sub1_ai(0)", [](fakes::State& s) { s.values["zuncamera_get_sub1_ai"] = 2; }},
        {"GetSub1AiMask", [](CCameraModel& m) { return mask(m, &CCameraModel::GetSub1AiMask); }, "0:99,99",
         "1:1,1", "zuncamera_get_sub1_ai_mask(0)", [](fakes::State& s) { s.values["zuncamera_get_sub1_ai_mask"] = 1; }},
        {"GetMosaic", [](CCameraModel& m) { return outInt(m, &CCameraModel::GetMosaic); }, "0:99", "1:1",
         "zuncamera_get_mosaic(0)", [](fakes::State& s) { s.values["zuncamera_get_mosaic"] = 1; }},
        {"GetMosaicMask", [](CCameraModel& m) { return mask(m, &CCameraModel::GetMosaicMask); }, "0:99,99",
         "1:1,1", "zuncamera_get_mosaic_mask(0)", [](fakes::State& s) { s.values["zuncamera_get_mosaic_mask"] = 1; }},
        {"GetAudioModeMask", [](CCameraModel& m) { return mask(m, &CCameraModel::GetAudioModeMask); },
         "0:99,99", "1:2,1", "zuncamera_get_audio_mode_mask(0)",
         [](fakes::State& s) { s.values["zuncamera_get_audio_mode_mask"] = 2; }},
        {"SetAudioMode", [](CCameraModel& m) { return b(m.SetAudioMode(1, 0, 2)); }, "0", "1",
         "zuncamera_set_audio_mode(0,1,0,2)"},
        {"GetAudioMode",
         [](CCameraModel& m) {
             // Three separate out values, expected back as 1,2,3 in that order, so swapping any
             // two of them in the model would show.
             int a = 99, c = 99, v = 99;
             const bool r = m.GetAudioMode(&a, &c, &v);
             return b(r) + ":" + std::to_string(a) + "," + std::to_string(c) + "," + std::to_string(v);
         },
         "0:99,99,99", "1:1,2,3", "zuncamera_get_audio_mode(0)",
         [](fakes::State& s) { s.values["zuncamera_get_audio_mode"] = 3; }},
        {"GetFactoryTestMask", [](CCameraModel& m) { return mask(m, &CCameraModel::GetFactoryTestMask); },
         "0:99,99", "1:1,1", "zuncamera_get_factory_test_mask(0)",
         [](fakes::State& s) { s.values["zuncamera_get_factory_test_mask"] = 1; }},
        {"DoModalImageSettingsPages", [](CCameraModel& m) { return b(m.DoModalImageSettingsPages()); },
         "0", "1", "zuncamera_domodal_image_settings_pages(0)"},
        {"GetPip failing", [](CCameraModel& m) { return b(m.GetPip()); }, "0", "0", "zuncamera_get_pip(0)",
         [](fakes::State& s) { s.results["zuncamera_get_pip"] = 0; }},
        {"GetSensor", [](CCameraModel& m) { return std::to_string(m.GetSensor()); }, "0", "2",
         "zuncamera_get_sensor(0)", [](fakes::State& s) { s.values["zuncamera_get_sensor"] = 2; }},
        {"SetFlip", [](CCameraModel& m) { return b(m.SetFlip(true)); }, "0", "1", "zuncamera_set_flip(0,1)"},
        {"SetHideMode refused", [](CCameraModel& m) { return b(m.SetHideMode(false)); }, "0", "0",
         "zuncamera_set_hide_mode(0,0)", [](fakes::State& s) { s.results["zuncamera_set_hide_mode"] = 0; }},
        {"SetSensor", [](CCameraModel& m) { return b(m.SetSensor(2)); }, "0", "1", "zuncamera_set_sensor(0,2)"},
        {"SetMosaic", [](CCameraModel& m) { return b(m.SetMosaic(1)); }, "0", "1", "zuncamera_set_mosaic(0,1)"},
        {"GetHandGestureMask", [](CCameraModel& m) { return mask(m, &CCameraModel::GetHandGestureMask); },
         "0:99,99", "1:3,1", "zuncamera_get_hand_gesture_mask(0)",
         [](fakes::State& s) { s.values["zuncamera_get_hand_gesture_mask"] = 3; }},
        {"GetFactoryTest", [](CCameraModel& m) { return mask(m, &CCameraModel::GetFactoryTest); },
         "0:99,99", "1:0,0", "zuncamera_get_factory_test(0)"},
        {"SetFactoryTest", [](CCameraModel& m) { int v[64] = {5}; return b(m.SetFactoryTest(v, 1)); },
         "0", "1", "zuncamera_set_factory_test(0,5,1)"},
        {"DoModalDeviceSettingsPages", [](CCameraModel& m) { return b(m.DoModalDeviceSettingsPages()); },
         "0", "1", "zuncamera_domodal_device_settings_pages(0)"},
        {"PuCtGetRange", [](CCameraModel& m) { return range(m, 4); }, "0:1,99,99,99,99,1", "1:1,2,3,4,5,1",
         "zuncamera_pu_ct_get_range(0,4)"},
        {"PuCtGetRange failing", [](CCameraModel& m) { return range(m, 4); }, "0:1,99,99,99,99,1",
         "0:0,0,0,0,0,0", "zuncamera_pu_ct_get_range(0,4)",
         [](fakes::State& s) { s.results["zuncamera_pu_ct_get_range"] = 0; }},
        {"PuCtGet",
         [](CCameraModel& m) {
             int v = 99;
             // Starts as false, so the 1 at the end of "1:42,1" can only come from the call; the
             // closed result keeps both presets, 99 and 0.
             bool a = false;
             const bool r = m.PuCtGet(2, &v, &a);
             return b(r) + ":" + std::to_string(v) + "," + b(a);
         },
         "0:99,0", "1:42,1", "zuncamera_pu_ct_get(0,2)",
         [](fakes::State& s) { s.values["zuncamera_pu_ct_get"] = 42; }},
        {"PuCtSet", [](CCameraModel& m) { return b(m.PuCtSet(3, -7, true)); }, "0", "1",
         "zuncamera_pu_ct_set(0,3,-7,1)"},
        {"IsSupportFrequency", [](CCameraModel& m) { return b(m.IsSupportFrequency()); }, "0", "1",
         "zuncamera_get_frequency(0)"},
        {"SetFrequency counts from 0", [](CCameraModel& m) { return b(m.SetFrequency(1)); }, "0", "1",
         "zuncamera_set_frequency(0,2)"},
        {"GetFrequency", [](CCameraModel& m) { return std::to_string(m.GetFrequency()); }, "0", "1",
         "zuncamera_get_frequency(0)", [](fakes::State& s) { s.values["zuncamera_get_frequency"] = 2; }},
        {"GetFrequency unreadable", [](CCameraModel& m) { return std::to_string(m.GetFrequency()); }, "0",
         "-1", "zuncamera_get_frequency(0)",
         [](fakes::State& s) { s.results["zuncamera_get_frequency"] = 0; }},
        {"IsSupportStillCapture", [](CCameraModel& m) { return b(m.IsSupportStillCapture()); }, "0", "1",
         "zuncamera_is_support_still_capture(0)"},
        {"IsSupportStillCapture without a pin", [](CCameraModel& m) { return b(m.IsSupportStillCapture()); },
         "0", "0", "zuncamera_is_support_still_capture(0)", [](fakes::State& s) { s.stillSupported = 0; }},
        {"GetCameraName", [](CCameraModel& m) { return m.GetCameraName().toStdString(); }, "",
         "Conference Cam", "zuncamera_get_camera_name(0)"},
        {"GetCameraName of the longest name", [](CCameraModel& m) { return m.GetCameraName().toStdString(); },
         "", longUtf8Name(), "zuncamera_get_camera_name(0)",
         [](fakes::State& s) { s.cameras[0].name = longUtf8Name(); }},
        {"GetCameraName accepts only 1", [](CCameraModel& m) { return m.GetCameraName().toStdString(); }, "",
         "", "zuncamera_get_camera_name(0)", [](fakes::State& s) { s.results["zuncamera_get_camera_name"] = 2; }},
        {"GetFwVersion", [](CCameraModel& m) { return m.GetFwVersion().toStdString(); }, "", "fw_version-0",
         "zuncamera_get_fw_version(0)"},
        {"GetMid", [](CCameraModel& m) { return m.GetMid().toStdString(); }, "", "mid-0", "zuncamera_get_mid(0)"},
        {"GetMid without the module-id capability", [](CCameraModel& m) { return m.GetMid().toStdString(); },
         "", "", "", [](fakes::State& s) { s.euSupported.erase(10); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Reset comes first so that a value or failure scripted by the previous row cannot reach
        // this one. The baseline must go in before the row's script, since scripts such as
        // erase(24) change what it set up.
        fakes::Reset();
        fakes::Script(familyCamera);
        if (row.script)
            fakes::Script(row.script);
        {
            // The first model is initialised but opens no camera. It lives in its own block, so it
            // is uninitialised and destroyed before the second model starts using the same fakes.
            CCameraModel model(outputDir());
            ASSERT_TRUE(model.Init());
            // Init may make library calls of its own; clearing them here leaves only those of the
            // operation.
            fakes::ClearCalls();
            EXPECT_EQ(row.op(model), row.closed);
            // With no camera open an operation must be turned away inside the model and never
            // reach the engine.
            EXPECT_EQ(engineCalls(), "");
            model.Uninit();
        }
        {
            // The ASSERTs stop the test at once if setup fails, as each result below would then be
            // compared against the wrong state.
            CCameraModel model(outputDir());
            ASSERT_TRUE(model.Init());
            ASSERT_TRUE(model.OpenCamera(0));
            // Cleared again because opening the camera is not part of what the row describes.
            fakes::ClearCalls();
            EXPECT_EQ(row.op(model), row.open);
            // The whole string is compared, so an extra call, a repeated one or a changed argument
            // fails as much as a missing one.
            EXPECT_EQ(engineCalls(), row.engine);
            ASSERT_TRUE(model.CloseCamera());
            fakes::ClearCalls();
            // Closing has to bring back the closed behaviour in full. A capability, name or camera
            // index kept from the open camera would show here as a different result, or in the
            // next check as an engine call.
            EXPECT_EQ(row.op(model), row.closed) << "after CloseCamera";
            EXPECT_EQ(engineCalls(), "");
            model.Uninit();
        }
        // Checked after both models are gone, so anything the fakes count during Uninit or
        // destruction is included.
        EXPECT_EQ(fakes::Violations(), 0);
    }
}

// Every support query follows exactly its own capability of the camera.
TEST(CameraModelFeatures, SupportQueriesFollowTheirCapability)
{
    // Pairs a query, held as a member pointer so that one loop can call them all, with the
    // capability id that alone should decide its answer.
    struct Row {
        const char* name;
        bool (CCameraModel::*query)();
        int feature;
    };
    // Two pairs share an id: flip goes with mirror, and gesture with hand gesture. The firmware
    // and SDK versions have an id each, so neither query may stand in for the other.
    const Row rows[] = {
        {"flip", &CCameraModel::IsSupportFlip, ZUN_EU_MIRROR},
        {"mirror", &CCameraModel::IsSupportMirror, ZUN_EU_MIRROR},
        {"gesture", &CCameraModel::IsSupportGesture, ZUN_EU_HAND_GESTURE},
        {"hand gesture", &CCameraModel::IsSupportHandGesture, ZUN_EU_HAND_GESTURE},
        {"face tracking", &CCameraModel::IsSupportFaceTracking, ZUN_EU_FACE_TRACKING},
        {"sound tracking", &CCameraModel::IsSupportSoundTracking, ZUN_EU_SOUND_TRACKING},
        {"firmware version", &CCameraModel::IsSupportFwVersion, ZUN_EU_FW_VERSION},
        {"sdk version", &CCameraModel::IsSupportSdkVersion, ZUN_EU_FW_VERSION_ALIAS},
        {"module id", &CCameraModel::IsSupportMid, ZUN_EU_INFO_BLOCK},
        {"auto focus", &CCameraModel::IsSupportAutoFocus, ZUN_EU_AUTO_FOCUS},
        {"pip", &CCameraModel::IsSupportPip, ZUN_EU_PIP},
        {"hide mode", &CCameraModel::IsSupportHideMode, ZUN_EU_HIDE_MODE},
        {"sensor", &CCameraModel::IsSupportSensor, ZUN_EU_SENSOR},
        {"doa test", &CCameraModel::IsSupportDoaTest, ZUN_EU_DOA_TEST},
        {"sub1 ai", &CCameraModel::IsSupportSub1Ai, ZUN_EU_SUB1_AI},
        {"mosaic", &CCameraModel::IsSupportMosaic, ZUN_EU_MOSAIC},
        {"canvas", &CCameraModel::IsSupportCanvas, ZUN_EU_CANVAS},
        {"audio mode", &CCameraModel::IsSupportAudioMode, ZUN_EU_AUDIO_MODE},
        {"factory test", &CCameraModel::IsSupportFactoryTest, ZUN_EU_FACTORY_TEST},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Two opposite cameras are tried for each query. With only its own capability the answer
        // must be yes, so nothing else is required; with all the others but not its own it must be
        // no, so nothing else can replace it.
        for (bool alone : {true, false}) {
            fakes::Reset();
            fakes::Script(familyCamera);
            // Runs on top of the baseline: the first case replaces the whole set with one id, the
            // second removes just that id from the 26.
            fakes::Script([&](fakes::State& s) {
                if (alone) {
                    s.euSupported = {row.feature};
                } else {
                    s.euSupported.erase(row.feature);
                }
            });
            // Built after the scripting, so that the model finds the finished capability set when
            // it opens the camera.
            CCameraModel model(outputDir());
            ASSERT_TRUE(model.Init());
            ASSERT_TRUE(model.OpenCamera(0));
            // The expected answer is the loop variable itself. If the pip query read the hide mode
            // id, for example, it would answer no when only pip is present and yes when only pip
            // is missing, failing both times.
            EXPECT_EQ((model.*row.query)(), alone);
            model.Uninit();
        }
    }
}

// These setters must work on a model that has not been through Init, so that callers can configure
// it before any camera or library is in use.
TEST(CameraModelFeatures, StoredValuesNeedNoCamera)
{
    // The last check needs an empty call record, which earlier tests would otherwise have filled.
    fakes::Reset();
    CCameraModel model(outputDir());
    model.SetRecordKeepAudio(true);
    // Null is accepted for each of the four callbacks, and setting one must not touch the library.
    model.SetStatsCallback(nullptr);
    model.SetVolumeCallback(nullptr);
    model.SetPhotoResultCallback(nullptr);
    model.SetDeviceChangedCallback(nullptr);
    EXPECT_FALSE(model.IsOpened());
    EXPECT_FALSE(model.IsPreviewing());
    // Looks at the full record rather than engineCalls(), so a call to any of the faked libraries
    // fails the test, not only one with the engine's prefix. Building the model is covered as
    // well, since nothing is cleared after the constructor.
    EXPECT_TRUE(fakes::Calls().empty());
}

} // namespace
