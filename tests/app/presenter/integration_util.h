// Helpers of the presenter tests that run the real libraries: the Qt application, the
// event loop kept alive while a start task runs, and the reports of one kind.
#ifndef OSKORA_TESTS_INTEGRATION_UTIL_H
#define OSKORA_TESTS_INTEGRATION_UTIL_H

#include "test_camera_view.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace integration {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "presenter_integration";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QGuiApplication(argc, argv);
    }
};

inline bool processEventsUntil(const std::function<bool()>& pred, int seconds = 30)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// Runs fn on a thread of its own, as the preview start task does, keeping the GUI
// thread's event loop alive meanwhile.
inline void runOnTaskThread(const std::function<void()>& fn)
{
    std::atomic<bool> done{false};
    std::thread t([&] {
        fn();
        done = true;
    });
    processEventsUntil([&] { return done.load(); }, 120);
    t.join();
}

inline std::vector<ViewReport> named(const TestCameraView& view, const QString& name)
{
    std::vector<ViewReport> out;
    for (const ViewReport& r : view.reports()) {
        if (r.name == name)
            out.push_back(r);
    }
    return out;
}

} // namespace integration

#endif
