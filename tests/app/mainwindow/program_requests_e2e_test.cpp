// The Oskora program on the virtual camera at 1920x1080, driven as a user drives it (and the
// camera from outside, OSKORA_VIRTUAL_CONTROL): requests whose outcome depends on an earlier
// choice, plug or press. Stream choices left unapplied change nothing a recording takes, a photo
// reported failed never appears later, two quick applies end with a picture. Judged by the
// files (ffprobe) and the screen.

#include "program_session.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using ProgramRequests = programsession::ProgramSession;

TEST_F(ProgramRequests, ChoicesLeftUnappliedChangeNothingTheRecordingTakes)
{
    ASSERT_EQ(screen.width, 1920);
    // The resolution 1280 x 720 (the second of three), picked and left: the picture and the
    // statistics still say 1920x1080.
    openPanel();
    pick(2, 1, "resolution-1280x720");
    closePanel();
    expectWholeRecording(recordFourSeconds("resolution-unapplied"));

    // The format H264 (the third of MJPG, YUY2, H264, H265), picked and left.
    openPanel();
    pick(1, 2, "format-h264");
    closePanel();
    expectWholeRecording(recordFourSeconds("format-unapplied"));
}

TEST_F(ProgramRequests, AChoiceLeftUnappliedChangesNothingInMultiStreamMode)
{
    ASSERT_NO_FATAL_FAILURE(enterMultiStream());

    // Stream 0's format H265 (the second of H264 and H265; H264 runs), picked and left.
    openPanel();
    pick(1, 1, "stream0-format-h265");
    closePanel();
    expectWholeRecording(recordFourSeconds("multistream-unapplied"));
}

// A photo asked for while the camera is away, or while it sends nothing usable for longer than
// the wait, is reported failed, and no file comes later, whatever the camera does next.
TEST_F(ProgramRequests, APhotoReportedFailedNeverAppears)
{
    ASSERT_TRUE(control.command("unplug 0"));
    ASSERT_TRUE(guitest::waitUntil([&] { return !waitForPicture(500); }, 10000)) << "the picture stays";
    qsizetype reports = program.output().count("sigCaptureFinished");
    ASSERT_TRUE(bar.press(e2e::ControlBar::Photo)) << "no photo button without a camera";
    ASSERT_TRUE(guitest::waitUntil([&] { return program.output().count("sigCaptureFinished") > reports; }, 5000))
        << "the photo is not reported";
    shot("photo-without-camera");
    ASSERT_TRUE(control.command("plug rv1126-2007"));
    ASSERT_TRUE(waitForPicture()) << "no picture after the replug";
    QTest::qWait(10000);
    EXPECT_TRUE(files("*.jpg").isEmpty()) << qPrintable(files("*.jpg").join(", "));

    // The camera hangs for five seconds: the photo fails at two and is not written at five.
    ASSERT_TRUE(control.command("bad-frames 0 150"));
    QTest::qWait(300);
    reports = program.output().count("sigCaptureFinished");
    ASSERT_TRUE(bar.press(e2e::ControlBar::Photo)) << "no photo button";
    ASSERT_TRUE(guitest::waitUntil([&] { return program.output().count("sigCaptureFinished") > reports; }, 5000))
        << "the photo is not reported";
    shot("photo-of-a-hanging-camera");
    QTest::qWait(8000);
    EXPECT_TRUE(files("*.jpg").isEmpty()) << qPrintable(files("*.jpg").join(", "));

    // The camera is fine again: a photo is taken and stays.
    ASSERT_TRUE(bar.press(e2e::ControlBar::Photo)) << "no photo button";
    EXPECT_TRUE(guitest::waitUntil([&] { return files("*.jpg").size() == 1; }, 10000)) << "no photo";
}

TEST_F(ProgramRequests, TwoQuickAppliesEndWithThePicture)
{
    openPanel();
    const QRect band = e2e::applyButton(shot("before-apply"), screen);
    ASSERT_GE(band.height(), screen.s(20)) << "no Apply button";
    ASSERT_TRUE(program.click(band.center()));
    // The second press 150 ms after the first, or once the button shows again (its grey, or
    // the blue of the pointer over it) where that takes longer.
    QTest::qWait(150);
    ASSERT_TRUE(e2e::waitForColours(band.adjusted(band.width() / 4, band.height() / 4, -band.width() / 4,
                                                  -band.height() / 4),
                                    {QColor("#525558"), QColor("#2A4563")}, 0.6))
        << "the Apply button does not show after its first press";
    ASSERT_TRUE(program.click(band.center()));
    QTest::qWait(1000);
    closePanel();
    QTest::qWait(7000);
    // The picture moves in view 0 and nothing covers its middle.
    const QRect middle(screen.width / 10, screen.height * 3 / 10, screen.width * 4 / 10, screen.height * 4 / 10);
    const QImage first = shot("after-applies");
    EXPECT_GT(e2e::litShare(first, middle), 0.9) << "the view's middle is not the picture";
    EXPECT_TRUE(guitest::waitUntil(
        [&] { return e2e::changedPixels(first, shot("after-applies-later"), QRect(0, 0, screen.width, screen.height)) > 100; },
        3000))
        << "the picture does not move";
    EXPECT_FALSE(program.output().contains("open failed")) << "a start failed";
}

} // namespace
