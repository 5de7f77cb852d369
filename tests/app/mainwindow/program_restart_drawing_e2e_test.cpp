// The Oskora program on the virtual camera, restarted from the settings panel: Apply while the
// recording the record button began still starts, and Apply in multi-stream mode with the date
// shown. Screenshots taken every 100 ms during each restart are judged as a user sees them: the
// main view shows the picture or its whole opening state, never a piece of that state over the
// picture; and nothing of the top corner's view shows through the date while that view waits
// for its picture. Without a compositing manager, at the screen size of the run.

#include "GuiTest.h"
#include "program_driver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QTest>
#include <QVector>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {

const QColor kColumnGrey("#34383C");

int maxChannel(QRgb c)
{
    return std::max({qRed(c), qGreen(c), qBlue(c)});
}

int minChannel(QRgb c)
{
    return std::min({qRed(c), qGreen(c), qBlue(c)});
}

// The columns where the camera's picture (upright colour bars with a moving white square) is
// lit: the median of five rows of the reference screenshot, so that the square counts nowhere.
QVector<bool> litColumns(const QImage& reference)
{
    QVector<bool> lit(reference.width());
    for (int x = 0; x < reference.width(); ++x) {
        int levels[5];
        for (int i = 0; i < 5; ++i)
            levels[i] = maxChannel(reference.pixel(x, reference.height() * (20 + 15 * i) / 100));
        std::sort(levels, levels + 5);
        lit[x] = levels[2] > 60;
    }
    return lit;
}

// Of the pixels of area in the picture's lit columns, the share that the shot shows black: near
// 0 where the picture shows, near 1 where the whole view is black.
double blackedShare(const QVector<bool>& litColumns, const QImage& shot, const QRect& area)
{
    long lit = 0;
    long black = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2) {
        for (int x = area.left(); x <= area.right(); x += 2) {
            if (!litColumns[x])
                continue;
            ++lit;
            black += maxChannel(shot.pixel(x, y)) < 30 ? 1 : 0;
        }
    }
    return lit ? double(black) / lit : 0.0;
}

// Pixels of area that are neither white nor black.
int colouredPixels(const QImage& shot, const QRect& area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb c = shot.pixel(x, y);
            n += (minChannel(c) < 225 && maxChannel(c) > 40) ? 1 : 0;
        }
    return n;
}

// The bounding box of area's white pixels.
QRect whiteBox(const QImage& shot, const QRect& area)
{
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (minChannel(shot.pixel(x, y)) >= 225)
                box |= QRect(x, y, 1, 1);
    return box;
}

int whitePixels(const QImage& shot, const QRect& area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += minChannel(shot.pixel(x, y)) >= 225 ? 1 : 0;
    return n;
}

class ProgramRestartDrawing : public testing::Test {
protected:
    QImage shot(const QString& name) { return program.screenshot(screen.tag() + "-" + name); }

    bool waitForPicture(int timeoutMs = 30000)
    {
        const QRect band(screen.column().width(), screen.height * 3 / 10, screen.width - screen.column().width(),
                         screen.height * 4 / 10);
        return guitest::waitUntil([&] { return e2e::litShare(program.screenshot("waiting"), band) > 0.5; },
                                  timeoutMs);
    }
    bool panelShown(const QImage& image) const
    {
        const QRect column = screen.column();
        return e2e::countColour(image, column, kColumnGrey, 2) > column.width() * column.height() / 4;
    }
    // A press outside the column and the cards closes the panel.
    void closePanel()
    {
        ASSERT_TRUE(program.click({screen.width * 45 / 100, screen.height / 10}));
        ASSERT_TRUE(guitest::waitUntil([&] { return !panelShown(program.screenshot("closing")); }, 5000))
            << "the panel stays open";
    }
    // The open panel's Apply button.
    QPoint applyButton()
    {
        QRect band;
        guitest::waitUntil([&] {
            band = e2e::applyButton(program.screenshot("apply-button"), screen);
            return band.height() >= screen.s(20);
        }, 10000);
        return band.height() >= screen.s(20) ? band.center() : QPoint();
    }
    // Clicks with one xdotool run: the clicks keep their spacing whatever the machine's load.
    bool clickSequence(const QList<QPoint>& points, const QList<int>& gapsMs)
    {
        QStringList args;
        for (int i = 0; i < points.size(); ++i) {
            if (i > 0)
                args << "sleep" << QString::number(gapsMs.value(i - 1) / 1000.0);
            args << "mousemove" << QString::number(points[i].x()) << QString::number(points[i].y()) << "click" << "1";
        }
        return guitest::xdotool(args).ok();
    }
    // Grabs the screen's area count times, one every intervalMs (a part of the screen only, so
    // that the X server keeps serving the program meanwhile); kept as
    // <test output>/<size>-<name>-NN.png. Each shot holds the area at its place on a black
    // screen, so that it is read in screen coordinates.
    QList<QImage> shotSeries(const QString& name, int count, int intervalMs, const QRect& area)
    {
        QList<QImage> grabs;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < count; ++i) {
            while (clock.elapsed() < qint64(i) * intervalMs)
                QTest::qWait(5);
            grabs << guitest::grabScreen(area);
        }
        QList<QImage> shots;
        for (int i = 0; i < grabs.size(); ++i) {
            QImage shot(screen.width, screen.height, QImage::Format_RGB32);
            shot.fill(Qt::black);
            QPainter(&shot).drawImage(area.topLeft(), grabs[i]);
            guitest::saveImage(grabs[i], QString("%1-%2-%3").arg(screen.tag(), name).arg(i, 2, 10, QLatin1Char('0')));
            shots << shot;
        }
        return shots;
    }
    int recordings() const
    {
        return QDir(program.home() + "/Documents/Oskora").entryList({"*.mp4"}, QDir::Files).size();
    }
    // The hidden mode's multi-stream code; the panel then offers three streams.
    void enterMultiStream()
    {
        ASSERT_NO_FATAL_FAILURE(e2e::enterAccessCode(program, screen, code, screen.tag() + "-password"));
        ASSERT_TRUE(guitest::waitUntil(
            [&] { return e2e::streamButtons(program.screenshot("stream-buttons"), screen).size() == 3; }, 15000))
            << "no stream buttons";
        QTest::qWait(1500); // the cards get their lists
    }

    e2e::Screen screen;
    e2e::ControlBar bar{screen};
    const QString code = QStringLiteral("582947");
    e2e::Program program{QString::fromUtf8(testing::UnitTest::GetInstance()->current_test_info()->name())};
};

// Record, then the settings button, and Apply as soon as the panel shows it, while the
// recording still starts, three times: while the restart ends the recording and opens the
// camera again, each screenshot shows the live picture (or the last one) or the whole view in
// its opening state; never the opening state's spinner, or any part of the view black, over
// the picture.
TEST_F(ProgramRestartDrawing, ApplyRightAfterRecordShowsThePictureOrTheWholeOpeningState)
{
    ASSERT_TRUE(program.start(e2e::cameraEnvironment()));
    ASSERT_TRUE(program.waitForMainWindow()) << qPrintable(program.output());
    ASSERT_TRUE(waitForPicture()) << "the view stays black";

    ASSERT_TRUE(bar.press(e2e::ControlBar::Settings)) << "no settings button";
    ASSERT_FALSE(applyButton().isNull()) << "no Apply button";
    closePanel();
    ASSERT_TRUE(waitForPicture());
    const QVector<bool> picture = litColumns(shot("reference"));
    // Right of the panel's column, between the statistics and the record indicators and toast.
    const QRect area(screen.s(600), screen.height * 15 / 100, screen.width - screen.s(620), screen.height * 53 / 100);

    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        // The idle bar back after the last restart.
        ASSERT_TRUE(bar.waitShown(e2e::ControlBar::Record) && bar.waitShown(e2e::ControlBar::Settings))
            << "no record or settings button";
        QElapsedTimer sinceRecord;
        sinceRecord.start();
        ASSERT_TRUE(clickSequence({screen.recordButton(), screen.settingsButton()}, {80}));
        const QRect apply = e2e::waitForApplyButton(screen);
        ASSERT_FALSE(apply.isEmpty()) << "no Apply button";
        ASSERT_TRUE(program.click(apply.center()));
        const qint64 applied = sinceRecord.elapsed();
        std::printf("round %d: Apply %lld ms after the record press\n", round, static_cast<long long>(applied));
        // The recording starts a second after its press.
        EXPECT_LT(applied, 1000) << "the Apply came after the recording had started";
        const QList<QImage> shots = shotSeries(QString("round%1").arg(round), 50, 100, area);
        int opening = 0;
        for (int i = 0; i < shots.size(); ++i) {
            ASSERT_FALSE(shots[i].isNull());
            const double share = blackedShare(picture, shots[i], area);
            std::printf("round %d shot %02d: %.3f of the picture black\n", round, i, share);
            opening += share >= 0.85 ? 1 : 0;
            EXPECT_TRUE(share <= 0.015 || share >= 0.85)
                << "shot " << i << ": " << share << " of the picture black (a box over it)";
        }
        EXPECT_GT(opening, 0) << "no shot shows the opening state";
        EXPECT_EQ(recordings(), round) << "the record button did not record";
        closePanel();
        ASSERT_TRUE(waitForPicture()) << "no picture after the restart";
        QTest::qWait(2500); // the toast goes
    }
}

// Three streams with the date shown, applied: while the top corner's view waits for its picture
// (its hint over a black view), the date label over it shows its white glyphs on black and
// nothing of the hint.
TEST_F(ProgramRestartDrawing, MultiStreamRestartLeavesTheDateWhole)
{
    QProcessEnvironment env = e2e::cameraEnvironment();
    env.insert("OSKORA_MULTISTREAM_ACCESS_CODE", code);
    ASSERT_TRUE(program.start(env));
    ASSERT_TRUE(program.waitForMainWindow()) << qPrintable(program.output());
    ASSERT_TRUE(waitForPicture()) << "the view stays black";
    enterMultiStream();
    if (HasFatalFailure())
        return;

    // The device tab's second switch shows the date; then back to the camera tab.
    const int tabY = screen.height - screen.s(32);
    ASSERT_TRUE(program.click({screen.s(475), tabY}));
    const QRect column = screen.column();
    QList<QRect> switches;
    ASSERT_TRUE(guitest::waitUntil(
        [&] {
            switches = e2e::switchTracks(guitest::grabScreen(column),
                                         QRect(column.width() / 2, 0, column.width() / 2, column.height() * 2 / 3),
                                         screen.s(40));
            return switches.size() == 4;
        },
        10000))
        << "not the device page's four switches";
    ASSERT_TRUE(program.click(switches[1].center()));
    const QRect view1 = screen.view1();
    // The date's line at the top right, over the corner view.
    const QRect band(view1.left() + screen.s(10), screen.s(10), view1.width() - screen.s(10) - 3, screen.s(62));
    ASSERT_TRUE(guitest::waitUntil([&] { return whitePixels(program.screenshot("date"), band) > screen.s(300); }, 5000))
        << "no date";
    ASSERT_TRUE(program.click({screen.s(95), tabY}));
    QTest::qWait(1000);
    const QPoint apply = applyButton();
    ASSERT_FALSE(apply.isNull()) << "no Apply button";
    // Apply, and the panel closed at once: its stream cards cover the corner view's lower part.
    ASSERT_TRUE(clickSequence({apply, {screen.width * 45 / 100, screen.height / 10}}, {300}));

    // A band of the corner view below its hint and the statistics, left of the main picture's
    // black bar (lit there when the corner view is hidden).
    const QRect corner(screen.width * 81 / 100, view1.top() + view1.height() * 78 / 100, screen.width * 5 / 100,
                       view1.height() * 17 / 100);
    const QList<QImage> shots = shotSeries("multistream", 40, 100, band | corner);
    int waiting = 0;
    for (int i = 0; i < shots.size(); ++i) {
        ASSERT_FALSE(shots[i].isNull());
        if (e2e::litShare(shots[i], corner) > 0.02)
            continue; // a picture there
        ++waiting;
        // The date label: its glyphs (the only white there) with the label's padding around them.
        const QRect glyphs = whiteBox(shots[i], band);
        ASSERT_GT(glyphs.width(), screen.s(200)) << "shot " << i << ": no date";
        const QRect date = glyphs.adjusted(-12, -6, 0, 6) & band;
        EXPECT_EQ(colouredPixels(shots[i], date), 0) << "shot " << i << ": something shows through the date";
    }
    std::printf("%d of %d shots while the corner view waits\n", waiting, int(shots.size()));
    EXPECT_GT(waiting, 0) << "no shot while the corner view waits";
}

} // namespace
