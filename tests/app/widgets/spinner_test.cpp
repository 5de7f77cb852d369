// SvgSpinnerWidget: the large form turns once every 3 seconds, the small one never does; the
// picture on the screen follows the angle.

#include "SvgSpinnerWidget.h"
#include "kit_fixtures.h"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

const QColor kRed("#FF0000");

// A red bar from the centre up to the top edge, so the turn shows in the pixels.
QString pointer(kit::SvgFiles& svg)
{
    const QString path = svg.solid("pointer", "#FF0000");
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\" viewBox=\"0 0 20 20\">"
               "<rect x=\"8\" y=\"0\" width=\"4\" height=\"10\" fill=\"#FF0000\"/></svg>");
    return path;
}

// Angle difference modulo 360, in 0..180.
double angleDistance(double a, double b)
{
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

class SpinnerTest : public testing::Test {
protected:
    kit::SvgFiles svg;
    kit::Stage stage{QSize(400, 300)};
};

TEST_F(SpinnerTest, LargeSpinnerTurnsOnceEveryThreeSeconds)
{
    ASSERT_TRUE(guitest::showAndWait(&stage));
    const QString path = pointer(svg);
    QElapsedTimer clock;
    clock.start();
    auto* spinner = new SvgSpinnerWidget(path, &stage, true);
    EXPECT_EQ(spinner->size(), QSize(120, 120));
    spinner->move(20, 20);
    spinner->show();
    spinner->stop();

    // The angle follows the clock: 0.12 degrees per millisecond, modulo 360.
    for (int at : {1500, 2200, 3000, 3700}) {
        QTest::qWait(std::max<int>(0, at - int(clock.elapsed())));
        QCoreApplication::processEvents();
        const double expected = std::fmod(clock.elapsed() * 0.12, 360.0);
        EXPECT_LT(angleDistance(spinner->angle(), expected), 36.0)
            << "at " << clock.elapsed() << " ms the angle is " << spinner->angle();
    }
    // The picture turns on the screen: the bar is seen pointing down and to the left.
    EXPECT_TRUE(guitest::waitForPixel(spinner, QPoint(60, 100), kRed, 40, 6000));
    EXPECT_TRUE(guitest::waitForPixel(spinner, QPoint(20, 60), kRed, 40, 6000));
}

TEST_F(SpinnerTest, SmallSpinnerNeverTurns)
{
    auto* spinner = new SvgSpinnerWidget(pointer(svg), &stage, false);
    EXPECT_EQ(spinner->size(), QSize(60, 60));
    spinner->move(20, 20);
    spinner->start();
    ASSERT_TRUE(guitest::showAndWait(&stage));
    ASSERT_TRUE(guitest::waitForPixel(spinner, QPoint(30, 8), kRed, 40));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1600) {
        QTest::qWait(200);
        EXPECT_EQ(spinner->angle(), 0.0);
        EXPECT_TRUE(guitest::sameColor(guitest::screenPixel(spinner->mapToGlobal(QPoint(30, 8))), kRed, 40));
    }
    spinner->stop();
    spinner->start();
    QTest::qWait(300);
    EXPECT_EQ(spinner->angle(), 0.0);

    // Turned by hand a quarter clockwise, the bar points right.
    spinner->setAngle(90);
    EXPECT_TRUE(guitest::waitForPixel(spinner, QPoint(52, 30), kRed, 40));
    EXPECT_FALSE(guitest::sameColor(guitest::screenPixel(spinner->mapToGlobal(QPoint(30, 8))), kRed, 40));
}

TEST_F(SpinnerTest, PictureThatDoesNotLoadPaintsNothing)
{
    auto* spinner = new SvgSpinnerWidget(svg.broken("bad"), &stage, false);
    spinner->move(20, 20);
    ASSERT_TRUE(guitest::showAndWait(&stage));
    QTest::qWait(100);
    EXPECT_EQ(kit::boxOf(guitest::grabOnScreen(spinner), QColor("#101010"), 0), spinner->rect());
}

// The program's busy pictures, turning, kept for review.
TEST_F(SpinnerTest, ProgramLoadersForReview)
{
    auto* loader = new SvgSpinnerWidget(":/icons/loader.svg", &stage, true);
    auto* dots = new SvgSpinnerWidget(":/icons/loadding.svg", &stage, true);
    loader->move(20, 20);
    dots->move(200, 20);
    ASSERT_TRUE(guitest::showAndWait(&stage));
    QTest::qWait(400);
    guitest::saveImage(guitest::grabOnScreen(&stage), "loaders");
    const QImage shot = guitest::grabOnScreen(loader);
    EXPECT_FALSE(kit::boxOf(shot, QColor("#FF8B59"), 40).isEmpty());
}

} // namespace
