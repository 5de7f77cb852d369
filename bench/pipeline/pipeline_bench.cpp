// The three-stream preview as the program runs it: a virtual rv1126-2007 camera,
// the real presenter, model, capture engine, decoders and renderer, drawing into
// three X11 windows for a while (default 10 s), beside ffmpeg decoding streams of
// the same sizes and rates in real time (-re) as the anchor.
//
// Prints frames drawn and dropped per stream, then one line: CPU cores used
// (process CPU time / wall time) by us and by ffmpeg, and their ratio. Also the
// time inside zunconvert_video_decode and the operator-new calls per drawn frame.
//
// Run under Xvfb: xvfb-run -a -s "-screen 0 1920x1080x24" bench_pipeline [seconds]
#include "CameraPresenter.h"
#include "SampleCameraModel.h"
#include "test_camera_view.h"
#include "zunconvert.h"
#include "zunrender.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Gates all the counters below. The wrappers and operator new run during setup and shutdown as
// well, and those calls must not reach the figures.
std::atomic<bool> g_measuring{false};
std::atomic<uint64_t> g_news{0};

// first and last are the times of the first and last frame counted, and mean something only when
// drawn > 0. main derives the expected number of frames from the span between them.
struct StreamCount {
    int width = 0, height = 0;
    int drawn = 0;
    Clock::time_point first, last;
};
// Guards the two containers below, which the render wrappers change on whatever thread calls them.
std::mutex g_countLock;
std::map<std::string, StreamCount> g_renders;  // render name -> counts
std::vector<std::string> g_renderOrder;        // creation order = stream order
// Summed over all decoding threads, so with streams decoded in parallel this can grow faster than
// wall time.
std::atomic<int64_t> g_decodeNs{0};
std::atomic<int> g_decodes{0};

// RUSAGE_SELF covers all threads of this process, RUSAGE_CHILDREN only child processes that have
// ended and been waited for. User and system time are added.
double CpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Handles Qt events until pred holds, and returns false once the time is up. pred is tested first,
// so a condition that already holds returns true without handling any event.
bool ProcessEventsUntil(const std::function<bool()>& pred, double seconds) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (!pred()) {
        if (Clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Runs the event loop for a while, blocking between events as the program does.
void RunEventLoop(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs fn on a thread of its own while the calling thread goes on handling Qt events, so fn may
// depend on work done by the event loop. After 120 s the events stop being handled, but join still
// waits for fn, which uses the caller's variables by reference.
void RunOnTaskThread(const std::function<void()>& fn) {
    std::atomic<bool> done{false};
    std::thread t([&] {
        fn();
        done = true;
    });
    ProcessEventsUntil([&] { return done.load(); }, 120);
    t.join();
}

// "stream;[a|b|c];current" -> the entries and the current index
QStringList Entries(const QString& args, int* current) {
    const QStringList parts = args.split(';');
    // On a malformed or empty report *current keeps its old value, so callers must check it
    // against the size of the returned list.
    if (parts.size() != 3) return {};
    *current = parts[2].toInt();
    QString list = parts[1];
    // Cuts off the brackets and splits the rest: "0;[30|25|15];1" gives the entries 30, 25 and 15
    // with current 1, which is 25.
    return list.mid(1, list.size() - 2).split('|');
}

QString LastReport(const TestCameraView& view, const QString& name, int stream) {
    QString last;
    // The loop does not stop at the first match, so the newest report for the stream wins. Without
    // a match the result is an empty string, which Entries turns into an empty list.
    for (const ViewReport& r : view.reports())
        if (r.name == name && r.args.section(';', 0, 0).toInt() == stream) last = r.args;
    return last;
}

// ffmpeg decoding the three files in real time; its CPU time / wall time.
double FfmpegCores(const std::vector<std::string>& files, double* wall) {
    std::string cmd = "ffmpeg -nostdin -v error";
    for (const std::string& f : files) cmd += " -re -i '" + f + "'";
    for (size_t i = 0; i < files.size(); ++i) cmd += " -map " + std::to_string(i) + ":v -f null -";
    // std::system returns only after the command has ended, so the difference between the two
    // readings is the CPU time of this one run.
    const double cpu0 = CpuSeconds(RUSAGE_CHILDREN);
    const auto start = Clock::now();
    const int rc = std::system(cmd.c_str());
    *wall = std::chrono::duration<double>(Clock::now() - start).count();
    if (rc != 0) return -1;
    return (CpuSeconds(RUSAGE_CHILDREN) - cpu0) / *wall;
}

}  // namespace

// Counting wrappers: the model (linked into this program) calls these, which
// forward to the renderer library.
int zunrender_create_render(char* name, long renderIndex, ZUNColorSpaceType colorSpace, int width, int height,
                            IWindow* window) {
    using Fn = int (*)(char*, long, ZUNColorSpaceType, int, int, IWindow*);
    // RTLD_NEXT looks past this program's own definition, which would otherwise call itself. The
    // mangled name encodes the parameter types, so a change of signature needs a new string here.
    // If the lookup fails, the wrapper returns 0, which its caller sees as a failed create.
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "_Z23zunrender_create_renderPcl17ZUNColorSpaceTypeiiP7IWindow"));
    const int ok = real ? real(name, renderIndex, colorSpace, width, height, window) : 0;
    if (ok) {
        std::lock_guard<std::mutex> lock(g_countLock);
        // A name that is created again starts from zero counts.
        StreamCount& c = g_renders[name];
        c = StreamCount{};
        c.width = width;
        c.height = height;
        // main pairs position s in this list with rates[s] and media[s], so the figures are right
        // only if the renders are created in stream order.
        g_renderOrder.push_back(name);
    }
    return ok;
}

int zunrender_render(char* name, unsigned char* frame, int size) {
    using Fn = int (*)(char*, unsigned char*, int);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "_Z16zunrender_renderPcPhi"));
    // Drawing happens outside the lock, so streams drawn on different threads do not wait for each
    // other here.
    const int ok = real ? real(name, frame, size) : 0;
    // Failed draws are not counted, so they show up as dropped frames in the report.
    if (ok && g_measuring) {
        const auto now = Clock::now();
        std::lock_guard<std::mutex> lock(g_countLock);
        StreamCount& c = g_renders[name];
        // The first counted frame sets both times, so a single frame gives a span of zero.
        if (c.drawn++ == 0) c.first = now;
        c.last = now;
    }
    return ok;
}

extern "C" int zunconvert_video_decode(const char* handle, const char* data, int len, char* out, int* outLen) {
    using Fn = int (*)(const char*, const char*, int, char*, int*);
    // The function has C linkage, so its plain name is enough for the lookup.
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "zunconvert_video_decode"));
    const auto start = Clock::now();
    const int ok = real ? real(handle, data, len, out, outLen) : 0;
    // Failed decodes are timed and counted too, so the average is per call and not per picture.
    if (g_measuring) {
        g_decodeNs += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
        ++g_decodes;
    }
    return ok;
}

// Replaces the global operator new. The standard array and nothrow forms call this one by default,
// so they are counted as well. Relaxed order is enough for a plain counter that orders no other
// data.
void* operator new(size_t size) {
    if (g_measuring.load(std::memory_order_relaxed)) g_news.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failed allocation, so at least one byte
    // is requested.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Memory from the operator above comes from malloc and must go back through free. The sized form
// is replaced too, because the compiler may call either.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

int main(int argc, char** argv) {
    // The virtual camera is chosen when the capture library loads: start again with it set.
    if (!std::getenv("OSKORA_VIRTUAL_CAMERAS")) {
        // The new process finds this variable set and skips the block, so it restarts only once. A
        // caller who sets the variable beforehand must also choose the microphones and the Qt
        // platform.
        setenv("OSKORA_VIRTUAL_CAMERAS", "rv1126-2007", 1);
        setenv("OSKORA_VIRTUAL_MICROPHONES", "1", 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // execv returns only on failure, so the lines after it are the error path.
        execv("/proc/self/exe", argv);
        std::perror("bench_pipeline: exec");
        return 1;
    }
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 10.0;
    QGuiApplication app(argc, argv);

    const int winSizes[3][2] = {{960, 540}, {640, 360}, {640, 360}};
    QWindow windows[3];
    TestCameraView view0(0), view1(1), view2(2);
    TestCameraView* views[3] = {&view0, &view1, &view2};
    for (int i = 0; i < 3; ++i) {
        windows[i].resize(winSizes[i][0], winSizes[i][1]);
        windows[i].show();
        views[i]->setNativeWindow(windows[i].winId(), winSizes[i][0], winSizes[i][1]);
    }
    auto presenter = std::make_unique<CCameraPresenter>(&view0);
    for (int i = 0; i < 3; ++i) {
        views[i]->setPresenter(presenter.get());
        presenter->RegisterView(i, views[i]);
    }
    bool initOk = false;
    // The presenter is set up on another thread while this one handles events. initOk is read only
    // after that thread has been joined.
    RunOnTaskThread([&] {
        presenter->Uninit();
        initOk = presenter->Init();
        presenter->SetMaxStreamIndex(2);
    });
    if (!initOk) {
        std::printf("pipeline: the presenter did not initialise (no virtual camera?)\n");
        return 1;
    }
    // Stream 0 at 30 fps where the camera offers it.
    int current = 0;
    const QStringList fps0 = Entries(LastReport(view0, "SetFpsList", 0), &current);
    int fps0Index = -1;
    for (int i = 0; i < fps0.size(); ++i)
        if (fps0[i].trimmed() == "30") fps0Index = i;
    // SetFps takes a position in the list, not a rate. If no entry reads "30", the stream keeps
    // the rate it has.
    if (fps0Index >= 0) RunOnTaskThread([&] { presenter->SetFps(0, fps0Index); });

    double rates[3] = {};
    QString media[3];
    for (int s = 0; s < 3; ++s) {
        const QStringList fps = Entries(LastReport(view0, "SetFpsList", s), &current);
        // A missing report or an index outside the list gives rate 0, and the stream then expects
        // next to no frames.
        rates[s] = current >= 0 && current < fps.size() ? fps[current].toDouble() : 0;
        const QStringList types = Entries(LastReport(view0, "SetMediaTypeList", s), &current);
        media[s] = current >= 0 && current < types.size() ? types[current] : QString("?");
    }
    if (fps0Index >= 0) rates[0] = 30;

    RunOnTaskThread([&] { presenter->StartPreview(); });
    // Settle: every stream drawing (the virtual camera has made its frames) and
    // the decoders past their first pictures.
    g_measuring = true;
    // Needs g_measuring set, because the render wrapper counts frames only then. It waits up to 60
    // s for three renders with a frame each, and the run goes on even if that time passes.
    ProcessEventsUntil([] {
        std::lock_guard<std::mutex> lock(g_countLock);
        int drawing = 0;
        for (const auto& r : g_renders) drawing += r.second.drawn > 0;
        return drawing == 3;
    }, 60);
    RunEventLoop(2.0);
    g_measuring = false;
    {
        std::lock_guard<std::mutex> lock(g_countLock);
        // With drawn back at zero, the next counted frame sets first again, so the settling time
        // does not enter the span.
        for (auto& r : g_renders) r.second.drawn = 0;
    }
    g_news = 0;
    g_decodes = 0;
    g_decodeNs = 0;

    const double cpu0 = CpuSeconds(RUSAGE_SELF);
    const auto start = Clock::now();
    g_measuring = true;
    RunEventLoop(seconds);
    g_measuring = false;
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    // 5 s of CPU time over 10 s of wall time are 0.5 cores.
    const double cores = (CpuSeconds(RUSAGE_SELF) - cpu0) / wall;
    const uint64_t news = g_news.load();

    presenter->StopPreview();
    presenter->Uninit();
    presenter.reset();

    int totalDrawn = 0, totalDropped = 0;
    std::vector<std::string> files;
    const std::string dir = (std::filesystem::temp_directory_path() / ("oskora-pipeline-" + std::to_string(getpid())))
                                .string();
    std::filesystem::create_directories(dir);
    for (size_t s = 0; s < g_renderOrder.size() && s < 3; ++s) {
        const StreamCount c = g_renders[g_renderOrder[s]];
        const double span = std::chrono::duration<double>(c.last - c.first).count();
        // n frames lie n - 1 intervals apart, hence + 1, and the other 0.5 rounds to the nearest
        // frame. At 30 fps, 9.9 s from first to last give 298.5, so 298 expected; 295 drawn means
        // 3 dropped. Time before the first and after the last frame does not count as dropped. A
        // stream that drew nothing is charged the whole wall time.
        const int expected = c.drawn > 0 ? static_cast<int>(span * rates[s] + 1.5) : static_cast<int>(wall * rates[s]);
        const int dropped = std::max(0, expected - c.drawn);
        totalDrawn += c.drawn;
        totalDropped += dropped;
        std::printf("pipeline stream %zu %-5s %4dx%-4d %5.1f fps  drawn %4d (%.1f/s)  dropped %d\n", s,
                    media[s].toStdString().c_str(), c.width, c.height, rates[s], c.drawn, c.drawn / wall, dropped);
        const std::string f = dir + "/s" + std::to_string(s) + ".h264";
        const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(c.width) +
                                 "x" + std::to_string(c.height) + ":rate=" + std::to_string(static_cast<int>(rates[s])) +
                                 " -t " + std::to_string(static_cast<int>(seconds)) +
                                 " -pix_fmt yuv420p -c:v libx264 -preset veryfast -bf 0 '" + f + "'";
        // A file that could not be made is left out. The anchor needs all three, so ffmpeg is then
        // not run, and its cores print as -1 and the ratio as 0.
        if (std::system(make.c_str()) == 0) files.push_back(f);
    }
    // 3e9 ns over 1500 decodes print 2.00 ms. Both averages fall back to 0 when nothing was
    // decoded or drawn.
    std::printf("pipeline decode %.2f ms per frame (%d decodes), %.1f operator-new calls per drawn frame\n",
                g_decodes ? g_decodeNs.load() / 1e6 / g_decodes : 0.0, g_decodes.load(),
                totalDrawn ? static_cast<double>(news) / totalDrawn : 0.0);
    double ffWall = 0;
    const double anchor = files.size() == 3 ? FfmpegCores(files, &ffWall) : -1;
    // A ratio below 1 means the pipeline, drawing included, used fewer cores than ffmpeg did for
    // decoding alone.
    std::printf("pipeline 3 streams %.0f s  ours %.3f cores, %d dropped  ffmpeg -re %.3f cores  ratio %.2f\n", wall,
                cores, totalDropped, anchor, anchor > 0 ? cores / anchor : 0.0);
    std::filesystem::remove_all(dir);
    return 0;
}
