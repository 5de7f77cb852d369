/*
 * Reads pixels back from the primary screen, waits for widgets and events to reach an expected
 * state, and keeps PNGs of what was seen. The colour checks build on one another: waitForPixel
 * polls screenPixel, which takes a 1x1 grabScreen, and compares the result with sameColor. Waits
 * run on Qt's event loop, so painting and input go on while a condition is polled. The screen
 * functions need a QGuiApplication, and a failed grab or save comes back as a null image, invalid
 * colour or empty path.
 */
#include "GuiTest.h"

#include <QCoreApplication>
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <algorithm>

#include <cstdlib>

namespace guitest {

QString outputDir()
{
    QString dir = QString::fromLocal8Bit(qgetenv("OSKORA_TEST_OUTPUT_DIR"));
    if (dir.isEmpty()) {
        const QString app = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        dir = QDir::current().filePath("test-output/" + (app.isEmpty() ? QString("gui") : app));
    }
    QDir().mkpath(dir);
    return dir;
}

QString saveImage(const QImage& image, const QString& name)
{
    QString file = name;
    // Parameterised test names contain slashes, which would otherwise be read as folders:
    // "A/B.c/0" is saved as "A_B.c_0.png". Names that become equal this way share one file, and
    // the later image replaces the earlier.
    file.replace(QRegularExpression("[^A-Za-z0-9._-]"), "_");
    const QString path = QDir(outputDir()).filePath(file + ".png");
    if (!image.save(path, "PNG"))
        return QString();
    return path;
}

QString saveScreenshot(const QString& name)
{
    return saveImage(grabScreen(), name);
}

QImage grabScreen(const QRect& globalRect)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QImage();
    // A widget of zero width or height also gives an empty rectangle, and so the whole screen.
    const QRect r = globalRect.isEmpty() ? screen->geometry() : globalRect;
    return screen->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage().convertToFormat(QImage::Format_RGB32);
}

QImage grabOnScreen(const QWidget* widget)
{
    return grabScreen(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()));
}

QColor screenPixel(const QPoint& globalPos)
{
    const QImage image = grabScreen(QRect(globalPos, QSize(1, 1)));
    return image.isNull() ? QColor() : image.pixelColor(0, 0);
}

bool sameColor(const QColor& a, const QColor& b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

bool waitUntil(const std::function<bool()>& pred, int timeoutMs)
{
    return QTest::qWaitFor(pred, timeoutMs);
}

ColourScreen::ColourScreen(const QColor& colour, QWidget* parent)
    : QWidget(parent)
{
    setWindowFlags(Qt::FramelessWindowHint);
    // A plain QWidget subclass does not paint a style sheet background without this attribute. The
    // object name in the selector keeps the colour off child widgets.
    setAttribute(Qt::WA_StyledBackground);
    setObjectName("colourScreen");
    setStyleSheet(QString("QWidget#colourScreen{background:%1;}").arg(colour.name()));
    setGeometry(QGuiApplication::primaryScreen()->geometry());
}

bool showAndWait(QWidget* widget, int timeoutMs)
{
    widget->show();
    if (!QTest::qWaitForWindowExposed(widget, timeoutMs))
        return false;
    // The first paint follows the expose; give the X server time to show it.
    QCoreApplication::processEvents();
    QTest::qWait(50);
    return true;
}

testing::AssertionResult waitForPixel(const QWidget* widget, const QPoint& pos, const QColor& expected,
    int tolerance, int timeoutMs)
{
    QColor found;
    const bool ok = waitUntil(
        [&] {
            // The position is mapped anew at each poll, so a widget that is still being moved is
            // followed; found keeps the last sample for the failure message.
            found = screenPixel(widget->mapToGlobal(pos));
            return sameColor(found, expected, tolerance);
        },
        timeoutMs);
    if (ok)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "pixel (" << pos.x() << ", " << pos.y() << ") of "
                                       << qPrintable(widget->metaObject()->className()) << " is "
                                       << qPrintable(found.name()) << ", wanted " << qPrintable(expected.name());
}

WindowEventCounter::WindowEventCounter(QWindow* window, QEvent::Type type)
    : type_(type)
{
    window->installEventFilter(this);
}

bool WindowEventCounter::waitFor(int n, int timeoutMs)
{
    // The count runs from construction and is not reset: to wait for a second event, pass 2.
    return waitUntil([&] { return count_ >= n; }, timeoutMs);
}

bool WindowEventCounter::eventFilter(QObject*, QEvent* event)
{
    if (event->type() == type_)
        ++count_;
    // Returning false lets the event go on to its normal delivery.
    return false;
}

namespace {

// The screen at a test's first failure, while its widgets still exist.
class FailureScreenshots : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo& info) override
    {
        name_ = QString("%1.%2-failed").arg(info.test_suite_name(), info.name());
        shot_ = false;
    }
    void OnTestPartResult(const testing::TestPartResult& result) override
    {
        if (!result.failed() || shot_)
            return;
        // Set before saving, so a failed save is not retried at the test's next failure.
        shot_ = true;
        const QString path = guitest::saveScreenshot(name_);
        if (!path.isEmpty())
            std::fprintf(stderr, "screenshot of the failure: %s\n", qPrintable(path));
    }
    // Serves failures reported before the first test starts, such as in suite set-up.
    QString name_ = "failed";
    bool shot_ = false;
};

} // namespace

void screenshotFailures()
{
    // The listener list takes ownership and deletes the object.
    testing::UnitTest::GetInstance()->listeners().Append(new FailureScreenshots);
}

double litShare(const QImage& image)
{
    if (image.isNull())
        return 0.0;
    long lit = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4) {
            const QColor c = image.pixelColor(x, y);
            // The brightest channel decides, so pure blue counts as lit; a value of 40 does not,
            // 41 does.
            lit += std::max({c.red(), c.green(), c.blue()}) > 40;
        }
    return double(lit) / ((image.width() / 4.0) * (image.height() / 4.0));
}

} // namespace guitest
