// SIGTERM raised in this process ends the main window over a logging presenter the way a close
// of the window does: a held preview start finishes and every view stops while the native
// windows still exist, and a recording in the record button's start phase is made and stopped
// (or, when it fails to start, reported as failed) before the preview stops.
//
// Each test runs the application's own event loop, as the program does; the signal's handler
// ends it.

#include "CameraController.h"
#include "GuiTest.h"
#include "MainWindow.h"
#include "OverlayWidget.h"
#include "QuitSignals.h"
#include "VideoWidget.h"
#include "fake_presenter.h"
#include "main_window_fixtures.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

namespace {

using Entries = std::vector<std::string>;

class QuitSignalsTest : public testing::Test {
protected:
    void SetUp() override
    {
        mainwindowtest::useFakePresenters(log, fake, &callHook);
    }

    void TearDown() override
    {
        window.reset();
        VideoWidget::setPresenterFactory(nullptr);
    }

    // The window with the signals caught, after the first pass of its event loop.
    void makeWindow()
    {
        quitSignals = std::make_unique<QuitSignals>();
        window = std::make_unique<MainWindow>();
        quitSignals->setWindow(window.get());
        QEventLoop loop;
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
        loop.exec();
    }

    // Raises SIGTERM and runs the application's event loop until the handler ends it; false
    // when it did not within 10 s.
    bool sigterm()
    {
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        guard.start(10000);
        if (std::raise(SIGTERM) != 0)
            return false;
        const int rc = QApplication::exec();
        // The close of the last window posted a quit of its own; the next test's loop must not
        // get it.
        QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
        quitSignals.reset();
        return rc == 0;
    }

    // The log's entries that start with one of the prefixes, in order.
    Entries calls(const std::vector<std::string>& prefixes) const
    {
        Entries kept;
        for (const std::string& e : log->entries()) {
            for (const std::string& p : prefixes) {
                if (e.rfind(p, 0) == 0) {
                    kept.push_back(e);
                    break;
                }
            }
        }
        return kept;
    }

    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    FakePresenter* fake = nullptr;
    // Called inside every presenter call, from the window's first start on; set it before.
    std::function<void(const std::string&)> callHook;
    std::unique_ptr<QuitSignals> quitSignals;
    std::unique_ptr<MainWindow> window;
};

// SIGTERM while the first start is held: the start finishes, every view hands back its window
// and the preview stops while every view's native window still exists, all before the event
// loop ends.
TEST_F(QuitSignalsTest, SigtermWhileAStartIsHeldStopsEveryViewBeforeTheWindowsGo)
{
    mainwindowtest::HeldStart held;
    callHook = [&](const std::string& e) { held.onCall(e, fake, window); };
    makeWindow();
    ASSERT_TRUE(guitest::waitUntil([&] { return held.inInit.load(); }));
    log->clear();

    ASSERT_TRUE(sigterm());
    const Entries expected = {"StartPreview()", "SetPreviewSize(0,0,0)", "SetPreviewSize(1,0,0)",
                              "SetPreviewSize(2,0,0)", "StopPreview()"};
    EXPECT_EQ(calls({"StartPreview", "StopPreview", "SetPreviewSize"}), expected);
    EXPECT_EQ(held.stopsWithWindows, 1);
    EXPECT_EQ(held.stopsWithoutWindows, 0);
    EXPECT_FALSE(window->isVisible());
    for (const auto& w : fake->previewWindows())
        EXPECT_EQ(w.second.window, 0u) << "stream " << w.first << " got a window while closing";
}

// SIGTERM right after a click on the record button, in its start phase: the start is made and
// stopped before the preview stops and its file is reported as a success, or, when the start
// fails, nothing is stopped and the failure is reported; the controls are idle.
TEST_F(QuitSignalsTest, SigtermInTheRecordStartPhaseEndsTheStartAsACloseDoes)
{
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const QString path = QDir(out.path()).filePath("20270304_050607.mp4");
    const std::string start = "StartRecord(" + path.toStdString() + ")";
    struct Row {
        bool started;
        Entries calls;
        QString toast;
    };
    const Row rows[] = {
        {true, {start, "StopRecord()", "StopPreview()"}, QString::fromUtf8("录像成功：%1").arg(path)},
        {false, {start, "StopPreview()"}, QString::fromUtf8("录像失败：%1").arg(path)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.started ? "the start succeeds" : "the start fails");
        makeWindow();
        window->controller()->setRecordOutputDir(out.path());
        window->setCaptureClock([] { return QDateTime(QDate(2027, 3, 4), QTime(5, 6, 7)); });
        ASSERT_TRUE(guitest::waitUntil([&] { return log->contains("StartPreview()"); }, 10000));
        fake->recordResult = row.started;
        OverlayWidget* overlay = window->overlayWidget();
        auto* record = overlay->findChild<QAbstractButton*>("recordButton");
        ASSERT_NE(record, nullptr);
        log->clear();

        record->click();
        ASSERT_EQ(overlay->recordState(), OverlayWidget::Starting);
        ASSERT_TRUE(sigterm());
        EXPECT_EQ(calls({"StartRecord", "StopRecord", "StopPreview"}), row.calls);
        EXPECT_EQ(overlay->recordState(), OverlayWidget::Idle);
        const auto* toast = overlay->findChild<QLabel*>("toast");
        ASSERT_NE(toast, nullptr);
        EXPECT_EQ(toast->text(), row.toast);
        window.reset();
        log->clear();
    }
}

} // namespace
