// The settings at every screen size (registered once per size): in each ready camera dialog, on
// the panel's three tabs and in the multi-stream cards, no visible label, selector, row, button,
// field or divider overlaps another, leaves its parent or leaves the screen, and every label's
// text fits its label. Screenshots of each state are kept in the test output.

#include "CameraControlDialog.h"
#include "CameraController.h"
#include "CameraImageDialog.h"
#include "CameraParamRow.h"
#include "CameraRecordDialog.h"
#include "CameraSettingImagePage.h"
#include "CameraSettingsPanel.h"
#include "GuiTest.h"
#include "SidePopupSelector.h"
#include "UniversalButton.h"
#include "app/layout_check.h"
#include "app/widgets/kit_fixtures.h"
#include "settings_fixtures.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QButtonGroup>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSlider>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

using layoutcheck::globalRect;
using layoutcheck::layoutFaults;
using layoutcheck::describe;

template <typename T>
T* findByText(QWidget* root, const QString& text)
{
    for (T* w : root->findChildren<T*>())
        if (w->text() == text)
            return w;
    return nullptr;
}

class SettingsLayout : public testing::Test {
protected:
    void SetUp() override
    {
        kit::parkPointer();
        area = QGuiApplication::primaryScreen()->availableGeometry();
        mainWindow.setWindowFlag(Qt::FramelessWindowHint);
        mainWindow.setGeometry(area);
        mainWindow.setStyleSheet("background:#101010;");
        panel = new CameraSettingsPanel(&controller, &mainWindow);
        panel->setCameraList({"Virtual camera rv1126-2007 with a long name"});
        ASSERT_TRUE(guitest::showAndWait(&mainWindow));
        panel->setGeometry(area);
        panel->showUI();
        ASSERT_TRUE(guitest::showAndWait(panel));
        panel->raise();
        page = panel->imagePage();
    }
    void TearDown() override
    {
        for (SidePopupSelector* s : panel->findChildren<SidePopupSelector*>())
            s->hidePopup();
    }
    QString size() const { return QString("%1x%2").arg(area.width()).arg(area.height()); }
    void expectClean(QWidget* root, const QRect& outer, const QString& what)
    {
        QTest::qWait(300);
        guitest::saveScreenshot(QString("%1-%2").arg(what, size()));
        QStringList faults = layoutFaults(root, outer);
        if (!area.contains(globalRect(root)))
            faults << "leaves the work area: " + describe(root);
        EXPECT_TRUE(faults.isEmpty()) << what.toStdString() << " at " << size().toStdString() << ":\n  "
                                      << faults.join("\n  ").toStdString();
    }
    QWidget* openDialogOf(const QString& button)
    {
        panel->findChild<QButtonGroup*>(QString(), Qt::FindDirectChildrenOnly)->button(1)->click();
        auto* b = findByText<UniversalButton>(page, button);
        EXPECT_NE(b, nullptr) << button.toStdString();
        if (!b)
            return nullptr;
        b->click();
        QWidget* dialog = nullptr;
        guitest::waitUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (qobject_cast<QDialog*>(w) && w->isVisible())
                    dialog = w;
            return dialog != nullptr;
        });
        if (dialog)
            guitest::waitUntil([&] { return guitest::grabOnScreen(dialog).pixelColor(dialog->width() / 2, 5) != QColor(); });
        QTest::qWait(200);
        return dialog;
    }

    QRect area;
    settingstest::TempHome home{"Documents"};
    CameraController controller;
    QWidget mainWindow;
    CameraSettingsPanel* panel = nullptr; // owned by mainWindow
    CameraSettingImagePage* page = nullptr;
};

TEST_F(SettingsLayout, ReadyCameraDialogsHoldTheirContent)
{
    // 相机控制 with exposure, iris and focus answered (values as wide as the camera's).
    QWidget* dialog = openDialogOf("相机控制");
    ASSERT_NE(dialog, nullptr);
    auto* control = qobject_cast<CameraControlDialog*>(dialog);
    ASSERT_NE(control, nullptr);
    control->onPuCtPropertyList({"Exposure", "Iris", "Focus"});
    control->onInitSlider(14, true, 3, 10000, 1, 4600, true, false);
    control->onInitSlider(15, true, 0, 10, 1, 3, false, false);
    control->onInitSlider(16, true, 0, 1023, 1, 1000, true, true);
    ASSERT_FALSE(control->isLoading());
    expectClean(control, globalRect(control), "camera-control");
    control->close();

    dialog = openDialogOf("图像设置");
    auto* image = qobject_cast<CameraImageDialog*>(dialog);
    ASSERT_NE(image, nullptr);
    image->onPuCtPropertyList({"Brightness"});
    for (int type : {0, 1, 3, 2, 5, 4, 7, 9, 8})
        image->onInitSlider(type, true, -64, 6500, 1, type == 7 ? 4600 : -64, type == 7, type == 7);
    ASSERT_FALSE(image->isLoading());
    QTest::qWait(100);
    expectClean(image, globalRect(image), "image-dialog");
    image->close();

    dialog = openDialogOf("录像设置");
    auto* record = qobject_cast<CameraRecordDialog*>(dialog);
    ASSERT_NE(record, nullptr);
    expectClean(record, globalRect(record), "record-dialog");
    record->close();
}

TEST_F(SettingsLayout, PanelTabsAndStreamCardsHoldTheirContent)
{
    QWidget* column = panel->findChild<QWidget*>("column");
    ASSERT_NE(column, nullptr);
    auto* tabs = panel->findChild<QButtonGroup*>(QString(), Qt::FindDirectChildrenOnly);
    const char* names[] = {"camera-tab", "image-tab", "device-tab"};
    for (int id = 0; id < 3; ++id) {
        tabs->button(id)->click();
        QTest::qWait(150);
        expectClean(column, globalRect(column), names[id]);
    }

    // Multi-stream mode, entered before the panel shows (as from the hidden mode).
    panel->hide();
    panel->setSupportStream(true);
    controller.setRecordMinutes(10);
    for (int stream = 0; stream < 3; ++stream) {
        panel->setMediaTypeList(stream, {"MJPG", "H264"}, 1);
        panel->setResolutionList(stream, {"1920x1080", "1280x720"}, 0);
        panel->setFpsList(stream, {"30", "25"}, 0);
    }
    panel->setGeometry(area);
    ASSERT_TRUE(guitest::showAndWait(panel));
    QTest::qWait(150);
    expectClean(column, globalRect(column), "multi-stream-column");
    for (const char* name : {"streamCard1", "streamCard2"}) {
        QWidget* card = panel->findChild<QWidget*>(name);
        ASSERT_NE(card, nullptr);
        ASSERT_TRUE(card->isVisible()) << name;
        expectClean(card, globalRect(card), name);
    }
}

} // namespace
