// The Oskora program on the virtual camera and microphone at 1920x1080, with cameras plugged and
// unplugged from outside (OSKORA_VIRTUAL_CONTROL) while a recording runs: a second camera
// plugged in, or a camera not in use unplugged (listed before the camera in use or after it),
// ends nothing. The picture stays through the change, no opening state shows, the stop reports
// success and the file holds the whole recording; the panel lists the cameras present, the
// one in use chosen. Judged by screenshots taken throughout, ffprobe and a full ffmpeg decode.

#include "program_session.h"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

class ProgramDeviceChange : public programsession::ProgramSession {
protected:
    // The view's middle band, clear of the overlay's statistics and controls.
    QRect band() const { return QRect(0, screen.height * 3 / 10, screen.width, screen.height * 4 / 10); }
    // Above the control bar: the record clock, then the result toast.
    QRect clockBand() const
    {
        return QRect(screen.width / 2 - screen.s(200), screen.height - screen.s(220), screen.s(400), screen.s(80));
    }
    QRect toastBand() const { return QRect(0, screen.height - screen.s(220), screen.width, screen.s(80)); }

    // Records from the record button to the stop button stopAtMs later; change runs once at
    // changeAtMs. Every screenshot on the way must show the camera's picture, and from the
    // second one on the record clock: a restart would show the opening hint over a black view.
    // The new file, once the stop has finished it.
    QString recordThrough(const QString& name, int changeAtMs, const std::function<void()>& change, int stopAtMs)
    {
        const QStringList before = files("*.mp4");
        const QImage idle = shot(name + "-idle");
        const int from = program.output().size();
        if (!bar.press(e2e::ControlBar::Record)) {
            ADD_FAILURE() << "no record button";
            return QString();
        }
        QElapsedTimer clock;
        clock.start();
        bool changed = false;
        int judged = 0;
        while (clock.elapsed() < stopAtMs) {
            if (!changed && clock.elapsed() >= changeAtMs) {
                change();
                changed = true;
            }
            const qint64 at = clock.elapsed();
            const QImage image = shot(QString("%1-%2ms").arg(name).arg(at, 5, 10, QChar('0')));
            ++judged;
            EXPECT_TRUE(e2e::showsTestPicture(image, band())) << "no picture " << at << " ms into the recording";
            if (at > 1500) {
                EXPECT_GT(e2e::countColour(image, clockBand(), Qt::white, 60), 20) << "no record clock at " << at
                                                                                   << " ms";
            }
        }
        EXPECT_GT(judged, 3);
        if (!bar.press(e2e::ControlBar::Stop)) {
            ADD_FAILURE() << "no stop button";
            return QString();
        }
        if (!guitest::waitUntil([&] { return program.output().mid(from).contains("MainWindow: stopRecord ok:"); },
                                15000))
            return QString();
        stopOk = program.output().mid(from).contains("MainWindow: stopRecord ok:1");
        QTest::qWait(300);
        const QImage stopped = shot(name + "-stopped");
        EXPECT_GT(e2e::brightPixels(stopped, toastBand()), e2e::brightPixels(idle, toastBand()) + 100) << "no toast";
        for (const QString& f : files("*.mp4"))
            if (!before.contains(f))
                return folder() + "/" + f;
        return QString();
    }
    // A whole recording of at least seconds, with its sound.
    void expectWholeFile(const QString& path, double seconds)
    {
        ASSERT_FALSE(path.isEmpty()) << "no recording";
        EXPECT_TRUE(stopOk) << "the recording was not reported a success";
        const e2e::MediaInfo info = e2e::probe(path);
        EXPECT_EQ(info.videoCodec.toStdString(), "h264") << qPrintable(info.error);
        EXPECT_EQ(info.audioCodec.toStdString(), "aac");
        EXPECT_GE(info.seconds, seconds) << qPrintable(path);
        EXPECT_EQ(e2e::decodeErrors(path), QString());
    }
    // The camera selector's list in the panel: its rows, and the row marked chosen (its text in
    // orange; -1 when none is). The list is closed again by picking row pickRow.
    struct Cameras {
        int listed = 0;
        int chosen = -1;
    };
    Cameras listedCameras(const QString& what, int pickRow = 0)
    {
        Cameras cameras;
        openPanel();
        QImage list;
        const QList<QRect> rows = openList(0, what, nullptr, &list);
        cameras.listed = rows.size();
        for (int i = 0; i < rows.size(); ++i) {
            if (e2e::countColour(list, rows[i], QColor(255, 165, 0), 40) > 20)
                cameras.chosen = i;
        }
        if (!rows.isEmpty())
            program.click(rows[qMin(pickRow, rows.size() - 1)].center());
        QTest::qWait(500);
        closePanel();
        return cameras;
    }
    void plugSecondCamera()
    {
        const int from = program.output().size();
        ASSERT_TRUE(control.command("plug uvc"));
        ASSERT_TRUE(guitest::waitUntil(
            [&] { return program.output().mid(from).contains("VideoWidget::UpdateCameraList"); }, 10000))
            << "the plug was not noticed";
    }
};

// One camera seen since the start; a second one plugged in 2.5 s into a recording.
TEST_F(ProgramDeviceChange, ASecondCameraPluggedInDuringARecordingEndsNothing)
{
    ASSERT_EQ(screen.width, 1920);
    const QString file =
        recordThrough("plug", 2500, [&] { ASSERT_TRUE(control.command("plug uvc")); }, 7000);
    expectWholeFile(file, 6.0);
    const Cameras cameras = listedCameras("cameras-after-plug");
    EXPECT_EQ(cameras.listed, 2) << "the panel does not list both cameras";
    EXPECT_EQ(cameras.chosen, 0) << "the panel does not name the camera in use";
    EXPECT_FALSE(program.output().contains("open failed")) << "a start failed";
}

// Two cameras listed; the one not in use unplugged 2.5 s into a recording: first the one listed
// after the camera in use, then, with the second camera chosen, the one listed before it.
TEST_F(ProgramDeviceChange, ACameraNotInUseUnpluggedDuringARecordingEndsNothing)
{
    ASSERT_EQ(screen.width, 1920);
    ASSERT_NO_FATAL_FAILURE(plugSecondCamera());
    const QString after =
        recordThrough("unplug-after", 2500, [&] { ASSERT_TRUE(control.command("unplug 1")); }, 6000);
    expectWholeFile(after, 5.0);
    EXPECT_EQ(listedCameras("cameras-after-unplug-after").listed, 1);

    // The camera plugged again, listed second, and chosen.
    ASSERT_NO_FATAL_FAILURE(plugSecondCamera());
    ASSERT_EQ(listedCameras("cameras-choose-second", 1).listed, 2);
    QTest::qWait(1000);
    ASSERT_TRUE(guitest::waitUntil([&] { return e2e::showsTestPicture(shot("second-camera"), band()); }, 30000))
        << "no picture from the second camera";
    QTest::qWait(1000); // a new second: a new file name
    const QString before =
        recordThrough("unplug-before", 2500, [&] { ASSERT_TRUE(control.command("unplug 0")); }, 6000);
    expectWholeFile(before, 5.0);
    // The camera in use is listed first now, and the panel names it there.
    const Cameras cameras = listedCameras("cameras-after-unplug-before");
    EXPECT_EQ(cameras.listed, 1);
    EXPECT_EQ(cameras.chosen, 0) << "the panel does not name the camera in use";
    EXPECT_FALSE(program.output().contains("open failed")) << "a start failed";
}

} // namespace
