#pragma once

// Drives the real Oskora program as a child process on the test's display (the private Xvfb
// and window manager of the GUI harness): start it with a private home folder, find its
// windows, read the screen with ImageMagick's import, click and type with xdotool, and stop
// it. The program's output (standard output and error) is kept in <test output>/<name>.log;
// a sanitizer report in it fails the test.
//
//   e2e::Program program("live");
//   ASSERT_TRUE(program.start());
//   ASSERT_TRUE(program.waitForMainWindow());
//   QImage shot = program.screenshot("live");
//   program.click({80, 1000});

#include "GuiTest.h"

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>

#include <functional>

namespace e2e {

using guitest::kSlowdown;

class Program {
public:
    explicit Program(const QString& name);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Starts the program with the test's environment plus extra (which wins). HOME and
    // XDG_CONFIG_HOME point into a private folder, QT_QPA_PLATFORM is left to the program.
    bool start(const QProcessEnvironment& extra = QProcessEnvironment());
    bool running() const;
    qint64 pid() const;
    // The private home folder; photos and recordings go to its Documents/Oskora.
    QString home() const;

    // Waits until the main window is mapped and covers the whole screen.
    bool waitForMainWindow(int timeoutMs = 20000);
    WId mainWindow() const { return m_mainWindow; }
    // The program's mapped top-level windows.
    QList<WId> visibleWindows() const;
    // The first mapped window of the program for which pred holds, waiting up to timeoutMs.
    WId waitForWindow(const std::function<bool(WId)>& pred, int timeoutMs = 10000) const;
    static QString windowType(WId window);
    static QRect windowGeometry(WId window);

    // The whole screen, also kept as <test output>/<name>.png.
    QImage screenshot(const QString& name) const;
    bool click(const QPoint& globalPos) const;
    // Types text into the window that has the keyboard focus.
    bool type(const QString& text) const;

    // All the program's output so far.
    QString output();
    bool waitForOutput(const QString& text, int timeoutMs = 10000);

    // Waits for the program to end by itself; false when it is still running.
    bool waitFinished(int timeoutMs);
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    // SIGTERM, then SIGKILL after timeoutMs (under a sanitizer the exit-time checks take
    // their share of it).
    void stop(int timeoutMs = 5000 * kSlowdown);
    // The first sanitizer report in the program's output, with what follows it; empty when
    // there is none. The destructor fails the running test on one.
    QString sanitizerReport();

private:
    void drain();

    QString m_name;
    QTemporaryDir m_home;
    QProcess m_process;
    QString m_output;
    WId m_mainWindow = 0;
    bool m_killed = false;
};

// What ffprobe reads in a media file: the first video and audio codec and the duration (0
// when it cannot read the file).
struct MediaInfo {
    QString videoCodec;
    QString audioCodec;
    double seconds = 0.0;
    QString error;
};
MediaInfo probe(const QString& path);

// Pixels whose channels all lie within tolerance of colour, in rect of image.
int countColour(const QImage& image, const QRect& rect, const QColor& colour, int tolerance);
// Pixels of rect that differ by more than 24 in some channel between a and b.
int changedPixels(const QImage& a, const QImage& b, const QRect& rect);
// The share of rect's pixels with some channel above 40.
double litShare(const QImage& image, const QRect& rect);
// Whether the camera's test picture (eight colour bars across it) shows in rect of image,
// scaled to rect's width: at least six bar edges along its middle row.
bool showsTestPicture(const QImage& image, const QRect& rect);
// Whether rect of image is (nearly) all black, as an empty view is: at least 90% of its
// pixels, which leaves room for the controls drawn over it.
bool blackBox(const QImage& image, const QRect& rect);

// The environment of a run on the virtual camera: no on-screen keyboard over the picture.
QProcessEnvironment cameraEnvironment();
// Waits until the screen's middle band shows a picture; shot, when given, gets the last screenshot.
bool waitForPicture(Program& program, QImage* shot = nullptr);

} // namespace e2e
