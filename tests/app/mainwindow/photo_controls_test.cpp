// Photos: the countdown, the photo indicator, the date stamp on the saved file, and the
// order stamp, toast, share.

#include "overlay_fixtures.h"

#include "PhotoDateStamp.h"
#include "PhotoShareManager.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace overlaytest;

// Opaque and written to PNG without loss, so an untouched pixel can be compared with == instead of
// a tolerance.
const QColor kGrey(200, 200, 200);
// kGrey under black of alpha 120.
const QColor kShaded(106, 106, 106);

// The suffix of path selects the file format. A failed save is recorded as a test failure but the
// path is still returned, so the caller runs on.
QString writeGrey(const QString& path, int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(kGrey);
    EXPECT_TRUE(image.save(path));
    return path;
}

// A file that can't be opened reads as empty, the same as an empty file, so comparing two results
// says nothing about whether the file exists.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each edge of the box is pinned by a pair of neighbouring pixels, the last shaded one and the
// first clear one, so a shift of a single pixel fails.
TEST(PhotoDateStampTest, BoxAndTextScaleWithTheWidth)
{
    QTemporaryDir dir;
    const QString text = "2026/03/20 14:05:09";
    struct Case {
        int width;
        int pixelSize;
        int margin;
    };
    // Both margins are a fortieth of the width. The font size keeps the ratio 54/1920, which gives
    // 22.5 for a width of 800, and 22 is expected there.
    for (const Case& c : std::vector<Case>{{1920, 54, 48}, {800, 22, 20}}) {
        const QString path = writeGrey(dir.filePath(QString("p%1.png").arg(c.width)), c.width, c.width * 9 / 16);
        ASSERT_TRUE(PhotoDateStamp::apply(path, text, QFont()));
        const QImage image(path);
        ASSERT_EQ(image.width(), c.width);
        QFont font;
        font.setPixelSize(c.pixelSize);
        // Measured in the default font, the same one passed to apply, so the expected text size
        // holds whatever font the machine supplies.
        const QRect bounds = QFontMetrics(font).boundingRect(text);
        const int w = c.width, m = c.margin, tw = bounds.width(), th = bounds.height();
        auto at = [&](int x, int y) { return image.pixelColor(x, y); };
        auto shaded = [&](int x, int y) { return guitest::sameColor(at(x, y), kShaded, 3); };
        auto clear = [&](int x, int y) { return at(x, y) == kGrey; };
        // With m = 48 this is row 45, between the box's top row 43 and the text's top row 48, so
        // no glyph can disturb the colour read there.
        const int above = m - 3; // a row of the box above the text
        // Right edge: 10 px beyond the text, which ends m px from the image's right edge.
        EXPECT_TRUE(shaded(w - m + 9, above)) << c.width;
        // For 1920 the last shaded column is 1920 - 48 + 9 = 1881 and column 1882 is untouched.
        EXPECT_TRUE(clear(w - m + 10, above)) << c.width;
        // Top edge: 5 px above the text, which starts m px below the image's top.
        EXPECT_TRUE(shaded(w - m, m - 5)) << c.width;
        EXPECT_TRUE(clear(w - m, m - 6)) << c.width;
        // Left edge and bottom follow the text's size in a font of the expected pixel size.
        EXPECT_TRUE(shaded(w - m - tw - 10, above)) << c.width << " text width " << tw;
        EXPECT_TRUE(clear(w - m - tw - 11, above)) << c.width << " text width " << tw;
        // The column lies in the padding right of the text, so the bottom edge is read clear of
        // the glyphs.
        EXPECT_TRUE(shaded(w - m + 5, m + th + 4)) << c.width << " text height " << th;
        EXPECT_TRUE(clear(w - m + 5, m + th + 5)) << c.width << " text height " << th;
        // White text inside, nothing elsewhere.
        int white = 0;
        for (int y = m; y < m + th; ++y)
            for (int x = w - m - tw; x < w - m; ++x)
                white += at(x, y).lightness() > 240;
        // A low bound on purpose: strokes cover a small part of the text's rectangle, and how much
        // depends on the font.
        EXPECT_GT(white, tw * th / 30) << c.width;
        EXPECT_TRUE(clear(0, 0));
        EXPECT_TRUE(clear(w - 1, m + th + 40));
    }
}

TEST(PhotoDateStampTest, PhotosThatCannotBeStampedStayAsTheyAre)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("missing.jpg");
    EXPECT_FALSE(PhotoDateStamp::apply(missing, "x", QFont()));
    // The failed call must not leave a new file under the missing name either.
    EXPECT_FALSE(QFile::exists(missing));

    const QString garbage = dir.filePath("garbage.jpg");
    {
        // The inner scope closes the file, so its bytes are on disk before apply reads them.
        QFile file(garbage);
        file.open(QIODevice::WriteOnly);
        file.write("not a picture at all");
    }
    EXPECT_FALSE(PhotoDateStamp::apply(garbage, "x", QFont()));
    EXPECT_EQ(contents(garbage), QByteArray("not a picture at all"));

    // A picture under a name no writer takes: read, stamped, but not written back.
    const QString odd = dir.filePath("photo.unknownformat");
    {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(kGrey);
        QFile file(odd);
        file.open(QIODevice::WriteOnly);
        // The format is named explicitly because the suffix gives Qt none to choose. Reading still
        // works, since Qt can recognise PNG by its content.
        image.save(&file, "PNG");
    }
    const QByteArray before = contents(odd);
    EXPECT_FALSE(PhotoDateStamp::apply(odd, "2026/03/20 14:05:09", QFont()));
    EXPECT_EQ(contents(odd), before);
    // The two are garbage.jpg and photo.unknownformat; a leftover from the failed write would be a
    // third.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2) << "no temporary file left";
}

TEST(PhotoDateStampTest, WaitsForTheFileToStopGrowing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("growing.jpg");
    // Creates the empty file before the thread starts, so the wait can't meet a missing file,
    // which is the separate case tested below.
    QFile(path).open(QIODevice::WriteOnly);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        QFile file(path);
        file.open(QIODevice::Append);
        // 24 writes with 50 ms after each keep the file growing for at least 1.2 seconds.
        for (int i = 0; i < 24; ++i) {
            file.write(QByteArray(1024, 'x'));
            // Without the flush the data could sit in QFile's buffer and the size on disk would
            // not grow at each step.
            file.flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        done = true;
    });
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(PhotoDateStamp::waitUntilWritten(path));
    // An EXPECT, not an ASSERT: leaving the test before join would destroy a running thread and
    // terminate the program.
    EXPECT_TRUE(done) << "returned after " << clock.elapsed() << " ms, while the file still grew";
    writer.join();

    clock.restart();
    EXPECT_FALSE(PhotoDateStamp::waitUntilWritten(dir.filePath("none.jpg")));
    EXPECT_LT(clock.elapsed(), 2000);
}

// The tests play the camera's part themselves: they count sigCapture as the request for a photo
// and emit sigCaptureFinished as its answer. Member order matters, as o comes from f and the spy
// needs o.
class PhotoControlsTest : public testing::Test {
protected:
    OverlayOnView f;
    OverlayWidget* o = f.overlay.get();
    QSignalSpy capture{o, &OverlayWidget::sigCapture};

    QLabel* countdown() const { return part<QLabel>(o, "countdownLabel"); }
    // Empty when the toast is hidden, even if its label still holds an older text.
    QString toastText() const { return shown(o, "toast") ? part<QLabel>(o, "toast")->text() : QString(); }
    void clickCapture() { QTest::mouseClick(part<QWidget>(o, "captureButton"), Qt::LeftButton); }
    bool photoIndicator() const
    {
        return shown(o, "tipLabel") && part<QLabel>(o, "tipLabel")->text() == "拍照中..." && shown(o, "busySpinner");
    }
};

TEST_F(PhotoControlsTest, PhotoAtOnceAndAfterTheCountdownShowTheSameIndicator)
{
    auto* tip = part<QWidget>(o, "tipLabel");
    auto* spinner = part<QWidget>(o, "busySpinner");
    clickCapture();
    EXPECT_EQ(capture.count(), 1);
    EXPECT_TRUE(photoIndicator());
    EXPECT_FALSE(countdown()->isVisible());
    // Lets pending layout events run before the geometry is read.
    QTest::qWait(20);
    const QRect bar = part<QWidget>(o, "controlBar")->geometry();
    const QRect tipAtOnce = tip->geometry();
    const QRect spinnerAtOnce = spinner->geometry();
    EXPECT_EQ(spinnerAtOnce.size(), QSize(120, 120));
    // QRect::bottom() is the last row inside the rectangle, so the extra 1 makes the gap exactly
    // 30 pixels.
    EXPECT_EQ(tipAtOnce.bottom(), bar.top() - 30 - 1);
    EXPECT_EQ(spinnerAtOnce.bottom(), tipAtOnce.top() - 60 - 1);
    EXPECT_LE(qAbs(spinnerAtOnce.center().x() - bar.center().x()), 1);

    // A failed result ends the first photo, so the indicator seen later can only come from the
    // countdown.
    emit o->sigCaptureFinished(false, "/nowhere/x.jpg");
    EXPECT_FALSE(photoIndicator());
    o->setShowDelayCapture(true);
    clickCapture();
    // Ticks are called directly to save ten seconds of waiting.
    for (int i = 0; i < 10; ++i)
        o->onCountdownTick();
    QTest::qWait(20);
    EXPECT_TRUE(photoIndicator());
    EXPECT_EQ(tip->geometry(), tipAtOnce);
    EXPECT_EQ(spinner->geometry(), spinnerAtOnce);
}

TEST_F(PhotoControlsTest, CountdownOfTenTicksAndRestart)
{
    o->setShowDelayCapture(true);
    clickCapture();
    EXPECT_EQ(capture.count(), 0);
    EXPECT_TRUE(countdown()->isVisible());
    EXPECT_EQ(countdown()->text(), "10");
    EXPECT_EQ(countdown()->geometry(), o->rect());
    EXPECT_EQ(countdown()->font().pixelSize(), o->height() / 4);
    // The timer ticks once a second.
    EXPECT_TRUE(guitest::waitUntil([&] { return countdown()->text() == "9"; }, 2000));
    // The event loop doesn't run during these calls, so the real timer can't add a tick: 9 - 5 =
    // 4.
    for (int i = 0; i < 5; ++i)
        o->onCountdownTick();
    EXPECT_EQ(countdown()->text(), "4");

    clickCapture();
    EXPECT_EQ(countdown()->text(), "10") << "a second click starts again";
    for (int i = 0; i < 9; ++i)
        o->onCountdownTick();
    EXPECT_EQ(countdown()->text(), "1");
    EXPECT_EQ(capture.count(), 0);
    EXPECT_FALSE(photoIndicator());
    o->onCountdownTick();
    EXPECT_EQ(capture.count(), 1);
    EXPECT_FALSE(countdown()->isVisible());
    EXPECT_TRUE(photoIndicator());
    // Longer than one timer period, so a countdown still running after the photo would get the
    // chance to tick.
    QTest::qWait(1300);
    EXPECT_EQ(capture.count(), 1) << "one photo per countdown";
}

TEST_F(PhotoControlsTest, SavedPhotoIsStampedThenToastedThenShared)
{
    QTemporaryDir dir;
    const QString path = writeGrey(dir.filePath("20260320_140509.png"), 1920, 1080);
    o->setShowDataWater(true);
    o->setShowScanCapture(true);
    auto* share = o->findChild<PhotoShareManager*>();
    ASSERT_NE(share, nullptr);
    QStringList seenAtShare;
    // With no share service set up, the share attempt ends in this error, which serves as the
    // moment to record what was already done.
    QObject::connect(share, &PhotoShareManager::sigError, [&](const QString& error) {
        // Sharing comes last: the toast is up and the file is stamped.
        seenAtShare << error << toastText()
                    << (QImage(path).pixelColor(1920 - 48 + 9, 48 - 3) == kGrey ? "unstamped" : "stamped");
    });
    clickCapture();
    ASSERT_TRUE(photoIndicator());

    QElapsedTimer clock;
    clock.start();
    emit o->sigCaptureFinished(true, path);
    // The signal's slots run inside emit, so a stamp made there would hold up the caller.
    EXPECT_LT(clock.elapsed(), 200) << "the stamp waits off the GUI thread";
    EXPECT_TRUE(toastText().isEmpty());
    ASSERT_TRUE(guitest::waitUntil([&] { return !toastText().isEmpty(); }, 8000));
    EXPECT_GE(clock.elapsed(), 500);
    EXPECT_EQ(toastText(), "拍照成功：" + path);
    EXPECT_FALSE(shown(o, "tipLabel"));
    EXPECT_FALSE(shown(o, "busySpinner"));
    // Comparing the whole list also shows that sharing was tried just once.
    EXPECT_EQ(seenAtShare, QStringList({"分享服务未配置", "拍照成功：" + path, "stamped"}));

    // The stamp reads the second the file is named after, whatever the clock says now.
    const QFont font = part<QLabel>(o, "dateTimeLabel")->font();
    // Builds a reference with the same font and size. The file is named after the text's last two
    // digits, ref09.png and ref10.png, so the two don't overwrite each other.
    auto stampedWith = [&](const QString& text) {
        const QString copy = writeGrey(dir.filePath(QString("ref%1.png").arg(text.right(2))), 1920, 1080);
        EXPECT_TRUE(PhotoDateStamp::apply(copy, text, font));
        return QImage(copy);
    };
    const QImage stamped(path);
    EXPECT_TRUE(guitest::sameColor(stamped.pixelColor(1920 - 48 + 9, 48 - 3), kShaded, 3));
    EXPECT_EQ(stamped, stampedWith("2026/03/20 14:05:09"));
    // One second's difference must show, which proves the comparison above can tell stamps apart.
    EXPECT_NE(stamped, stampedWith("2026/03/20 14:05:10"));
}

TEST_F(PhotoControlsTest, PhotoKeepsTheCameraPictureWhileTheDateIsOff)
{
    QTemporaryDir dir;
    // The first pass leaves the date switch at its default, the second turns it off explicitly.
    for (bool touched : {false, true}) {
        if (touched)
            o->setShowDataWater(false); // the clock runs, the display is off
        const QString path = writeGrey(dir.filePath(QString("20260320_14050%1.png").arg(int(touched))), 1920, 1080);
        const QByteArray before = contents(path);
        clickCapture();
        emit o->sigCaptureFinished(true, path);
        // Waits for this pass's path, since the toast of the previous pass may still be up.
        ASSERT_TRUE(guitest::waitUntil([&] { return toastText() == "拍照成功：" + path; }, 8000));
        // Comparing bytes, not pixels, also catches a file that was merely saved again.
        EXPECT_EQ(contents(path), before) << "date switch touched: " << touched;
    }
}

TEST_F(PhotoControlsTest, FailedPhotoIsToastedAndStillShared)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("never-written.jpg");
    o->setShowScanCapture(true);
    QSignalSpy shareError(o->findChild<PhotoShareManager*>(), &PhotoShareManager::sigError);
    clickCapture();
    emit o->sigCaptureFinished(false, path);
    // No wait here: the failure toast must be up by the time emit returns.
    EXPECT_EQ(toastText(), "拍照失败：" + path);
    EXPECT_FALSE(shown(o, "tipLabel"));
    ASSERT_EQ(shareError.count(), 1) << "the share client gets the path";
    EXPECT_EQ(shareError.at(0).at(0).toString(), "无法读取照片文件");
    EXPECT_FALSE(QFile::exists(path));

    o->setShowScanCapture(false);
    emit o->sigCaptureFinished(false, path);
    // With scan sharing off the same failure adds no second share attempt.
    EXPECT_EQ(shareError.count(), 1);
}

TEST_F(PhotoControlsTest, DateLabelRunsItsClock)
{
    auto* label = part<QLabel>(o, "dateTimeLabel");
    EXPECT_FALSE(label->isVisible());
    EXPECT_TRUE(label->text().isEmpty());
    o->setShowDataWater(true);
    EXPECT_TRUE(label->isVisible());
    const QDateTime shownTime = QDateTime::fromString(label->text(), "yyyy/MM/dd HH:mm:ss");
    ASSERT_TRUE(shownTime.isValid()) << qPrintable(label->text());
    // Allows for the second turning over between setting the label and reading the clock.
    EXPECT_LE(qAbs(shownTime.secsTo(QDateTime::currentDateTime())), 1);
    const QString first = label->text();
    o->setShowDataWater(false);
    EXPECT_FALSE(label->isVisible());
    // The label shows whole seconds, so 2.5 seconds leave room for at least two changes while it
    // is hidden.
    EXPECT_TRUE(guitest::waitUntil([&] { return label->text() != first; }, 2500)) << "the clock keeps running";
}

} // namespace
