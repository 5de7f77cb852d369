// The settings windows over a red screen on a display without a compositing manager: only
// their rounded cards, the feature popup's panel and a list's rows show; their corners and the
// gaps between rows stay red, and no pixel at a card's edge is blended with black.

#include "CameraController.h"
#include "CameraImageDialog.h"
#include "CameraSettingsPanel.h"
#include "GesturePopupWidget.h"
#include "GuiTest.h"
#include "SidePopupSelector.h"
#include "UiScale.h"
#include "UniversalButton.h"
#include "WindowShape.h"
#include "app/edge_check.h"
#include "settings_fixtures.h"

#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QColor kRed(Qt::red);

QPoint globalAt(const QWidget* widget, const QPoint& local)
{
    return widget->mapToGlobal(local);
}

testing::AssertionResult showsAt(const QPoint& global, const QColor& expected)
{
    const QColor found = guitest::screenPixel(global);
    if (guitest::sameColor(found, expected, 6))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << global.x() << "," << global.y() << " shows " << qPrintable(found.name())
                                       << ", not " << qPrintable(expected.name());
}

// The four corners of widget all show expected.
testing::AssertionResult cornersShow(const QWidget* widget, const QColor& expected)
{
    const QRect r = widget->rect();
    for (const QPoint& corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()}) {
        testing::AssertionResult shown = showsAt(globalAt(widget, corner), expected);
        if (!shown)
            return shown;
    }
    return testing::AssertionSuccess();
}

class SettingsShapesTest : public testing::Test {
protected:
    void SetUp() override
    {
        kit::parkPointer();
        ASSERT_TRUE(guitest::showAndWait(&red));
        ASSERT_TRUE(guitest::waitForPixel(&red, {10, 10}, kRed));
    }
    settingstest::TempHome home{"Documents"};
    CameraController controller;
    guitest::ColourScreen red{kRed};
};

TEST_F(SettingsShapesTest, CameraDialogShowsOnlyItsRoundedCard)
{
    // Transient for the screen below it, as for the panel in the program: the window manager
    // keeps it above.
    CameraImageDialog dialog(&controller, &red);
    ASSERT_TRUE(guitest::showAndWait(&dialog));
    dialog.raise();
    ASSERT_TRUE(guitest::waitForPixel(&dialog, QPoint(dialog.width() / 2, 2), QColor("#34383C"), 6));
    guitest::saveScreenshot("camera-dialog-over-red");
    EXPECT_TRUE(cornersShow(&dialog, kRed));
    EXPECT_TRUE(showsAt(globalAt(&dialog, QPoint(1, dialog.height() / 2)), QColor("#34383C")));
    EXPECT_TRUE(edgecheck::edgesClean(&dialog, QColor("#34383C"), kRed, 12));
}

// With a compositing manager: the ready image dialog's card has no gap through which what lies
// below shows, also after the partial repaints of its content appearing and of hovered buttons.
TEST_F(SettingsShapesTest, CameraDialogWithCompositorShowsNoGapInItsCard)
{
    guitest::ChildProcess compositor;
    ASSERT_TRUE(compositor.start({"xcompmgr"}));
    // xcompmgr takes a while to start on a loaded machine.
    ASSERT_TRUE(guitest::waitUntil([] { return WindowShape::translucent(); }, 15000));
    {
        CameraImageDialog dialog(&controller, &red);
        dialog.move(200, 60);
        ASSERT_TRUE(guitest::showAndWait(&dialog));
        dialog.raise();
        ASSERT_TRUE(guitest::waitForPixel(&dialog, QPoint(dialog.width() / 2, 2), QColor("#34383C"), 6));
        dialog.onPuCtPropertyList({"Brightness"});
        for (int type : {0, 1, 3, 2, 5, 4, 7, 9, 8})
            dialog.onInitSlider(type, true, -64, 6500, 1, 10, type == 7, type == 7);
        ASSERT_FALSE(dialog.isLoading());
        QTest::qWait(300);
        for (UniversalButton* button : dialog.findChildren<UniversalButton*>()) {
            guitest::mouseMove(kit::globalCenter(button) * qApp->devicePixelRatio());
            QTest::qWait(200);
        }
        kit::parkPointer();
        QTest::qWait(300);
        guitest::saveScreenshot("camera-dialog-compositor");
        // Inside the card, away from its rounded corners, nothing of the red below.
        const QRect inner(dialog.mapToGlobal(QPoint(14, 14)), dialog.size() - QSize(28, 28));
        const QImage shot = guitest::grabScreen(inner);
        int red = 0;
        QPoint first(-1, -1);
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixelColor(x, y).red() > 150 && shot.pixelColor(x, y).green() < 90) {
                    if (red++ == 0)
                        first = QPoint(x, y);
                }
        EXPECT_EQ(red, 0) << "red through the card, first at " << first.x() << "," << first.y();
    }
    compositor.stop();
    EXPECT_TRUE(guitest::waitUntil([] { return !WindowShape::translucent(); }, 5000));
}

TEST_F(SettingsShapesTest, StreamCardsShowOnlyTheirRoundedShape)
{
    auto* panel = new CameraSettingsPanel(&controller, &red);
    panel->showUI();
    panel->setSupportStream(true);
    panel->move(0, 0);
    ASSERT_TRUE(guitest::showAndWait(panel));
    panel->raise();
    for (const char* name : {"streamCard1", "streamCard2"}) {
        auto* card = panel->findChild<QWidget*>(name);
        ASSERT_NE(card, nullptr) << name;
        ASSERT_TRUE(guitest::waitForPixel(card, QPoint(card->width() / 2, card->height() - 10), QColor("#34383C")));
        EXPECT_TRUE(cornersShow(card, kRed)) << name;
        EXPECT_TRUE(edgecheck::edgesClean(card, QColor("#34383C"), kRed, uiScaled(12))) << name;
        // Beside the card, between it and the column: what lies below.
        EXPECT_TRUE(showsAt(globalAt(card, QPoint(-3, card->height() / 2)), kRed)) << name;
    }
    guitest::saveScreenshot("stream-cards-over-red");
}

TEST_F(SettingsShapesTest, FeaturePopupShowsOnlyItsRoundedPanel)
{
    GesturePopupWidget popup;
    popup.setItems({{":/icons/handle.svg", "one"}, {":/icons/handle.svg", "two"}}, 1);
    popup.move(300, 200);
    ASSERT_TRUE(guitest::showAndWait(&popup));
    ASSERT_TRUE(guitest::waitForPixel(&popup, QPoint(popup.width() / 2, 20), QColor("#121212")));
    guitest::saveScreenshot("feature-popup-over-red");
    EXPECT_TRUE(cornersShow(&popup, kRed));
    EXPECT_TRUE(showsAt(globalAt(&popup, QPoint(2, popup.height() / 2)), QColor("#121212")));
}

// A short list (no scroll bar) and a long one (scrolled to its end).
TEST_F(SettingsShapesTest, OpenListShowsOnlyItsRowsAndTheScrollHandle)
{
    for (int rows : {3, 20}) {
        SCOPED_TRACE(rows);
        QWidget host(&red, Qt::Widget);
        host.setGeometry(100, 100, 400, 80);
        SidePopupSelector selector(&host);
        for (int i = 0; i < rows; ++i)
            selector.addItem(QString("Row %1").arg(i));
        selector.setCurrentIndex(0);
        selector.setGeometry(0, 0, 220, 50);
        host.show();
        // Clicked once it is on the screen.
        auto* button = selector.findChild<QPushButton*>();
        ASSERT_TRUE(guitest::waitForPixel(button, QPoint(8, button->height() / 2), QColor("#34383C")));
        QScrollArea* list = nullptr;
        // A click that comes while the window manager still settles the new window may go
        // unseen: clicked again until the list opens (xdotool counts the screen's pixels).
        for (int attempt = 0; attempt < 5 && !list; ++attempt) {
            guitest::mouseClick(kit::globalCenter(button) * qApp->devicePixelRatio());
            guitest::waitUntil([&] { return (list = settingstest::openList()) != nullptr; }, 1000);
        }
        ASSERT_NE(list, nullptr);
        const QList<QPushButton*> items = list->widget()->findChildren<QPushButton*>();
        ASSERT_EQ(items.size(), rows);
        QPushButton* shown = items.at(1);
        if (rows > 3) {
            list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
            shown = items.last();
        }
        ASSERT_TRUE(guitest::waitForPixel(shown, QPoint(8, shown->height() / 2), QColor("#2f3437")));
        QTest::qWait(100);
        guitest::saveScreenshot(QString("list-%1-rows-over-red").arg(rows));
        // The row's corner and the gap below the row before it.
        EXPECT_TRUE(showsAt(globalAt(shown, QPoint(0, 0)), kRed));
        EXPECT_TRUE(showsAt(globalAt(shown, QPoint(shown->width() / 2, -1)), kRed));
        if (rows > 3) {
            QScrollBar* bar = list->verticalScrollBar();
            ASSERT_TRUE(bar->isVisible());
            // The handle sits at the end; the groove above it shows what lies below.
            EXPECT_TRUE(showsAt(globalAt(bar, QPoint(bar->width() / 2, 2)), kRed));
            EXPECT_TRUE(showsAt(globalAt(bar, QPoint(bar->width() / 2, bar->height() - 10)), QColor("#FF7F00")));
        }
        // The next list opens once this one (and its pointer grab) is gone from the screen.
        const QPoint listCentre = globalAt(list, list->rect().center());
        selector.hidePopup();
        EXPECT_TRUE(guitest::waitUntil([&] { return guitest::sameColor(guitest::screenPixel(listCentre), kRed); }));
    }
}

} // namespace
