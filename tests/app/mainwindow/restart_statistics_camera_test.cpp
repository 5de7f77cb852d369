// The whole program in this process (the main window over the real presenter, model and
// libraries) with the virtual camera: the information panel's rows through preview restarts
// (Apply, an unplug and a replug, Apply with three streams), read at every turn of the event
// loop. From the moment a restart shows on the screen every row reads "-" until the restarted
// streams report, and their first figures are not above the stream's frame rate by more than
// one frame a second (nor 0).

#include "CameraSettingsPanel.h"
#include "GuiTest.h"
#include "MainWindow.h"
#include "OverlayWidget.h"
#include "SidePopupSelector.h"
#include "SubVideoHintOverlay.h"
#include "VideoWidget.h"
#include "virtual_camera_session.h"

#include <oskora/platform/virtual_camera.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace virt = oskora::platform::video::virt;

namespace {

class RestartStatistics : public VirtualCameraSession {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(VirtualCameraSession::SetUp());
        window = new MainWindow;
    }

    OverlayWidget* overlay() const { return window->overlayWidget(); }
    CameraSettingsPanel* panel() const { return window->settingsPanelWidget(); }
    QString selected(const char* selector, int stream) const
    {
        auto* s = panel()->findChild<SidePopupSelector*>(QString("%1%2").arg(selector).arg(stream));
        return s ? s->currentText() : QString();
    }
    // The camera's frame rate of a stream ("-" for a row without figures); empty while the
    // row is hidden.
    QString rate(int stream) const
    {
        const QWidget* info = overlay()->findChild<QWidget*>("infoPanel");
        const QLabel* label = overlay()->findChild<QLabel*>(QString("value_%1_3").arg(stream));
        return info && label && label->isVisibleTo(info) ? label->text() : QString();
    }
    QString rates(int streams) const
    {
        QStringList all;
        for (int s = 0; s < streams; ++s)
            all << rate(s);
        return all.join(" / ");
    }
    bool figures(int streams) const
    {
        for (int s = 0; s < streams; ++s) {
            bool number = false;
            rate(s).toDouble(&number);
            if (!number)
                return false;
        }
        return true;
    }

    // Restarts with restart and reads the rows at every turn of the event loop: once the
    // restart shows (the view's hint), each stream's row reads "-" (or is hidden) until the
    // stream has figures again, and then, for three seconds, no figure is above the stream's
    // rate by more than one frame a second. The rate is the one chosen in the panel, or, where
    // the panel's choice is not the camera's (panelRates false), the figure after those
    // three seconds.
    void expectRowsThrough(const std::function<void()>& restart, int streams, bool panelRates = true)
    {
        ASSERT_TRUE(guitest::waitUntil([&] { return figures(streams); }, 15000))
            << "no figures before the restart: " << qPrintable(rates(streams));
        QVector<double> chosen;
        for (int s = 0; s < streams; ++s) {
            bool number = false;
            chosen << selected("fpsSelector", s).section(' ', 0, 0).toDouble(&number);
            ASSERT_TRUE(!panelRates || number) << "no frame rate chosen for stream " << s << ": "
                                               << qPrintable(selected("fpsSelector", s));
        }
        SubVideoHintOverlay* hint = window->hintOverlay(0);
        bool begun = false;
        QVector<bool> back(streams, false);
        QVector<QVector<double>> shown(streams);
        int samples = 0;
        QElapsedTimer clock;
        QElapsedTimer sinceBack;
        QTimer sampler;
        sampler.setInterval(2);
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            begun = begun || hint->isVisible();
            if (!begun)
                return;
            ++samples;
            for (int s = 0; s < streams; ++s) {
                const QString r = rate(s);
                bool number = false;
                const double fps = r.toDouble(&number);
                if (!back[s] && !number) {
                    EXPECT_TRUE(r.isEmpty() || r == "-")
                        << "stream " << s << " reads " << qPrintable(r) << " at " << clock.elapsed() << " ms";
                    continue;
                }
                back[s] = true;
                if (shown[s].isEmpty() || shown[s].last() != fps)
                    shown[s] << fps;
            }
            if (!sinceBack.isValid() && !back.contains(false))
                sinceBack.start();
        });
        clock.start();
        sampler.start();
        restart();
        EXPECT_TRUE(guitest::waitUntil([&] { return sinceBack.isValid() && sinceBack.elapsed() > 3000; }, 30000))
            << "no figures after the restart";
        sampler.stop();
        EXPECT_GT(samples, 10);
        for (int s = 0; s < streams; ++s) {
            if (shown[s].isEmpty())
                continue;
            const double limit = (panelRates ? chosen[s] : shown[s].last()) + 1;
            const std::string figures = ::testing::PrintToString(std::vector<double>(shown[s].begin(), shown[s].end()));
            for (double fps : shown[s]) {
                EXPECT_LE(fps, limit) << "stream " << s << ", figures " << figures;
                EXPECT_GT(fps, 0) << "stream " << s << ", figures " << figures; // it delivers
            }
        }
    }
};

TEST_F(RestartStatistics, ApplyAndAReplug)
{
    ASSERT_TRUE(guitest::waitUntil([&] { return applyButton() != nullptr; }));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        expectRowsThrough([&] { applyButton()->click(); }, 1);
    }
    guitest::saveScreenshot("after-apply");
    expectRowsThrough([&] {
        ASSERT_TRUE(virt::Unplug(camera));
        QTest::qWait(1500);
        camera = virt::Plug("rv1126-2007");
    }, 1);
}

TEST_F(RestartStatistics, ApplyWithThreeStreams)
{
    emit overlay()->setSupportStream(true);
    ASSERT_TRUE(guitest::waitUntil([&] { return panel()->isVisible(); }));
    ASSERT_TRUE(guitest::waitUntil(
        [&] { return selected("formatSelector", 1) == "H264" && selected("formatSelector", 2) == "H264"; }, 10000));
    auto* third = panel()->findChild<QPushButton*>("streamButton3");
    ASSERT_TRUE(third);
    if (!third->isChecked())
        third->click();
    applyButton()->click();
    ASSERT_TRUE(guitest::waitUntil([&] { return figures(3); }, 15000))
        << "no three rows of figures: " << qPrintable(rates(3));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        expectRowsThrough([&] { applyButton()->click(); }, 3, false);
    }
    guitest::saveScreenshot("three-streams-after-apply");
}

} // namespace
