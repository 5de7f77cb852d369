#pragma once

// Fixtures of the main window's tests over FakePresenter: the presenters its views get, and a
// first start held while the window closes.

#include "MainWindow.h"
#include "VideoWidget.h"
#include "fake_presenter.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace mainwindowtest {

using CallHook = std::function<void(const std::string&)>;

// Each new main view gets a FakePresenter on log with one camera ("Cam A") whose Init succeeds;
// fake points at the latest. With hook, the presenter calls *hook (when set) inside each call.
inline void useFakePresenters(const std::shared_ptr<CallLog>& log, FakePresenter*& fake,
    const CallHook* hook = nullptr)
{
    VideoWidget::setPresenterFactory([log, &fake, hook](ICameraView* mainView) -> ICameraPresenter* {
        fake = new FakePresenter(mainView, log);
        fake->setCameras({QStringLiteral("Cam A")});
        fake->initResult = true;
        if (hook) {
            fake->onCall = [hook](const std::string& entry) {
                if (*hook)
                    (*hook)(entry);
            };
        }
        return fake;
    });
}

// The first start held in Init until the main view has handed back its window (at most 10 s),
// so that the window closes while it runs; the GUI thread's preview stops are counted by
// whether every view's native window still existed then.
struct HeldStart {
    // The presenter's call hook, over the test's presenter and window.
    void onCall(const std::string& entry, FakePresenter* const& fake, const std::unique_ptr<MainWindow>& window)
    {
        if (entry == "Init()") {
            inInit = true;
            for (int i = 0; i < 1000 && !fake->mainWindowHandedBack(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else if (entry == "StopPreview()" && QThread::currentThread() == qApp->thread() && window) {
            bool all = true;
            for (int i = 0; i < 3; ++i) {
                const VideoWidget* v = window->videoWidget(i);
                all = all && v && v->testAttribute(Qt::WA_WState_Created) && v->internalWinId() != 0;
            }
            ++(all ? stopsWithWindows : stopsWithoutWindows);
        }
    }

    std::atomic<bool> inInit{false};
    int stopsWithWindows = 0;
    int stopsWithoutWindows = 0;
};

} // namespace mainwindowtest
