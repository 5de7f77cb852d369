// The presenter with the real camera model and libraries, a virtual family camera and
// the headless test view, drawing into three X11 windows.
#include "CameraPresenter.h"
#include "SampleCameraModel.h"
#include "integration_util.h"
#include "test_camera_view.h"
#include "zuncamera.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>

namespace {

using namespace integration;

::testing::Environment* const g_qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// "stream;[a|b|c];current" -> the current entry's text
QString currentEntry(const QString& args)
{
    // Anything but exactly three parts gives an empty string, so a report of another shape fails
    // the caller's check instead of matching by chance.
    const QStringList parts = args.split(';');
    if (parts.size() != 3)
        return QString();
    QString list = parts[1];
    // Drops the brackets: "[a|b|c]" has 7 characters, and taking 5 from position 1 leaves "a|b|c".
    list = list.mid(1, list.size() - 2);
    const QStringList entries = list.split('|');
    const int current = parts[2].toInt();
    // An index of -1 or one past the end gives an empty string; "1;[a|b|c];2" gives "c".
    return current >= 0 && current < entries.size() ? entries[current] : QString();
}

// Runs one session from start to teardown. The steps build on each other: preview needs the
// formats chosen during initialization, statistics need the preview, and the feature and slider
// checks need the open camera. ASSERT guards what later steps depend on, EXPECT lets the session
// go on.
TEST(PresenterIntegration, OpensPreviewsThreeStreamsAndDrivesTheCamera)
{
    QWindow windows[3];
    for (int i = 0; i < 3; ++i) {
        windows[i].resize(320, 180);
        windows[i].show();
    }
    TestCameraView view0(0), view1(1), view2(2);
    TestCameraView* views[3] = {&view0, &view1, &view2};
    for (int i = 0; i < 3; ++i)
        views[i]->setNativeWindow(windows[i].winId(), 320, 180);

    QTemporaryDir outputDir;
    ASSERT_TRUE(outputDir.isValid());
    // Declared after the windows, the views and the directory, so a failed ASSERT that leaves the
    // test early destroys the presenter before them.
    auto presenter = std::make_unique<CCameraPresenter>(&view0, new CCameraModel(outputDir.path()));
    for (int i = 0; i < 3; ++i) {
        views[i]->setPresenter(presenter.get());
        presenter->RegisterView(i, views[i]);
    }

    // A plain bool is enough, because runOnTaskThread joins the thread before it returns and the
    // value is read after that.
    bool initOk = false;
    runOnTaskThread([&] {
        presenter->Uninit();
        initOk = presenter->Init();
        presenter->SetRecordKeepAudio(true);
        presenter->SelectAudioInput(0);
        // The argument is the highest index, not a count: 2 selects streams 0, 1 and 2.
        presenter->SetMaxStreamIndex(2);
    });
    ASSERT_TRUE(initOk);

    // The camera list reached the view, which opened camera 0 inside Init.
    const std::vector<ViewReport> lists = named(view0, "SetCameraList");
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_NE(lists[0].args, "[]");
    // The reports must exist before front() is used below, since front() on an empty vector is
    // undefined.
    for (const char* report : {"SetStreamCount", "SetDeviceName", "SetDeviceVidPid"})
        ASSERT_FALSE(named(view0, report).empty()) << report;
    EXPECT_EQ(named(view0, "SetStreamCount").front().args, "3");
    EXPECT_FALSE(named(view0, "SetDeviceName").front().args.isEmpty());
    EXPECT_FALSE(named(view0, "SetDeviceVidPid").front().args.isEmpty());
    // A set of names checks that each report arrived at all, whatever its order or number of
    // repeats.
    std::set<QString> names;
    for (const ViewReport& r : view0.reports())
        names.insert(r.name);
    for (const char* n : {"EnableFwVersion", "EnableSensor", "SetSensorList", "EnableFlip", "EnableMirror",
                          "EnableFaceTracking", "EnableSoundTracking", "EnableHandGesture",
                          "CheckHandGesture", "EnableCanvas", "CheckCanvas", "EnableSub1Ai",
                          "CheckSub1Ai", "EnableMosaic", "CheckMosaic", "EnablePip",
                          "EnableHideModeSwitch", "EnableDoaTest", "SetAcousticBaffleList",
                          "EnableFrequency", "SetAutoFocusMode", "SetPuCtPropertyList", "SetFrequency",
                          "EnableStillCapture", "SetAudioInputList"})
        EXPECT_TRUE(names.count(n)) << n;
    EXPECT_EQ(named(view0, "EnableFaceTracking").front().args, "1");
    for (const ViewReport& r : named(view0, "ShowMessage"))
        ADD_FAILURE() << "message: " << r.args.toStdString() << "\nreports:\n"
                      << view0.reportTexts().join("\n").toStdString();

    // The last chain (maximum stream index 2) chose the preferred formats.
    std::map<int, QString> media, resolution, fps;
    // Later reports for a stream overwrite earlier ones, so each map ends up with the state after
    // the last chain.
    for (const ViewReport& r : named(view0, "SetMediaTypeList"))
        media[r.args.section(';', 0, 0).toInt()] = currentEntry(r.args);
    // Keeps the whole report, because the checks below need both the offered entries and the
    // current one.
    for (const ViewReport& r : named(view0, "SetResolutionList"))
        resolution[r.args.section(';', 0, 0).toInt()] = r.args;
    for (const ViewReport& r : named(view0, "SetFpsList"))
        fps[r.args.section(';', 0, 0).toInt()] = r.args;
    ASSERT_EQ(media.size(), 3u);
    for (int s = 0; s < 3; ++s)
        EXPECT_TRUE(media[s].contains("H264")) << s << " " << media[s].toStdString();
    // The null entry means that no particular resolution is expected for stream 2.
    const char* wantedResolution[3] = {"1920 x 1080", "640 x 360", nullptr};
    const char* wantedFps[3] = {"25", "15", "10"};
    for (int s = 0; s < 3; ++s) {
        // A preference counts only if the camera offers it; otherwise the check is skipped.
        if (wantedResolution[s] && resolution[s].contains(wantedResolution[s])) {
            EXPECT_TRUE(currentEntry(resolution[s]).contains(wantedResolution[s]))
                << resolution[s].toStdString();
        }
        if (fps[s].contains(wantedFps[s])) {
            EXPECT_TRUE(currentEntry(fps[s]).contains(wantedFps[s])) << fps[s].toStdString();
        }
    }

    // Stream 0 starts with the preferred 25 frames per second.
    ASSERT_TRUE(currentEntry(fps[0]).contains("25")) << fps[0].toStdString();
    runOnTaskThread([&] { presenter->StartPreview(); });
    for (const ViewReport& r : named(view0, "ShowMessage"))
        ADD_FAILURE() << "message: " << r.args.toStdString();
    EXPECT_FALSE(named(view0, "EnableSetFps").empty());

    // Statistics of all three streams reach the view.
    ASSERT_TRUE(processEventsUntil([&] {
        // Runs again on each poll while the event loop delivers new reports. The set counts
        // streams, so repeated reports from one stream can't make up for a silent one.
        std::set<QString> streams;
        for (const ViewReport& r : named(view0, "SetVideoInfo"))
            streams.insert(r.args.section(';', 0, 0));
        return streams.size() == 3;
    })) << "statistics of every stream";
    const QString stats = named(view0, "SetVideoInfo").front().args.section(';', 1);
    // Seven parts means exactly six dots in the text after the stream number.
    EXPECT_EQ(stats.split('.').size(), 7) << stats.toStdString();
    EXPECT_TRUE(stats.endsWith("KB/S")) << stats.toStdString();

    // Each AI feature switched on through the presenter switches the others off in the
    // camera, starting from another feature that is on.
    CCameraModel* model = g_pCameraModel.load();
    ASSERT_NE(model, nullptr);
    const int camera = model->CameraIndex();
    // Pairs a setter that goes through the presenter with a getter that asks the camera library
    // directly, so the check doesn't rely on what the presenter reports.
    struct Feature {
        const char* name;
        std::function<void(int)> set;
        int (*get)(int, int*);
    };
    const Feature features[] = {
        {"face tracking", [&](int on) { presenter->SetFaceTracking(on != 0); }, zuncamera_get_face_tracking},
        {"sound tracking", [&](int on) { presenter->SetSoundTracking(on != 0); }, zuncamera_get_sound_tracking},
        {"hand gesture", [&](int mode) { presenter->SetHandGesture(mode); }, zuncamera_get_hand_gesture},
        {"canvas", [&](int mode) { presenter->SetCanvas(mode); }, zuncamera_get_canvas},
        {"sub1 ai", [&](int mode) { presenter->SetSub1Ai(mode); }, zuncamera_get_sub1_ai},
        {"mosaic", [&](int mode) { presenter->SetMosaic(mode); }, zuncamera_get_mosaic},
    };
    // Features are left on between rounds: sound tracking is switched on while face tracking is
    // still on from the round before, and face tracking must then read 0.
    for (const Feature& on : features) {
        SCOPED_TRACE(on.name);
        on.set(1);
        for (const Feature& f : features) {
            // Starts at -1, so a getter that returns true without writing a value fails the
            // comparison with 0 or 1.
            int value = -1;
            ASSERT_TRUE(f.get(camera, &value)) << f.name;
            EXPECT_EQ(value, &f == &on ? 1 : 0) << f.name;
        }
    }

    // A slider value written through the presenter reads back equal.
    view0.clear();
    presenter->InitSlider(0);
    std::vector<ViewReport> sliders = named(view0, "InitSlider");
    ASSERT_EQ(sliders.size(), 1u);
    const QStringList range = sliders[0].args.split(';');
    ASSERT_EQ(range.size(), 8);
    EXPECT_EQ(range[0], "0");
    ASSERT_EQ(range[1], "1") << "brightness is supported";
    const int lo = range[2].toInt(), hi = range[3].toInt();
    // A point inside the range, a third of the way up: 0 to 255 gives 85.
    const int target = lo + (hi - lo) / 3;
    presenter->SetPuCtPropertyValue(0, target);
    view0.clear();
    // Asks for the slider again after clearing the reports, so the value compared below was read
    // after the write.
    presenter->InitSlider(0);
    sliders = named(view0, "InitSlider");
    ASSERT_EQ(sliders.size(), 1u);
    // value(5) gives an empty string if the report is too short, where operator[] would read past
    // the end.
    EXPECT_EQ(sliders[0].args.split(';').value(5).toInt(), target);

    presenter->StopPreview();
    presenter->Uninit();
    // Destroys the presenter here rather than at the end of the scope, so that the test can still
    // check that the global pointer was cleared.
    presenter.reset();
    EXPECT_EQ(g_pCameraPresenter.load(), nullptr);
}

} // namespace
