// The settings panel under a window manager: its geometry, the presses and touches it lets
// through or swallows while shown, the camera selector, the image page's forwarded signals and
// the colours on the screen.

#include "CameraControlDialog.h"
#include "CameraController.h"
#include "CameraSettingImagePage.h"
#include "CameraSettingsPanel.h"
#include "GuiTest.h"
#include "SidePopupSelector.h"
#include "UiScale.h"
#include "app/widgets/kit_fixtures.h"
#include "settings_fixtures.h"

#include <QButtonGroup>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTouchDevice>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Stands for the main window under the panel: counts the presses and touches it gets.
class Probe : public QWidget {
public:
    explicit Probe(QWidget* parent = nullptr)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_AcceptTouchEvents);
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet("background:#101010;");
    }
    int presses = 0;
    int touches = 0;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        ++presses;
        event->accept();
    }
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::TouchBegin) {
            ++touches;
            event->accept();
            return true;
        }
        return QWidget::event(event);
    }
};

class PanelTest : public testing::Test {
protected:
    void SetUp() override
    {
        kit::parkPointer();
        mainWindow.setWindowFlag(Qt::FramelessWindowHint);
        mainWindow.setGeometry(0, 0, 1920, 1080);
        panel = new CameraSettingsPanel(&controller, &mainWindow);
        panel->setCameraList({"Cam A", "Cam B", "Cam C"});
    }
    void TearDown() override
    {
        for (SidePopupSelector* s : panel->findChildren<SidePopupSelector*>())
            s->hidePopup();
    }
    // The main window and the panel over it, at the panel's own size.
    void showBoth()
    {
        ASSERT_TRUE(guitest::showAndWait(&mainWindow));
        panel->move(0, 0);
        ASSERT_TRUE(guitest::showAndWait(panel));
        panel->raise();
        ASSERT_TRUE(guitest::waitUntil([&] { return panel->geometry().topLeft() == QPoint(0, 0); }));
    }
    template <typename T>
    T* child(const QString& name)
    {
        T* found = panel->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    QButtonGroup* tabs() { return panel->findChild<QButtonGroup*>(QString(), Qt::FindDirectChildrenOnly); }
    QStackedWidget* stack() { return panel->findChild<QStackedWidget*>(); }
    QScrollArea* openCameraPopup()
    {
        auto* selector = child<SidePopupSelector>("cameraSelector");
        guitest::mouseClick(kit::globalCenter(selector->findChild<QPushButton*>()));
        QScrollArea* popup = nullptr;
        guitest::waitUntil([&] { return (popup = settingstest::openList()) != nullptr; });
        if (popup)
            guitest::waitForPixel(popup->widget()->findChild<QPushButton*>(), QPoint(3, 3), QColor("#2f3437"));
        return popup;
    }

    settingstest::TempHome home{"Documents"};
    CameraController controller;
    Probe mainWindow;
    CameraSettingsPanel* panel = nullptr; // owned by mainWindow
};

TEST_F(PanelTest, GeometryAtFullHd)
{
    ASSERT_DOUBLE_EQ(uiScaleFactor(), 1.0);
    EXPECT_EQ(panel->size(), QSize(1530, 1080));
    auto* column = child<QWidget>("column");
    EXPECT_EQ(column->size(), QSize(570, 1080));
    EXPECT_TRUE(panel->isWindow());
    EXPECT_TRUE(panel->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(panel->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(panel->windowType(), Qt::Tool);

    // Built with the loader showing; the tab area comes with showUI and goes with showLoading.
    auto* tabArea = child<QWidget>("contentWidget");
    EXPECT_TRUE(tabArea->isHidden());
    panel->showUI();
    EXPECT_FALSE(tabArea->isHidden());
    panel->showLoading();
    EXPECT_TRUE(tabArea->isHidden());
    panel->showUI();

    // The output folder reached the controller during construction.
    EXPECT_EQ(controller.recordOutputDir(), home.path("Documents/Oskora"));

    panel->setSupportStream(true);
    showBoth();
    auto* card1 = child<QWidget>("streamCard1");
    auto* card2 = child<QWidget>("streamCard2");
    // At least as tall as given: taller where the rows need it.
    EXPECT_EQ(card1->geometry().topLeft(), QPoint(585, 280));
    EXPECT_EQ(card2->geometry().topLeft(), QPoint(1065, 280));
    for (QWidget* card : {card1, card2}) {
        EXPECT_EQ(card->width(), 465);
        EXPECT_GE(card->height(), 395);
        EXPECT_LE(card->height(), 425);
    }
    EXPECT_TRUE(card1->isVisible() && card2->isVisible());
    EXPECT_TRUE(guitest::waitForPixel(card1, QPoint(232, 385), QColor("#34383C")));
    EXPECT_TRUE(guitest::waitForPixel(card2, QPoint(232, 385), QColor("#34383C")));
    EXPECT_TRUE(guitest::waitForPixel(column, QPoint(560, 700), QColor("#34383C")));
    guitest::saveScreenshot("panel-multi-stream");

    // Cards follow the column when the panel is resized.
    panel->resize(1530, 900);
    EXPECT_TRUE(guitest::waitUntil([&] { return column->height() == 900; }));
    EXPECT_EQ(card1->pos(), QPoint(585, 280));
}

// Clicks outside the column and the shown cards hide the panel and reach nothing, also where
// the hidden cards would stand (the window is shaped away there: the main window below gets
// the press) and where the main window lies beyond the panel. Neither the press nor its
// release reaches the main window's own window (whose filters may count clicks).
TEST_F(PanelTest, OutsidePressHidesThePanelAndReachesNothingUnderIt)
{
    panel->showUI();
    showBoth();
    guitest::WindowEventCounter mainReleases(mainWindow.windowHandle(), QEvent::MouseButtonRelease);
    auto* card1 = child<QWidget>("streamCard1");
    auto* card2 = child<QWidget>("streamCard2");
    ASSERT_TRUE(card1->isHidden() && card2->isHidden());
    const QPoint outside[] = {{1700, 540}, {1200, 100}, {575, 1000}, card1->geometry().center(),
        card2->geometry().center()};
    for (const QPoint& at : outside) {
        if (!panel->isVisible()) {
            panel->show();
            panel->raise();
            ASSERT_TRUE(guitest::waitUntil([&] { return panel->isVisible(); }));
        }
        guitest::mouseClick(at);
        EXPECT_TRUE(guitest::waitUntil([&] { return !panel->isVisible(); })) << at.x() << "," << at.y();
        QTest::qWait(100);
        EXPECT_EQ(mainWindow.presses, 0) << at.x() << "," << at.y();
        EXPECT_EQ(mainReleases.count(), 0) << at.x() << "," << at.y();
    }
    // With the panel gone the main window gets its clicks.
    guitest::mouseClick(QPoint(1700, 540));
    EXPECT_TRUE(guitest::waitUntil([&] { return mainWindow.presses == 1; }));
    EXPECT_TRUE(mainReleases.waitFor(1));
}

TEST_F(PanelTest, PressesOnTheColumnCardsPopupsAndOwnedWindowsKeepThePanel)
{
    panel->showUI();
    showBoth();
    QSignalSpy selected(panel, &CameraSettingsPanel::deviceSelected);
    guitest::WindowEventCounter panelPresses(panel->windowHandle(), QEvent::MouseButtonPress);

    // The column.
    for (const QPoint& at : {QPoint(300, 1000), QPoint(5, 5)}) {
        const int before = panelPresses.count();
        guitest::mouseClick(at);
        EXPECT_TRUE(panelPresses.waitFor(before + 1)) << at.x() << "," << at.y();
        EXPECT_TRUE(panel->isVisible()) << at.x() << "," << at.y();
    }
    // The window's shape: the column, and a card once it shows.
    auto* card2 = child<QWidget>("streamCard2");
    EXPECT_TRUE(panel->mask().contains(QPoint(300, 1000)));
    EXPECT_FALSE(panel->mask().contains(card2->geometry().center()));
    EXPECT_FALSE(panel->mask().contains(QPoint(1700, 540)));

    // A shown card.
    panel->setSupportStream(true);
    ASSERT_TRUE(guitest::waitUntil([&] { return card2->isVisible(); }));
    EXPECT_TRUE(panel->mask().contains(card2->geometry().center()));
    const int beforeCard = panelPresses.count();
    guitest::mouseClick(card2->mapToGlobal(QPoint(232, 385))); // below its rows
    EXPECT_TRUE(panelPresses.waitFor(beforeCard + 1));
    EXPECT_TRUE(panel->isVisible());

    // The camera selector's popup opens beside the column; its rows work, also for the
    // entry that is already current.
    for (int pick : {2, 2}) {
        QScrollArea* popup = openCameraPopup();
        ASSERT_NE(popup, nullptr);
        EXPECT_GT(popup->geometry().left(), 570);
        const auto rows = popup->widget()->findChildren<QPushButton*>();
        ASSERT_EQ(rows.size(), 3);
        const int before = selected.size();
        guitest::mouseClick(kit::globalCenter(rows[pick]));
        ASSERT_TRUE(guitest::waitUntil([&] { return selected.size() == before + 1; }));
        EXPECT_EQ(selected.last().at(0).toInt(), pick);
        EXPECT_TRUE(panel->isVisible());
    }

    // A window owned by the panel (as the image page's dialogs are), shown beyond the panel.
    auto* owned = new Probe(panel->findChild<CameraSettingImagePage*>());
    owned->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    owned->setGeometry(1600, 700, 200, 150);
    ASSERT_TRUE(guitest::showAndWait(owned));
    guitest::mouseClick(QPoint(1700, 775));
    EXPECT_TRUE(guitest::waitUntil([&] { return owned->presses == 1; }));
    EXPECT_TRUE(panel->isVisible());
    // Hidden, its place is outside; this second press at the same spot makes a double click,
    // whose double-click event must not reach the main window either.
    owned->hide();
    guitest::mouseClick(QPoint(1700, 775));
    EXPECT_TRUE(guitest::waitUntil([&] { return !panel->isVisible(); }));
    EXPECT_EQ(owned->presses, 1);
    EXPECT_EQ(mainWindow.presses, 0);
    EXPECT_EQ(selected.size(), 2);
}

// The image page's camera dialog opens beside the column, partly below the cards: a press in
// it is the dialog's, and the panel stays.
TEST_F(PanelTest, PressInsideAnOpenCameraDialogKeepsThePanel)
{
    panel->showUI();
    showBoth();
    tabs()->button(1)->click();
    QPushButton* open = nullptr;
    for (QPushButton* b : panel->imagePage()->findChildren<QPushButton*>())
        if (b->text() == "相机控制")
            open = b;
    ASSERT_NE(open, nullptr);
    guitest::mouseClick(kit::globalCenter(open));
    auto* dialog = panel->findChild<CameraControlDialog*>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(guitest::waitUntil([&] { return dialog->isVisible(); }));
    ASSERT_TRUE(guitest::waitForPixel(dialog, QPoint(360, 2), QColor("#34383C"), 6));

    const QPoint inside = dialog->mapToGlobal(QPoint(dialog->width() - 20, dialog->height() - 10));
    ASSERT_GT(inside.y(), 280 + 425) << "below the cards";
    guitest::WindowEventCounter dialogPresses(dialog->windowHandle(), QEvent::MouseButtonPress);
    guitest::mouseClick(inside);
    EXPECT_TRUE(dialogPresses.waitFor(1));
    QTest::qWait(100);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(dialog->isVisible());
    guitest::saveScreenshot("panel-camera-dialog");
    EXPECT_EQ(mainWindow.presses, 0);
}

TEST_F(PanelTest, OutsidePressWithAnOpenPopupHidesPanelAndPopup)
{
    panel->showUI();
    showBoth();
    QSignalSpy selected(panel, &CameraSettingsPanel::deviceSelected);
    QScrollArea* popup = openCameraPopup();
    ASSERT_NE(popup, nullptr);
    guitest::mouseClick(QPoint(1700, 540));
    EXPECT_TRUE(guitest::waitUntil([&] { return !panel->isVisible() && !popup->isVisible(); }));
    QTest::qWait(100);
    EXPECT_EQ(mainWindow.presses, 0);
    EXPECT_EQ(selected.size(), 0);
}

TEST_F(PanelTest, TouchesReachThePanelButNothingOutsideIt)
{
    panel->showUI();
    showBoth();
    auto* inside = new Probe(child<QWidget>("column"));
    inside->setGeometry(10, 10, 60, 60);
    inside->show();
    inside->raise();
    QTouchDevice* device = QTest::createTouchDevice();

    const auto touch = [&](QWindow* window, const QPoint& at) {
        QTest::touchEvent(window, device).press(0, at, window);
        QTest::touchEvent(window, device).move(0, at + QPoint(0, 5), window);
        QTest::touchEvent(window, device).release(0, at + QPoint(0, 5), window);
    };
    touch(panel->windowHandle(), QPoint(40, 40));
    EXPECT_EQ(inside->touches, 1);
    touch(mainWindow.windowHandle(), QPoint(1700, 540));
    EXPECT_EQ(mainWindow.touches, 0);
    EXPECT_TRUE(panel->isVisible());

    panel->hide();
    touch(mainWindow.windowHandle(), QPoint(1700, 540));
    EXPECT_EQ(mainWindow.touches, 1);
}

TEST_F(PanelTest, CameraSelectorEmitsOnlyForUserPicks)
{
    QSignalSpy selected(panel, &CameraSettingsPanel::deviceSelected);
    auto* selector = child<SidePopupSelector>("cameraSelector");
    panel->showUI();
    EXPECT_EQ(selector->currentIndex(), 0);
    EXPECT_EQ(selector->currentText(), "Cam A");

    // A device change chooses the camera in use where it is listed now, whatever was chosen.
    const struct {
        int selectedBefore;
        QStringList cameras;
        int inUse;
        int current;
    } cases[] = {{2, {"A", "B", "C"}, 2, 2}, {2, {"A", "B", "C"}, 0, 0}, {0, {"B", "A"}, 1, 1},
        {2, {"A", "B"}, -1, 0}, {1, {"A", "B"}, 5, 0}, {2, {}, -1, -1}};
    for (const auto& c : cases) {
        panel->updateCameraList({"P", "Q", "R"}, 0);
        selector->blockSignals(true);
        selector->setCurrentIndex(c.selectedBefore);
        selector->blockSignals(false);
        panel->updateCameraList(c.cameras, c.inUse);
        EXPECT_EQ(selector->currentIndex(), c.current)
            << "from " << c.selectedBefore << " to " << c.cameras.size() << " in use " << c.inUse;
    }
    panel->setCameraList({"Z"});
    panel->showUI();
    EXPECT_EQ(selected.size(), 0);
    EXPECT_EQ(selector->currentText(), "Z");

    // A pick (the selector emits as a click on a row does) is reported every time.
    selector->setCurrentIndex(0);
    selector->setCurrentIndex(0);
    ASSERT_EQ(selected.size(), 2);
    EXPECT_EQ(selected.at(1).at(0).toInt(), 0);
}

TEST_F(PanelTest, ShowUiSelectsTheCameraTab)
{
    panel->showUI();
    tabs()->button(2)->click();
    EXPECT_EQ(stack()->currentIndex(), 2);
    panel->showUI();
    EXPECT_TRUE(tabs()->button(0)->isChecked());
    EXPECT_FALSE(tabs()->button(2)->isChecked());
    EXPECT_EQ(stack()->currentIndex(), 0);
}

// showUI leaves multi-stream mode until the camera reports it again: back on the camera tab no
// stream card shows, and a new report brings them back.
TEST_F(PanelTest, ShowUiLeavesMultiStreamModeUntilReportedAgain)
{
    panel->showUI();
    panel->setSupportStream(true);
    showBoth();
    auto* card1 = child<QWidget>("streamCard1");
    ASSERT_TRUE(guitest::waitUntil([&] { return card1->isVisible(); }));

    panel->showUI();
    tabs()->button(2)->click();
    EXPECT_FALSE(card1->isVisible());
    tabs()->button(0)->click();
    QTest::qWait(20);
    EXPECT_FALSE(card1->isVisible()) << "a card of multi-stream mode after showUI";

    panel->setSupportStream(true);
    EXPECT_TRUE(guitest::waitUntil([&] { return card1->isVisible(); }));
}

// The image page's nine signals leave the panel under its own names, from the event loop.
TEST_F(PanelTest, ImagePageSignalsAreForwardedAfterTheEventLoopTurns)
{
    auto* page = panel->findChild<CameraSettingImagePage*>();
    ASSERT_NE(page, nullptr);
    const struct {
        std::function<void()> emitFromPage;
        const char* panelSignal;
        QVariant value;
    } forwards[] = {
        {[&] { emit page->sensorChanged(2); }, SIGNAL(sensorChanged(int)), 2},
        {[&] { emit page->hideChanged(true); }, SIGNAL(hideChanged(bool)), true},
        {[&] { emit page->faceTracking(false); }, SIGNAL(faceTracking(bool)), false},
        {[&] { emit page->soundTracking(true); }, SIGNAL(soundTracking(bool)), true},
        {[&] { emit page->sigSetGesture(9); }, SIGNAL(setGesture(int)), 9},
        {[&] { emit page->sigSetCanvas(3); }, SIGNAL(setCanvas(int)), 3},
        {[&] { emit page->sigSetPip(true); }, SIGNAL(setPip(bool)), true},
        {[&] { emit page->sigSetMoasic(1); }, SIGNAL(setMoasic(int)), 1},
        {[&] { emit page->sigSetSub1Ai(4); }, SIGNAL(setSub1Ai(int)), 4},
    };
    for (const auto& f : forwards) {
        QSignalSpy spy(panel, f.panelSignal);
        ASSERT_TRUE(spy.isValid()) << f.panelSignal;
        f.emitFromPage();
        EXPECT_EQ(spy.size(), 0) << f.panelSignal << " left before the event loop turned";
        QCoreApplication::processEvents();
        ASSERT_EQ(spy.size(), 1) << f.panelSignal;
        EXPECT_EQ(spy.at(0).at(0), f.value) << f.panelSignal;
    }
}

// The colours and sizes of the tabs, the Apply button and the stream buttons on the screen.
TEST_F(PanelTest, ScreenshotProbes)
{
    panel->showUI();
    panel->setSupportStream(true);
    showBoth();
    guitest::saveScreenshot("panel-camera-tab");

    const QColor unchecked("#55585B"), checked("#2A4563");
    for (int id = 0; id < 3; ++id) {
        QAbstractButton* tab = tabs()->button(id);
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->size(), QSize(190, 60));
        EXPECT_TRUE(guitest::waitForPixel(tab, QPoint(6, 6), id == 0 ? checked : unchecked)) << "tab " << id;
    }

    auto* apply = child<QPushButton>("applyButton");
    EXPECT_EQ(apply->size(), QSize(476, 60));
    EXPECT_TRUE(guitest::waitForPixel(apply, QPoint(40, 30), QColor("#525558")));
    const QRect applyArea(apply->mapToGlobal(QPoint(-5, -5)), apply->size() + QSize(10, 10));
    const QRect applyBox = kit::boxOf(guitest::grabScreen(applyArea), QColor("#525558"), 4);
    EXPECT_NEAR(applyBox.width(), 476, 2);
    EXPECT_NEAR(applyBox.height(), 60, 2);

    for (int n = 1; n <= 3; ++n) {
        auto* button = child<QPushButton>(QString("streamButton%1").arg(n));
        EXPECT_EQ(button->size(), QSize(150, 65));
        EXPECT_TRUE(button->isVisible());
        const QColor fill(n == 1 ? "#0059D1" : "#0079FF"); // button 1 is always on and disabled
        EXPECT_TRUE(guitest::waitForPixel(button, QPoint(10, 10), fill)) << "button " << n;
        if (n > 1) {
            const QRect area(button->mapToGlobal(QPoint(0, 0)), button->size());
            const QRect box = kit::boxOf(guitest::grabScreen(area), fill, 4);
            EXPECT_EQ(box.size(), QSize(150, 65)) << "button " << n;
        }
    }

    tabs()->button(2)->click();
    EXPECT_TRUE(guitest::waitForPixel(tabs()->button(2), QPoint(6, 6), checked));
    EXPECT_TRUE(guitest::waitForPixel(tabs()->button(0), QPoint(6, 6), unchecked));
    guitest::saveScreenshot("panel-device-tab");
}

} // namespace
