// The whole program in this process (the main window over the real presenter, model and
// libraries) with the virtual camera, driven through the X server with xdotool: the settings
// panel switches face tracking on in the camera's firmware, and unplugging the camera shows
// the no-camera hint until it is plugged in again. The virtual camera's plug and firmware
// hooks are only reachable from inside the process.

#include "CameraSettingsPanel.h"
#include "GuiTest.h"
#include "MainWindow.h"
#include "SubVideoHintOverlay.h"
#include "SwitchButton.h"
#include "SwitchRow.h"
#include "VideoWidget.h"
#include "program_driver.h"

#include <oskora/platform/firmware_2007.h>
#include <oskora/platform/virtual_camera.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLabel>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

namespace virt = oskora::platform::video::virt;

namespace {

class ProgramCamera : public testing::Test {
protected:
    void SetUp() override
    {
        // A code for this run, as scripts/run makes one, so the camera's features answer.
        qputenv("OSKORA_XU_ACCESS_CODE", e2e::randomAccessCode().toLatin1());
        window = new MainWindow;
        ASSERT_TRUE(waitForPicture()) << "the view stays black";
    }
    void TearDown() override { delete window; }

    VideoWidget* view() const { return window->videoWidget(0); }
    bool waitForPicture(int timeoutMs = 30000)
    {
        // The middle of the view, clear of the overlay's controls.
        return guitest::waitUntil([&] {
            const QRect middle(view()->mapToGlobal(QPoint(0, 300)), QSize(view()->width(), 500));
            return guitest::litShare(guitest::grabScreen(middle)) > 0.5;
        }, timeoutMs);
    }
    static virt::Firmware2007* firmware()
    {
        return dynamic_cast<virt::Firmware2007*>(virt::FirmwareOf(virt::FindCamera("rv1126-2007")));
    }
    // The switch of the image page's row with that text.
    SwitchButton* switchOf(const QString& text) const
    {
        for (SwitchRow* row : window->settingsPanelWidget()->findChildren<SwitchRow*>()) {
            for (QLabel* label : row->findChildren<QLabel*>()) {
                if (label->text() == text)
                    return row->switchButton();
            }
        }
        return nullptr;
    }

    MainWindow* window = nullptr;
};

TEST_F(ProgramCamera, TheSettingsPanelSwitchesFaceTrackingOnInTheCamera)
{
    ASSERT_TRUE(firmware());
    ASSERT_EQ(firmware()->State().faceTracking, 0);
    CameraSettingsPanel* panel = window->settingsPanelWidget();
    const e2e::Screen screen;
    e2e::ControlBar bar(screen);
    ASSERT_TRUE(bar.press(e2e::ControlBar::Settings)) << "no settings button";
    ASSERT_TRUE(guitest::waitUntil([&] { return panel->isVisible(); })) << "the settings button opens no panel";
    // On the screen, its tabs with it.
    ASSERT_TRUE(guitest::waitUntil([&] { return e2e::columnShown(guitest::grabScreen(), screen); }))
        << "the panel does not show";

    // The image tab, then the face-tracking row's switch.
    QButtonGroup* tabs = panel->findChild<QButtonGroup*>();
    ASSERT_TRUE(tabs && tabs->button(1));
    QAbstractButton* imageTab = tabs->button(1);
    ASSERT_TRUE(guitest::mouseClick(imageTab->mapToGlobal(imageTab->rect().center())));
    SwitchButton* face = nullptr;
    ASSERT_TRUE(guitest::waitUntil([&] {
        face = switchOf(QStringLiteral("人脸跟踪"));
        return face && face->isVisible();
    })) << "no face-tracking row: the camera's support did not reach the page";
    if (auto* scroll = qobject_cast<QScrollArea*>(face->parentWidget()->parentWidget()->parentWidget()))
        scroll->ensureWidgetVisible(face);
    ASSERT_TRUE(e2e::waitForColours(QRect(face->mapToGlobal(QPoint(0, 0)), face->size()),
                                    {QColor("#55585B"), QColor("#0079FF")}, 0.4))
        << "the face-tracking switch does not show";
    guitest::saveScreenshot("image-page");
    ASSERT_TRUE(guitest::mouseClick(face->mapToGlobal(face->rect().center())));

    EXPECT_TRUE(guitest::waitUntil([&] { return firmware()->State().faceTracking == 1; }))
        << "the camera's face tracking stays off";
    QTest::qWait(500);
    guitest::saveScreenshot("face-tracking-on");
}

TEST_F(ProgramCamera, UnpluggingShowsTheNoCameraHintAndReplugBringsThePictureBack)
{
    guitest::saveScreenshot("before-unplug");
    SubVideoHintOverlay* hint = window->hintOverlay(0);
    ASSERT_TRUE(virt::Unplug(virt::FindCamera("rv1126-2007")));
    ASSERT_TRUE(guitest::waitUntil([&] { return hint->isVisible(); }, 15000)) << "no hint after the unplug";
    QTest::qWait(500);
    const QImage unplugged = guitest::grabOnScreen(view());
    guitest::saveImage(unplugged, "unplugged");
    EXPECT_LT(guitest::litShare(unplugged), 0.2) << "the picture is still shown";

    ASSERT_FALSE(virt::Plug("rv1126-2007").empty());
    EXPECT_TRUE(waitForPicture()) << "no picture after the replug";
    EXPECT_TRUE(guitest::waitUntil([&] { return !hint->isVisible(); }, 15000));
    guitest::saveScreenshot("replugged");
}

} // namespace
