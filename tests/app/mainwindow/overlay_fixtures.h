#pragma once

// Fixtures of the capture overlay's tests: a main window whose native child stands in for the
// video view, a clock the test moves by hand, and configurations with known access codes.

#include "AppConfig.h"
#include "GuiTest.h"
#include "OverlayWidget.h"

#include <QMouseEvent>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>

namespace overlaytest {

const QColor kViewColor("#2E8B57");

// A plain native child of one colour that counts the clicks it receives.
class FakeView : public QWidget {
public:
    explicit FakeView(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName("view");
        setAttribute(Qt::WA_NativeWindow);
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QString("QWidget#view{background:%1;}").arg(kViewColor.name()));
    }
    int presses = 0;
    int releases = 0;

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        ++presses;
        e->ignore();
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        ++releases;
        e->ignore();
    }
};

// A frameless top-level holding the view.
class TestMainWindow : public QWidget {
public:
    explicit TestMainWindow(const QRect& geometry = QRect(100, 80, 1000, 700),
        const QRect& viewGeometry = QRect(30, 40, 800, 600))
    {
        setObjectName("mainWindow");
        setWindowTitle("main");
        setWindowFlag(Qt::FramelessWindowHint);
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet("QWidget#mainWindow{background:#202020;}");
        setGeometry(geometry);
        view = new FakeView(this);
        view->setGeometry(viewGeometry);
    }
    FakeView* view;
};

// Milliseconds that move only when the test says so.
struct ManualClock {
    qint64 now = 0;
    OverlayWidget::Clock function()
    {
        return [this] { return now; };
    }
};

// A configuration read from no file: the given access codes (empty: unset) and keyboard
// command line, no share service.
inline AppConfig testConfig(const QString& multiStream, const QString& advancedXu,
    const QString& keyboard = QString())
{
    QProcessEnvironment env;
    env.insert("OSKORA_CONFIG", "/nonexistent/oskora-test.conf");
    env.insert("PATH", "/nonexistent");
    if (!multiStream.isEmpty())
        env.insert("OSKORA_MULTISTREAM_ACCESS_CODE", multiStream);
    if (!advancedXu.isEmpty())
        env.insert("OSKORA_ADVANCED_XU_ACCESS_CODE", advancedXu);
    env.insert("OSKORA_KEYBOARD_COMMAND", keyboard);
    return AppConfig::load(env);
}

template <class T = QWidget>
T* part(const QWidget* overlay, const char* name)
{
    T* widget = overlay->findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

inline QPoint globalCenter(const QWidget* w)
{
    return w->mapToGlobal(w->rect().center());
}

// Whether the widget is shown on the overlay (the overlay itself being shown).
inline bool shown(const QWidget* overlay, const char* name)
{
    const QWidget* widget = overlay->findChild<QWidget*>(name);
    return widget && widget->isVisible();
}

// Asks OverlayOnView for an overlay that keeps its own monotonic clock.
struct OwnClock {};

// The overlay over a test main window's view, shown, with a manual clock.
struct OverlayOnView {
    explicit OverlayOnView(const AppConfig& config = testConfig("123456", "654321"),
        const QRect& windowGeometry = QRect(100, 80, 1000, 700), const QRect& viewGeometry = QRect(30, 40, 800, 600))
        : OverlayOnView(config, windowGeometry, viewGeometry, true)
    {
    }
    explicit OverlayOnView(OwnClock)
        : OverlayOnView(testConfig("123456", "654321"), QRect(100, 80, 1000, 700), QRect(30, 40, 800, 600), false)
    {
    }
    TestMainWindow window;
    ManualClock clock;
    std::unique_ptr<OverlayWidget> overlay;

private:
    OverlayOnView(const AppConfig& config, const QRect& windowGeometry, const QRect& viewGeometry, bool manualClock)
        : window(windowGeometry, viewGeometry)
        , overlay(std::make_unique<OverlayWidget>(nullptr, config))
    {
        if (manualClock)
            overlay->setClock(clock.function());
        guitest::showAndWait(&window);
        overlay->setVideoWidget(window.view);
        guitest::waitUntil([this] {
            const QRect view(window.view->mapToGlobal(QPoint(0, 0)), window.view->size());
            return overlay->windowHandle() && overlay->windowHandle()->isExposed() && overlay->geometry() == view
                && guitest::xwininfoGeometry(overlay->winId()) == view;
        });
    }
};

} // namespace overlaytest
