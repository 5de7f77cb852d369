// SidePopupSelector under a window manager: its signals, the popup's size and place beside
// the button, clicks on rows and outside, and the popup's lifetime.

#include "SidePopupSelector.h"
#include "kit_fixtures.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The selector's popup window (it has no parent, so it is found among the top-levels).
QScrollArea* popupOf(const SidePopupSelector*)
{
    // The argument is not used: the first scroll area among the top-level windows that has every
    // Qt::Popup bit wins. Qt::Popup includes the Qt::Window bit, so testing for a non-zero result
    // would also match ordinary windows. With two selectors alive the result would be ambiguous,
    // so each test looks a popup up while only one exists. A hidden popup is found too.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* area = qobject_cast<QScrollArea*>(w); area && (w->windowFlags() & Qt::Popup) == Qt::Popup)
            return area;
    return nullptr;
}

// The tests index this list by item number, so it relies on the row buttons being created in item
// order.
QList<QPushButton*> rowsOf(QScrollArea* popup)
{
    return popup->widget()->findChildren<QPushButton*>();
}

// Takes the first button below the selector. The rows live in the separate popup window, so they
// are not among the candidates.
QPushButton* mainButtonOf(SidePopupSelector* s)
{
    return s->findChild<QPushButton*>();
}

// Gives each test a fresh selector on its own stage. Tests add their items first, show the stage,
// then call open().
class SelectorTest : public testing::Test {
protected:
    void SetUp() override
    {
        kit::parkPointer();
        stage.setWindowFlag(Qt::FramelessWindowHint, false);
        // The stage owns the selector as its child, so TearDown does not delete it.
        selector = new SidePopupSelector(&stage);
        selector->setButtonSize(QSize(220, 50));
        selector->move(20, 20);
    }
    void TearDown() override
    {
        // popupOf must keep from dereferencing its argument, because the last test has already
        // deleted the selector when this runs.
        if (QScrollArea* p = popupOf(selector))
            p->hide();
    }
    // Opens the popup with a real click on the main button.
    QScrollArea* open()
    {
        guitest::mouseClick(kit::globalCenter(mainButtonOf(selector)));
        QScrollArea* popup = popupOf(selector);
        if (!popup || !guitest::waitUntil([&] { return popup->isVisible(); }))
            return nullptr;
        // Wait for the rows to be on the screen.
        const QList<QPushButton*> rows = rowsOf(popup);
        // isVisible() turns true before the window has been painted, so a pixel near the first
        // row's corner is awaited as well. An empty popup has no row to wait for. Either timeout
        // gives nullptr, which callers must check.
        if (!rows.isEmpty() && !guitest::waitForPixel(rows[0], QPoint(3, 3), QColor("#2f3437")))
            return nullptr;
        return popup;
    }
    kit::Stage stage{QSize(500, 300)};
    SidePopupSelector* selector = nullptr;
};

TEST_F(SelectorTest, SetCurrentIndexEmitsForEveryValidIndexIncludingTheCurrentOne)
{
    // The spies exist before the items are added, so the total of 1 after the first step also
    // shows that addItem emits nothing.
    QSignalSpy index(selector, &SidePopupSelector::currentIndexChanged);
    QSignalSpy text(selector, &SidePopupSelector::currentTextChanged);
    for (const char* t : {"1920x1080", "1280x720", "640x480"})
        selector->addItem(t);
    EXPECT_EQ(selector->currentIndex(), -1);
    EXPECT_EQ(selector->currentText(), "");

    const struct {
        int set;
        int current;
        int emitted; // total so far
    } steps[] = {{1, 1, 1}, {1, 1, 2}, {-1, 1, 2}, {3, 1, 2}, {0, 0, 3}, {2, 2, 4}};
    for (const auto& s : steps) {
        selector->setCurrentIndex(s.set);
        EXPECT_EQ(selector->currentIndex(), s.current) << "set " << s.set;
        // Must be an assertion that stops the test, since last() below needs a non-empty spy.
        // After a rejected index, last() still holds the previous emission, which matches the
        // unchanged current index.
        ASSERT_EQ(index.size(), s.emitted) << "set " << s.set;
        ASSERT_EQ(text.size(), s.emitted) << "set " << s.set;
        EXPECT_EQ(index.last().at(0).toInt(), s.current);
        EXPECT_EQ(text.last().at(0).toString(), selector->currentText());
    }
    EXPECT_EQ(selector->currentText(), "640x480");
}

TEST_F(SelectorTest, ClickOnARowSelectsItMarksItAndClosesThePopup)
{
    for (const char* t : {"MJPG", "YUY2", "H264"})
        selector->addItem(t);
    selector->setCurrentIndex(0);
    QSignalSpy index(selector, &SidePopupSelector::currentIndexChanged);
    ASSERT_TRUE(guitest::showAndWait(&stage));

    // The first round moves from 0 to 2, the second picks the row that is already current.
    for (int pick : {2, 2}) {
        QScrollArea* popup = open();
        ASSERT_NE(popup, nullptr);
        const QList<QPushButton*> rows = rowsOf(popup);
        ASSERT_EQ(rows.size(), 3);
        // Beside the button: 61 pixels right of its last column, at its top.
        const QPoint g = mainButtonOf(selector)->mapToGlobal(QPoint(0, 0));
        // The button is 220 wide, so its last column is at offset 219 and the popup starts at
        // offset 280.
        EXPECT_EQ(popup->geometry().topLeft(), QPoint(g.x() + 219 + 61, g.y()));
        guitest::saveImage(guitest::grabScreen(popup->geometry().united(QRect(g, QSize(220, 50)))),
            "selector-open");

        // The signal may arrive before wait() starts listening, in which case wait() times out;
        // the saved count still detects it.
        const int before = index.size();
        guitest::mouseClick(kit::globalCenter(rows[pick]));
        ASSERT_TRUE(index.wait(5000) || index.size() > before);
        EXPECT_EQ(index.last().at(0).toInt(), pick);
        EXPECT_TRUE(guitest::waitUntil([&] { return !popup->isVisible(); }));
        // The current row alone is checked and carries the check mark.
        for (int k = 0; k < rows.size(); ++k) {
            EXPECT_EQ(rows[k]->isChecked(), k == pick);
            EXPECT_EQ(rows[k]->icon().isNull(), k != pick);
        }
    }
    EXPECT_EQ(index.size(), 2) << "choosing the current row again emits again";
    EXPECT_EQ(mainButtonOf(selector)->text(), "H264");
}

TEST_F(SelectorTest, PressOutsideClosesThePopupWithoutSelecting)
{
    selector->addItem("A");
    selector->addItem("B");
    QSignalSpy index(selector, &SidePopupSelector::currentIndexChanged);
    ASSERT_TRUE(guitest::showAndWait(&stage));
    QScrollArea* popup = open();
    ASSERT_NE(popup, nullptr);
    guitest::mouseClick(stage.mapToGlobal(QPoint(100, 250)));
    EXPECT_TRUE(guitest::waitUntil([&] { return !popup->isVisible(); }));
    EXPECT_EQ(index.size(), 0);
    EXPECT_EQ(selector->currentIndex(), -1);
}

// Width from the widest text + 60 (at least the minimum), height from the rows and spacing
// up to the cap; placed against the available area's right and bottom edges.
TEST_F(SelectorTest, PopupSizeAndPlacementAtTheScreenEdges)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Leaves roughly 100 columns right of the popup's usual place and 130 rows below the
    // selector's top, too little for a popup at least 300 wide and 303 high, so it has to shift
    // both ways.
    stage.move(area.right() - 400, area.bottom() - 150);
    const QString longText = "USB Camera (vid_2bdf&pid_028a) with a very long firmware name";
    selector->addItem("A&B");
    selector->addItem(longText);
    // Two rows of 150 and a gap of 3 make 303, which stays under the 370 cap.
    selector->setItemHeight(150);
    ASSERT_TRUE(guitest::showAndWait(&stage));
    QScrollArea* popup = open();
    ASSERT_NE(popup, nullptr);
    const QList<QPushButton*> rows = rowsOf(popup);
    const QFontMetrics fm(mainButtonOf(selector)->font());
    const int width = std::max(300, fm.horizontalAdvance(longText) + 60);
    EXPECT_EQ(popup->size(), QSize(width, 150 + 3 + 150));
    EXPECT_EQ(popup->geometry().right(), area.right() - 1) << "last column just left of the area's last";
    EXPECT_EQ(popup->geometry().bottom(), area.bottom() - 1);
    guitest::saveImage(guitest::grabScreen(popup->geometry().adjusted(-20, -20, 0, 0)), "selector-edge");

    // '&' is shown as it is and reported as it is.
    EXPECT_EQ(rows[0]->text(), "A&&B");
    QSignalSpy text(selector, &SidePopupSelector::currentTextChanged);
    guitest::mouseClick(kit::globalCenter(rows[0]));
    ASSERT_TRUE(text.wait(5000));
    // A single '&' in a QPushButton's text marks a shortcut key, so only the row's label doubles
    // it; the signal carries the item's own text.
    EXPECT_EQ(text.last().at(0).toString(), "A&B");

    // A long current text is elided on the button and kept whole in the tooltip.
    selector->setCurrentIndex(1);
    const QString shown = mainButtonOf(selector)->text();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << qPrintable(shown);
    // The text gets the 220-pixel button width less 50, so 170 pixels.
    EXPECT_LE(fm.horizontalAdvance(shown), 220 - 50);
    EXPECT_EQ(mainButtonOf(selector)->toolTip(), longText);
}

TEST_F(SelectorTest, TwentyRowsAreCappedAtTheMaximumHeightAndScroll)
{
    for (int i = 0; i < 20; ++i)
        selector->addItem(QString("item %1").arg(i));
    ASSERT_TRUE(guitest::showAndWait(&stage));
    QScrollArea* popup = open();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->height(), 370);
    const QFontMetrics fm(mainButtonOf(selector)->font());
    EXPECT_EQ(rowsOf(popup)[0]->height(), fm.height() + 14);
    // Guards the test's own premise that the rows need more than the cap. With a font height of 16
    // they would take 20 * 30 + 57 = 657 pixels.
    EXPECT_GT(20 * (fm.height() + 14) + 19 * 3, 370);
    // The scroll range is only known once the contents are laid out, hence the wait.
    EXPECT_TRUE(guitest::waitUntil([&] { return popup->verticalScrollBar()->maximum() > 0; }));
    guitest::saveImage(guitest::grabScreen(popup->geometry()), "selector-twenty-rows");
}

TEST_F(SelectorTest, EmptyPopupHasNoHeightAndClearKeepsTheTooltip)
{
    selector->addItem("front camera");
    selector->setCurrentIndex(0);
    selector->clear();
    EXPECT_EQ(selector->currentIndex(), -1);
    EXPECT_EQ(selector->currentText(), "");
    EXPECT_EQ(mainButtonOf(selector)->text(), "");
    EXPECT_EQ(mainButtonOf(selector)->toolTip(), "front camera");
    QSignalSpy index(selector, &SidePopupSelector::currentIndexChanged);
    // Index 0 was valid before clear() and is now out of range, so nothing is emitted.
    selector->setCurrentIndex(0);
    EXPECT_EQ(index.size(), 0);

    ASSERT_TRUE(guitest::showAndWait(&stage));
    // Called directly instead of through open(), so the geometry is checked without requiring a
    // visible window.
    selector->showPopup();
    QScrollArea* popup = popupOf(selector);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->geometry().height(), 0);
    EXPECT_EQ(popup->width(), 300);
}

TEST_F(SelectorTest, PopupGoesWithTheSelectorAndNeedsAParent)
{
    // The popup exists from construction, before it is ever opened. No events are processed
    // between the delete and the check, so the popup must be destroyed along with the selector,
    // not later.
    QPointer<QScrollArea> popup = popupOf(selector);
    ASSERT_FALSE(popup.isNull());
    delete selector;
    EXPECT_TRUE(popup.isNull());

    // Created after the first selector is gone, so popupOf can only find this one's popup.
    SidePopupSelector orphan;
    orphan.addItem("x");
    orphan.showPopup();
    ASSERT_NE(popupOf(&orphan), nullptr);
    EXPECT_FALSE(popupOf(&orphan)->isVisible());
}

} // namespace
