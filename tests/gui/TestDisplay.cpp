#include "TestDisplay.h"

#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace guitest {

namespace {

using Clock = std::chrono::steady_clock;

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int elapsedMs(Clock::time_point since)
{
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// The window that _NET_SUPPORTING_WM_CHECK on the root names, when that window carries the
// same property pointing at itself (so a stale value left by a stopped manager does not count).
bool wmAnnounced(xcb_connection_t* c, xcb_window_t root)
{
    const char name[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t check = atom->atom;
    free(atom);
    if (check == XCB_ATOM_NONE)
        return false;
    auto readWindow = [&](xcb_window_t w, xcb_window_t* out) {
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            c, xcb_get_property(c, 0, w, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
        bool ok = r && r->format == 32 && xcb_get_property_value_length(r) == 4;
        if (ok)
            *out = *static_cast<xcb_window_t*>(xcb_get_property_value(r));
        free(r);
        return ok;
    };
    xcb_window_t child = 0, self = 0;
    return readWindow(root, &child) && readWindow(child, &self) && self == child;
}

} // namespace

ChildProcess::~ChildProcess()
{
    stop();
}

bool ChildProcess::start(const std::vector<std::string>& argv, int extraFd, const std::string& logPath)
{
    stop();
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, logPath.empty() ? "/dev/null" : logPath.c_str(),
        O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (extraFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, extraFd, 3);
    const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        std::fprintf(stderr, "guitest: cannot start %s: %s\n", args[0], std::strerror(rc));
        pid_ = -1;
        return false;
    }
    return true;
}

bool ChildProcess::running()
{
    if (pid_ <= 0)
        return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

void ChildProcess::stop(int timeoutMs)
{
    if (!running())
        return;
    kill(pid_, SIGTERM);
    const auto start = Clock::now();
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (elapsedMs(start) > timeoutMs) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        sleepMs(10);
    }
    pid_ = -1;
}

bool XServer::start(const QSize& screen)
{
    stop();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    const std::string geometry =
        std::to_string(screen.width()) + "x" + std::to_string(screen.height()) + "x24";
    // 96 unless OSKORA_GUI_DPI says otherwise (Xvfb's own default is 100).
    const int dpi = qEnvironmentVariableIntValue("OSKORA_GUI_DPI");
    const std::string dpiText = std::to_string(dpi > 0 ? dpi : 96);
    // -displayfd: the server picks a free display number itself and writes it to fd 3.
    const bool started = process_.start({"Xvfb", "-displayfd", "3", "-screen", "0", geometry,
                                            "-dpi", dpiText, "-nolisten", "tcp", "-noreset"},
        fds[1]);
    close(fds[1]);
    std::string number;
    if (started) {
        const auto begin = Clock::now();
        char ch = 0;
        while (elapsedMs(begin) < 20000) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 200) <= 0)
                continue;
            const ssize_t n = read(fds[0], &ch, 1);
            if (n <= 0 || ch == '\n')
                break;
            number.push_back(ch);
        }
    }
    close(fds[0]);
    if (number.empty()) {
        std::fprintf(stderr, "guitest: Xvfb %s did not start\n", geometry.c_str());
        process_.stop();
        return false;
    }
    display_ = QString::fromStdString(":" + number);
    setenv("DISPLAY", display_.toLocal8Bit().constData(), 1);
    // No session bus comes with a private display: without this, the first D-Bus client (Qt's
    // accessibility bridge, in this process and in programs it starts) autolaunches a bus for
    // the display, which can hang a test on a loaded machine.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/oskora-test-bus", 1);
    return true;
}

void XServer::stop()
{
    process_.stop();
    display_.clear();
}

bool WindowManager::start(int timeoutMs)
{
    stop();
    if (runningOnDisplay()) {
        std::fprintf(stderr, "guitest: %s already has a window manager\n", getenv("DISPLAY"));
        return false;
    }
    if (!process_.start({"openbox", "--sm-disable"}))
        return false;
    const auto begin = Clock::now();
    while (elapsedMs(begin) < timeoutMs) {
        if (!process_.running())
            break;
        if (runningOnDisplay())
            return true;
        sleepMs(20);
    }
    std::fprintf(stderr, "guitest: openbox did not start on %s\n", getenv("DISPLAY"));
    process_.stop();
    return false;
}

void WindowManager::stop()
{
    process_.stop();
}

bool WindowManager::runningOnDisplay()
{
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    bool found = false;
    if (!xcb_connection_has_error(c)) {
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        if (it.rem)
            found = wmAnnounced(c, it.data->root);
    }
    xcb_disconnect(c);
    return found;
}

bool TestDisplay::setUpFromEnvironment()
{
    const QString screen = QString::fromLocal8Bit(qgetenv("OSKORA_GUI_SCREEN"));
    if (!screen.isEmpty()) {
        const QStringList wh = screen.split('x');
        const QSize size = wh.size() == 2 ? QSize(wh[0].toInt(), wh[1].toInt()) : QSize();
        if (size.width() <= 0 || size.height() <= 0) {
            std::fprintf(stderr, "guitest: OSKORA_GUI_SCREEN=%s is not WxH\n", qPrintable(screen));
            return false;
        }
        if (!server_.start(size))
            return false;
    }
    const QByteArray wm = qgetenv("OSKORA_GUI_WM");
    if (!wm.isEmpty() && wm != "0" && !wm_.start())
        return false;
    return true;
}

TestDisplay::~TestDisplay()
{
    wm_.stop();
    server_.stop();
}

} // namespace guitest
