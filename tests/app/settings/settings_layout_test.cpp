// The settings at every screen size (registered once per size): in each ready camera dialog, on
// the panel's three tabs and in the multi-stream cards, no visible label, selector, row, button,
// field or divider overlaps another, leaves its parent or leaves the screen, and every label's
// text fits its label; labels and controls meant to stand in one column do, the tab bar spans
// the column and the dashed divider shows. Screenshots of each state are kept in the test output.

#include "CameraControlDialog.h"
#include "CameraController.h"
#include "CameraImageDialog.h"
#include "CameraParamRow.h"
#include "CameraRecordDialog.h"
#include "CameraSettingImagePage.h"
#include "CameraSettingsPanel.h"
#include "DashDivider.h"
#include "GuiTest.h"
#include "InfoRow.h"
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

// The left edges (and, with sameWidth, the widths) of pieces that stand in one column.
QStringList columnFaults(const QString& what, const QList<QWidget*>& pieces, bool sameWidth = false)
{
    QStringList faults;
    for (QWidget* piece : pieces) {
        if (!piece) {
            faults << what + ": a piece is missing";
            continue;
        }
        const QRect first = globalRect(pieces.first());
        const QRect r = globalRect(piece);
        if (r.left() != first.left() || (sameWidth && r.width() != first.width()))
            faults << what + ": " + describe(piece) + " out of line with " + describe(pieces.first());
    }
    return faults;
}

QWidget* buttonOf(QWidget* selector)
{
    return selector ? selector->findChild<QAbstractButton*>() : nullptr;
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
    QList<QWidget*> rowLabels;
    for (const char* text : {"视频最大时长(分钟)", "录视频时保留音频", "音频麦克风设备选择", "音频测试"})
        rowLabels << findByText<QLabel>(record, text);
    const QStringList faults = columnFaults("record dialog's row labels", rowLabels);
    EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
    record->close();
}

TEST_F(SettingsLayout, PanelTabsAndStreamCardsHoldTheirContent)
{
    QWidget* column = panel->findChild<QWidget*>("column");
    ASSERT_NE(column, nullptr);
    auto* tabs = panel->findChild<QButtonGroup*>(QString(), Qt::FindDirectChildrenOnly);
    // The tabs share the column's width to its last pixel.
    const QRect columnRect = globalRect(column);
    QRect tabRow;
    for (int id = 0; id < 3; ++id) {
        const QRect tab = globalRect(tabs->button(id));
        EXPECT_TRUE(id == 0 || tab.left() == tabRow.right() + 1) << "tab " << id << " beside the one before it";
        tabRow |= tab;
    }
    EXPECT_EQ(tabRow.left(), columnRect.left());
    EXPECT_EQ(tabRow.right(), columnRect.right());

    panel->setDeviceName("Virtual camera rv1126-2007");
    panel->setDeviceVendor("Oskora virtual devices");
    panel->setDevicePidVid("vid_2bdf&pid_0280");
    panel->setDeviceMid("0280");
    panel->setDeviceFwVersion("2007.1.4");
    panel->setDeviceSdkVersion("1.2.3");
    const char* names[] = {"camera-tab", "image-tab", "device-tab"};
    for (int id = 0; id < 3; ++id) {
        tabs->button(id)->click();
        QTest::qWait(150);
        expectClean(column, globalRect(column), names[id]);
    }
    // The device rows' values start in one column.
    QList<QWidget*> values;
    for (InfoRow* row : column->findChildren<InfoRow*>()) {
        const QList<QLabel*> labels = row->findChildren<QLabel*>();
        if (row->isVisible() && labels.size() == 2 && !labels[1]->text().isEmpty())
            values << labels[1];
    }
    EXPECT_EQ(values.size(), 6);
    QStringList faults = columnFaults("device values", values);
    EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();

    // The image page's dashed divider shows its dashes in their own colour.
    tabs->button(1)->click();
    QTest::qWait(150);
    auto* dash = page->findChild<UiComponents::DashDivider*>();
    ASSERT_NE(dash, nullptr);
    ASSERT_TRUE(dash->isVisible());
    const QRect band = globalRect(dash).adjusted(0, -2, 0, 2);
    const QImage dashShot = guitest::grabScreen(band);
    int dashPixels = 0;
    for (int y = 0; y < dashShot.height(); ++y)
        for (int x = 0; x < dashShot.width(); ++x)
            dashPixels += guitest::sameColor(dashShot.pixelColor(x, y), QColor("#7B7E80"), 10) ? 1 : 0;
    EXPECT_GT(dashPixels, dashShot.width() / 2) << "the dashes between 声音跟踪 and 画中画模式";
    tabs->button(0)->click();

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

    // In each stream's section the row labels stand in one column and the selectors and fields,
    // of one width, in another; a card's title keeps the card's margin from its top edge.
    for (int stream = 0; stream < 3; ++stream) {
        SCOPED_TRACE(stream);
        QWidget* owner = stream == 0 ? column : panel->findChild<QWidget*>(QString("streamCard%1").arg(stream));
        ASSERT_NE(owner, nullptr);
        QList<QWidget*> labels;
        for (const char* text : {"视频格式", "分辨率", "帧率", "码率", "GOP"})
            labels << findByText<QLabel>(owner, text);
        QList<QWidget*> controls;
        for (const char* name : {"formatSelector", "resolutionSelector", "fpsSelector"})
            controls << buttonOf(panel->findChild<QWidget*>(QString("%1%2").arg(name).arg(stream)));
        for (const char* name : {"bitrateField", "gopField"})
            controls << panel->findChild<QWidget*>(QString("%1%2").arg(name).arg(stream));
        faults = columnFaults("labels", labels) + columnFaults("controls", controls, true);
        EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
        if (stream > 0) {
            QLabel* title = findByText<QLabel>(owner, QString("Video%1").arg(stream + 1));
            ASSERT_NE(title, nullptr);
            const QRect t = globalRect(title);
            const QRect c = globalRect(owner);
            EXPECT_NEAR(t.top() - c.top(), t.left() - c.left(), 1) << "the title's gap to the card's top edge";
        }
    }
}

} // namespace
