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

#include <QColor>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>

#include <atomic>
#include <functional>
#include <ostream>
#include <thread>
#include <vector>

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
    // Of the first video and audio streams: their durations, the video's frame count and
    // frame rates (r_frame_rate: the rate its timestamps are regular at; avg_frame_rate:
    // frames over duration), 0 when absent.
    double videoSeconds = 0.0;
    double audioSeconds = 0.0;
    int videoFrames = 0;
    double regularRate = 0.0;
    double averageRate = 0.0;
    QString error;
};
MediaInfo probe(const QString& path);
// The rate of the file's video while its pictures come: intervals between pictures shorter than
// gapSeconds over their time (a camera that skipped pictures on a busy machine left longer ones).
// 0 with fewer than two pictures.
double pictureRate(const QString& path, double gapSeconds = 0.25);
// What ffmpeg says while it decodes the whole file at the rates it reads in it: empty when every
// frame decodes (two pictures at one time at the file's rate are an error).
QString decodeErrors(const QString& path);

// Pixels whose channels all lie within tolerance of colour, in rect of image.
int countColour(const QImage& image, const QRect& rect, const QColor& colour, int tolerance);
// Pixels of rect that differ by more than 24 in some channel between a and b.
int changedPixels(const QImage& a, const QImage& b, const QRect& rect);
// The share of rect's pixels with some channel above 40.
double litShare(const QImage& image, const QRect& rect);
// Pixels of rect brighter than 160 in every channel (text and icons on the dark view).
int brightPixels(const QImage& image, const QRect& rect);
// Whether the camera's test picture (eight colour bars across it) shows in rect of image,
// scaled to rect's width: at least six bar edges along its middle row.
bool showsTestPicture(const QImage& image, const QRect& rect);
// Whether rect of image is (nearly) all black, as an empty view is: at least 90% of its
// pixels, which leaves room for the controls drawn over it.
bool blackBox(const QImage& image, const QRect& rect);

// The bounding box of rect's pixels within tolerance of colour.
QRect colourBox(const QImage& image, const QRect& rect, const QColor& colour, int tolerance);
// The runs of pixels within tolerance of colour along row y of rect, left to right.
QList<QRect> runsOnRow(const QImage& image, const QRect& rect, int y, const QColor& colour, int tolerance);

// The file's video pictures that follow a gap of at least gapSeconds (a camera that stalled or
// lost pictures), as a full decode gives them: their times and whether each is a key picture.
struct PictureAfterGap {
    double time = 0.0;
    double gap = 0.0;
    bool key = false;
};
QList<PictureAfterGap> picturesAfterGaps(const QString& path, double gapSeconds);

// A busy loop on every core while it lives, as a loaded machine has.
class CpuLoad {
public:
    CpuLoad();
    ~CpuLoad();
    CpuLoad(const CpuLoad&) = delete;
    CpuLoad& operator=(const CpuLoad&) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// The environment of a run on the virtual camera: no on-screen keyboard over the picture.
QProcessEnvironment cameraEnvironment();
// An advanced access code of eight random letters, one for each run.
QString randomAccessCode();
// Waits until the screen's middle band shows a picture; shot, when given, gets the last screenshot.
bool waitForPicture(Program& program, QImage* shot = nullptr);

// The screen's geometry as the program lays itself out on it: its size and the scale of the
// program's design sizes (1920x1080 at 1), with the places of its fixed parts.
struct Screen {
    Screen();

    int width = 0;
    int height = 0;
    double scale = 1.0;

    int s(int pixels) const { return qRound(pixels * scale); }
    QPoint at(double x, double y) const { return QPoint(qRound(width * x), qRound(height * y)); }
    // "WxH", for the names of screenshots.
    QString tag() const { return QString("%1x%2").arg(width).arg(height); }
    // The settings column at the left.
    QRect column() const { return QRect(0, 0, s(570), height); }
    // Where the sub-stream views stand: the top and bottom right corners.
    QRect view1() const { return QRect(width - s(700), 0, s(700), s(400)); }
    QRect view2() const { return QRect(width - s(320), height - s(180), s(320), s(180)); }
    QPoint settingsButton() const { return QPoint(s(80), height - s(80)); }
    QPoint recordButton() const { return QPoint(width / 2 + s(70), height - s(80)); }
};

// The window the window manager made active (0 when none).
WId activeWindow();
// Opens the hidden mode's password card (six clicks at the screen's top right), types code into
// it and presses its confirm button, the right-hand one of its two teal buttons. The card's
// screenshot is kept as cardShot. Fails the test where the card or its buttons do not show.
void enterAccessCode(Program& program, const Screen& screen, const QString& code, const QString& cardShot);
// The open panel's Apply button in image: the first band, at least 20 rows tall, of rows that
// hold a long run of its grey in the column's lower half (shorter where there is none).
QRect applyButton(const QImage& image, const Screen& screen);
// Waits until the panel's Apply button shows (read from the screen's column) and returns it;
// empty when it does not within timeoutMs.
QRect waitForApplyButton(const Screen& screen, int timeoutMs = 10000);
// The settings column shows: its grey covers a quarter of it.
bool columnShown(const QImage& image, const Screen& screen);
// Waits until at least share of rect's pixels on the screen lie within tolerance of one of
// colours (a switch's track, a hovered button).
bool waitForColours(const QRect& rect, const QList<QColor>& colours, double share, int timeoutMs = 10000,
                    int tolerance = 2);

// The bottom bar's buttons as the screen shows them, so that a press lands on a button that is
// there: the record button is disabled while a recording starts and the bar's buttons give way
// to the stop button while it runs; restarts, the panel and a loaded machine delay them.
// The idle bar's buttons are learnt once, when each shows a light glyph on a still disc; a
// button shows when the pixels of its learnt glyph are light and those of its disc dark
// (hovered or not). The stop button is known by the record button's ring, which it shares.
//
//   e2e::ControlBar bar(screen);
//   ASSERT_TRUE(bar.press(e2e::ControlBar::Record));
class ControlBar {
public:
    enum Button { Settings, Photo, Record, Exit, Stop };

    explicit ControlBar(const Screen& screen);
    // Where a press on the button goes.
    QPoint at(Button button) const;
    // Waits until the idle bar shows its settings, photo, record and exit buttons, and keeps
    // how they look.
    bool learn(int timeoutMs = 20000);
    // Waits until the button shows (learning the idle bar first where it has not).
    bool waitShown(Button button, int timeoutMs = 10000);
    // Waits for the button, then presses it at once; false when it did not show.
    bool press(Button button, int timeoutMs = 10000);

private:
    QRect area(Button button, int margin = 0) const;
    bool shows(Button button, const QImage& image) const;

    Screen m_screen;
    int m_radius;
    QImage m_looks[4]; // Settings, Photo, Record, Exit as learnt, each its area
};
// The switches' tracks in rect of image, top to bottom: the rows that reach length pixels of a
// switch's blue (on) or grey (off).
QList<QRect> switchTracks(const QImage& image, const QRect& rect, int length);
// The panel's stream buttons in image, left to right (the first, disabled, a darker blue).
QList<QRect> streamButtons(const QImage& image, const Screen& screen);

// The virtual devices' control FIFO (OSKORA_VIRTUAL_CONTROL) in a folder of its own; the
// program makes it.
class VirtualControl {
public:
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.filePath("control"); }
    // Writes line ("unplug 0", "plug rv1126-2007") with the shell once the FIFO exists.
    bool command(const QString& line) const;

private:
    QTemporaryDir m_dir;
};

} // namespace e2e

// A text a check compares (ffmpeg's messages) reads as text where the check fails.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
