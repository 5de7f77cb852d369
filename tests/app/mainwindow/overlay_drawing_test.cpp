// How the overlay looks on the screen, read back from the X server: without a compositing
// manager (no pixel may depend on blending with the view below; nothing black where no control
// is) and with one (xcompmgr, started by the test: translucent boxes and discs); and what
// keeping its shape costs while the statistics panel updates.

#include "overlay_fixtures.h"

#include "CompositorWatch.h"
#include "NoticeDialog.h"
#include "StreamPasswordDialog.h"
#include "UiScale.h"
#include "UniversalButton.h"
#include "WindowShape.h"
#include "app/edge_check.h"
#include "skip_status.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>

#include <gtest/gtest.h>

#include <time.h>

namespace {

using namespace overlaytest;

const QColor kOrange("#FF8B59");

// The time the GUI thread spends in events delivered to the overlay's shape keeper.
class TimingApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!dynamic_cast<WindowShape*>(receiver))
            return QApplication::notify(receiver, event);
        timespec start{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
        const bool result = QApplication::notify(receiver, event);
        timespec end{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
        shapeNs += (end.tv_sec - start.tv_sec) * 1000000000LL + (end.tv_nsec - start.tv_nsec);
        return result;
    }
    qint64 shapeNs = 0;
};

TimingApplication* timingApp()
{
    return static_cast<TimingApplication*>(QCoreApplication::instance());
}

QRect globalRect(const QWidget* w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

bool near(QRgb a, const QColor& b, int tolerance = 3)
{
    return guitest::sameColor(QColor(a), b, tolerance);
}

// The coverage of text drawn antialiased in a widget-sized image, as a label draws it.
QImage textCoverage(const QLabel* label)
{
    QImage image(label->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(label->font());
    painter.setPen(Qt::white);
    painter.drawText(label->contentsRect(), int(label->alignment()), label->text());
    return image;
}

// What a bare text on the view must look like without a compositing manager: every pixel of
// the label's area either the view's colour or the text's own colour, the text's pixels only
// where the text reaches (so nothing of an earlier text) and where it covers a pixel fully.
// area: the part of the label to look at, in its coordinates (all of it when empty). Empty when
// the text is clean, else what is wrong.
QString textFaults(const QImage& labelShot, const QLabel* label, const QColor& colour, QRect area = QRect())
{
    if (area.isEmpty())
        area = label->rect();
    const QImage coverage = textCoverage(label).copy(area);
    const QImage shot = labelShot.copy(area);
    int textPixels = 0;
    int foreign = 0;
    int outside = 0;
    int missing = 0;
    QPoint firstForeign(-1, -1);
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb pixel = shot.pixel(x, y);
            int reach = 0; // the largest coverage in the pixel's neighbourhood
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (coverage.valid(x + dx, y + dy))
                        reach = std::max(reach, qAlpha(coverage.pixel(x + dx, y + dy)));
            const int own = qAlpha(coverage.pixel(x, y));
            if (near(pixel, colour)) {
                ++textPixels;
                if (reach == 0)
                    ++outside;
            } else if (near(pixel, kViewColor)) {
                if (own == 255 && reach == 255 && qAlpha(coverage.pixel(std::max(0, x - 1), y)) == 255
                    && qAlpha(coverage.pixel(std::min(coverage.width() - 1, x + 1), y)) == 255)
                    ++missing;
            } else {
                if (foreign == 0)
                    firstForeign = QPoint(x, y);
                ++foreign;
            }
        }
    }
    QStringList faults;
    if (textPixels <= 20)
        faults << "the text is not drawn";
    if (foreign > 0)
        faults << QString("%1 pixels neither the view's nor the text's colour, first at %2,%3 (%4)")
                      .arg(foreign)
                      .arg(firstForeign.x())
                      .arg(firstForeign.y())
                      .arg(QColor(shot.pixel(firstForeign)).name());
    if (outside > 0)
        faults << QString("%1 text pixels where the text does not reach").arg(outside);
    if (missing > 0)
        faults << QString("%1 of the text's inner pixels show the view").arg(missing);
    return faults.join("; ");
}

// Grabs the label from the screen until its text shows clean, for as long as the text stays
// what it was when called (up to 800 ms). Returns the text checked (empty when it changed
// before a clean grab, which says nothing) and, in faults, what was wrong in the last grab.
QString waitForCleanText(const QLabel* label, const QColor& colour, QString* faults, QRect area = QRect(),
    const QString& saveAs = QString())
{
    const QString text = label->text();
    if (area.isEmpty())
        area = label->rect();
    QElapsedTimer clock;
    clock.start();
    while (true) {
        // Only the area is read from the screen: a whole screen takes long to grab under a
        // sanitizer, longer than a countdown's digit stands.
        const QImage grabbed = guitest::grabScreen(area.translated(globalRect(label).topLeft()));
        if (label->text() != text || !label->isVisible())
            return QString();
        QImage labelShot(label->size(), QImage::Format_RGB32);
        labelShot.fill(Qt::black);
        QPainter(&labelShot).drawImage(area.topLeft(), grabbed);
        *faults = textFaults(labelShot, label, colour, area);
        if (faults->isEmpty() || clock.elapsed() > 800) {
            if (!saveAs.isEmpty())
                guitest::saveImage(grabbed, saveAs);
            return text;
        }
        QTest::qWait(50);
    }
}

class OverlayDrawingTest : public testing::Test {
protected:
    void SetUp() override
    {
        guitest::mouseMove(QPoint(2, 2));
        o->setShowOverlayInfo(true);
    }
    // Over the whole screen, as over the full-screen view.
    OverlayOnView f{testConfig("123456", "654321"), QGuiApplication::primaryScreen()->geometry(),
        QRect(QPoint(0, 0), QGuiApplication::primaryScreen()->geometry().size())};
    OverlayWidget* o = f.overlay.get();

    template <class T = QWidget>
    T* p(const char* name) const
    {
        return part<T>(o, name);
    }

    void startRecording()
    {
        QTest::mouseClick(p("recordButton"), Qt::LeftButton);
        o->setRecordParam("/tmp/20260320_140509.mp4", 5);
    }

    // Screen pixels outside every visible control that differ from the view.
    int strayPixels(const QImage& screen) const
    {
        QRegion controls;
        for (QWidget* w : o->findChildren<QWidget*>()) {
            if (!w->isVisible() || w->objectName().isEmpty() || w->objectName() == "countdownLabel"
                || w->objectName() == "topRightPanel" || w->objectName() == "controlBar")
                continue;
            controls += globalRect(w);
        }
        auto* countdown = p<QLabel>("countdownLabel");
        if (countdown->isVisible())
            controls += QFontMetrics(countdown->font())
                            .boundingRect(countdown->rect(), int(countdown->alignment()), countdown->text())
                            .adjusted(-8, -8, 8, 8);
        int stray = 0;
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); ++x)
                if (!controls.contains(QPoint(x, y)) && !near(screen.pixel(x, y), kViewColor, 2))
                    ++stray;
        return stray;
    }

    // Three streams' statistics, as the camera reports them: every header and value lies on the
    // panel's box (black without a compositing manager, the view darkened with one), nowhere on
    // the bare view.
    void expectStatisticsOnThePanel(const QString& shotName)
    {
        o->setStreamCount(3);
        o->showInfoPanel();
        const QStringList infos = {"0.MJPG.1920x1080.30.11234KB/S.30.11234KB/S", "1.H264.640x360.15.1KB/S.15.1KB/S",
            "2.H264.1920x1080.10.10KB/S.10.10KB/S"};
        for (int stream = 0; stream < 3; ++stream) {
            f.clock.now += 200; // past the statistics' throttle
            o->onVideoInfo(stream, infos[stream]);
        }
        ASSERT_EQ(p<QLabel>("value_2_6")->text(), "10KB/S");
        QTest::qWait(400);
        const QImage screen = guitest::grabScreen();
        guitest::saveImage(screen, shotName);
        // The screen's pixels (a scale factor makes them differ from Qt's).
        const qreal ratio = o->devicePixelRatioF();
        const auto pixels = [ratio](const QRect& r) {
            return QRectF(QPointF(r.topLeft()) * ratio, QSizeF(r.size()) * ratio).toAlignedRect();
        };
        const QRect panel = pixels(globalRect(p("infoPanel")));
        for (QLabel* label : p("infoPanel")->findChildren<QLabel*>()) {
            if (!label->isVisible())
                continue;
            // The text with a few pixels around it, as far as the grid's spacing leaves room.
            const QRect text = pixels(label->fontMetrics()
                                          .boundingRect(label->contentsRect(), int(label->alignment()), label->text())
                                          .translated(label->mapToGlobal(QPoint(0, 0)))
                                          .adjusted(-uiScaled(6), -uiScaled(4), uiScaled(6), uiScaled(4)));
            EXPECT_TRUE(panel.contains(text)) << qPrintable(label->text()) << " reaches past the panel";
            int bare = 0;
            for (int y = text.top(); y <= text.bottom(); ++y)
                for (int x = text.left(); x <= text.right(); ++x)
                    bare += near(screen.pixel(x, y), kViewColor, 6) ? 1 : 0;
            EXPECT_EQ(bare, 0) << qPrintable(label->text()) << ": pixels of the bare view around the text";
        }
    }

    // The button's picture (file) over what a pixel outside a compositor's reach shows: its
    // translucent disc over black; outside the disc the view.
    void expectButtonPicture(const char* name, const QString& svg)
    {
        auto* button = p<UniversalButton>(name);
        const QImage shot = guitest::grabOnScreen(button);
        QImage expected(button->size(), QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::black);
        {
            QPainter painter(&expected);
            QSvgRenderer(svg).render(&painter, button->iconRect());
        }
        const QRectF picture = button->iconRect();
        const qreal disc = 0.75 * picture.width() / 2;
        int wrongInside = 0;
        int wrongOutside = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const qreal r = QLineF(picture.center(), QPointF(x + 0.5, y + 0.5)).length();
                if (r < disc - 2 && !near(shot.pixel(x, y), expected.pixelColor(x, y), 4))
                    ++wrongInside;
                if (r > disc + 2 && !near(shot.pixel(x, y), kViewColor, 2))
                    ++wrongOutside;
            }
        }
        EXPECT_EQ(wrongInside, 0) << name << ": the disc shows " << qPrintable(svg);
        EXPECT_EQ(wrongOutside, 0) << name << ": the view around the disc";
    }
};

TEST_F(OverlayDrawingTest, WithoutCompositorRecordStartAndClockAreOpaqueAndWhole)
{
    ASSERT_FALSE(WindowShape::translucent()) << "no compositing manager on this display";
    o->showInfoPanel();
    o->onVideoInfo(0, "0.MJPG.1920x1080.30.4000KB/S.30.4000KB/S");
    startRecording();
    ASSERT_EQ(o->recordState(), OverlayWidget::Starting);
    QTest::qWait(300);
    const QImage screen = guitest::grabScreen();
    guitest::saveImage(screen, "no-compositor-record-start");

    // The tip: white glyphs on its box.
    auto* tip = p<QLabel>("tipLabel");
    EXPECT_EQ(tip->text(), "开始录像，本次录像的最高时长为5分钟");
    const QImage tipShot = screen.copy(globalRect(tip));
    int white = 0;
    for (int y = 0; y < tipShot.height(); ++y)
        for (int x = 0; x < tipShot.width(); ++x)
            white += near(tipShot.pixel(x, y), Qt::white, 40) ? 1 : 0;
    EXPECT_GT(white, 150) << "the tip's text";
    EXPECT_TRUE(near(tipShot.pixel(tipShot.width() / 2, 3), Qt::black)) << "the box";

    // The bar keeps its pictures; the spinner is a ring over the view.
    expectButtonPicture("captureButton", ":/icons/capture_normal.svg");
    expectButtonPicture("recordButton", ":/icons/record_disabled.svg");
    expectButtonPicture("settingsButton", ":/icons/setting_normal.svg");
    auto* spinner = p("busySpinner");
    EXPECT_TRUE(near(screen.pixel(globalRect(spinner).center()), kViewColor, 2)) << "the ring's middle";
    EXPECT_EQ(strayPixels(screen), 0) << "black or other pixels where no control is";

    // Recording: the clock whole from its first second, its microphone red and white.
    ASSERT_TRUE(guitest::waitUntil([&] { return o->recordState() == OverlayWidget::Recording; }, 3000));
    QTest::qWait(300);
    const QImage recording = guitest::grabScreen();
    guitest::saveImage(recording, "no-compositor-recording");
    auto* clock = p<QLabel>("recordTimeLabel");
    EXPECT_EQ(clock->text(), "00:00:00");
    EXPECT_GE(clock->contentsRect().width(), QFontMetrics(clock->font()).horizontalAdvance("00:00:00"))
        << "the first second's text fits its label";
    QWidget* icon = nullptr;
    for (QWidget* w : p("recordTimeWidget")->findChildren<QWidget*>())
        if (w != clock)
            icon = w;
    ASSERT_NE(icon, nullptr);
    const QImage iconShot = recording.copy(globalRect(icon));
    int red = 0;
    int light = 0;
    int blended = 0;
    for (int y = 0; y < iconShot.height(); ++y) {
        for (int x = 0; x < iconShot.width(); ++x) {
            const QColor c = iconShot.pixelColor(x, y);
            if (near(c.rgb(), kViewColor, 2))
                continue;
            red += near(c.rgb(), QColor("#FF4D4F"), 3) ? 1 : 0;
            light += near(c.rgb(), Qt::white, 3) ? 1 : 0;
            // The picture is red and white: any pixel of it has a full red channel.
            blended += c.red() < 240 ? 1 : 0;
        }
    }
    EXPECT_GT(red, 60) << "the microphone's red body";
    EXPECT_GT(light, 30) << "its white stand";
    EXPECT_EQ(blended, 0) << "pixels mixed with black or with the view";
    EXPECT_EQ(strayPixels(recording), 0);
    QTest::mouseClick(p("recordStopButton"), Qt::LeftButton);
}

// The countdown alone (the date's clock, which reshapes the window every second, off): each
// digit in its own shape, nothing of an earlier one.
TEST_F(OverlayDrawingTest, WithoutCompositorCountdownDigitsAreCleanWithTheDateOff)
{
    ASSERT_FALSE(WindowShape::translucent());
    o->setShowDelayCapture(true);
    QTest::mouseClick(p("captureButton"), Qt::LeftButton);
    auto* countdown = p<QLabel>("countdownLabel");
    QStringList digits;
    while (countdown->isVisible() && digits.size() < 10) {
        const QString digit = countdown->text();
        // The digit's own box (the label spans the overlay, other controls included).
        const QRect digitBox = QFontMetrics(countdown->font())
                                   .boundingRect(countdown->rect(), int(countdown->alignment()), digit)
                                   .adjusted(-20, -20, 20, 20);
        QString faults;
        const QString checked =
            waitForCleanText(countdown, kOrange, &faults, digitBox, "no-compositor-countdown-" + digit);
        if (!checked.isEmpty()) {
            digits << checked;
            EXPECT_TRUE(faults.isEmpty()) << "digit " << qPrintable(checked) << ": " << qPrintable(faults);
            EXPECT_EQ(strayPixels(guitest::grabScreen()), 0) << "digit " << qPrintable(digit);
        }
        guitest::waitUntil([&] { return countdown->text() != digit || !countdown->isVisible(); }, 2000);
    }
    EXPECT_GE(digits.size(), 8) << qPrintable(digits.join(","));
}

// The date alone (no countdown to reshape the window): each second's digits in their own shape.
TEST_F(OverlayDrawingTest, WithoutCompositorDateSecondsAreCleanWithNoCountdown)
{
    ASSERT_FALSE(WindowShape::translucent());
    o->setShowDataWater(true);
    auto* date = p<QLabel>("dateTimeLabel");
    QStringList seconds;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 7000 && seconds.size() < 5) {
        const QString time = date->text();
        QString faults;
        const QString checked = waitForCleanText(date, Qt::white, &faults, QRect(), "no-compositor-date-" + time.right(2));
        if (!checked.isEmpty()) {
            seconds << checked.right(2);
            EXPECT_TRUE(faults.isEmpty()) << "time " << qPrintable(checked) << ": " << qPrintable(faults);
            EXPECT_EQ(strayPixels(guitest::grabScreen()), 0) << qPrintable(checked);
        }
        guitest::waitUntil([&] { return date->text() != time; }, 2000);
    }
    EXPECT_GE(seconds.size(), 4) << qPrintable(seconds.join(","));
}

// A toast that hides by itself takes its box with it: the view shows where it was.
TEST_F(OverlayDrawingTest, WithoutCompositorAToastLeavesNothingWhenItHides)
{
    ASSERT_FALSE(WindowShape::translucent());
    emit o->sigCaptureFinished(false, "/tmp/20260320_140509_123.jpg");
    auto* toast = p("toast");
    ASSERT_TRUE(toast->isVisible());
    const QRect where = globalRect(toast);
    const QPoint inBox(where.center().x(), where.top() + 3);
    ASSERT_TRUE(guitest::waitUntil([&] { return near(guitest::screenPixel(inBox).rgb(), Qt::black); }))
        << "the toast's box shows";
    ASSERT_TRUE(guitest::waitUntil([&] { return !toast->isVisible(); }, 5000));
    const auto viewOnly = [&] {
        const QImage shot = guitest::grabScreen(where);
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (!near(shot.pixel(x, y), kViewColor, 2))
                    return false;
        return true;
    };
    EXPECT_TRUE(guitest::waitUntil(viewOnly, 2000)) << "the toast's place shows the view";
    guitest::saveScreenshot("no-compositor-toast-gone");
    EXPECT_EQ(strayPixels(guitest::grabScreen()), 0);
}

// A restart ends a recording that is still starting: the start indicator goes and the result
// toast comes in one pass. The first paint that reaches the screen shows the toast's whole box,
// not the part of it that the spinner's ring (the shape before) let through.
TEST_F(OverlayDrawingTest, WithoutCompositorAToastReplacingTheStartIndicatorIsWholeFromItsFirstPaint)
{
    ASSERT_FALSE(WindowShape::translucent());
    startRecording();
    ASSERT_EQ(o->recordState(), OverlayWidget::Starting);
    QTest::qWait(300);
    auto* spinner = p("busySpinner");
    auto* toast = p("toast");
    const QRect ring = globalRect(spinner);
    ASSERT_TRUE(spinner->isVisible());

    const QString path = "/tmp/home/Documents/Oskora/20260320_140509.mp4";
    o->setRecordParam(path, 5);
    o->onRecordStopped(true);
    ASSERT_EQ(o->recordState(), OverlayWidget::Idle);
    ASSERT_TRUE(toast->isVisible());
    ASSERT_TRUE(globalRect(toast).intersects(ring)) << "the toast stands where the spinner stood";

    // The paint alone, before any timer of the pass runs.
    QCoreApplication::sendPostedEvents(o, QEvent::UpdateRequest);
    const QImage screen = guitest::grabScreen();
    guitest::saveImage(screen, "no-compositor-toast-first-paint");
    const int radius = uiScaled(6);
    const QRect box = globalRect(toast).adjusted(radius, 1, -radius, -1);
    int view = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            view += near(screen.pixel(x, y), kViewColor, 8) ? 1 : 0;
    EXPECT_EQ(view, 0) << "pixels of the toast's box show the view";
}

TEST_F(OverlayDrawingTest, WithoutCompositorThreeStreamsStatisticsLieOnThePanel)
{
    ASSERT_FALSE(WindowShape::translucent());
    expectStatisticsOnThePanel("no-compositor-statistics-three-streams");
}

// The password card and the wrong-code notice over the view: only their rounded cards show, and
// no pixel at their edges is blended with black.
TEST_F(OverlayDrawingTest, WithoutCompositorPasswordCardAndNoticeShowOnlyTheirCards)
{
    ASSERT_FALSE(WindowShape::translucent());
    StreamPasswordDialog card(o, {});
    card.move(400, 300);
    ASSERT_TRUE(guitest::showAndWait(&card));
    ASSERT_TRUE(guitest::waitForPixel(&card, QPoint(card.width() / 2, card.height() - 3), Qt::white));
    guitest::saveScreenshot("no-compositor-password-card");
    EXPECT_TRUE(edgecheck::edgesClean(&card, Qt::white, kViewColor, uiScaled(4)));
    card.reject();

    NoticeDialog notice("提示", "密码错误，当前不支持多流", o);
    notice.move(400, 300);
    ASSERT_TRUE(guitest::showAndWait(&notice));
    ASSERT_TRUE(guitest::waitForPixel(&notice, QPoint(notice.width() / 2, notice.height() - 3), QColor("#34383C")));
    guitest::saveScreenshot("no-compositor-notice");
    EXPECT_TRUE(edgecheck::edgesClean(&notice, QColor("#34383C"), kViewColor, 12));
}

// Starts xcompmgr on the test's display and waits until the program sees it.
class WithCompositor : public OverlayDrawingTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(compositor.start({"xcompmgr"}));
        ASSERT_TRUE(guitest::waitUntil([] { return WindowShape::translucent(); }, 5000))
            << "xcompmgr did not take the compositing selection";
        OverlayDrawingTest::SetUp();
        QTest::qWait(300);
    }
    void TearDown() override
    {
        compositor.stop();
        EXPECT_TRUE(guitest::waitUntil([] { return !WindowShape::translucent(); }, 5000));
    }
    guitest::ChildProcess compositor;
};

TEST_F(WithCompositor, BoxesAndDiscsAreTranslucentAndTextsSmooth)
{
    o->setShowDataWater(true);
    startRecording();
    QTest::qWait(400);
    const QImage screen = guitest::grabScreen();
    guitest::saveImage(screen, "compositor-record-start");

    // The tip's box: black at 40 % over the view.
    auto* tip = p<QLabel>("tipLabel");
    const QColor dimmed(kViewColor.red() * 6 / 10, kViewColor.green() * 6 / 10, kViewColor.blue() * 6 / 10);
    const QRect tipRect = globalRect(tip);
    EXPECT_TRUE(near(screen.pixel(tipRect.center().x(), tipRect.top() + 3), dimmed, 4))
        << qPrintable(QColor(screen.pixel(tipRect.center().x(), tipRect.top() + 3)).name());

    // The photo button's disc: black at 45 % over the view, between the picture and the rim.
    auto* capture = p<UniversalButton>("captureButton");
    const QRectF picture = capture->iconRect();
    const QPoint inDisc = capture->mapToGlobal(QPointF(picture.center().x() + 0.6 * picture.width() / 2,
        picture.center().y()).toPoint());
    const QColor discColour(kViewColor.red() * 55 / 100, kViewColor.green() * 55 / 100, kViewColor.blue() * 55 / 100);
    EXPECT_TRUE(near(screen.pixel(inDisc), discColour, 4)) << qPrintable(QColor(screen.pixel(inDisc)).name());

    // The date's glyphs are antialiased against the view: edge pixels between the two colours.
    auto* date = p<QLabel>("dateTimeLabel");
    const QImage dateShot = screen.copy(globalRect(date));
    int between = 0;
    for (int y = 0; y < dateShot.height(); ++y)
        for (int x = 0; x < dateShot.width(); ++x) {
            const QRgb c = dateShot.pixel(x, y);
            between += (!near(c, kViewColor, 6) && !near(c, Qt::white, 6) && qGreen(c) > kViewColor.green()) ? 1 : 0;
        }
    EXPECT_GT(between, 20) << "smooth glyph edges";
    QTest::mouseClick(p("recordStopButton"), Qt::LeftButton);
    QTest::qWait(100);
}

TEST_F(WithCompositor, ThreeStreamsStatisticsLieOnThePanel)
{
    expectStatisticsOnThePanel("compositor-statistics-three-streams");
}

// Three streams update the panel every 40 ms for 5 s: keeping the window's shape costs the GUI
// thread little (the panel's value labels change ten times a second inside it).
TEST_F(OverlayDrawingTest, KeepingTheShapeWhileStatisticsUpdateIsCheap)
{
    o->setStreamCount(3);
    o->showInfoPanel();
    QTest::qWait(200);
    const qint64 before = timingApp()->shapeNs;
    const QRegion shapeBefore = o->mask();
    QElapsedTimer clock;
    clock.start();
    int tick = 0;
    while (clock.elapsed() < 5000) {
        for (int stream = 0; stream < 3; ++stream) {
            const int fps = 25 + (tick + stream) % 6;
            const int rate = 900 + ((tick * 37 + stream * 1013) % 12000);
            o->onVideoInfo(stream, QString("%1.MJPG.1920x1080.%2.%3KB/S.%2.%3KB/S").arg(stream).arg(fps).arg(rate));
        }
        ++tick;
        QTest::qWait(40);
    }
    const qint64 spentMs = (timingApp()->shapeNs - before) / 1000000;
    std::printf("shape kept in %lld ms over %d updates\n", static_cast<long long>(spentMs), tick * 3);
    EXPECT_LT(spentMs, 50 * guitest::kSlowdown);
    // The shape still follows the panel: it covers its box now.
    const QRect panel = globalRect(p("infoPanel"));
    EXPECT_TRUE(o->mask().contains(o->mapFromGlobal(panel.center())));
    EXPECT_NE(o->mask(), shapeBefore) << "three rows make a taller panel";
    guitest::saveScreenshot("statistics-three-streams");
}

} // namespace

// The main of the harness, with an application that times the shape keeper.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    guitest::TestDisplay display;
    if (!display.setUpFromEnvironment())
        return 1;
    int rc = 0;
    {
        TimingApplication app(argc, argv);
        guitest::screenshotFailures();
        rc = testexit::withSkips(RUN_ALL_TESTS());
    }
    return rc;
}
