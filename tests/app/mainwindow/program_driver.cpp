/*
 * Runs the program as a child process and judges it from outside, through its windows, its log,
 * screenshots and the media files it writes. A test starts a Program, waits for its main window,
 * then presses buttons through a ControlBar, which looks for a button on the screen before it
 * clicks. The log file carries state between calls: output() reads it afresh, and the waits and
 * the sanitizer check search that text. The picture functions count pixels in a rectangle, while
 * probe and its neighbours parse what ffprobe and ffmpeg print. Most waits poll until a timeout
 * and report failure by false, 0 or an empty rectangle, so the caller has to check the result.
 */
#include "program_driver.h"

#include "GuiTest.h"
#include "platform/shell/test_tools.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace e2e {

Program::Program(const QString& name)
    : m_name(name)
{
}

Program::~Program()
{
    // The program has to be down before the log is read, since a leak report is written at exit.
    stop();
    // Under a sanitizer the program's own reports (also those at its exit) fail the test.
    const QString report = sanitizerReport();
    if (!report.isEmpty())
        ADD_FAILURE() << "the program " << m_name.toStdString() << " reported:\n" << report.toStdString();
#if defined(__SANITIZE_ADDRESS__)
    // A killed program never ran LeakSanitizer's check at exit.
    if (m_killed)
        ADD_FAILURE() << "the program " << m_name.toStdString() << " had to be killed: its leaks went unchecked";
#endif
}

QString Program::sanitizerReport()
{
    return testtools::SanitizerReport(output());
}

// True means that the process was launched, not that a window is up; waitForMainWindow() waits for
// that. HOME and the XDG folders point into this object's own directory, so settings of the user
// running the test are neither read nor changed.
bool Program::start(const QProcessEnvironment& extra)
{
    if (!m_home.isValid())
        return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The test process may itself run on another Qt platform plugin; the program must not inherit
    // that choice.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("HOME"), m_home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path() + "/.config");
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.path() + "/.local/share");
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.path() + "/.cache");
    env.remove(QStringLiteral("OSKORA_CONFIG"));
    // Laid over last, so a test can override the values above and put back a variable removed
    // here.
    env.insert(extra);
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // A file, not a pipe: the program writes much and must never block on it.
    m_process.setStandardOutputFile(guitest::outputDir() + "/" + m_name + ".log");
    m_process.start(QStringLiteral(OSKORA_PROGRAM), QStringList());
    return m_process.waitForStarted(10000);
}

bool Program::running() const
{
    return m_process.state() != QProcess::NotRunning;
}

qint64 Program::pid() const
{
    return m_process.processId();
}

QString Program::home() const
{
    return m_home.path();
}

QList<WId> Program::visibleWindows() const
{
    QList<WId> windows;
    // A finished process has pid 0, which would be a meaningless search.
    if (!running())
        return windows;
    const guitest::ToolResult r =
        guitest::xdotool({"search", "--onlyvisible", "--pid", QString::number(pid())});
    // The empty piece after the last newline is no number and drops out here.
    for (const QByteArray& line : r.out.split('\n')) {
        bool ok = false;
        const WId id = line.trimmed().toULongLong(&ok);
        if (ok)
            windows << id;
    }
    return windows;
}

// Gives the first window for which pred holds, or 0 at the timeout. The window list is fetched
// anew at each poll, so pred may run many times on the same window and should have no side
// effects.
WId Program::waitForWindow(const std::function<bool(WId)>& pred, int timeoutMs) const
{
    WId found = 0;
    guitest::waitUntil(
        [&] {
            const QList<WId> windows = visibleWindows();
            const auto it = std::find_if(windows.begin(), windows.end(), pred);
            found = it == windows.end() ? 0 : *it;
            return found != 0;
        },
        timeoutMs);
    return found;
}

QString Program::windowType(WId window)
{
    return guitest::xprop(window, QStringLiteral("_NET_WM_WINDOW_TYPE"));
}

QRect Program::windowGeometry(WId window)
{
    return guitest::xwininfoGeometry(window);
}

bool Program::waitForMainWindow(int timeoutMs)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    m_mainWindow = waitForWindow(
        [&](WId w) {
            // xprop prints a text property with its quotes, so they belong to the compared value.
            // The geometry must equal the screen's too, which passes over the window until it has
            // reached its full size.
            return guitest::xprop(w, QStringLiteral("WM_NAME")) == QStringLiteral("\"MainWindow\"")
                && windowGeometry(w) == screen;
        },
        timeoutMs);
    return m_mainWindow != 0;
}

QImage Program::screenshot(const QString& name) const
{
    const QString path = guitest::outputDir() + "/" + name + ".png";
    // Without this a failed capture could hand back the picture of an earlier call with the same
    // name.
    QFile::remove(path);
    if (!guitest::runTool(QStringLiteral("import"), {"-window", "root", path}, 20000).ok())
        return QImage();
    // One fixed pixel format for later comparisons; a file that cannot be read stays a null image.
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

bool Program::click(const QPoint& globalPos) const
{
    return guitest::mouseClick(globalPos);
}

bool Program::type(const QString& text) const
{
    return guitest::xdotool({"type", "--delay", "80", text}).ok();
}

// Gives the whole log so far. A test can remember its size and later look only at what follows, as
// the log just grows while the program runs. If the file cannot be opened, the text of the last
// successful read is returned.
QString Program::output()
{
    QFile log(guitest::outputDir() + "/" + m_name + ".log");
    if (log.open(QIODevice::ReadOnly))
        m_output = QString::fromUtf8(log.readAll());
    return m_output;
}

// Text already in the log before the call counts as well; to wait for a new occurrence, search
// output() from a remembered size.
bool Program::waitForOutput(const QString& text, int timeoutMs)
{
    return guitest::waitUntil([&] { return output().contains(text); }, timeoutMs);
}

bool Program::waitFinished(int timeoutMs)
{
    return guitest::waitUntil([&] { return !running(); }, timeoutMs);
}

void Program::stop(int timeoutMs)
{
    // Also keeps pid 0 away from kill(), where it would signal the test's whole process group.
    if (!running())
        return;
    ::kill(static_cast<pid_t>(pid()), SIGTERM);
    if (!m_process.waitForFinished(timeoutMs)) {
        // Remembered for the destructor: after SIGKILL no exit handlers run, so a clean log proves
        // nothing about leaks.
        m_killed = true;
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

// Takes the first video and the first audio stream; further ones are ignored. If ffprobe fails or
// prints no JSON, the codec names stay empty, and error holds what it wrote to stderr.
MediaInfo probe(const QString& path)
{
    // "num/den" as ffprobe writes rates
    const auto rate = [](const QString& text) {
        const QStringList parts = text.split('/');
        const double den = parts.size() == 2 ? parts[1].toDouble() : 0.0;
        // "30000/1001" gives about 29.97; "0/0", written for an unknown rate, gives 0 instead of a
        // division by zero.
        return den > 0 ? parts[0].toDouble() / den : 0.0;
    };
    const guitest::ToolResult r = guitest::runTool(
        "ffprobe", {"-v", "error", "-show_streams", "-show_format", "-of", "json", path}, 30000);
    const QJsonObject info = QJsonDocument::fromJson(r.out).object();
    MediaInfo media;
    media.error = QString::fromUtf8(r.err);
    for (const QJsonValue& s : info["streams"].toArray()) {
        const QJsonObject stream = s.toObject();
        const QString type = stream["codec_type"].toString();
        if (type == "video" && media.videoCodec.isEmpty()) {
            media.videoCodec = stream["codec_name"].toString();
            // ffprobe writes durations and frame counts as JSON strings, hence the step through
            // toString(); a missing value ends as 0.
            media.videoSeconds = stream["duration"].toString().toDouble();
            media.videoFrames = stream["nb_frames"].toString().toInt();
            media.regularRate = rate(stream["r_frame_rate"].toString());
            media.averageRate = rate(stream["avg_frame_rate"].toString());
        } else if (type == "audio" && media.audioCodec.isEmpty()) {
            media.audioCodec = stream["codec_name"].toString();
            media.audioSeconds = stream["duration"].toString().toDouble();
        }
    }
    media.seconds = info["format"].toObject()["duration"].toString().toDouble();
    return media;
}

// Pictures per second while pictures were flowing: intervals of gapSeconds or more are left out of
// both the count and the time. With times 0, 0.04, 0.08, 5.00 and 5.04 and a gap of 1, three
// intervals in 0.12 s give 25.
double pictureRate(const QString& path, double gapSeconds)
{
    const guitest::ToolResult r =
        guitest::runTool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time",
                                     "-of", "csv=p=0", path},
                         30000);
    std::vector<double> times;
    for (const QByteArray& line : r.out.split('\n')) {
        bool ok = false;
        const double t = line.trimmed().toDouble(&ok);
        if (ok)
            times.push_back(t);
    }
    // Packets come in decoding order, which differs from display order when the stream has
    // B-frames; unsorted, some intervals would be negative.
    std::sort(times.begin(), times.end());
    int intervals = 0;
    double seconds = 0.0;
    for (size_t i = 1; i < times.size(); ++i) {
        const double d = times[i] - times[i - 1];
        if (d < gapSeconds) {
            ++intervals;
            seconds += d;
        }
    }
    return seconds > 0.0 ? intervals / seconds : 0.0;
}

// An empty result means that ffmpeg decoded the file to its end and printed no error. A non-zero
// exit gives a non-empty text even if stderr was empty.
QString decodeErrors(const QString& path)
{
    const guitest::ToolResult r = guitest::runTool(
        "ffmpeg", {"-nostdin", "-v", "error", "-i", path, "-f", "null", "-"}, 120000);
    if (!r.ok())
        return QString("ffmpeg failed on %1: %2").arg(path, QString::fromUtf8(r.err));
    return QString::fromUtf8(r.err).trimmed();
}

// Lists the pictures that follow a pause of at least gapSeconds, with the length of the pause and
// whether the picture is a key frame. Times 1.00, 1.04 and 3.04 with a gap of 1 give one entry, at
// 3.04 after a pause of 2.
QList<PictureAfterGap> picturesAfterGaps(const QString& path, double gapSeconds)
{
    const guitest::ToolResult r =
        guitest::runTool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "frame=pts_time,key_frame",
                                     "-of", "json", path},
                         120000);
    QList<PictureAfterGap> after;
    double last = -1.0;
    for (const QJsonValue& f : QJsonDocument::fromJson(r.out).object()["frames"].toArray()) {
        const QJsonObject frame = f.toObject();
        const double time = frame["pts_time"].toString().toDouble();
        // The first picture has no predecessor; last is still negative then, so it is not
        // reported.
        if (last >= 0.0 && time - last >= gapSeconds)
            after << PictureAfterGap{time, time - last, frame["key_frame"].toInt() == 1};
        last = time;
    }
    return after;
}

int countColour(const QImage& image, const QRect& rect, const QColor& colour, int tolerance)
{
    int n = 0;
    // Clipping keeps pixelColor() inside the image; for a null image the rectangle is empty and
    // the count 0.
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            if (guitest::sameColor(image.pixelColor(x, y), colour, tolerance))
                ++n;
        }
    }
    return n;
}

int changedPixels(const QImage& a, const QImage& b, const QRect& rect)
{
    // -1 sets images that cannot be compared apart from 0, which means no visible change.
    if (a.size() != b.size())
        return -1;
    int n = 0;
    const QRect r = rect.intersected(a.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            if (std::abs(p.red() - q.red()) > 24 || std::abs(p.green() - q.green()) > 24
                || std::abs(p.blue() - q.blue()) > 24)
                ++n;
        }
    }
    return n;
}

// Looks along the middle row for sharp colour steps, six at least. A black or evenly coloured view
// has none, so being lit is not enough to pass.
bool showsTestPicture(const QImage& image, const QRect& rect)
{
    const QRect r = rect.intersected(image.rect());
    if (r.isEmpty())
        return false;
    const int y = r.center().y();
    int edges = 0;
    for (int x = r.left() + 1; x <= r.right(); ++x) {
        const QColor a = image.pixelColor(x - 1, y);
        const QColor b = image.pixelColor(x, y);
        const int d = std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
        // One edge per step, however soft the scaling made it.
        if (d > 90) {
            ++edges;
            // With the loop's own step this moves three pixels on: after an edge at 100 the next
            // pair compared is 102 and 103, so a blurred step is not counted twice.
            x += 2;
        }
    }
    return edges >= 6;
}

bool blackBox(const QImage& image, const QRect& rect)
{
    const QRect r = rect.intersected(image.rect());
    if (r.isEmpty())
        return false;
    long dark = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::max({c.red(), c.green(), c.blue()}) < 24)
                ++dark;
        }
    }
    // A tenth of the area may be lighter, such as text on the box: 100 by 50 pixels need 4500 dark
    // ones.
    return dark >= 0.9 * double(r.width()) * r.height();
}

double litShare(const QImage& image, const QRect& rect)
{
    const QRect r = rect.intersected(image.rect());
    if (r.isEmpty())
        return 0.0;
    long lit = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The brightest channel decides, so a strong pure colour is lit too, unlike in
            // brightPixels().
            if (std::max({c.red(), c.green(), c.blue()}) > 40)
                ++lit;
        }
    }
    return double(lit) / (double(r.width()) * r.height());
}

int brightPixels(const QImage& image, const QRect& rect)
{
    int n = 0;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The weakest channel has to pass, so white and light grey count but a saturated
            // colour such as orange (255, 165, 0) does not.
            n += std::min({c.red(), c.green(), c.blue()}) > 160;
        }
    return n;
}

// The smallest rectangle around the matching pixels, null if there are none. One stray match far
// away stretches it, so rect should be chosen tightly.
QRect colourBox(const QImage& image, const QRect& rect, const QColor& colour, int tolerance)
{
    QRect box;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (guitest::sameColor(image.pixelColor(x, y), colour, tolerance))
                box |= QRect(x, y, 1, 1);
    return box;
}

// The rectangle is not clipped here: rect's columns and row y must lie within the image.
QList<QRect> runsOnRow(const QImage& image, const QRect& rect, int y, const QColor& colour, int tolerance)
{
    QList<QRect> runs;
    int start = -1;
    // One column past the right edge is visited, without reading a pixel, to close a run that
    // touches the edge. With columns 0 to 9 and matches from 3 to 9, column 10 ends the run with
    // width 7.
    for (int x = rect.left(); x <= rect.right() + 1; ++x) {
        const bool in = x <= rect.right() && guitest::sameColor(image.pixelColor(x, y), colour, tolerance);
        if (in && start < 0)
            start = x;
        if (!in && start >= 0) {
            runs << QRect(start, y, x - start, 1);
            start = -1;
        }
    }
    return runs;
}

CpuLoad::CpuLoad()
{
    // hardware_concurrency() may return 0 when the number is unknown; one thread still runs then.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < cores; ++i)
        m_threads.emplace_back([this] {
            // volatile makes the additions real work that the compiler may not drop.
            volatile unsigned long spin = 0;
            while (!m_stop.load(std::memory_order_relaxed))
                spin = spin + 1;
        });
}

CpuLoad::~CpuLoad()
{
    // Must come before the joins, which would otherwise wait forever on the spinning threads.
    m_stop = true;
    for (std::thread& t : m_threads)
        t.join();
}

QProcessEnvironment cameraEnvironment()
{
    QProcessEnvironment env;
    env.insert("OSKORA_KEYBOARD_COMMAND", "true");
    return env;
}

QString randomAccessCode()
{
    QString code;
    for (int i = 0; i < 8; ++i)
        code.append(QChar('a' + QRandomGenerator::global()->bounded(26)));
    return code;
}

// Shown means that more than half of the band is lit. The last screenshot goes to shot after a
// timeout too, so a failing test can still examine it.
bool waitForPicture(Program& program, QImage* shot)
{
    const QRect band(0, 300, 1920, 600);
    QImage last;
    const bool shown = guitest::waitUntil(
        [&] {
            last = program.screenshot("waiting");
            return !last.isNull() && litShare(last, band) > 0.5;
        },
        30000);
    if (shot)
        *shot = last;
    return shown;
}

Screen::Screen()
{
    const QRect r = QGuiApplication::primaryScreen()->geometry();
    width = r.width();
    height = r.height();
    // The tighter direction sets the scale: 3840x1080 gives 1.0, not 2.0. 1280x720 would give 0.67
    // and is raised to 0.75.
    scale = std::clamp(std::min(width / 1920.0, height / 1080.0), 0.75, 2.0);
}

WId activeWindow()
{
    const QString active = guitest::xprop(0, QStringLiteral("_NET_ACTIVE_WINDOW"));
    // The window id is the hexadecimal number after the last '#'. Without a '#' ok stays false and
    // the result is 0, no window.
    const int hash = active.lastIndexOf('#');
    bool ok = false;
    const WId id = hash < 0 ? 0 : active.mid(hash + 1).trimmed().toULongLong(&ok, 16);
    return ok ? id : 0;
}

// Opens the password card by six clicks in the top right corner, types the code and presses a
// button on the card. An ASSERT here leaves just this function, so the caller has to check for a
// fatal failure before going on.
void enterAccessCode(Program& program, const Screen& screen, const QString& code, const QString& cardShot)
{
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(program.click({screen.width - 6, 6}));
        QTest::qWait(150);
    }
    // The card is recognised by size: another window of the program, smaller than the screen both
    // ways and more than 200 pixels wide, which passes over tiny helper windows.
    const WId card = program.waitForWindow([&](WId w) {
        const QRect g = Program::windowGeometry(w);
        return w != program.mainWindow() && g.width() < screen.width && g.height() < screen.height
            && g.width() > 200;
    });
    ASSERT_NE(card, 0u) << "no password card";
    const QRect cardRect = Program::windowGeometry(card);
    // Inside the rounded corners, where the picture shows through.
    const QRect inner = cardRect.adjusted(10, 10, -10, -10);
    const QColor teal("#03DAC5");
    // The card drawn, its buttons with it, before it is pressed.
    ASSERT_TRUE(guitest::waitUntil(
        [&] { return !colourBox(guitest::grabScreen(inner), QRect(QPoint(), inner.size()), teal, 40).isEmpty(); },
        10000))
        << "the card does not show";
    ASSERT_TRUE(program.click(cardRect.center()));
    // The keys go to the window the window manager made active.
    ASSERT_TRUE(guitest::waitUntil([&] { return activeWindow() == card; }, 10000)) << "the card is not active";
    ASSERT_TRUE(program.type(code));
    // This image is the whole screen, so inner is used as it is; the wait above read the card
    // alone and searched from its own origin.
    const QRect buttons = colourBox(program.screenshot(cardShot), inner, teal, 40);
    ASSERT_FALSE(buttons.isEmpty()) << "no buttons on the card";
    // Three quarters along the teal box, in the right-hand part: a box from 100 to 499 is pressed
    // at 399.
    ASSERT_TRUE(program.click({buttons.right() - buttons.width() / 4, buttons.center().y()}));
}

// Searches the lower half downwards for a stack of rows whose longest grey run is over four tenths
// of the column. It stops at s(20) rows, so the result may cover just the button's upper part. It
// can also be lower than that if the screen ends first, so callers check the height.
QRect applyButton(const QImage& image, const Screen& screen)
{
    const QColor grey("#525558");
    const QRect column = screen.column();
    QRect band;
    for (int y = screen.height / 2; y < screen.height && band.height() < screen.s(20); ++y) {
        QRect longest;
        for (const QRect& run : runsOnRow(image, column, y, grey, 1)) {
            if (run.width() > longest.width())
                longest = run;
        }
        if (longest.width() > column.width() * 4 / 10)
            band = band.isEmpty() ? longest : band | longest;
        else
            band = QRect();
    }
    return band;
}

QRect waitForApplyButton(const Screen& screen, int timeoutMs)
{
    QRect band;
    // The column alone, read at its place: the band comes in screen coordinates.
    guitest::waitUntil(
        [&] { return (band = applyButton(guitest::grabScreen(screen.column()), screen)).height() >= screen.s(20); },
        timeoutMs);
    // After a timeout band may hold a stack that is too low, which is not passed on.
    return band.height() >= screen.s(20) ? band : QRect();
}

bool columnShown(const QImage& image, const Screen& screen)
{
    const QRect column = screen.column();
    return countColour(image, column, QColor("#34383C"), 2) > column.width() * column.height() / 4;
}

// Waits until at least the given share of rect has one of the colours. A pixel matching several
// counts once; with a share of 0.5, an area of 100 by 40 needs 2000.
bool waitForColours(const QRect& rect, const QList<QColor>& colours, double share, int timeoutMs, int tolerance)
{
    return guitest::waitUntil(
        [&] {
            const QImage image = guitest::grabScreen(rect);
            if (image.isNull())
                return false;
            int n = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    n += std::any_of(colours.begin(), colours.end(),
                                     [&](const QColor& k) { return guitest::sameColor(c, k, tolerance); });
                }
            return n >= share * image.width() * image.height();
        },
        timeoutMs);
}

namespace {

// A glyph's stroke (light grey or white) and a button's disc (black, or the hovered dark grey;
// with a compositor the picture darkened behind it).
bool light(QRgb c)
{
    return std::min({qRed(c), qGreen(c), qBlue(c)}) > 200;
}
bool stillLight(QRgb c)
{
    // Looser than light(), so that a learnt stroke of 210 which now reads 170 still counts as
    // kept.
    return std::min({qRed(c), qGreen(c), qBlue(c)}) > 160;
}
bool dim(QRgb c)
{
    return std::max({qRed(c), qGreen(c), qBlue(c)}) < 160;
}

// Whether image, read with the button's area at (dx, dy), shows the glyph and the disc of look,
// a learnt area of the same size: four in five of each.
bool showsLook(const QImage& look, const QImage& image, int dx, int dy)
{
    const int r = look.width() / 2;
    int glyph = 0, glyphKept = 0, disc = 0, discKept = 0;
    for (int y = 0; y < look.height(); ++y)
        for (int x = 0; x < look.width(); ++x) {
            // The corners outside the circle show the camera's picture, which changes, and are
            // left out.
            if ((x - r) * (x - r) + (y - r) * (y - r) > r * r)
                continue;
            const QRgb was = look.pixel(x, y);
            const QRgb now = image.pixel(x + dx, y + dy);
            if (light(was)) {
                ++glyph;
                glyphKept += stillLight(now);
            } else if (dim(was)) {
                ++disc;
                discKept += dim(now);
            }
        }
    // Slightly under the circle's area. For r = 28 this is 2352, so the learnt look needs over 78
    // glyph and over 470 disc pixels. A null look has none and matches nothing.
    const int all = 3 * r * r;
    return glyph > all / 30 && disc > all / 5 && glyphKept * 5 >= glyph * 4 && discKept * 5 >= disc * 4;
}

// Whether the round area in image looks like a button of the idle bar: a light glyph (a
// sixteenth of it at least; the bar's buttons draw a tenth and more) on a dark disc.
bool looksLikeButton(const QImage& image)
{
    const int r = image.width() / 2;
    int all = 0, glyph = 0, disc = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            if ((x - r) * (x - r) + (y - r) * (y - r) > r * r)
                continue;
            ++all;
            glyph += light(image.pixel(x, y));
            disc += dim(image.pixel(x, y));
        }
    // Of 2400 pixels, over 150 but under 1600 must be light and over 600 dark; the upper limit
    // rejects a bright picture without a button.
    return glyph * 16 > all && glyph * 3 < all * 2 && disc * 4 > all;
}

} // namespace

ControlBar::ControlBar(const Screen& screen)
    : m_screen(screen)
    , m_radius(screen.s(28))
{
}

// The button's centre in screen coordinates, the point that press() clicks.
QPoint ControlBar::at(Button button) const
{
    const int y = m_screen.height - m_screen.s(80);
    switch (button) {
    case Settings: return m_screen.settingsButton();
    case Photo: return {m_screen.recordButton().x() - m_screen.s(120), y};
    case Record: return m_screen.recordButton();
    case Exit: return {m_screen.width - m_screen.s(60), y};
    case Stop: return {m_screen.width / 2, y};
    }
    return {};
}

QRect ControlBar::area(Button button, int margin) const
{
    const QPoint p = at(button);
    const int r = m_radius + margin;
    // An odd side length gives the square a true centre pixel: radius 28 makes 57, and 57 / 2
    // gives the radius back in the look tests.
    return QRect(p.x() - r, p.y() - r, 2 * r + 1, 2 * r + 1);
}

// Needs the idle bar on the screen. The looks are stored after all four buttons passed, so a
// failed attempt leaves the earlier ones untouched. Stop is not among them, as shows() finds it by
// the look of Record.
bool ControlBar::learn(int timeoutMs)
{
    const QList<Button> idle = {Settings, Photo, Record, Exit};
    // One read of the bar's row for all of them.
    const QRect row(0, area(Settings).top(), m_screen.width, area(Settings).height());
    const auto crops = [&](const QImage& image) {
        QList<QImage> out;
        for (Button b : idle)
            out << image.copy(area(b).translated(0, -row.top()));
        return out;
    };
    const auto allButtons = [&](const QList<QImage>& images) {
        return std::all_of(images.begin(), images.end(), [](const QImage& i) { return looksLikeButton(i); });
    };
    QList<QImage> seen;
    // Twice alike, a moment apart: the bar, not a passing picture.
    const bool learnt = guitest::waitUntil(
        [&] {
            const QList<QImage> first = crops(guitest::grabScreen(row));
            if (!allButtons(first))
                return false;
            QTest::qWait(80);
            seen = crops(guitest::grabScreen(row));
            if (!allButtons(seen))
                return false;
            for (int i = 0; i < idle.size(); ++i)
                if (changedPixels(first[i], seen[i], first[i].rect()) * 50 > first[i].width() * first[i].height())
                    return false;
            return true;
        },
        timeoutMs);
    if (!learnt) {
        guitest::saveScreenshot("control-bar-not-learnt");
        return false;
    }
    for (int i = 0; i < idle.size(); ++i)
        m_looks[idle[i]] = seen[i];
    return true;
}

bool ControlBar::shows(Button button, const QImage& image) const
{
    if (button != Stop)
        return showsLook(m_looks[button], image, 0, 0);
    // The stop button stands in the bar's middle, its centre not quite where it is pressed.
    const int margin = image.width() / 2 - m_radius;
    for (int dy = margin - 3; dy <= margin + 3; ++dy)
        for (int dx = 0; dx <= 2 * margin; ++dx)
            if (showsLook(m_looks[Record], image, dx, dy))
                return true;
    return false;
}

bool ControlBar::waitShown(Button button, int timeoutMs)
{
    // The first use learns the looks, so it has to come while the idle bar is up, even if Stop is
    // asked for. Learning and waiting have a full timeout each, so the call can last twice
    // timeoutMs.
    if (m_looks[Record].isNull() && !learn(timeoutMs))
        return false;
    const int margin = button == Stop ? m_screen.s(16) : 0;
    const QRect rect = area(button, margin);
    return guitest::waitUntil(
        [&] {
            const QImage image = guitest::grabScreen(rect);
            // The look tests read pixels without bounds checks, so a failed or cut-off grab is
            // refused first.
            return image.size() == rect.size() && shows(button, image);
        },
        timeoutMs);
}

// Nothing is clicked if the button does not show in time.
bool ControlBar::press(Button button, int timeoutMs)
{
    return waitShown(button, timeoutMs) && guitest::mouseClick(at(button));
}

// Finds switch tracks, on or off, as rows with an unbroken run of length pixels in either colour.
// Neighbouring rows join into one rectangle: hits on rows 100 to 109 give one of height 10, and a
// hit on row 112 starts the next.
QList<QRect> switchTracks(const QImage& image, const QRect& rect, int length)
{
    const QColor on("#0079FF");
    const QColor off("#55585B");
    QList<QRect> tracks;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        int run = 0;
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            run = guitest::sameColor(c, on, 2) || guitest::sameColor(c, off, 2) ? run + 1 : 0;
            if (run == length) {
                if (!tracks.isEmpty() && tracks.last().bottom() >= y - 1)
                    tracks.last().setBottom(y);
                else
                    tracks << QRect(x - run + 1, y, run, 1);
                // A row adds to one track at most, so switches side by side are not told apart.
                break;
            }
        }
    }
    return tracks;
}

// Takes the top of the blue area in the upper half and reads one row s(10) below it. The results
// are the blue runs of that row, left to right and one pixel high.
QList<QRect> streamButtons(const QImage& image, const Screen& screen)
{
    const QColor blue("#0079FF");
    const QRect area(0, 0, screen.column().width(), screen.height / 2);
    const QRect buttons = colourBox(image, area, blue, 50);
    if (buttons.isEmpty())
        return {};
    return runsOnRow(image, area, buttons.top() + screen.s(10), blue, 50);
}

// True means that the line was written, not that the program has acted on it; tests wait for the
// effect separately. The line stands in single quotes for the shell and must not contain one.
bool VirtualControl::command(const QString& line) const
{
    const QString fifo = path();
    // Until the program has made its FIFO, the shell's redirection would create an ordinary file
    // at that path and the command would reach nobody.
    const bool made = guitest::waitUntil([&] {
        struct stat st {};
        return ::stat(QFile::encodeName(fifo).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
    }, 10000);
    return made && QProcess::execute("sh", {"-c", QString("echo '%1' > '%2'").arg(line, fifo)}) == 0;
}

} // namespace e2e
