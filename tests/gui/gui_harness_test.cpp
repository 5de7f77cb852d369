// The harness itself, on its own Xvfb with openbox: the window manager it started manages
// windows and holds its keys from the first one, and the X tool wrappers read what the server
// knows about them.

#include "GuiTest.h"

#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

// The keys that reach a top-level window.
class KeyLog : public QObject {
public:
    QList<int> keys;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress)
            keys << static_cast<QKeyEvent*>(event)->key();
        return false;
    }
};

TEST(GuiHarness, WindowManagerRunsAndManagesTopLevels)
{
    ASSERT_TRUE(guitest::WindowManager::runningOnDisplay());
    QWidget window;
    window.setWindowTitle("harness");
    window.setWindowFlag(Qt::WindowStaysOnTopHint);
    window.resize(320, 200);
    ASSERT_TRUE(guitest::showAndWait(&window));
    // A managed window is reparented into a frame and gets the state it asked for.
    EXPECT_TRUE(guitest::waitUntil([&] { return guitest::xprop(window.winId(), "_NET_WM_STATE").contains("ABOVE"); }))
        << qPrintable(guitest::xprop(window.winId(), "_NET_WM_STATE"));
    EXPECT_FALSE(guitest::xprop(window.winId(), "_NET_FRAME_EXTENTS").isEmpty());
    EXPECT_TRUE(guitest::xprop(window.winId(), "_NET_NO_SUCH_PROPERTY").isEmpty());
    EXPECT_FALSE(guitest::xprop(0, "_NET_SUPPORTING_WM_CHECK").isEmpty());

    const QRect geometry = guitest::xwininfoGeometry(window.winId());
    EXPECT_EQ(geometry.size(), QSize(320, 200));
    EXPECT_TRUE(guitest::waitUntil([&] { return window.mapToGlobal(QPoint(0, 0)) == geometry.topLeft(); }));
    EXPECT_TRUE(guitest::xwininfoGeometry(0x7ffffff).isNull()) << "no such window";
}

TEST(GuiHarness, ScreenshotsAndPixelsComeFromTheServer)
{
    QWidget window;
    window.setStyleSheet("background:#12AB34;");
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.setGeometry(100, 100, 50, 40);
    ASSERT_TRUE(guitest::showAndWait(&window));
    EXPECT_TRUE(guitest::waitForPixel(&window, QPoint(25, 20), QColor("#12AB34")));
    const testing::AssertionResult wrong = guitest::waitForPixel(&window, QPoint(25, 20), Qt::white, 2, 200);
    EXPECT_FALSE(wrong);
    EXPECT_NE(std::string(wrong.message()).find("#12ab34"), std::string::npos) << wrong.message();
    const QString path = guitest::saveImage(guitest::grabOnScreen(&window), "window");
    EXPECT_EQ(QImage(path).size(), QSize(50, 40));
    EXPECT_TRUE(path.startsWith(guitest::outputDir()));
}

// The display's first synthetic key switches the keyboard map, and the window manager drops its
// key bindings and grabs them again; start() had that happen. So a key now changes no map, and
// the first Alt+F4 is the manager's: its grab takes the key, the window sees no F4 and closes.
TEST(GuiHarness, WindowManagerHoldsItsKeysFromTheFirstKey)
{
    {
        const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> c(
            xcb_connect(nullptr, nullptr), xcb_disconnect);
        ASSERT_FALSE(xcb_connection_has_error(c.get()));
        guitest::RootGrabWatch grabs;
        ASSERT_TRUE(guitest::xdotool({"key", "shift"}).ok());
        free(xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr));
        int mappingChanges = 0;
        while (xcb_generic_event_t* event = xcb_poll_for_event(c.get())) {
            mappingChanges += (event->response_type & 0x7f) == XCB_MAPPING_NOTIFY;
            free(event);
        }
        EXPECT_EQ(mappingChanges, 0) << "the keyboard map changed on a key after start()";
        EXPECT_FALSE(grabs.seen()) << "Shift is no binding";
    }

    QWidget window;
    window.setWindowTitle("closed by Alt+F4");
    window.resize(320, 200);
    KeyLog log;
    window.winId();
    window.windowHandle()->installEventFilter(&log);
    ASSERT_TRUE(guitest::showAndWait(&window));
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    guitest::RootGrabWatch grabs;
    ASSERT_TRUE(guitest::xdotool({"keydown", "alt+F4"}).ok());
    ASSERT_TRUE(guitest::xdotool({"keyup", "alt+F4"}).ok());
    EXPECT_TRUE(guitest::waitUntil([&] { return !window.isVisible(); })) << "Alt+F4 left the window open";
    EXPECT_TRUE(grabs.seen());
    EXPECT_FALSE(log.keys.contains(Qt::Key_F4));
}

TEST(GuiHarness, SecondWindowManagerIsRefused)
{
    guitest::WindowManager second;
    EXPECT_FALSE(second.start(1500));
    EXPECT_TRUE(guitest::WindowManager::runningOnDisplay());
}

} // namespace
