// Recordings through the presenter with the real libraries and a virtual family camera, on
// a machine without any microphone (no virtual microphone, ALSA with an empty
// configuration): the files as ffprobe reads them and the answers of StopRecord.
#include "CameraPresenter.h"
#include "SampleCameraModel.h"
#include "integration_util.h"
#include "test_camera_view.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

using namespace integration;

::testing::Environment* const g_qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

std::string Shell(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

// One presenter with the main view on a native window, started as the program's start
// task does.
class RecordIntegration : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        window_.resize(640, 360);
        window_.show();
        view_.setNativeWindow(window_.winId(), 640, 360);
        presenter_ = std::make_unique<CCameraPresenter>(&view_, new CCameraModel(dir_.path()));
        view_.setPresenter(presenter_.get());
        presenter_->RegisterView(0, &view_);
    }

    void TearDown() override
    {
        runOnTaskThread([&] {
            presenter_->StopPreview();
            presenter_->Uninit();
        });
        view_.setPresenter(nullptr);
        presenter_.reset();
    }

    // Uninit, Init, keep audio, microphone 0, one stream, start: the preview start task.
    void StartTask()
    {
        bool initOk = false;
        runOnTaskThread([&] {
            presenter_->Uninit();
            initOk = presenter_->Init();
            presenter_->SetRecordKeepAudio(true);
            presenter_->SelectAudioInput(0);
            presenter_->SetMaxStreamIndex(0);
            presenter_->StartPreview();
        });
        ASSERT_TRUE(initOk);
        for (const ViewReport& r : named(view_, "ShowMessage"))
            ADD_FAILURE() << "message: " << r.args.toStdString();
        ASSERT_TRUE(processEventsUntil([&] { return named(view_, "SetVideoInfo").size() > 10; }))
            << "no preview frames";
    }

    void RecordFor(const QString& path, int milliseconds)
    {
        ASSERT_TRUE(presenter_->StartRecord(path));
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        processEventsUntil([&] { return std::chrono::steady_clock::now() >= until; });
    }

    QTemporaryDir dir_;
    QWindow window_;
    TestCameraView view_{0};
    std::unique_ptr<CCameraPresenter> presenter_;
};

TEST_F(RecordIntegration, WithoutAnyMicrophoneTheRecordingHasVideoOnly)
{
    StartTask();
    EXPECT_EQ(named(view_, "SetAudioInputList").back().args, "[];0");
    const QString path = dir_.path() + "/silent.mp4";
    RecordFor(path, 3000);
    EXPECT_TRUE(presenter_->StopRecord());
    const std::string streams =
        Shell("ffprobe -v error -show_entries stream=codec_type,codec_name -of compact '" +
              path.toStdString() + "'");
    EXPECT_EQ(streams, "stream|codec_name=h264|codec_type=video\n");
    EXPECT_EQ(Shell("ffmpeg -nostdin -v error -i '" + path.toStdString() + "' -f null - 2>&1"), "");
}

} // namespace
