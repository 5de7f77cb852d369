// The overlay as a window: its type and stacking under a window manager, how it follows its
// view, which clicks it takes and which it lets through to the view, and its control bar.

#include "overlay_fixtures.h"

#include "UniversalButton.h"

#include <QDialog>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

using namespace overlaytest;

// Mapping the origin to screen coordinates makes a child comparable with a top-level window: by
// default the window at 100,80 and the view at 30,40 give 130,120 800x600.
QRect viewRect(const QWidget* view)
{
    return QRect(view->mapToGlobal(QPoint(0, 0)), view->size());
}

// Asks both the X server and Qt, since Qt may hold the new geometry before the window on screen
// has it. Callers poll this, because moves settle asynchronously.
bool overlayOnView(const OverlayOnView& f)
{
    return guitest::xwininfoGeometry(f.overlay->winId()) == viewRect(f.window.view)
        && f.overlay->geometry() == viewRect(f.window.view);
}

// Failure text, built after the wait has given up, so it shows the three rectangles as they stand
// then.
std::string where(const OverlayOnView& f)
{
    auto text = [](const QRect& r) { return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); };
    return QString("overlay on X %1, in Qt %2; view %3")
        .arg(text(guitest::xwininfoGeometry(f.overlay->winId())), text(f.overlay->geometry()), text(viewRect(f.window.view)))
        .toStdString();
}

class OverlayWindowTest : public testing::Test {
protected:
    // Parks the pointer outside the default window, so that no test begins with a button hovered.
    void SetUp() override { guitest::mouseMove(QPoint(2, 2)); }
};

TEST_F(OverlayWindowTest, IsAnAboveUtilityWindowTransientForTheMainWindow)
{
    OverlayOnView f;
    const WId overlayId = f.overlay->winId();
    // xprop prints window ids in hexadecimal, so the id is formatted the same way for the search.
    const QString transientFor = QString("0x%1").arg(f.window.winId(), 0, 16);
    EXPECT_TRUE(guitest::waitUntil([&] { return guitest::xprop(overlayId, "WM_TRANSIENT_FOR").contains(transientFor); }))
        << qPrintable(guitest::xprop(overlayId, "WM_TRANSIENT_FOR")) << " expected " << qPrintable(transientFor);
    EXPECT_TRUE(guitest::xprop(overlayId, "_NET_WM_WINDOW_TYPE").contains("_NET_WM_WINDOW_TYPE_UTILITY"))
        << qPrintable(guitest::xprop(overlayId, "_NET_WM_WINDOW_TYPE"));
    EXPECT_TRUE(guitest::waitUntil([&] { return guitest::xprop(overlayId, "_NET_WM_STATE").contains("ABOVE"); }))
        << qPrintable(guitest::xprop(overlayId, "_NET_WM_STATE"));
    EXPECT_TRUE(guitest::waitUntil([&] { return overlayOnView(f); })) << where(f);
    guitest::saveScreenshot("overlay-over-view");
}

TEST_F(OverlayWindowTest, FollowsMoveResizeAndHideOfItsView)
{
    OverlayOnView f;
    ASSERT_TRUE(guitest::waitUntil([&] { return overlayOnView(f); })) << where(f);
    struct Step {
        const char* what;
        std::function<void()> action;
    };
    // The steps build on one another: the last moves the window to 160,120 with the view still at
    // 10,10, so the overlay must end at 170,130 900x650.
    const std::vector<Step> steps = {
        {"view moved", [&] { f.window.view->move(70, 20); }},
        {"view resized", [&] { f.window.view->resize(640, 480); }},
        {"view moved and resized", [&] { f.window.view->setGeometry(10, 10, 900, 650); }},
        {"main window moved", [&] { f.window.move(160, 120); }},
    };
    for (const Step& s : steps) {
        s.action();
        EXPECT_TRUE(guitest::waitUntil([&] { return overlayOnView(f); })) << s.what << ": " << where(f);
    }

    f.window.view->hide();
    // Checked without a wait: the overlay has to go within the view's own hide call.
    EXPECT_FALSE(f.overlay->isVisible());
    // Moved while hidden, so the overlay must take up the new place on return: 200,150 700x500.
    f.window.view->setGeometry(40, 30, 700, 500);
    f.window.view->show();
    EXPECT_TRUE(f.overlay->isVisible()) << "back with its view";
    EXPECT_TRUE(guitest::waitUntil([&] { return overlayOnView(f); })) << where(f);
}

TEST_F(OverlayWindowTest, EmptySpaceLetsClicksThroughToTheViewAndButtonsTakeTheirs)
{
    OverlayOnView f;
    ASSERT_TRUE(guitest::waitUntil([&] { return overlayOnView(f); })) << where(f);
    OverlayWidget* o = f.overlay.get();
    o->setimageControlIcon(20);
    QSignalSpy settings(o, &OverlayWidget::settingsClicked);
    QSignalSpy file(o, &OverlayWidget::sigOpenFile);
    QSignalSpy capture(o, &OverlayWidget::sigCapture);
    QSignalSpy record(o, &OverlayWidget::sigGetRecordParam);
    const std::vector<QSignalSpy*> spies = {&settings, &file, &capture, &record};
    // A snapshot of the four counters, in the order that the signal indexes below refer to.
    auto counts = [&] {
        std::vector<int> c;
        for (QSignalSpy* s : spies)
            c.push_back(s->count());
        return c;
    };

    // The empty middle of the overlay shows the view, and the view gets the click.
    const QPoint middle = viewRect(f.window.view).center() - QPoint(0, 150);
    // Read from the screen, not from a widget, at 529,269, which is 150 above the view's centre.
    EXPECT_TRUE(guitest::waitUntil([&] { return guitest::sameColor(guitest::screenPixel(middle), kViewColor, 4); }))
        << "the overlay covers the view with " << qPrintable(guitest::screenPixel(middle).name());
    // So does the corner of a round button's square.
    auto* settingsButton = part<QWidget>(o, "settingsButton");
    EXPECT_TRUE(guitest::sameColor(guitest::screenPixel(settingsButton->mapToGlobal(QPoint(2, 2))), kViewColor, 4));
    // The button's centre must differ from the view, or an overlay that painted nothing would pass
    // the corner check.
    EXPECT_FALSE(guitest::sameColor(guitest::screenPixel(globalCenter(settingsButton)), kViewColor, 30));
    guitest::mouseClick(middle);
    // The release follows the press, so once it has arrived the press count can be compared
    // without another wait.
    EXPECT_TRUE(guitest::waitUntil([&] { return f.window.view->releases == 1; }));
    EXPECT_EQ(f.window.view->presses, 1);

    struct Case {
        const char* button;
        int signal; // index in spies; -1 none
    };
    // The last button has none of the four signals but must still keep its click from the view.
    for (const Case& c : std::vector<Case>{{"settingsButton", 0}, {"fileButton", 1}, {"captureButton", 2},
             {"recordButton", 3}, {"aiIconButton", -1}}) {
        auto* button = part<QWidget>(o, c.button);
        ASSERT_TRUE(button->isVisible()) << c.button;
        const std::vector<int> before = counts();
        guitest::mouseClick(globalCenter(button));
        // wait() counts only signals that come after it starts; the second test accepts one
        // delivered during the click itself.
        if (c.signal >= 0)
            EXPECT_TRUE(spies[c.signal]->wait(3000) || spies[c.signal]->count() > before[c.signal]) << c.button;
        else
            QTest::qWait(300);
        std::vector<int> expected = before;
        if (c.signal >= 0)
            expected[c.signal] += 1;
        // Comparing all counters also catches a click that sets off another button's signal: the
        // file button may turn 1,0,0,0 only into 1,1,0,0.
        EXPECT_EQ(counts(), expected) << c.button;
        EXPECT_EQ(f.window.view->releases, 1) << c.button << " click reached the view";
        // Back to idle with the pointer away, so the state left by one button does not affect the
        // next.
        o->setRecordState(OverlayWidget::Idle);
        guitest::mouseMove(QPoint(2, 2));
    }
}

TEST_F(OverlayWindowTest, ControlBarOnAFullScreenView)
{
    // With window and view both at 0,0, screen coordinates equal positions within the overlay.
    OverlayOnView f(testConfig("", ""), QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080));
    ASSERT_TRUE(guitest::waitUntil([&] { return overlayOnView(f); })) << where(f);
    OverlayWidget* o = f.overlay.get();
    struct Case {
        const char* button;
        int x;
    };
    // Neighbours touch: 20 + 120 = 140 and 850 + 120 = 970. The exit button ends at the right
    // edge, 1800 + 120 = 1920, and 20 pixels stay free below the row.
    for (const Case& c : std::vector<Case>{{"settingsButton", 20}, {"fileButton", 140}, {"captureButton", 850},
             {"recordButton", 970}, {"exitButton", 1800}}) {
        auto* b = part<QWidget>(o, c.button);
        EXPECT_EQ(QRect(b->mapToGlobal(QPoint(0, 0)), b->size()), QRect(c.x, 940, 120, 120)) << c.button;
    }
    // While recording the stop button takes the middle of the bar.
    o->setRecordState(OverlayWidget::Recording);
    auto* stop = part<QWidget>(o, "recordStopButton");
    EXPECT_EQ(QRect(stop->mapToGlobal(QPoint(0, 0)), stop->size()), QRect(909, 939, 120, 120));
    guitest::saveScreenshot("full-screen-recording");
}

TEST_F(OverlayWindowTest, ViewAndOverlayMayGoInEitherOrder)
{
    {
        // The main window deletes the overlay first; the view carries on.
        OverlayOnView f;
        // Nothing is asserted after this: the move, hide and release would reach a destroyed
        // overlay if the view still held on to it, and getting through them is the test.
        f.overlay.reset();
        f.window.view->move(50, 50);
        f.window.view->hide();
        QTest::mouseRelease(f.window.view, Qt::LeftButton);
    }
    {
        // A view that goes first leaves an overlay that no longer follows or counts.
        OverlayOnView f;
        const QRect before = f.overlay->geometry();
        // Deleting a child takes it out of its parent, so the window will not delete it again; the
        // fixture's pointer is cleared by hand.
        delete f.window.view;
        f.window.view = nullptr;
        EXPECT_EQ(f.overlay->videoWidget(), nullptr);
        EXPECT_TRUE(f.overlay->videoTopRightHotArea().isNull());
        // Called directly with no view to follow, it must leave the overlay where it was.
        f.overlay->syncGeometry();
        // Repeated releases in the top right corner, 795,5 here, must open no dialog once the view
        // is gone.
        for (int i = 0; i < 6; ++i)
            QTest::mouseRelease(f.overlay.get(), Qt::LeftButton, Qt::NoModifier, QPoint(before.width() - 5, 5));
        QTest::qWait(50);
        EXPECT_EQ(f.overlay->geometry(), before);
        EXPECT_EQ(f.overlay->findChild<QDialog*>(), nullptr);
    }
}

// Runs alone: quitting the application ends every event loop the process starts afterwards.
TEST(OverlayExit, ExitButtonQuitsTheApplication)
{
    OverlayOnView f;
    auto* exit = part<QWidget>(f.overlay.get(), "exitButton");
    QEventLoop loop;
    // Queued so that the click happens inside the running loop; a quit before exec() would not end
    // it.
    QTimer::singleShot(0, [&] { guitest::mouseClick(globalCenter(exit)); });
    // The fallback exits with 1, so a result of 0 can come only from the application quitting.
    // Tying the timer to the loop drops it when the loop is destroyed.
    QTimer::singleShot(5000, &loop, [&] { loop.exit(1); });
    EXPECT_EQ(loop.exec(), 0);
}

} // namespace
