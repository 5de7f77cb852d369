#pragma once

// The GUI test harness: GoogleTest binaries that run widgets on a real X server and read the
// pixels back.
//
// Registering a test (cmake/Oskora.cmake):
//   oskora_add_gui_test(NAME my_test LABELS mylabel SOURCES my_test.cpp LIBS oskora_widgets
//                       [WM] [SCREEN 1440x810] [ENV K=V...] [ARGS ...] [TIMEOUT s] [NO_MAIN])
//   oskora_gui_test_run(NAME my_test_small TARGET my_test LABELS mylabel [WM] [SCREEN WxH] ...)
// Each run gets its own Xvfb (default screen 1920x1080x24, 96 dpi), so parallel tests never
// see each other's windows; WM starts openbox on it before the QApplication exists (stay-on-top
// tool windows, transients, popups closed by outside presses). The binary links the harness's
// main, which creates a QApplication; pass NO_MAIN to write your own (see TestDisplay.h).
// Run by hand without those variables, a binary uses the current DISPLAY as it is.
//
// Environment read by the main (set by the CMake functions):
//   OSKORA_GUI_SCREEN=WxH     start a private Xvfb of that size and point DISPLAY at it
//   OSKORA_GUI_WM=openbox     start openbox on the display before the QApplication
//   OSKORA_GUI_DPI=N          the private Xvfb's resolution (96 when unset)
//   OSKORA_TEST_OUTPUT_DIR    where screenshots go: <build>/test-output/<test name>/
//
// Screenshots: a test's first failed assertion leaves "<Suite>.<Test>-failed.png" of the whole
// screen in the output folder; saveScreenshot()/saveImage() keep states for review there.
//
// Input: the mouse through the X server with xdotool (XTools.h: mouseMove, mouseDown, mouseUp,
// mouseClick), so Qt sees real enter/leave/press/release; QTest's synthetic events still work for
// the cases a real pointer cannot make. Pixels are read back from the server (grabScreen,
// grabOnScreen, waitForPixel), never from a re-rendering of the widget.

#include "TestDisplay.h"
#include "XTools.h"

#include <QColor>
#include <QEvent>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

class QWindow;

namespace guitest {

// A sanitizer build runs several times slower: time limits that judge speed widen by this
// factor.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kSlowdown = 4;
#else
constexpr int kSlowdown = 1;
#endif

// The folder screenshots go to (created on first use).
QString outputDir();
// Saves image as <outputDir>/<name>.png and returns the path.
QString saveImage(const QImage& image, const QString& name);
// The whole screen as the X server shows it, saved as <name>.png; returns the path.
QString saveScreenshot(const QString& name);
// Saves the screen at each test's first failure, while its widgets still exist; call once,
// after the application is made.
void screenshotFailures();
// The share of image's pixels (every fourth in each direction) with some channel above 40.
double litShare(const QImage& image);

// Pixels as the X server shows them (not a re-rendering of the widget): the given global
// rectangle of the primary screen (all of it when empty), a widget's on-screen area, one pixel.
QImage grabScreen(const QRect& globalRect = QRect());
QImage grabOnScreen(const QWidget* widget);
QColor screenPixel(const QPoint& globalPos);

// Shows a top-level widget, waits until it is exposed and painted.
bool showAndWait(QWidget* widget, int timeoutMs = 5000);
// Runs the event loop until pred() holds or the time is up; returns pred()'s last value.
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);
// Waits until the widget's pixel at local position pos is within tolerance (per channel)
// of expected, as read from the screen; on failure the message names the colour found.
//   EXPECT_TRUE(guitest::waitForPixel(button, {3, 3}, QColor("#2A4563")));
testing::AssertionResult waitForPixel(const QWidget* widget, const QPoint& pos, const QColor& expected,
    int tolerance = 2, int timeoutMs = 5000);
// True when every channel of a and b differs by at most tolerance.
bool sameColor(const QColor& a, const QColor& b, int tolerance = 2);

// Counts the events of one type that reach a top-level window, before Qt hands them to a
// widget (so also presses on a disabled widget): wait for input to have arrived before
// checking that it changed nothing.
class WindowEventCounter : public QObject {
public:
    WindowEventCounter(QWindow* window, QEvent::Type type);
    int count() const { return count_; }
    // Waits until count() reaches n.
    bool waitFor(int n, int timeoutMs = 5000);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QEvent::Type type_;
    int count_ = 0;
};

// A frameless window of one colour over the whole primary screen: what other windows leave
// uncovered shows in it.
class ColourScreen : public QWidget {
public:
    explicit ColourScreen(const QColor& colour, QWidget* parent = nullptr);
};

} // namespace guitest
