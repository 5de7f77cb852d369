// The main window over a logging presenter: the sub-stream views' sizes at the run's UI scale,
// what shows after the first pass of the event loop, the corner layout and its guards, the
// overlay's placement, and one release of the camera on quitting.

#include "CameraController.h"
#include "CameraSettingsPanel.h"
#include "GuiTest.h"
#include "MainWindow.h"
#include "OverlayWidget.h"
#include "SubVideoHintOverlay.h"
#include "UiScale.h"
#include "VideoWidget.h"
#include "fake_presenter.h"
#include "main_window_fixtures.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <cmath>
#include <memory>
#include <thread>

// Last: X11's macros.
#include "foreign_fill.h"

namespace {

// The view's rectangle in screen coordinates.
QRect globalRect(const QWidget* w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

void sendResize(QWidget* w)
{
    QResizeEvent event(w->size(), w->size());
    QCoreApplication::sendEvent(w, &event);
}

class MainWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        mainwindowtest::useFakePresenters(log, fake, &callHook);
    }

    void TearDown() override
    {
        window.reset();
        EXPECT_EQ(VideoWidget::presenter(), nullptr);
        VideoWidget::setPresenterFactory(nullptr);
    }

    // Constructs the window and runs the event loop up to the end of its first pass.
    MainWindow* makeWindow()
    {
        window = std::make_unique<MainWindow>();
        QEventLoop loop;
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
        loop.exec();
        return window.get();
    }

    // Waits until the window manager has made the window full screen and the layout followed.
    bool waitFullScreen()
    {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        return guitest::waitUntil([&] {
            return window->geometry() == screen && window->videoWidget(0)->size() == screen.size();
        });
    }

    bool waitStarted()
    {
        return guitest::waitUntil([&] { return log->contains("StartPreview()"); }, 10000);
    }

    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    FakePresenter* fake = nullptr;
    // Called inside every presenter call, from the window's first start on; set it before.
    std::function<void(const std::string&)> callHook;
    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowTest, SubStreamViewsAreSizedByTheUiScale)
{
    struct Row {
        double scale;
        QSize view1;
        QSize view2;
    };
    const Row rows[] = {
        {0.75, {525, 300}, {240, 135}},
        {1.0, {700, 400}, {320, 180}},
        {1.5, {1050, 600}, {480, 270}},
        {2.0, {1400, 800}, {640, 360}},
    };
    // Each run of this test has a screen (and Qt scale factor) that gives one of the rows.
    const double expected = qEnvironmentVariableIsSet("OSKORA_EXPECT_UI_SCALE")
        ? qEnvironmentVariable("OSKORA_EXPECT_UI_SCALE").toDouble()
        : 1.0;
    const auto row = std::find_if(std::begin(rows), std::end(rows),
        [&](const Row& r) { return std::abs(r.scale - expected) < 1e-9; });
    ASSERT_NE(row, std::end(rows));

    MainWindow* w = makeWindow();
    ASSERT_DOUBLE_EQ(uiScaleFactor(), row->scale);
    EXPECT_EQ(w->videoWidget(1)->size(), row->view1);
    EXPECT_EQ(w->videoWidget(2)->size(), row->view2);
    EXPECT_EQ(w->hintOverlay(1)->geometry(), QRect(QPoint(0, 0), row->view1));
    EXPECT_EQ(w->hintOverlay(2)->geometry(), QRect(QPoint(0, 0), row->view2));

    // The corners hold at every scale.
    ASSERT_TRUE(waitFullScreen());
    const QSize c = w->videoWidget(0)->parentWidget()->size();
    EXPECT_EQ(w->videoWidget(1)->pos(), QPoint(c.width() - row->view1.width(), 0));
    EXPECT_EQ(w->videoWidget(2)->pos(),
        QPoint(c.width() - row->view2.width(), c.height() - row->view2.height()));
}

TEST_F(MainWindowTest, AfterTheFirstPassOnlyViewZeroItsHintAndTheOverlayShow)
{
    // The first start stays in Init until the first pass is checked: a start that ended would
    // rightly hide the hint.
    std::atomic<bool> initHeld{true};
    callHook = [&](const std::string& e) {
        if (e == "Init()") {
            for (int i = 0; i < 500 && initHeld; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    MainWindow* w = makeWindow();
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->isFullScreen());
    EXPECT_TRUE(w->videoWidget(0)->isVisible());
    EXPECT_TRUE(w->hintOverlay(0)->isVisible());
    // While the first start runs, the view says only that the camera opens.
    auto* opening = w->hintOverlay(0)->findChild<QLabel*>("hintMessage");
    ASSERT_NE(opening, nullptr);
    EXPECT_TRUE(opening->isVisible());
    EXPECT_EQ(opening->text(), QString::fromUtf8("开启设备中..."));
    EXPECT_TRUE(w->hintOverlay(0)->findChild<QLabel*>("hintLabel")->isHidden());
    ASSERT_NE(w->overlayWidget(), nullptr);
    EXPECT_TRUE(w->overlayWidget()->isVisible());
    EXPECT_EQ(w->overlayWidget()->videoWidget(), w->videoWidget(0));
    EXPECT_EQ(w->overlayWidget()->parent(), nullptr);
    for (int i = 1; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(w->videoWidget(i)->isHidden());
        EXPECT_TRUE(w->hintOverlay(i)->isHidden());
        EXPECT_EQ(w->videoWidget(i)->parentWidget(), w->videoWidget(0)->parentWidget());
        EXPECT_EQ(w->hintOverlay(i)->parentWidget(), w->videoWidget(i));
    }
    ASSERT_NE(w->settingsPanelWidget(), nullptr);
    EXPECT_TRUE(w->settingsPanelWidget()->isHidden());
    EXPECT_EQ(w->settingsPanelWidget()->parentWidget(), w);
    EXPECT_EQ(w->controller()->parent(), w);
    EXPECT_EQ(w->styleSheet(), QStringLiteral("background:black;"));

    // The preview was started once, after the window was wired.
    initHeld = false;
    ASSERT_TRUE(waitStarted());
    EXPECT_TRUE(guitest::waitUntil([&] { return fake->mainView() == w->videoWidget(0); }));
}

// Multi-stream mode from the hidden entry before the settings were ever opened: the panel covers
// the whole window, its column with it.
TEST_F(MainWindowTest, MultiStreamFromTheHiddenModeShowsTheWholePanel)
{
    MainWindow* w = makeWindow();
    ASSERT_TRUE(waitFullScreen());
    CameraSettingsPanel* panel = w->settingsPanelWidget();
    ASSERT_TRUE(panel->isHidden());
    emit w->overlayWidget()->setSupportStream(true);
    ASSERT_TRUE(guitest::waitUntil([&] { return panel->isVisible(); }));
    const QRect window(w->mapToGlobal(QPoint(0, 0)), w->size());
    EXPECT_TRUE(guitest::waitUntil([&] { return panel->geometry() == window; }))
        << panel->width() << "x" << panel->height();
    QWidget* column = panel->findChild<QWidget*>("column");
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->height(), w->height());
    guitest::saveScreenshot("multi-stream-from-hidden-mode");
}

// Full screen reaches the window after the first layout; the layout follows every resize:
// the hints cover their views, the sub-stream views keep to the right-hand corners and the
// overlay covers view 0.
TEST_F(MainWindowTest, LayoutFollowsTheWindow)
{
    MainWindow* w = makeWindow();
    ASSERT_TRUE(waitFullScreen());
    VideoWidget* v0 = w->videoWidget(0);
    OverlayWidget* overlay = w->overlayWidget();
    w->videoWidget(1)->show();
    w->videoWidget(2)->show();
    for (int i = 0; i < 3; ++i)
        w->hintOverlay(i)->show();

    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        const QSize c = w->videoWidget(0)->parentWidget()->size();
        EXPECT_EQ(v0->size(), c);
        // A native window's size reaches Qt from the X server too: wait for it to settle.
        EXPECT_TRUE(guitest::waitUntil([&] { return w->hintOverlay(0)->geometry() == v0->rect(); }))
            << "hint 0 " << w->hintOverlay(0)->width() << "x" << w->hintOverlay(0)->height();
        EXPECT_EQ(w->videoWidget(1)->geometry().topRight(), QPoint(c.width() - 1, 0));
        EXPECT_EQ(w->videoWidget(2)->geometry().bottomRight(), QPoint(c.width() - 1, c.height() - 1));
        for (int i = 1; i < 3; ++i)
            EXPECT_TRUE(guitest::waitUntil([&] { return w->hintOverlay(i)->geometry() == w->videoWidget(i)->rect(); }))
                << "hint " << i;
        EXPECT_TRUE(guitest::waitUntil([&] { return overlay->geometry() == globalRect(v0); }))
            << "overlay " << overlay->geometry().x() << "," << overlay->geometry().y() << " "
            << overlay->width() << "x" << overlay->height();
    };
    check("full screen");

    w->showNormal();
    w->setGeometry(120, 90, 1100, 700);
    ASSERT_TRUE(guitest::waitUntil([&] { return v0->size() == QSize(1100, 700); }));
    check("normal window");
}

TEST_F(MainWindowTest, HiddenOrEmptyViewZeroMovesNothing)
{
    MainWindow* w = makeWindow();
    ASSERT_TRUE(waitFullScreen());
    VideoWidget* v0 = w->videoWidget(0);
    VideoWidget* v1 = w->videoWidget(1);
    CameraSettingsPanel* panel = w->settingsPanelWidget();
    OverlayWidget* overlay = w->overlayWidget();
    const QRect panelAway(10, 10, 200, 150);
    const QRect overlayAway(30, 30, 300, 200);

    const auto displace = [&] {
        v1->move(5, 5);
        w->hintOverlay(1)->setGeometry(1, 2, 3, 4);
        w->hintOverlay(0)->setGeometry(7, 8, 9, 10);
        panel->setGeometry(panelAway);
        overlay->setGeometry(overlayAway);
    };

    // Hidden view 0: nothing at all, not even a visible panel.
    panel->show();
    displace();
    v0->hide();
    sendResize(w);
    EXPECT_EQ(v1->pos(), QPoint(5, 5));
    EXPECT_EQ(panel->geometry(), panelAway);
    EXPECT_EQ(w->hintOverlay(0)->geometry(), QRect(7, 8, 9, 10));

    // View 0 with no height: a visible panel takes the window's area, nothing else moves.
    v0->show();
    displace();
    for (const QSize& empty : {QSize(0, 300), QSize(300, 0)}) {
        SCOPED_TRACE(testing::Message() << empty.width() << "x" << empty.height());
        v0->resize(empty);
        sendResize(w);
        EXPECT_EQ(panel->geometry(), QRect(QPoint(0, 0), w->size()));
        EXPECT_EQ(v1->pos(), QPoint(5, 5));
        EXPECT_EQ(w->hintOverlay(1)->geometry(), QRect(1, 2, 3, 4));
        EXPECT_EQ(w->hintOverlay(0)->geometry(), QRect(7, 8, 9, 10));
        panel->setGeometry(panelAway);
    }

    // A hidden panel keeps its geometry when the layout runs.
    panel->hide();
    v0->resize(w->videoWidget(0)->parentWidget()->size());
    sendResize(w);
    EXPECT_EQ(panel->geometry(), panelAway);
    EXPECT_EQ(v1->geometry().topRight(), QPoint(w->videoWidget(0)->parentWidget()->width() - 1, 0));
    EXPECT_EQ(w->hintOverlay(0)->geometry(), v0->rect());
}

// An overlay attached to another widget is placed at view 0's top right, 16 pixels in.
TEST_F(MainWindowTest, OverlayNotOnViewZeroGoesToTheTopRight)
{
    MainWindow* w = makeWindow();
    ASSERT_TRUE(waitFullScreen());
    OverlayWidget* overlay = w->overlayWidget();
    QWidget other;
    other.setGeometry(300, 300, 400, 300);
    other.show();
    overlay->setVideoWidget(&other);
    ASSERT_TRUE(guitest::waitUntil([&] { return overlay->width() == 400; }));
    sendResize(w);
    EXPECT_TRUE(guitest::waitUntil([&] { return overlay->pos() == QPoint(1920 - 400 - 16, 16); }))
        << overlay->pos().x() << "," << overlay->pos().y();
    overlay->setVideoWidget(w->videoWidget(0));
}

TEST_F(MainWindowTest, QuittingStopsThePreviewAndReleasesTheCameraOnce)
{
    makeWindow();
    ASSERT_TRUE(waitStarted());
    QPointer<OverlayWidget> overlay = window->overlayWidget();

    // The event loop ends while the preview runs; the window goes afterwards.
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
    log->clear();
    window.reset();

    const std::vector<std::string> released = {"StopPreview()", "Uninit()", "~FakePresenter"};
    EXPECT_EQ(log->entries(), released);
    EXPECT_TRUE(overlay.isNull()) << "the overlay goes with the window";
    EXPECT_EQ(VideoWidget::presenter(), nullptr);
}

// Closing the window while a start is held: before close() returns the start has finished,
// every view has handed back its window and the preview has stopped, while every view's
// native window still exists; nothing starts afterwards.
TEST_F(MainWindowTest, ClosingWhileAStartIsHeldStopsEveryViewBeforeTheWindowsGo)
{
    mainwindowtest::HeldStart held;
    callHook = [&](const std::string& e) { held.onCall(e, fake, window); };
    makeWindow();
    ASSERT_TRUE(guitest::waitUntil([&] { return held.inInit.load(); }));
    log->clear();

    window->close();
    const std::vector<std::string> calls = log->entries();
    std::vector<std::string> tail;
    for (const std::string& e : calls) {
        if (e.rfind("StartPreview", 0) == 0 || e.rfind("StopPreview", 0) == 0 || e.rfind("SetPreviewSize", 0) == 0)
            tail.push_back(e);
    }
    const std::vector<std::string> expected = {"StartPreview()", "SetPreviewSize(0,0,0)", "SetPreviewSize(1,0,0)",
                                               "SetPreviewSize(2,0,0)", "StopPreview()"};
    EXPECT_EQ(tail, expected);
    EXPECT_EQ(held.stopsWithWindows, 1);
    EXPECT_EQ(held.stopsWithoutWindows, 0);
    for (const auto& w : fake->previewWindows())
        EXPECT_EQ(w.second.window, 0u) << "stream " << w.first << " got a window while closing";

    log->clear();
    window->videoWidget(0)->startPreviewAsync();
    QTest::qWait(200);
    EXPECT_FALSE(log->contains("StartPreview()"));
}

using guitest::kSlowdown;

// How late a 10 ms timer on the GUI thread ticks at worst.
class TickWatch {
public:
    TickWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            m_worst = std::max(m_worst, now - m_last - 10);
            m_last = now;
        });
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    qint64 worstLateMs() const { return m_worst; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_worst = 0;
};

// The entries from the first one equal to first on, keeping those with one of the prefixes.
std::vector<std::string> callsFrom(const std::vector<std::string>& entries, const std::string& first,
                                   const std::vector<std::string>& prefixes)
{
    std::vector<std::string> kept;
    auto it = std::find(entries.begin(), entries.end(), first);
    for (; it != entries.end(); ++it) {
        for (const std::string& p : prefixes) {
            if (it->compare(0, p.size(), p) == 0) {
                kept.push_back(*it);
                break;
            }
        }
    }
    return kept;
}

// A camera choice while the first start runs, then Apply while the choice's restart is still
// under way: the GUI thread keeps ticking, the hint's spinner shows at once, and the presenter
// sees the stops, the settings and the starts in the order they were asked for.
TEST_F(MainWindowTest, TheGuiThreadNeverWaitsForThePreviewDuringACameraChoiceAndApply)
{
    // The first start stays in Init until the test lets it go; stops and starts take a while.
    std::atomic<bool> slow{true};
    std::atomic<bool> initHeld{true};
    callHook = [&](const std::string& e) {
        if (!slow)
            return;
        if (e == "Init()") {
            for (int i = 0; i < 500 && initHeld; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else if (e == "StopPreview()") {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        } else if (e == "StartPreview()") {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    };
    makeWindow();
    ASSERT_TRUE(guitest::waitUntil([&] { return log->contains("Init()"); }));
    SubVideoHintOverlay* hint = window->hintOverlay(0);

    hint->hide(); // as over a running picture

    TickWatch ticks;
    emit window->settingsPanelWidget()->deviceSelected(0);
    QElapsedTimer clock;
    clock.start();
    // Checked at the end: a failure's screenshot would hold up the GUI thread meanwhile.
    const bool spinnerShown = guitest::waitUntil([&] { return hint->isVisible(); }, 1000);
    const qint64 spinnerMs = clock.elapsed();

    StreamSettings s;
    s.streamId = 0;
    s.mediaIndex = 1;
    s.resolutionIndex = 2;
    s.fpsIndex = 0;
    s.bitrate = 4096;
    s.gop = 30;
    window->onCameraSettingsApplied({s}, 1);
    EXPECT_TRUE(hint->isVisible());
    QTest::qWait(100);
    initHeld = false;

    // The first start, the choice's stop and start, the apply's stop and start.
    EXPECT_TRUE(guitest::waitUntil([&] {
        const auto e = log->entries();
        return std::count(e.begin(), e.end(), "StartPreview()") >= 3;
    }, 15000));
    QTest::qWait(200);
    // Every stop and start above takes longer than these limits; on a quiet machine the
    // ticks keep within 50 ms, on a crowded one the GUI thread's own X round trips take longer.
    EXPECT_LE(ticks.worstLateMs(), 250 * kSlowdown) << "the GUI thread waited";
    EXPECT_TRUE(spinnerShown);
    EXPECT_LT(spinnerMs, 250 * kSlowdown) << "the spinner came late";
    slow = false;

    const std::vector<std::string> order = callsFrom(log->entries(), "StartPreview()",
        {"StartPreview", "StopPreview", "OpenCamera", "SetMediaType", "SetGop"});
    const std::vector<std::string> expected = {"StartPreview()", "StopPreview()", "OpenCamera(0)", "StartPreview()",
                                               "StopPreview()", "SetMediaType(0,1)", "SetGop(0,30)", "StartPreview()"};
    EXPECT_EQ(order, expected);
}

// Apply while the preview still draws, its stop held up behind other work: the opening hint
// stands whole over the view from its first paint on; nothing drawn before the stop shows in
// it, the loader's own repaints included.
TEST_F(MainWindowTest, FramesDrawnBeforeAStopNeverShowThroughTheOpeningHint)
{
    // The stop is held until the screen was read five times over the hint (at most 10 s).
    std::atomic<bool> drawing{true};
    std::atomic<int> grabs{0};
    callHook = [&](const std::string& e) {
        if (e == "StopPreview()" && QThread::currentThread() != qApp->thread()) {
            for (int i = 0; i < 1000 && grabs < 5; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            drawing = false;
        }
    };
    makeWindow();
    ASSERT_TRUE(waitFullScreen());
    ASSERT_TRUE(waitStarted());
    SubVideoHintOverlay* hint = window->hintOverlay(0);
    ASSERT_TRUE(guitest::waitUntil([&] { return !hint->isVisible(); }));

    // The renderer: a frame every 30 ms while the preview runs.
    VideoWidget* view = window->videoWidget(0);
    const QColor frameColour(255, 0, 255);
    ForeignFill renderer(view->winId(), frameColour);
    ASSERT_TRUE(renderer.ok());
    QTimer frames;
    QObject::connect(&frames, &QTimer::timeout, [&] {
        if (drawing)
            renderer.fill(view->size());
    });
    frames.start(30);
    // The middle of the view, between the statistics and the control bar.
    const QRect middle = globalRect(view).adjusted(0, view->height() / 5, 0, -view->height() * 3 / 10);
    const auto framePixels = [&] { return fillPixels(guitest::grabScreen(middle), frameColour); };
    ASSERT_TRUE(guitest::waitUntil([&] { return framePixels() > middle.width() * middle.height() / 8; }))
        << "the frames do not show";

    StreamSettings s;
    s.streamId = 0;
    window->onCameraSettingsApplied({s}, 1);
    ASSERT_TRUE(hint->isVisible());
    QTest::qWait(150); // the hint's first paint
    int worst = 0;
    while (drawing) {
        worst = std::max(worst, framePixels());
        ++grabs;
        QTest::qWait(40);
    }
    guitest::saveScreenshot("opening-hint-over-frames");
    EXPECT_GE(grabs, 5);
    EXPECT_EQ(worst, 0) << "frames show through the opening hint";
}

} // namespace
