// A real X pointer and keyboard against the zoom preview and the numeric edit.

#include "dlgkit_test_util.h"
#include "xdotool_driver.h"

#include "dlgkit/DlgKitZoomPreviewCtrl.h"
#include "dlgkit/EditEx.h"

#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QWheelEvent>

#include <memory>

using dlgkit::CDlgKitZoomPreviewCtrl;
using dlgkit::CEditEx;
using dlgkit::win::CRect;
using dlgkit::win::CWnd;
using dlgkit_test::WaitUntil;

namespace {

// Parent window that keeps the vertical delta of each wheel event reaching it, in order of
// arrival, so a test can check that the preview passes the wheel on.
class Host : public QWidget {
public:
    std::vector<int> wheelDeltas;

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        wheelDeltas.push_back(event->angleDelta().y());
        event->accept();
    }
};

TEST(XdotoolTest, DragWheelAndPasteBehaveAsOnScreen)
{
    // Checked before the application is made: without a display Qt aborts.
    if (qgetenv("DISPLAY").isEmpty())
        GTEST_SKIP() << "no X display (DISPLAY is not set): run it under xvfb-run";
    dlgkit_test::App();
    dlgkit_test::MessageRecorder recorder;

    Host host;
    host.setGeometry(60, 60, 700, 400);
    CDlgKitZoomPreviewCtrl ctrl;
    // The rectangle is left, top, right, bottom, so the control is 320 - 20 = 300 wide and 220 -
    // 20 = 200 high.
    ctrl.Create(CWnd::FromHandle(&host), CRect(20, 20, 320, 220));
    CEditEx edit;
    ASSERT_TRUE(edit.Create(dlgkit::win::WS_CHILD | dlgkit::win::WS_VISIBLE, CRect(400, 40, 600, 70),
                            CWnd::FromHandle(&host), 300));
    host.show();
    // The real pointer hits whatever is on the screen at its position, so the window has to be
    // exposed before the first click. Key strokes need it to be active as well.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));

    QWidget* preview = ctrl.GetPreviewWnd()->GetSafeHwnd();
    // The preview's parent is the window that takes the focus on a press; the preview moves and
    // resizes inside it.
    QWidget* dialog = preview->parentWidget();
    ASSERT_EQ(preview->geometry(), QRect(0, 0, 300, 200));

    // Drag 40 pixels to the right over the preview.
    const QPoint start = dialog->mapToGlobal(QPoint(100, 100));
    ASSERT_TRUE(dlgkit_test::MoveMouse(start));
    ASSERT_TRUE(dlgkit_test::ButtonDown(1));
    // Two moves of 20 pixels have to add up to a pan of 40, so a step must be neither lost nor
    // counted twice.
    ASSERT_TRUE(dlgkit_test::MoveMouse(start + QPoint(20, 0)));
    ASSERT_TRUE(dlgkit_test::MoveMouse(start + QPoint(40, 0)));
    ASSERT_TRUE(dlgkit_test::ButtonUp(1));
    // A successful command means that the X server took it, not that the widgets have handled the
    // events, hence the wait for the result here and after the later steps.
    EXPECT_TRUE(WaitUntil([&] { return preview->geometry() == QRect(40, 0, 300, 200); }))
        << "preview at " << preview->x() << "," << preview->y();
    EXPECT_EQ(QApplication::focusWidget(), dialog);

    // Wheel up: zoomed and back at the corner; the host gets the wheel too.
    ASSERT_TRUE(dlgkit_test::Click(4));
    // 300 x 200 grows by 1.2 to 360 x 240, and the 40 pixel pan is gone.
    EXPECT_TRUE(WaitUntil([&] { return preview->geometry() == QRect(0, 0, 360, 240); }))
        << "preview " << preview->width() << "x" << preview->height();
    EXPECT_TRUE(WaitUntil([&] { return host.wheelDeltas.size() == 1; }));
    ASSERT_TRUE(dlgkit_test::Click(5));
    EXPECT_TRUE(WaitUntil([&] { return preview->geometry() == QRect(0, 0, 300, 200); }));
    EXPECT_TRUE(WaitUntil([&] { return host.wheelDeltas.size() == 2; }));
    // Ends the test here if the count is wrong, before the two elements are read.
    ASSERT_EQ(host.wheelDeltas.size(), 2u);
    // The sign gives the direction: positive for up, negative for down.
    EXPECT_GT(host.wheelDeltas[0], 0);
    EXPECT_LT(host.wheelDeltas[1], 0);

    // Typing into the edit, then Ctrl+V with a number on the clipboard.
    auto* line = qobject_cast<QLineEdit*>(edit.GetSafeHwnd());
    ASSERT_TRUE(dlgkit_test::MoveMouse(line->mapToGlobal(line->rect().center())));
    ASSERT_TRUE(dlgkit_test::Click(1));
    // Key strokes go to the focused widget, so typing has to wait until the click has taken
    // effect.
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == line; }));
    ASSERT_TRUE(dlgkit_test::Type(QStringLiteral("1.5")));
    EXPECT_TRUE(WaitUntil([&] { return line->text() == QLatin1String("1.5"); })) << line->text().toStdString();
    EXPECT_TRUE(recorder.messages.empty());

    // The digits would be acceptable as typed text. The edit still answers with the digits-only
    // message, because Ctrl+V is refused as a key stroke, and "1.5" stays as it is.
    QGuiApplication::clipboard()->setText(QStringLiteral("77"));
    ASSERT_TRUE(dlgkit_test::Key(QStringLiteral("ctrl+v")));
    EXPECT_TRUE(WaitUntil([&] { return recorder.messages.size() == 1; }));
    // The text already holds a point, so this one is refused with the other message.
    ASSERT_TRUE(dlgkit_test::Key(QStringLiteral("period")));
    EXPECT_TRUE(WaitUntil([&] { return recorder.messages.size() == 2; }));
    EXPECT_EQ(recorder.Texts(), (std::vector<std::string>{"只能输入数字，退格键", "小数点只能输入一次"}));
    EXPECT_EQ(line->text().toStdString(), "1.5");
}

// Text pasted by the middle button (the X selection), the context menu's Paste and
// Shift+Insert (the clipboard) goes through the same filter as typed text, and in whole or
// not at all.
TEST(XdotoolTest, PastesAreFilteredAsTypedText)
{
    if (qgetenv("DISPLAY").isEmpty())
        GTEST_SKIP() << "no X display (DISPLAY is not set): run it under xvfb-run";
    dlgkit_test::App();
    QWidget host;
    host.setGeometry(60, 60, 400, 200);
    CEditEx edit;
    ASSERT_TRUE(edit.Create(dlgkit::win::WS_CHILD | dlgkit::win::WS_VISIBLE, CRect(40, 40, 240, 70),
                            CWnd::FromHandle(&host), 301));
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    auto* line = qobject_cast<QLineEdit*>(edit.GetSafeHwnd());
    ASSERT_NE(line, nullptr);

    // The values index sourceNames, so both must keep the same order.
    enum Source { MiddleButton, MenuPaste, ShiftInsert };
    const char* const sourceNames[] = {"the middle button", "the menu's Paste", "Shift+Insert"};
    // A paste is not trimmed to its valid characters as an input method commit is: "1x" leaves the
    // field empty and gives one message, even though the 1 alone would be accepted.
    const struct {
        Source source;
        const char* pasted;
        const char* expected;
        std::vector<std::string> messages;
    } cases[] = {
        {MiddleButton, "x-1", "", {"只能输入数字，退格键"}},
        {MiddleButton, "12", "12", {}},
        {MenuPaste, "x-1", "", {"只能输入数字，退格键"}},
        {MenuPaste, "12", "12", {}},
        {ShiftInsert, "1x", "", {"只能输入数字，退格键"}},
        {ShiftInsert, "1.5", "1.5", {}},
    };
    const QPoint centre = line->mapToGlobal(line->rect().center());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pasted) + " by " + sourceNames[c.source]);
        edit.SetWindowText(QString());
        // Selection and clipboard both get a decoy, then the one this source should read is
        // overwritten. A paste taken from the wrong one would show up as "34".
        QGuiApplication::clipboard()->setText(QStringLiteral("34"), QClipboard::Selection);
        QGuiApplication::clipboard()->setText(QStringLiteral("34"));
        QGuiApplication::clipboard()->setText(QString::fromUtf8(c.pasted),
                                              c.source == MiddleButton ? QClipboard::Selection : QClipboard::Clipboard);
        dlgkit_test::MessageRecorder recorder;
        ASSERT_TRUE(dlgkit_test::MoveMouse(centre));
        if (c.source == MiddleButton) {
            ASSERT_TRUE(dlgkit_test::Click(2));
        } else if (c.source == ShiftInsert) {
            // The click gives the edit the focus that the Shift+Insert key stroke needs.
            ASSERT_TRUE(dlgkit_test::Click(1));
            ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == line; }));
            ASSERT_TRUE(dlgkit_test::Key(QStringLiteral("shift+Insert")));
        } else {
            ASSERT_TRUE(dlgkit_test::Click(3));
            QMenu* menu = nullptr;
            // The menu opens some time after the click, so its pointer is picked up by polling the
            // active popup.
            ASSERT_TRUE(WaitUntil([&] {
                menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                return menu && menu->isVisible();
            }));
            QAction* paste = nullptr;
            // The label is matched by its start because Qt can append the shortcut text to it.
            for (QAction* a : menu->actions())
                if (a->text().startsWith(QLatin1String("&Paste")))
                    paste = a;
            ASSERT_NE(paste, nullptr);
            ASSERT_TRUE(paste->isEnabled());
            // actionGeometry is relative to the menu, while the pointer is moved in screen
            // coordinates.
            ASSERT_TRUE(dlgkit_test::MoveMouse(menu->mapToGlobal(menu->actionGeometry(paste).center())));
            ASSERT_TRUE(dlgkit_test::Click(1));
            // The next case clicks at the same place in the edit, so the popup has to be gone
            // before it starts.
            ASSERT_TRUE(WaitUntil([&] { return !QApplication::activePopupWidget(); }));
        }
        // Whatever the paste does has happened once the text or a message shows.
        WaitUntil([&] { return !line->text().isEmpty() || !recorder.messages.empty(); });
        // The wait above ends at the first sign of a result; these further 100 ms leave time for
        // an unwanted second message or late text to appear.
        QTest::qWait(100);
        EXPECT_EQ(line->text().toStdString(), c.expected);
        EXPECT_EQ(recorder.Texts(), c.messages);
    }
}

} // namespace
