// The whole program in this process with the virtual devices, judged on the screen: the
// family camera applies the controls the program sends it to its picture (brightness,
// mirror, privacy), and the outside control (OSKORA_VIRTUAL_CONTROL, a FIFO written with the
// shell) plugs and unplugs cameras while the program runs.

#include "CameraController.h"
#include "CameraSettingsPanel.h"
#include "GuiTest.h"
#include "MainWindow.h"
#include "SidePopupSelector.h"
#include "SubVideoHintOverlay.h"
#include "SwitchButton.h"
#include "SwitchRow.h"
#include "VideoWidget.h"
#include "program_driver.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLabel>
#include <QProcess>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <array>

namespace {

constexpr int kBrightness = 0; // the processing-unit control numbers

double meanLevel(const QImage& image)
{
    double sum = 0;
    long n = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2, ++n) {
            const QColor c = image.pixelColor(x, y);
            sum += (c.red() + c.green() + c.blue()) / 3.0;
        }
    return n ? sum / n : 0.0;
}

// The colour at the middle of each of the test picture's eight bars in a strip.
std::array<QColor, 8> barColours(const QImage& strip)
{
    std::array<QColor, 8> out;
    for (int b = 0; b < 8; ++b)
        out[b] = strip.pixelColor(strip.width() * (2 * b + 1) / 16, strip.height() / 2);
    return out;
}

bool near(const QColor& a, const QColor& b, int tolerance = 16)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

class ProgramWindow : public testing::Test {
protected:
    void SetUp() override
    {
        qputenv("OSKORA_XU_ACCESS_CODE", e2e::randomAccessCode().toLatin1());
        window = new MainWindow;
    }
    void TearDown() override { delete window; }

    VideoWidget* view() const { return window->videoWidget(0); }
    // A strip of the view across its width, under the moving box and above the controls.
    QImage strip() const
    {
        const QRect r(view()->mapToGlobal(QPoint(0, view()->height() * 70 / 100)),
                      QSize(view()->width(), view()->height() / 20));
        return guitest::grabScreen(r);
    }
    QImage middle() const
    {
        return guitest::grabScreen(QRect(view()->mapToGlobal(QPoint(0, 300)), QSize(view()->width(), 500)));
    }
    bool waitForPicture(int timeoutMs = 30000)
    {
        return guitest::waitUntil([&] { return guitest::litShare(middle()) > 0.5; }, timeoutMs);
    }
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

using ProgramControls = ProgramWindow;

TEST_F(ProgramControls, TheCameraAppliesBrightnessMirrorAndPrivacyToThePictureOnScreen)
{
    ASSERT_TRUE(waitForPicture()) << "the view stays black";
    QTest::qWait(500);
    const QImage before = strip();
    guitest::saveImage(before, "strip-before");
    const std::array<QColor, 8> bars = barColours(before);
    ASSERT_FALSE(near(bars[0], bars[7])) << "the picture has no bars to mirror";

    // Brightness at its maximum raises the picture's level; back at 0 it returns.
    CameraController* controller = window->controller();
    emit controller->sigUpdateVideoWidgetProperty(kBrightness, 64);
    EXPECT_TRUE(guitest::waitUntil([&] { return meanLevel(strip()) > meanLevel(before) + 25; }, 10000))
        << meanLevel(strip()) << " against " << meanLevel(before);
    guitest::saveScreenshot("brightness-max");
    emit controller->sigUpdateVideoWidgetProperty(kBrightness, 0);
    EXPECT_TRUE(guitest::waitUntil([&] { return std::abs(meanLevel(strip()) - meanLevel(before)) < 4; }, 10000));

    // Mirror on: the bars in the opposite order.
    emit controller->sigChangeMirror(true);
    const auto mirrored = [&] {
        const std::array<QColor, 8> now = barColours(strip());
        for (int b = 0; b < 8; ++b)
            if (!near(now[b], bars[7 - b]))
                return false;
        return true;
    };
    EXPECT_TRUE(guitest::waitUntil(mirrored, 10000)) << "the picture is not mirrored";
    guitest::saveScreenshot("mirrored");
    emit controller->sigChangeMirror(false);
    EXPECT_TRUE(guitest::waitUntil([&] { return near(barColours(strip())[0], bars[0]); }, 10000));

    // Privacy mode from the image page's switch: the picture goes black.
    CameraSettingsPanel* panel = window->settingsPanelWidget();
    const e2e::Screen screen;
    e2e::ControlBar bar(screen);
    ASSERT_TRUE(bar.press(e2e::ControlBar::Settings)) << "no settings button";
    ASSERT_TRUE(guitest::waitUntil([&] { return panel->isVisible(); }));
    // On the screen, its tabs with it.
    ASSERT_TRUE(guitest::waitUntil([&] { return e2e::columnShown(guitest::grabScreen(), screen); }))
        << "the panel does not show";
    QButtonGroup* tabs = panel->findChild<QButtonGroup*>();
    ASSERT_TRUE(tabs && tabs->button(1));
    QAbstractButton* imageTab = tabs->button(1);
    ASSERT_TRUE(guitest::mouseClick(imageTab->mapToGlobal(imageTab->rect().center())));
    SwitchButton* privacy = nullptr;
    ASSERT_TRUE(guitest::waitUntil([&] {
        privacy = switchOf(QStringLiteral("隐私保护模式"));
        return privacy && privacy->isVisible();
    })) << "no privacy row";
    if (auto* scroll = qobject_cast<QScrollArea*>(privacy->parentWidget()->parentWidget()->parentWidget()))
        scroll->ensureWidgetVisible(privacy);
    // The switch on the screen, off and then on.
    const QRect privacySwitch(privacy->mapToGlobal(QPoint(0, 0)), privacy->size());
    ASSERT_TRUE(e2e::waitForColours(privacySwitch, {QColor("#55585B")}, 0.4)) << "the privacy switch does not show";
    ASSERT_TRUE(guitest::mouseClick(privacy->mapToGlobal(privacy->rect().center())));
    // The right of the view, clear of the panel's column.
    const auto black = [&] {
        const QImage right = guitest::grabScreen(
            QRect(view()->mapToGlobal(QPoint(view()->width() / 2, 300)), QSize(view()->width() / 2 - 400, 500)));
        return guitest::litShare(right) < 0.02;
    };
    EXPECT_TRUE(guitest::waitUntil(black, 10000)) << "the picture is still shown";
    guitest::saveScreenshot("privacy");
    ASSERT_TRUE(e2e::waitForColours(privacySwitch, {QColor("#0079FF")}, 0.4)) << "the privacy switch is not on";
    ASSERT_TRUE(guitest::mouseClick(privacy->mapToGlobal(privacy->rect().center())));
    EXPECT_TRUE(guitest::waitUntil([&] { return !black(); }, 10000));
}

using ProgramOutsideControl = ProgramWindow;

// Writes a line to the control FIFO as a user would, with the shell.
bool command(const QString& line)
{
    const QString fifo = qEnvironmentVariable("OSKORA_VIRTUAL_CONTROL");
    return !fifo.isEmpty()
           && QProcess::execute("sh", {"-c", QString("echo '%1' > \"$OSKORA_VIRTUAL_CONTROL\"").arg(line)}) == 0;
}

TEST_F(ProgramOutsideControl, PlugAddsTheCameraToTheSelectorAndUnplugShowsTheHint)
{
    SubVideoHintOverlay* hint = window->hintOverlay(0);
    ASSERT_TRUE(guitest::waitUntil([&] { return hint->isVisible(); }, 15000)) << "no hint without a camera";
    auto* selector = window->settingsPanelWidget()->findChild<SidePopupSelector*>("cameraSelector");
    ASSERT_TRUE(selector);
    EXPECT_TRUE(selector->currentText().isEmpty());

    ASSERT_TRUE(command("plug uvc"));
    EXPECT_TRUE(guitest::waitUntil([&] { return !selector->currentText().isEmpty(); }, 15000))
        << "the camera is not in the device selector";
    EXPECT_TRUE(waitForPicture()) << "no picture from the plugged camera";
    EXPECT_TRUE(guitest::waitUntil([&] { return !hint->isVisible(); }, 15000));
    guitest::saveScreenshot("plugged");

    ASSERT_TRUE(command("unplug 0"));
    EXPECT_TRUE(guitest::waitUntil([&] { return hint->isVisible(); }, 15000)) << "no hint after the unplug";
    QTest::qWait(500);
    EXPECT_LT(guitest::litShare(guitest::grabOnScreen(view())), 0.2) << "the picture is still shown";
    guitest::saveScreenshot("unplugged");
}

} // namespace
