// The share dialog and the upgrade window over other windows on a display without a
// compositing manager: only their cards (and the upgrade's progress ring) show; what lies
// around them stays visible.

#include "GuiTest.h"
#include "ShareDialog.h"
#include "UpgradeWidget.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// None of the card and ring colours checked below is close to it, so a red pixel means that the
// window on top left that spot uncovered.
const QColor kRed(Qt::red);

class FloatingWindowsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Red must really be on the screen before a test opens its window, or the later checks for
        // red would prove nothing; a failure here skips the test body.
        ASSERT_TRUE(guitest::showAndWait(&red));
        ASSERT_TRUE(guitest::waitForPixel(&red, {10, 10}, kRed));
    }
    guitest::ColourScreen red{kRed};
};

TEST_F(FloatingWindowsTest, ShareDialogShowsOnlyItsCard)
{
    ShareDialog dialog;
    QImage qr(264, 264, QImage::Format_RGB888);
    qr.fill(Qt::white);
    dialog.showQRCode(qr);
    // windowHandle() is null until the native window exists, so it is tested first.
    ASSERT_TRUE(guitest::waitUntil([&] { return dialog.windowHandle() && dialog.windowHandle()->isExposed(); }));
    // Exposed does not yet mean painted, so the screen gets time to settle before pixels are read.
    QTest::qWait(300);
    guitest::saveScreenshot("share-dialog-over-red");
    EXPECT_TRUE(guitest::sameColor(guitest::screenPixel({10, 10}), kRed));
    const QRect window = dialog.geometry();
    auto* card = dialog.findChild<QWidget*>("shareCard");
    ASSERT_NE(card, nullptr);
    const QRect cardRect(card->mapToGlobal(QPoint(0, 0)), card->size());
    // The window must be larger than the card, otherwise there is no strip around it to probe.
    ASSERT_TRUE(window.contains(cardRect) && window != cardRect);
    // Around the card, inside the dialog's window, and in the card's rounded corner: red.
    for (const QPoint& at : {window.topLeft() + QPoint(2, 2), QPoint(cardRect.left() - 2, cardRect.center().y()),
             cardRect.topLeft() + QPoint(1, 1)})
        EXPECT_TRUE(guitest::sameColor(guitest::screenPixel(at), kRed))
            << at.x() << "," << at.y() << ": " << qPrintable(guitest::screenPixel(at).name());
    // Far enough from the corner to miss its rounding.
    EXPECT_TRUE(guitest::sameColor(guitest::screenPixel(cardRect.topLeft() + QPoint(30, 10)), QColor("#111111")));
}

TEST_F(FloatingWindowsTest, UpgradeWindowShowsOnlyItsCardAndRing)
{
    // Created with new because WA_DeleteOnClose makes the close() at the end delete it.
    auto* upgrade = new UpgradeWidget("OskoraWin", "1.0.0", 2);
    upgrade->setAttribute(Qt::WA_DeleteOnClose);
    upgrade->setDownloadInfo("https://127.0.0.1:9/Oskora.deb", 1 << 20, "2.0.0");
    upgrade->show();
    ASSERT_TRUE(guitest::waitUntil([&] { return upgrade->windowHandle() && upgrade->windowHandle()->isExposed(); }));
    QTest::qWait(300);
    guitest::saveScreenshot("upgrade-window-over-red");
    EXPECT_TRUE(guitest::sameColor(guitest::screenPixel({10, 10}), kRed))
        << qPrintable(guitest::screenPixel({10, 10}).name());
    auto* card = upgrade->findChild<QWidget*>("mainPage");
    ASSERT_NE(card, nullptr);
    const QRect cardRect(card->mapToGlobal(QPoint(0, 0)), card->size());
    EXPECT_TRUE(guitest::sameColor(guitest::screenPixel(cardRect.topLeft() + QPoint(30, 6)), QColor("#2D3738")));
    // bottomRight() is the last pixel inside the card, so this point lies three pixels outside on
    // both axes.
    EXPECT_TRUE(guitest::sameColor(guitest::screenPixel(cardRect.bottomRight() + QPoint(3, 3)), kRed));

    // The ring in the corner: its disc, and red in the square around it.
    upgrade->showProgressRing();
    // The ring is a top-level window of its own, so it is searched for by object name among those,
    // again at each poll until it is exposed.
    QWidget* ring = nullptr;
    ASSERT_TRUE(guitest::waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "upgradeProgressRing" && w->isVisible() && w->windowHandle()->isExposed())
                ring = w;
        return ring != nullptr;
    }));
    QTest::qWait(300);
    guitest::saveScreenshot("upgrade-ring-over-red");
    const QRect ringRect = ring->geometry();
    // The corner of the square window lies outside the disc; the point 30 pixels left of the
    // centre lies on it.
    EXPECT_TRUE(guitest::sameColor(guitest::screenPixel(ringRect.topLeft() + QPoint(3, 3)), kRed));
    EXPECT_TRUE(guitest::sameColor(guitest::screenPixel(ringRect.center() + QPoint(-30, 0)), QColor(240, 240, 240), 3))
        << qPrintable(guitest::screenPixel(ringRect.center() + QPoint(-30, 0)).name());
    upgrade->close();
}

} // namespace
