// The Oskora program on the virtual camera, at the screen size of its run: with the delayed
// photo switched on in the device page, the photo button starts the countdown; the camera is
// unplugged from outside (OSKORA_VIRTUAL_CONTROL) at digit 7. Within a second neither the
// digits nor the photo ring (both in the overlay's orange) are on the screen, and they do not
// come back; the photo is reported and no file is left. A second camera plugged in at digit 7
// instead ends nothing: the picture stays and the photo is taken. Judged by the screen, as a
// user sees it, and djpeg on the photo.

#include "GuiTest.h"
#include "program_driver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const QColor kOrange("#FF8B59"); // the countdown's digits and the photo ring's arc
const QColor kRecordRed("#FF4D4F");
const QColor kTrackOn("#0079FF");

class ProgramCountdown : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(control.isValid());
        const QRect r = QGuiApplication::primaryScreen()->geometry();
        width = r.width();
        height = r.height();
        band = QRect(0, height * 3 / 10, width, height * 4 / 10);
        env = e2e::cameraEnvironment();
        env.insert("OSKORA_XU_ACCESS_CODE", e2e::randomAccessCode());
        env.insert("OSKORA_VIRTUAL_CONTROL", control.path());
    }

    QImage shot(const QString& name) { return program.screenshot(QString("%1x%2-%3").arg(width).arg(height).arg(name)); }

    // The settings column's width, read at the middle of its left edge: the run of its grey.
    int columnWidth(const QImage& image) const
    {
        const int y = height / 2;
        const QColor grey = image.pixelColor(2, y);
        int x = 2;
        while (x < width && guitest::sameColor(image.pixelColor(x, y), grey, 2))
            ++x;
        return x;
    }

    // Switches the delayed photo on in the device page (the third switch) and closes the panel.
    void switchDelayedPhotoOn()
    {
        ASSERT_TRUE(bar.press(e2e::ControlBar::Settings)) << "no settings button";
        QImage panel;
        ASSERT_TRUE(guitest::waitUntil([&] { return columnWidth(panel = shot("panel")) > width / 5; }, 10000))
            << "no settings panel";
        const int column = columnWidth(panel);
        ui = column / 570.0;
        ASSERT_TRUE(program.click({column * 5 / 6, height - qRound(31 * ui)})); // the device tab
        QList<QRect> tracks;
        ASSERT_TRUE(guitest::waitUntil([&] {
            tracks = e2e::switchTracks(shot("device-page"), QRect(column / 2, 0, column / 2, height * 2 / 3),
                                       qRound(40 * ui));
            return tracks.size() == 4;
        }, 10000)) << "not the device page's four switches";
        ASSERT_TRUE(program.click(tracks[2].center())); // 延时拍照
        QTest::qWait(500);
        EXPECT_GT(e2e::countColour(shot("delayed-photo-on"), tracks[2], kTrackOn, 2), 0)
            << "the switch did not turn on";
        // A press on the picture away from the controls closes the panel.
        ASSERT_TRUE(program.click({width * 45 / 100, height / 10}));
        ASSERT_TRUE(guitest::waitUntil([&] { return columnWidth(shot("panel-closed")) < width / 5; }, 5000))
            << "the panel stays";
    }

    // Starts the program, waits for the picture, switches the delayed photo on and finds the
    // record button.
    void startWithDelayedPhoto()
    {
        ASSERT_TRUE(program.start(env));
        ASSERT_TRUE(program.waitForMainWindow()) << qPrintable(program.output());
        ASSERT_TRUE(guitest::waitUntil([&] { return e2e::litShare(shot("waiting"), band) > 0.5; }, 30000))
            << "the view stays black";
        switchDelayedPhotoOn();
        red = e2e::colourBox(shot("live"), QRect(0, height * 3 / 4, width, height / 4), kRecordRed, 12);
        ASSERT_FALSE(red.isEmpty()) << "no record button";
    }
    // The photo button stands left of the record button, whose red dot marks it.
    QPoint photoButton() const { return {red.center().x() - qRound(120 * ui), red.center().y()}; }
    // Presses the photo button and waits for digit 7, 3 s after the press; clock runs from it.
    void countToDigit7(const QString& tag, QElapsedTimer& clock)
    {
        ASSERT_TRUE(program.click(photoButton()));
        clock.start();
        ASSERT_TRUE(guitest::waitUntil(
            [&] { return e2e::countColour(shot(tag), QRect(0, 0, width, height), kOrange, 24) > 500; }, 3000))
            << "no countdown";
        QTest::qWait(int(std::max<qint64>(0, 3000 - clock.elapsed())));
    }

    int width = 0;
    int height = 0;
    QRect band; // the view's middle band
    QRect red;  // the record button's red dot
    double ui = 1.0; // the program's scale of its design sizes, from the settings column
    e2e::ControlBar bar{e2e::Screen()};
    e2e::VirtualControl control;
    QProcessEnvironment env;
    e2e::Program program{"countdown"};
};

TEST_F(ProgramCountdown, TheCountdownLeavesTheScreenWhenTheCameraIsUnplugged)
{
    ASSERT_NO_FATAL_FAILURE(startWithDelayedPhoto());
    QElapsedTimer clock;
    ASSERT_NO_FATAL_FAILURE(countToDigit7("counting", clock));
    // At digit 7 the camera goes.
    ASSERT_TRUE(control.command("unplug 0"));
    QElapsedTimer since;
    since.start();
    // Until past the time the countdown would have ended and its photo ring gone. The toast
    // above the bar (white text on the dark view) comes and goes meanwhile.
    const QRect toastBand(0, red.top() - qRound(120 * ui), width, qRound(90 * ui));
    int judged = 0;
    int toastWhite = 0;
    int laterWhite = width * height;
    while (clock.elapsed() < 14000) {
        const qint64 at = since.elapsed();
        const QImage screen = shot(QString("unplugged-%1ms").arg(at, 5, 10, QChar('0')));
        const int white = e2e::brightPixels(screen, toastBand);
        if (at < 2500)
            toastWhite = std::max(toastWhite, white);
        else if (at > 5000)
            laterWhite = std::min(laterWhite, white);
        if (at < 1000)
            continue;
        ++judged;
        EXPECT_EQ(e2e::countColour(screen, QRect(0, 0, width, height), kOrange, 24), 0)
            << "a digit or the photo ring " << at << " ms after the unplug";
    }
    EXPECT_GT(judged, 3);
    EXPECT_GT(toastWhite, laterWhite + 100) << "no toast";
    const QDir photos(QDir(program.home()).filePath("Documents/Oskora"));
    EXPECT_TRUE(photos.entryList({"*.jpg"}, QDir::Files).isEmpty()) << "a photo file was left";
}

// A second camera plugged in at digit 7: the camera in use stays, so the countdown runs on over
// its picture and the photo is taken.
TEST_F(ProgramCountdown, ASecondCameraPluggedInDuringTheCountdownLeavesThePhotoToBeTaken)
{
    ASSERT_NO_FATAL_FAILURE(startWithDelayedPhoto());
    const QDir photos(QDir(program.home()).filePath("Documents/Oskora"));
    QElapsedTimer clock;
    ASSERT_NO_FATAL_FAILURE(countToDigit7("plug-counting", clock));
    ASSERT_TRUE(control.command("plug uvc"));
    // Until the photo is due: the picture stays, no opening state covers it.
    int judged = 0;
    while (clock.elapsed() < 10500) {
        const qint64 at = clock.elapsed();
        const QImage screen = shot(QString("plug-%1ms").arg(at, 5, 10, QChar('0')));
        ++judged;
        EXPECT_TRUE(e2e::showsTestPicture(screen, band)) << "no picture " << at << " ms after the click";
    }
    EXPECT_GT(judged, 3);
    // The photo's file, and the toast that reports it.
    const QRect toastBand(0, red.top() - qRound(120 * ui), width, qRound(90 * ui));
    EXPECT_TRUE(guitest::waitUntil([&] { return e2e::brightPixels(shot("plug-photo-taken"), toastBand) > 100; }, 5000))
        << "no toast";
    const QStringList taken = photos.entryList({"*.jpg"}, QDir::Files);
    ASSERT_EQ(taken.size(), 1) << "no photo";
    const guitest::ToolResult decode =
        guitest::runTool("djpeg", {"-outfile", "/dev/null", photos.filePath(taken.first())}, 30000);
    EXPECT_TRUE(decode.ok() && decode.err.isEmpty()) << decode.err.toStdString();
}

// Without a camera the photo button begins no countdown: nothing is drawn over the view's
// "no device" hint, the photo is reported failed at once, and no file comes.
TEST_F(ProgramCountdown, NoCountdownBeginsWithoutACamera)
{
    ASSERT_NO_FATAL_FAILURE(startWithDelayedPhoto());

    ASSERT_TRUE(control.command("unplug 0"));
    ASSERT_TRUE(guitest::waitUntil([&] { return e2e::litShare(shot("unplugging"), band) < 0.05; }, 15000))
        << "the picture stays after the unplug";
    QTest::qWait(1000);
    const QImage hint = shot("no-camera");
    // Where the hint's own spinner turns: the pixels that change between shots of the hint.
    QRect spinner;
    for (int i = 0; i < 4; ++i) {
        QTest::qWait(250);
        const QImage later = shot("no-camera-later");
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (e2e::changedPixels(hint, later, QRect(x, y, 1, 1)) > 0)
                    spinner |= QRect(x, y, 1, 1);
    }
    ASSERT_FALSE(spinner.isEmpty()) << "the hint's spinner does not turn";
    spinner.adjust(-qRound(8 * ui), -qRound(8 * ui), qRound(8 * ui), qRound(8 * ui));
    const auto changedBesideSpinner = [&](const QImage& screen, const QRect& rect) {
        return e2e::changedPixels(hint, screen, rect) - e2e::changedPixels(hint, screen, rect.intersected(spinner));
    };
    // The bar as it stands without a camera.
    ASSERT_TRUE(bar.waitShown(e2e::ControlBar::Photo)) << "no photo button";
    ASSERT_TRUE(program.click(photoButton()));
    QElapsedTimer clock;
    clock.start();
    // The toast above the bar (white text on the dark view) says the photo failed; above it the
    // screen, the hint among it, stays as it was but for the hint's spinner.
    const QRect toastBand(0, red.top() - qRound(120 * ui), width, qRound(90 * ui));
    const QRect above(0, 0, width, toastBand.top());
    int toastWhite = 0;
    int judged = 0;
    // Three seconds and at least four looks, however slow the shots come on a busy machine.
    while (clock.elapsed() < 3000 || judged < 4) {
        const QImage screen = shot(QString("pressed-%1ms").arg(clock.elapsed(), 5, 10, QChar('0')));
        toastWhite = std::max(toastWhite, e2e::brightPixels(screen, toastBand) - e2e::brightPixels(hint, toastBand));
        ++judged;
        EXPECT_EQ(e2e::countColour(screen, QRect(0, 0, width, height), kOrange, 24), 0)
            << "a digit or the photo ring " << clock.elapsed() << " ms after the press";
        EXPECT_EQ(changedBesideSpinner(screen, above), 0)
            << "drawn over the hint " << clock.elapsed() << " ms after the press";
    }
    EXPECT_GT(toastWhite, 100) << "no toast";
    const QDir photos(QDir(program.home()).filePath("Documents/Oskora"));
    EXPECT_TRUE(photos.entryList({"*.jpg"}, QDir::Files).isEmpty()) << "a photo file was left";
}

} // namespace
