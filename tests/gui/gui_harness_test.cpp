// The harness itself, on its own Xvfb with openbox: the window manager it started manages
// windows, and the X tool wrappers read what the server knows about them.

#include "GuiTest.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace {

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

TEST(GuiHarness, SecondWindowManagerIsRefused)
{
    guitest::WindowManager second;
    EXPECT_FALSE(second.start(1500));
    EXPECT_TRUE(guitest::WindowManager::runningOnDisplay());
}

} // namespace
