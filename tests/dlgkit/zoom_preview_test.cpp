/*
 * Drives the zoom preview through its facade and through mouse and wheel events sent to its
 * dialog, and checks the geometry that results. The preview is one window shared by separate
 * CDlgKitZoomPreviewCtrl objects, so its state could carry over from test to test; the fixture
 * destroys it together with its host after each one. The tests cover fitting, zooming with
 * truncated sizes, panning, the stored board size, and creating the preview again after it has
 * been destroyed.
 */
#include "dlgkit_test_util.h"

#include "dlgkit/DlgKitZoomPreviewCtrl.h"

#include <QMouseEvent>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include <memory>

using dlgkit::CDlgKitZoomPreviewCtrl;
using dlgkit::win::CRect;
using dlgkit::win::CWnd;

namespace {

// The host window: counts the wheel events that reach it.
class Host : public QWidget {
public:
    int wheels = 0;
    int lastDelta = 0;

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        ++wheels;
        lastDelta = event->angleDelta().y();
        event->accept();
    }
};

class ZoomFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        dlgkit_test::App();
        host = std::make_unique<Host>();
        host->setGeometry(50, 50, 800, 600);
        host->show();
        ASSERT_EQ(ctrl.GetPreviewWnd(), nullptr) << "an earlier test left the preview alive";
    }
    void TearDown() override { host.reset(); } // destroys the preview dialog with it

    void CreateAt(const CRect& rect) { ctrl.Create(CWnd::FromHandle(host.get()), rect); }
    // Asked anew on each call and not kept, because the window can be destroyed and created again
    // within one test; null while there is none.
    QWidget* Preview() { return ctrl.GetPreviewWnd() ? ctrl.GetPreviewWnd()->GetSafeHwnd() : nullptr; }
    QWidget* Dialog() { return Preview() ? Preview()->parentWidget() : nullptr; }
    QRect PreviewGeometry() { return Preview() ? Preview()->geometry() : QRect(); }

    // The position is in dialog coordinates, button is the one that changed (none for a move) and
    // held is the set still down after the event. The dialog has to exist.
    void Mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
    {
        QMouseEvent event(type, at, Dialog()->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(Dialog(), &event);
    }
    void Wheel(int delta)
    {
        const QPoint at(30, 30);
        QWheelEvent event(at, Dialog()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // As from the window system: only those travel on to the parent when ignored.
        QSpontaneKeyEvent::setSpontaneous(&event);
        // notify is called directly because QApplication::sendEvent would clear the spontaneous
        // mark set above.
        qApp->notify(Dialog(), &event);
    }

    std::unique_ptr<Host> host;
    CDlgKitZoomPreviewCtrl ctrl;
};

TEST_F(ZoomFixture, CreateShowsOneDialogSharedByEveryFacade)
{
    CreateAt(CRect(10, 20, 110, 320));
    ASSERT_NE(Preview(), nullptr);
    EXPECT_EQ(Dialog()->parentWidget(), host.get());
    // Right and bottom are coordinates: 110 - 10 = 100 wide and 320 - 20 = 300 high.
    EXPECT_EQ(Dialog()->geometry(), QRect(10, 20, 100, 300));
    EXPECT_TRUE(Dialog()->isVisible());
    EXPECT_EQ(PreviewGeometry(), QRect(0, 0, 100, 300)); // fitted to the dialog

    CDlgKitZoomPreviewCtrl other;
    // A second facade object that never created anything still answers with the same window.
    EXPECT_EQ(other.GetPreviewWnd(), ctrl.GetPreviewWnd());
    Host second;
    other.Create(CWnd::FromHandle(&second), CRect(0, 0, 50, 50)); // already created: nothing
    EXPECT_EQ(Dialog()->parentWidget(), host.get());

    // The preview is a black static.
    const QImage shown = dlgkit_test::Grab(Preview());
    EXPECT_EQ(shown.pixel(50, 150), qRgb(0, 0, 0));
}

TEST_F(ZoomFixture, ZoomSequenceTruncatesInSinglePrecision)
{
    CreateAt(CRect(0, 0, 100, 300));
    // Each step starts from the truncated width of the one before: 100 gives 120, then 144, and
    // 144 * 1.2 = 172.8 gives 172.
    const int widths[] = {120, 144, 172};
    for (int w : widths) {
        ctrl.ShowZoomIn();
        EXPECT_EQ(PreviewGeometry().width(), w);
    }
    // 172 * 0.8333333 = 143.3 gives 143, then 119 and 99. Three steps out therefore do not undo
    // three steps in, and the width ends one short of 100.
    const int back[] = {143, 119, 99};
    for (int w : back) {
        ctrl.ShowZoomOut();
        EXPECT_EQ(PreviewGeometry().width(), w);
    }

    // Fitting to the dialog again drops the error that the truncated steps have built up.
    ctrl.ShowBest();
    EXPECT_EQ(PreviewGeometry(), QRect(0, 0, 100, 300));
    ctrl.ShowZoomOut(); // 300 * 0.8333333f is 250 in single precision (249 in double)
    EXPECT_EQ(PreviewGeometry(), QRect(0, 0, 83, 250));

    ctrl.ShowBest();
    ctrl.ShowMove(25, -10);
    // The move is an offset from the fitted position, and the negative one is not clamped at the
    // dialog's edge.
    EXPECT_EQ(PreviewGeometry(), QRect(25, -10, 100, 300));
    ctrl.ShowZoom(2.0f); // a zoom anchors the preview at the top-left corner again
    EXPECT_EQ(PreviewGeometry(), QRect(0, 0, 200, 600));
}

TEST_F(ZoomFixture, BoardSizeStoredWhenEitherSideChanges)
{
    CreateAt(CRect(0, 0, 302, 200));
    ctrl.Show1_1(); // no board size yet
    EXPECT_EQ(PreviewGeometry(), QRect(0, 0, 0, 0));

    ctrl.InitBoardSize(640, 480);
    ctrl.Show1_1();
    EXPECT_EQ(PreviewGeometry(), QRect(0, 0, 640, 480));
    ctrl.InitBoardSize(800, 480); // only the width differs: still stored
    ctrl.Show1_1();
    EXPECT_EQ(PreviewGeometry(), QRect(0, 0, 800, 480));
    // Now the height alone differs, the other half of the condition.
    ctrl.InitBoardSize(800, 600);
    ctrl.Show1_1();
    EXPECT_EQ(PreviewGeometry(), QRect(0, 0, 800, 600));

    // Resizing the dialog refits the preview, dropping zoom and pan.
    ctrl.ShowMove(5, 5);
    // As a size this is 320 - 20 = 300 by 230 - 30 = 200, slightly narrower than the 302 the
    // dialog was created with.
    const dlgkit::win::RECT moved{20, 30, 320, 230};
    ctrl.MoveWindow(&moved, 1);
    EXPECT_EQ(Dialog()->geometry(), QRect(20, 30, 300, 200));
    EXPECT_EQ(PreviewGeometry(), QRect(0, 0, 300, 200));
    // A null rectangle has to be tolerated; nothing is compared after the call.
    ctrl.MoveWindow(nullptr, 1);
}

TEST_F(ZoomFixture, DragPansAndWheelZoomsWhileTheHostStillGetsTheWheel)
{
    CreateAt(CRect(0, 0, 300, 200));
    Mouse(QEvent::MouseButtonPress, QPoint(50, 50), Qt::LeftButton, Qt::LeftButton);
    // QWidget::focusWidget names the focus child of a window even while that window is not active.
    EXPECT_EQ(host->focusWidget(), Dialog());
    // The pan adds up the steps between positions: (20, 5) and then (20, -5) give (40, 0).
    Mouse(QEvent::MouseMove, QPoint(70, 55), Qt::NoButton, Qt::LeftButton);
    Mouse(QEvent::MouseMove, QPoint(90, 50), Qt::NoButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, QPoint(90, 50), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(PreviewGeometry(), QRect(40, 0, 300, 200));
    Mouse(QEvent::MouseMove, QPoint(120, 80), Qt::NoButton, Qt::NoButton); // released: no pan
    EXPECT_EQ(PreviewGeometry(), QRect(40, 0, 300, 200));

    Wheel(0); // no zoom, and it still reaches the host
    EXPECT_EQ(PreviewGeometry(), QRect(40, 0, 300, 200));
    EXPECT_EQ(host->wheels, 1);

    Wheel(120);
    EXPECT_EQ(PreviewGeometry(), QRect(0, 0, 360, 240));
    EXPECT_EQ(host->wheels, 2);
    EXPECT_EQ(host->lastDelta, 120);

    // 360 * 0.8333333f comes to 300 in single precision, so here one step in and one step out do
    // meet again, unlike the longer sequence that starts at 100 x 300.
    Wheel(-120);
    EXPECT_EQ(PreviewGeometry(), QRect(0, 0, 300, 200));
    EXPECT_EQ(host->wheels, 3);
    EXPECT_EQ(host->lastDelta, -120);
}

TEST_F(ZoomFixture, ReleaseOutsideLeavesTheDragGoing)
{
    CreateAt(CRect(0, 0, 300, 200));
    Mouse(QEvent::MouseButtonPress, QPoint(50, 50), Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseMove, QPoint(60, 50), Qt::NoButton, Qt::LeftButton);
    // x = 350 lies beyond the 300 pixel width. Neither this move nor the release after it is
    // taken, so the preview stays at 10 and the drag stays open.
    Mouse(QEvent::MouseMove, QPoint(350, 50), Qt::NoButton, Qt::LeftButton); // outside: not ours
    Mouse(QEvent::MouseButtonRelease, QPoint(350, 50), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(PreviewGeometry(), QRect(10, 0, 300, 200));

    // Back over the dialog with no button held: still panning from the last point.
    Mouse(QEvent::MouseMove, QPoint(80, 60), Qt::NoButton, Qt::NoButton);
    // Measured from the last accepted point, (60, 50), the step to (80, 60) adds (20, 10) to the
    // earlier (10, 0).
    EXPECT_EQ(PreviewGeometry(), QRect(30, 10, 300, 200));
    // A release inside the dialog does end the drag, so the move after it changes nothing.
    Mouse(QEvent::MouseButtonRelease, QPoint(80, 60), Qt::LeftButton, Qt::NoButton);
    Mouse(QEvent::MouseMove, QPoint(10, 10), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(PreviewGeometry(), QRect(30, 10, 300, 200));
}

TEST_F(ZoomFixture, DestroyedOrFailedWindowIsNotCreated)
{
    ctrl.ShowZoomIn(); // before Create: nothing
    ctrl.Create(nullptr, CRect(0, 0, 100, 100));
    EXPECT_EQ(ctrl.GetPreviewWnd(), nullptr); // failed: may be tried again

    CreateAt(CRect(0, 0, 100, 100));
    ASSERT_NE(Preview(), nullptr);
    CWnd* dialog = ctrl.GetPreviewWnd()->GetParent();
    // Destroying the dialog takes the preview with it, and the facade has to notice: it answers
    // null, and the three calls that follow must cope without a window.
    ASSERT_TRUE(dialog->DestroyWindow());
    EXPECT_EQ(ctrl.GetPreviewWnd(), nullptr);
    ctrl.ShowZoomIn();
    ctrl.ShowMove(1, 1);
    ctrl.Show1_1();

    // The host goes away with the preview inside.
    CreateAt(CRect(0, 0, 100, 100));
    ASSERT_NE(Preview(), nullptr);
    // make_unique builds the new host before the assignment deletes the old one, and the old one
    // takes the preview along.
    host = std::make_unique<Host>();
    EXPECT_EQ(ctrl.GetPreviewWnd(), nullptr);
    // After that loss Create works again, under the new host and fitted to the new size of 100 x
    // 50.
    CreateAt(CRect(5, 5, 105, 55));
    ASSERT_NE(Preview(), nullptr);
    EXPECT_EQ(Dialog()->parentWidget(), host.get());
    EXPECT_EQ(PreviewGeometry(), QRect(0, 0, 100, 50));
}

} // namespace
