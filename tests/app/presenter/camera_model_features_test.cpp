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

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "camera_model_features_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }
};
::testing::Environment* const g_qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

void familyCamera(fakes::State& s)
{
    s.cameras = {{"Conference Cam", true, 0x2bdf, 0x0101}};
    s.streamCount = 1;
    s.streamFormats[0] = {{1, {{640, 480, {30}}}}};
    for (int id = 0; id <= 25; ++id)
        s.euSupported.insert(id);
    s.stillSupported = 1;
    s.stillFormats = {{1, {{1920, 1080, {30}}}}};
}

std::string engineCalls()
{
    std::string out;
    for (const fakes::Call& c : fakes::Calls()) {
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

QString outputDir()
{
    static QTemporaryDir dir;
    return dir.path();
}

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
    bool s = true, a = true;
    int lo = 99, hi = 99, st = 99, def = 99;
    const bool r = m.PuCtGetRange(type, &s, &lo, &hi, &st, &def, &a);
    return b(r) + ":" + b(s) + "," + std::to_string(lo) + "," + std::to_string(hi) + "," +
           std::to_string(st) + "," + std::to_string(def) + "," + b(a);
}

std::string mask(CCameraModel& m, bool (CCameraModel::*get)(int*, int*))
{
    int values[64];
    for (int& v : values)
        v = 99;
    int count = 99;
    const bool r = (m.*get)(values, &count);
    return b(r) + ":" + std::to_string(count) + "," + std::to_string(values[0]);
}


std::string longUtf8Name()
{
    std::string s;
    for (int i = 0; i < 85; ++i)
        s += "相"; // 3 bytes each: 255 bytes
    return s;
}

TEST(CameraModelFeatures, OperationTable)
{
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
        fakes::Reset();
        fakes::Script(familyCamera);
        if (row.script)
            fakes::Script(row.script);
        {
            CCameraModel model(outputDir());
            ASSERT_TRUE(model.Init());
            fakes::ClearCalls();
            EXPECT_EQ(row.op(model), row.closed);
            EXPECT_EQ(engineCalls(), "");
            model.Uninit();
        }
        {
            CCameraModel model(outputDir());
            ASSERT_TRUE(model.Init());
            ASSERT_TRUE(model.OpenCamera(0));
            fakes::ClearCalls();
            EXPECT_EQ(row.op(model), row.open);
            EXPECT_EQ(engineCalls(), row.engine);
            ASSERT_TRUE(model.CloseCamera());
            fakes::ClearCalls();
            EXPECT_EQ(row.op(model), row.closed) << "after CloseCamera";
            EXPECT_EQ(engineCalls(), "");
            model.Uninit();
        }
        EXPECT_EQ(fakes::Violations(), 0);
    }
}

TEST(CameraModelFeatures, StoredValuesNeedNoCamera)
{
    fakes::Reset();
    CCameraModel model(outputDir());
    model.SetRecordKeepAudio(true);
    model.SetStatsCallback(nullptr);
    model.SetVolumeCallback(nullptr);
    model.SetPhotoResultCallback(nullptr);
    model.SetDeviceChangedCallback(nullptr);
    EXPECT_FALSE(model.IsOpened());
    EXPECT_FALSE(model.IsPreviewing());
    EXPECT_TRUE(fakes::Calls().empty());
}

} // namespace
