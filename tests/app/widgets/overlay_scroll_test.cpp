// OverlayScrollBar's handle and OverlayScrollArea's bar placement and drags, read from the
// screen and driven by the X pointer (touch events go straight to the area).

#include "OverlayScrollArea.h"
#include "OverlayScrollBar.h"
#include "kit_fixtures.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTouchDevice>
#include <QTouchEvent>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// The handle colour expected on the screen; the pixel checks tell the handle from the stage's
// #101010 by it.
const QColor kHandle("#FF8B59");

// A content widget whose size hint is height pixels tall.
QWidget* content(int height)
{
    auto* w = new QWidget;
    auto* layout = new QVBoxLayout(w);
    // Default margins would add to the height, and the exact maximums the tests expect, such as
    // 3000 - 300 = 2700, would no longer hold.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addSpacing(height);
    return w;
}

// Each test gets its own stage, and the areas and bars created as its children are deleted with
// it. The pointer is parked first so that it does not rest on a widget under test. The button is
// released afterwards even if an ASSERT ended the test in mid-drag, since a held button would
// carry over into the next test.
class ScrollTest : public testing::Test {
protected:
    void SetUp() override { kit::parkPointer(); }
    void TearDown() override { guitest::mouseUp(); }
    // A 400 x 300 area at the stage's corner holding content of the given height.
    OverlayScrollArea* makeArea(int contentHeight)
    {
        auto* a = new OverlayScrollArea(&stage);
        a->setGeometry(0, 0, 400, 300);
        a->setWidget(content(contentHeight));
        return a;
    }
    kit::Stage stage{QSize(500, 400)};
};

TEST_F(ScrollTest, HandleLengthAndPosition)
{
    QScrollBar scroll(Qt::Vertical);
    auto* bar = new OverlayScrollBar(&stage);
    EXPECT_EQ(bar->width(), 6);
    bar->setFixedHeight(300);
    EXPECT_FALSE(bar->handleRect().isValid()) << "no scroll bar bound";
    bar->setScrollBar(&scroll);

    // The expected length is bar height * viewport / content, and the top is the free travel *
    // value / maximum. For "twice, a third down" that is 300 * 300 / 600 = 150 and (300 - 150) *
    // 100 / 300 = 50. A maximum of 0 must give top 0, and a handle may not outgrow its bar.
    const struct {
        const char* what;
        int barHeight, content, viewport, maximum, value;
        QRect handle; // QRect(): none
    } cases[] = {
        {"content fits", 300, 300, 300, 0, 0, QRect()},
        {"ten times, at the top", 300, 3000, 300, 2700, 0, {0, 0, 6, 30}},
        {"ten times, at the end", 300, 3000, 300, 2700, 2700, {0, 270, 6, 30}},
        {"twice, a third down", 300, 600, 300, 300, 100, {0, 50, 6, 150}},
        {"maximum 0", 300, 600, 300, 0, 0, {0, 0, 6, 150}},
        {"bar shorter than the minimum handle", 20, 3000, 300, 2700, 1350, {0, 0, 6, 20}},
        {"bar of height 0", 0, 3000, 300, 2700, 2700, {0, 0, 6, 0}},
    };
    for (const auto& c : cases) {
        bar->setFixedHeight(c.barHeight);
        // The range has to be set before the value, because QScrollBar clamps the value to the
        // current range: 1350 set while the maximum is still 0 from the row before would become 0.
        scroll.setRange(0, c.maximum);
        scroll.setValue(c.value);
        bar->setContentMetrics(c.content, c.viewport);
        const QRect h = bar->handleRect();
        EXPECT_EQ(h, c.handle) << c.what;
        EXPECT_GE(h.top(), 0) << c.what;
    }
}

TEST_F(ScrollTest, HandleIsPaintedOrangeOnATransparentTrack)
{
    QScrollBar scroll(Qt::Vertical);
    scroll.setRange(0, 2700);
    scroll.setValue(2700);
    auto* bar = new OverlayScrollBar(&stage);
    bar->setScrollBar(&scroll);
    bar->setGeometry(100, 50, 6, 300);
    bar->setContentMetrics(3000, 300);
    ASSERT_TRUE(guitest::showAndWait(&stage));
    // The handle covers rows 270 to 299 here, so row 285 is inside it and row 100 shows the stage
    // through the track.
    EXPECT_TRUE(guitest::waitForPixel(bar, QPoint(3, 285), kHandle));
    EXPECT_TRUE(guitest::waitForPixel(bar, QPoint(3, 100), QColor("#101010")));

    bar->setContentMetrics(300, 300);
    EXPECT_TRUE(guitest::waitForPixel(bar, QPoint(3, 285), QColor("#101010"))) << "nothing to scroll, no handle";
}

TEST_F(ScrollTest, AreaPlacesTheBarOverTheViewportsRightEdge)
{
    OverlayScrollArea* area = makeArea(3000);
    area->setScrollBarTopMargin(20);
    area->setScrollBarRightMargin(10);
    ASSERT_TRUE(guitest::showAndWait(&stage));
    auto* bar = area->findChild<OverlayScrollBar*>();
    ASSERT_NE(bar, nullptr);
    // The right margin is measured from the bar's right edge, giving x = 384, and the top margin
    // is taken off the height, 300 - 20 = 280.
    EXPECT_EQ(bar->geometry(), QRect(400 - 6 - 10, 20, 6, 280));
    EXPECT_EQ(area->scrollArea()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_FALSE(area->scrollArea()->verticalScrollBar()->isVisible());
    EXPECT_TRUE(guitest::waitForPixel(bar, QPoint(3, 10), kHandle));

    area->resize(300, 200);
    EXPECT_EQ(bar->geometry(), QRect(300 - 6 - 10, 20, 6, 180));
    // The margin exceeds the area's height of 200, so the bar's height must stop at 0 instead of
    // going negative.
    area->setScrollBarTopMargin(500);
    EXPECT_EQ(bar->height(), 0);
    EXPECT_GE(bar->handleRect().top(), 0);

    // Scrolling moves the handle: at the end it sits at the bar's bottom.
    area->setScrollBarTopMargin(0);
    QScrollBar* v = area->scrollArea()->verticalScrollBar();
    // The maximum is read again because the smaller viewport has raised it.
    v->setValue(v->maximum());
    // QRect::bottom() is the last row inside the rectangle, hence the - 1.
    EXPECT_EQ(bar->handleRect().bottom(), bar->height() - 1);
    EXPECT_TRUE(guitest::waitForPixel(bar, QPoint(3, bar->height() - 10), kHandle));
}

// Dragging the handle with the mouse; beyond the bar's ends the value stops at 0 or the maximum.
TEST_F(ScrollTest, HandleDragSetsTheValue)
{
    OverlayScrollArea* area = makeArea(3000);
    ASSERT_TRUE(guitest::showAndWait(&stage));
    auto* bar = area->findChild<OverlayScrollBar*>();
    QScrollBar* v = area->scrollArea()->verticalScrollBar();
    // The drag distances below are worked out from this maximum and a handle of 30, so the test
    // stops if either differs.
    ASSERT_EQ(v->maximum(), 2700);
    ASSERT_EQ(bar->handleRect(), QRect(0, 0, 6, 30));

    // A press beside the handle does not page.
    guitest::mouseClick(bar->mapToGlobal(QPoint(3, 200)));
    // An event that should have no effect leaves nothing to wait for, so the test allows a fixed
    // time for a wrong change to show.
    QTest::qWait(100);
    EXPECT_EQ(v->value(), 0);

    guitest::mouseMove(bar->mapToGlobal(QPoint(3, 10)));
    guitest::mouseDown();
    // The handle can travel 300 - 30 = 270 pixels; moving it 135, half of that, must give 1350.
    guitest::mouseMove(bar->mapToGlobal(QPoint(3, 10 + 135)));
    EXPECT_TRUE(guitest::waitUntil([&] { return v->value() == 2700 * 135 / 270; })) << v->value();
    // Row 600 is below both the bar and the stage. The held button keeps the moves coming to the
    // bar.
    guitest::mouseMove(bar->mapToGlobal(QPoint(3, 600)));
    EXPECT_TRUE(guitest::waitUntil([&] { return v->value() == 2700; })) << v->value();
    EXPECT_TRUE(guitest::waitForPixel(bar, QPoint(3, 290), kHandle));
    // Still the same drag: the value must come back from the maximum. With the stage at y 200,
    // this is the top row of the screen.
    guitest::mouseMove(bar->mapToGlobal(QPoint(3, -200)));
    EXPECT_TRUE(guitest::waitUntil([&] { return v->value() == 0; })) << v->value();
    guitest::mouseUp();
}

// Content of 200 in an area of 300 leaves nothing to scroll, so the whole grabbed bar is searched
// for the handle colour, not just one pixel.
TEST_F(ScrollTest, NoHandleNoDragWhenTheContentFits)
{
    OverlayScrollArea* area = makeArea(200);
    ASSERT_TRUE(guitest::showAndWait(&stage));
    auto* bar = area->findChild<OverlayScrollBar*>();
    EXPECT_FALSE(bar->handleRect().isValid());
    EXPECT_TRUE(kit::boxOf(guitest::grabOnScreen(bar), kHandle).isEmpty());
    // A press and a drag on the bar change nothing.
    QScrollBar* v = area->scrollArea()->verticalScrollBar();
    guitest::mouseMove(bar->mapToGlobal(QPoint(3, 5)));
    guitest::mouseDown();
    guitest::mouseMove(bar->mapToGlobal(QPoint(3, 100)));
    guitest::mouseUp();
    QTest::qWait(100);
    EXPECT_EQ(v->value(), 0);
}

// Dragging the content: 20 pixels down lowers the value by 20, clamped to the range.
TEST_F(ScrollTest, ContentDragsWithMouseAndFinger)
{
    OverlayScrollArea* area = makeArea(3000);
    ASSERT_TRUE(guitest::showAndWait(&stage));
    QScrollBar* v = area->scrollArea()->verticalScrollBar();
    v->setValue(100);

    // A point well to the left of the bar, so that the press lands on the content and not on the
    // handle.
    const QPoint start = area->mapToGlobal(QPoint(150, 100));
    guitest::mouseMove(start);
    guitest::mouseDown();
    guitest::mouseMove(start + QPoint(0, 10));
    guitest::mouseMove(start + QPoint(0, 20));
    EXPECT_TRUE(guitest::waitUntil([&] { return v->value() == 80; })) << v->value();
    // 150 pixels down from the press would give 100 - 150 = -50, which must stop at 0.
    guitest::mouseMove(start + QPoint(0, 150));
    EXPECT_TRUE(guitest::waitUntil([&] { return v->value() == 0; })) << "clamped: " << v->value();
    guitest::mouseUp();
    // Had the drag gone on, coming back up from 150 to 100 could raise the value again.
    guitest::mouseMove(start + QPoint(0, 100));
    QTest::qWait(100);
    EXPECT_EQ(v->value(), 0) << "moves without a press do not scroll";

    // A finger on the area.
    v->setValue(500);
    QTouchDevice* device = QTest::createTouchDevice();
    // Builds a one-finger event and delivers it directly to the area. sendEvent returns after the
    // handler has run, so the values can be checked without waiting. The result tells whether the
    // area accepted the event.
    auto touch = [&](QEvent::Type type, Qt::TouchPointState state, const QPointF& pos) {
        QTouchEvent::TouchPoint point(0);
        point.setState(state);
        point.setPos(pos);
        point.setScreenPos(area->mapToGlobal(pos.toPoint()));
        QTouchEvent event(type, device, Qt::NoModifier, state, {point});
        QCoreApplication::sendEvent(area, &event);
        return event.isAccepted();
    };
    EXPECT_TRUE(touch(QEvent::TouchBegin, Qt::TouchPointPressed, QPointF(150, 100)));
    EXPECT_TRUE(touch(QEvent::TouchUpdate, Qt::TouchPointMoved, QPointF(150, 120)));
    EXPECT_EQ(v->value(), 480);
    // From 120 up to 90 is 30 pixels, so 480 becomes 510; measured from the start at 100 it is 500
    // + 10, the same.
    EXPECT_TRUE(touch(QEvent::TouchUpdate, Qt::TouchPointMoved, QPointF(150, 90)));
    EXPECT_EQ(v->value(), 510);
    EXPECT_TRUE(touch(QEvent::TouchEnd, Qt::TouchPointReleased, QPointF(150, 90)));
    // A drag still in progress would take the value to 500 - 100 = 400. Whether the event is
    // accepted does not matter here.
    touch(QEvent::TouchUpdate, Qt::TouchPointMoved, QPointF(150, 200));
    EXPECT_EQ(v->value(), 510) << "no drag after the finger left";
}

} // namespace
