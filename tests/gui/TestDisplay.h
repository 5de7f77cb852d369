#pragma once

// The X server and window manager of a GUI test, usable before a QApplication exists.
//
// A custom main (NO_MAIN) does what the harness's main does:
//   guitest::TestDisplay display;
//   if (!display.setUpFromEnvironment()) return 1;   // private Xvfb, openbox, as asked
//   QApplication app(argc, argv);
//   ... RUN_ALL_TESTS() ...
// WindowManager also works on its own, on the current DISPLAY: start() it before the windows
// that need it are shown and stop() it afterwards.

#include <QSize>
#include <QStringList>
#include <QString>

#include <sys/types.h>

#include <string>
#include <vector>

struct xcb_connection_t;

namespace guitest {

// A child process started without a shell (argument list), ended by stop() or the destructor.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // extraFd, when >= 0, is handed to the child as its file descriptor 3; stderr goes to
    // logPath when given, else to /dev/null.
    bool start(const std::vector<std::string>& argv, int extraFd = -1,
        const std::string& logPath = std::string());
    bool running();
    // Waits for the child to end by itself: its exit code, or -1 when it was still running
    // after timeoutMs (it is stopped then) or did not exit normally.
    int finish(int timeoutMs);
    // SIGTERM, then SIGKILL after timeoutMs.
    void stop(int timeoutMs = 3000);

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// A private Xvfb; start() points DISPLAY at it.
class XServer {
public:
    bool start(const QSize& screen);
    void stop();
    // ":N" while running.
    QString display() const { return display_; }

private:
    ChildProcess process_;
    QString display_;
};

// openbox on the current DISPLAY; start() returns once it manages the screen and holds its key
// bindings, and fails when the display already has a window manager.
//
// The first synthetic key on a display switches the server's keyboard map, and the manager
// then drops its key bindings and grabs them again: a key that comes in between goes to the
// focused window. start() sends one harmless key (Shift) to make that switch at once and
// returns after the manager has handled it, so the tests' first Alt+F4 is the manager's.
class WindowManager {
public:
    bool start(int timeoutMs = 10000);
    void stop();
    // Whether some window manager announces itself on the current display.
    static bool runningOnDisplay();

private:
    ChildProcess process_;
};

// Whether the window manager took a key: its bindings are passive grabs on the root window,
// and one that fires moves the keyboard focus to the root for the time of the grab. Watches
// from construction on (on its own connection to the current DISPLAY).
class RootGrabWatch {
public:
    RootGrabWatch();
    ~RootGrabWatch();
    RootGrabWatch(const RootGrabWatch&) = delete;
    RootGrabWatch& operator=(const RootGrabWatch&) = delete;

    // Whether a keyboard grab on the root began since construction.
    bool seen();

private:
    xcb_connection_t* connection_ = nullptr;
    bool seen_ = false;
};

// What the harness's main sets up from OSKORA_GUI_SCREEN and OSKORA_GUI_WM; torn down by the
// destructor, which must run after the QApplication is gone.
class TestDisplay {
public:
    bool setUpFromEnvironment();
    ~TestDisplay();

    XServer& server() { return server_; }
    WindowManager& windowManager() { return wm_; }

private:
    XServer server_;
    WindowManager wm_;
};

} // namespace guitest
