#include "TestDisplay.h"

#include <xcb/xcb.h>

#include <algorithm>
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

int msUntil(Clock::time_point deadline)
{
    return std::max(0, -elapsedMs(deadline));
}

xcb_atom_t internAtom(xcb_connection_t* c, const char* name, bool onlyIfExists = false)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, onlyIfExists, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

// The root window of the connection's screen; 0 when there is none.
xcb_window_t rootWindow(xcb_connection_t* c, int screenNumber)
{
    if (xcb_connection_has_error(c))
        return 0;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    return it.rem ? it.data->root : 0;
}

// A round trip: the server has handled every request sent before, and the events it made
// for them are queued.
void roundTrip(xcb_connection_t* c)
{
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// The first keycode that carries keysym; 0 when none does.
xcb_keycode_t keycodeOf(xcb_connection_t* c, xcb_keysym_t keysym)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, uint8_t(count)), nullptr);
    xcb_keycode_t found = 0;
    if (map && map->keysyms_per_keycode > 0) {
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        const int n = xcb_get_keyboard_mapping_keysyms_length(map);
        for (int i = 0; i < n && !found; ++i)
            if (syms[i] == keysym)
                found = xcb_keycode_t(setup->min_keycode + i / map->keysyms_per_keycode);
    }
    free(map);
    return found;
}

// Asks the window manager for the frame extents of the unmanaged window probe and waits for
// the answer (_NET_FRAME_EXTENTS set on probe, which selects property changes). The manager
// handles its events in order: once it answers, it has handled every event it had before the
// request, and the server has its requests from that handling. Fresh from its start, openbox
// can sit idle on events it has read until more come: the request is repeated until answered.
bool waitForManager(xcb_connection_t* c, xcb_window_t root, xcb_window_t probe, Clock::time_point deadline)
{
    const xcb_atom_t request = internAtom(c, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = internAtom(c, "_NET_FRAME_EXTENTS");
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = probe;
    message.type = request;
    Clock::time_point asked;
    while (Clock::now() < deadline && !xcb_connection_has_error(c)) {
        if (elapsedMs(asked) >= 100) {
            xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                reinterpret_cast<const char*>(&message));
            xcb_flush(c);
            asked = Clock::now();
        }
        xcb_generic_event_t* event = xcb_poll_for_event(c);
        if (!event) {
            pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
            poll(&p, 1, 20);
            continue;
        }
        bool answered = false;
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            answered = change->window == probe && change->atom == extents;
        }
        free(event);
        if (answered)
            return true;
    }
    return false;
}

// Whether another client holds Alt+F4 on the root: our grab of it is refused (BadAccess).
// A grab that succeeds is dropped at once. Alt is Mod1 on the keymaps the tests meet.
bool altF4Held(xcb_connection_t* c, xcb_window_t root, xcb_keycode_t f4)
{
    xcb_generic_error_t* error = xcb_request_check(c,
        xcb_grab_key_checked(c, 0, root, XCB_MOD_MASK_1, f4, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    if (!error) {
        xcb_ungrab_key(c, f4, root, XCB_MOD_MASK_1);
        roundTrip(c);
        return false;
    }
    const bool held = error->error_code == XCB_ACCESS;
    free(error);
    return held;
}

// One harmless key (Shift), so that the display's first synthetic key has come; then waits
// until the window manager has handled the keyboard map change it may bring and holds Alt+F4.
// The grab is tried only after the manager answered: a grab of ours between its ungrab and
// its grab would take the key from it.
bool settleKeyboard(Clock::time_point deadline)
{
    ChildProcess key;
    if (!key.start({"xdotool", "key", "shift"}) || key.finish(msUntil(deadline)) != 0) {
        std::fprintf(stderr, "guitest: xdotool cannot type on %s\n", getenv("DISPLAY"));
        return false;
    }
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    const xcb_window_t root = rootWindow(c, screenNumber);
    bool held = false;
    if (root) {
        const xcb_keycode_t f4 = keycodeOf(c, 0xffc1); // XK_F4
        const xcb_window_t probe = xcb_generate_id(c);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
            XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        while (f4 && !held && waitForManager(c, root, probe, deadline)) {
            held = altF4Held(c, root, f4);
            if (!held)
                sleepMs(50);
        }
    }
    xcb_disconnect(c);
    if (!held)
        std::fprintf(stderr, "guitest: the window manager on %s does not hold Alt+F4\n", getenv("DISPLAY"));
    return held;
}

// The window that _NET_SUPPORTING_WM_CHECK on the root names, when that window carries the
// same property pointing at itself (so a stale value left by a stopped manager does not count).
bool wmAnnounced(xcb_connection_t* c, xcb_window_t root)
{
    const xcb_atom_t check = internAtom(c, "_NET_SUPPORTING_WM_CHECK", true);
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
    status_ = -1;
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
        status_ = status;
        return false;
    }
    return true;
}

int ChildProcess::finish(int timeoutMs)
{
    const auto start = Clock::now();
    while (running()) {
        if (elapsedMs(start) > timeoutMs) {
            stop();
            return -1;
        }
        sleepMs(10);
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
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
        if (runningOnDisplay()) {
            if (settleKeyboard(begin + std::chrono::milliseconds(timeoutMs)))
                return true;
            process_.stop();
            return false;
        }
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
    const xcb_window_t root = rootWindow(c, screenNumber);
    const bool found = root && wmAnnounced(c, root);
    xcb_disconnect(c);
    return found;
}

RootGrabWatch::RootGrabWatch()
{
    int screenNumber = 0;
    connection_ = xcb_connect(nullptr, &screenNumber);
    const xcb_window_t root = rootWindow(connection_, screenNumber);
    if (!root)
        return;
    const uint32_t mask = XCB_EVENT_MASK_FOCUS_CHANGE;
    xcb_change_window_attributes(connection_, root, XCB_CW_EVENT_MASK, &mask);
    roundTrip(connection_);
}

RootGrabWatch::~RootGrabWatch()
{
    xcb_disconnect(connection_);
}

bool RootGrabWatch::seen()
{
    roundTrip(connection_);
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        if ((event->response_type & 0x7f) == XCB_FOCUS_IN
            && reinterpret_cast<const xcb_focus_in_event_t*>(event)->mode == XCB_NOTIFY_MODE_GRAB)
            seen_ = true;
        free(event);
    }
    return seen_;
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
