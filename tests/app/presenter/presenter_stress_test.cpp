// The presenter's callbacks run on their own threads while presenters are driven,
// destroyed and created again; run under ThreadSanitizer too.
#include "CameraPresenter.h"
#include "fake_camera_model.h"
#include "test_camera_view.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Qt keeps using argc and argv for as long as the application object lives, so they are static
// here. The application is not deleted, and an instance that already exists is kept.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "presenter_stress_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }
};
::testing::Environment* const g_qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Four threads call the static callbacks without pause while this thread creates, drives and
// deletes 30 presenters on one view. A callback can therefore arrive before, during or after a
// presenter's life.
TEST(PresenterStress, CallbacksRaceOperationsAndDestruction)
{
    TestCameraView view(0);
    view.setNativeWindow(42, 64, 36);

    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    // The cap ends the callback threads even if stop is not yet set, so they may finish before the
    // last round.
    const int kMaxIterations = 20000;
    std::vector<std::thread> callbacks;
    callbacks.emplace_back([&] {
        for (int i = 0; i < kMaxIterations && !stop; ++i)
            CCameraPresenter::OnVideoStats(0, i % 3, "H264", 64, 36, 30.0, 100.0);
    });
    callbacks.emplace_back([&] {
        for (int i = 0; i < kMaxIterations && !stop; ++i)
            CCameraPresenter::OnVolumeLevel(i % 10);
    });
    callbacks.emplace_back([&] {
        for (int i = 0; i < kMaxIterations / 10 && !stop; ++i)
            CCameraPresenter::OnModelDeviceChanged({"Cam A"}, i % 2 == 0 ? -1 : 0, i % 2 == 0);
    });
    callbacks.emplace_back([&] {
        for (int i = 0; i < kMaxIterations / 10 && !stop; ++i)
            CCameraPresenter::OnPhotoResult(1, QString());
    });

    for (int round = 0; round < 30; ++round) {
        auto* model = new FakeCameraModel;
        model->results["StartPreview"] = 1;
        model->lists["GetCameraList"] = {"Cam A"};
        auto* presenter = new CCameraPresenter(&view, model);
        view.setPresenter(presenter);
        presenter->RegisterView(0, &view);
        // This thread holds the raw presenter pointer, so it must be joined before the delete
        // below; the callback threads go through the static functions and need no such care.
        std::thread second([presenter] {
            for (int i = 0; i < 20; ++i) {
                presenter->SetFaceTracking(i % 2 == 0);
                presenter->InitSlider(i % 17);
            }
        });
        for (int i = 0; i < 20; ++i) {
            presenter->StartPreview();
            presenter->SetMosaic(1);
            presenter->StopPreview();
        }
        second.join();
        // The view outlives the round, so its pointer is cleared before the presenter goes.
        view.setPresenter(nullptr);
        delete static_cast<ICameraPresenter*>(presenter);
        ++rounds;
        QCoreApplication::processEvents();
    }
    // The callbacks may still report into the view, so they are stopped and joined before it
    // leaves scope.
    stop = true;
    for (std::thread& t : callbacks)
        t.join();
    EXPECT_EQ(rounds.load(), 30);
    EXPECT_EQ(g_pCameraPresenter.load(), nullptr);
}

} // namespace
