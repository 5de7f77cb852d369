// The three separators, read back from the screen on a dark card.

#include "DashDivider.h"
#include "GuiTest.h"
#include "UiComponents.h"

#include <QFrame>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

const QColor kLine("#7B7E80");
const QColor kCard("#202020");

class Separators : public testing::Test {
protected:
    void SetUp() override
    {
        card.setStyleSheet("QWidget#card{background:#202020;}");
        card.setObjectName("card");
        card.setAttribute(Qt::WA_StyledBackground);
        card.setFixedSize(400, 200);
    }
    QWidget card;
};

// Lengths of the runs of line-coloured and background pixels along one row, as
// (drawn?, length) pairs; a pixel counts as drawn when it is visibly off the background (an
// antialiased 1-pixel line at a whole coordinate covers two half rows).
std::vector<std::pair<bool, int>> runs(const QImage& row)
{
    std::vector<std::pair<bool, int>> out;
    for (int x = 0; x < row.width(); ++x) {
        const QColor c = row.pixelColor(x, 0);
        const bool drawn = !guitest::sameColor(c, kCard, 16);
        if (out.empty() || out.back().first != drawn)
            out.push_back({drawn, 0});
        ++out.back().second;
    }
    return out;
}

TEST_F(Separators, FactoriesMakeOwnedLinesInTheDividerGrey)
{
    auto* layout = new QVBoxLayout(&card);
    QFrame* hline = UiComponents::createHLine(&card);
    QWidget* divider = UiComponents::createDivider(&card);
    QWidget* dash = UiComponents::createDashDivider(&card);
    EXPECT_EQ(hline->parent(), &card);
    EXPECT_EQ(divider->parent(), &card);
    EXPECT_EQ(dash->parent(), &card);
    EXPECT_EQ(hline->frameShape(), QFrame::HLine);
    EXPECT_NE(qobject_cast<UiComponents::DashDivider*>(dash), nullptr);
    for (QWidget* w : {static_cast<QWidget*>(hline), divider, dash})
        layout->addWidget(w);
    ASSERT_TRUE(guitest::showAndWait(&card));
    EXPECT_EQ(divider->height(), 1);
    EXPECT_EQ(dash->height(), 1);

    const QPoint mid(hline->width() / 2, hline->height() / 2);
    EXPECT_TRUE(guitest::waitForPixel(hline, mid, kLine)) << guitest::saveScreenshot("hline").toStdString();
    EXPECT_TRUE(guitest::waitForPixel(divider, QPoint(divider->width() / 2, 0), kLine));
    // The divider's neighbours stay the card's colour.
    EXPECT_TRUE(guitest::sameColor(guitest::screenPixel(divider->mapToGlobal(QPoint(5, -1))), kCard));
    EXPECT_TRUE(guitest::sameColor(guitest::screenPixel(divider->mapToGlobal(QPoint(5, 1))), kCard));
    guitest::saveImage(guitest::grabOnScreen(&card), "separators");
}

// 13 drawn, 6 blank, repeated from the left edge, on the middle row of any height.
TEST_F(Separators, DashDividerDrawsThirteenSixDashesAcrossItsMiddle)
{
    for (int height : {1, 9}) {
        auto* dash = new UiComponents::DashDivider(&card);
        dash->setMinimumHeight(height);
        dash->setMaximumHeight(height);
        dash->setGeometry(0, 50, 190, height);
        dash->show();
        ASSERT_TRUE(guitest::showAndWait(&card));
        ASSERT_TRUE(guitest::waitUntil([&] {
            return !guitest::sameColor(guitest::screenPixel(dash->mapToGlobal(QPoint(3, height / 2))), kCard, 8);
        }));
        const QImage strip = guitest::grabOnScreen(dash);
        const auto row = runs(strip.copy(0, height / 2, strip.width(), 1));
        ASSERT_GE(row.size(), 19u) << "height " << height;
        for (size_t i = 0; i + 1 < row.size(); ++i) {
            EXPECT_EQ(row[i].first, i % 2 == 0) << "run " << i;
            EXPECT_NEAR(row[i].second, row[i].first ? 13 : 6, 1) << "run " << i << " height " << height;
        }
        // Rows away from the middle stay empty.
        if (height > 1) {
            const auto top = runs(strip.copy(0, 0, strip.width(), 1));
            EXPECT_EQ(top.size(), 1u);
            EXPECT_FALSE(top[0].first);
        }
        delete dash;
    }
}

} // namespace
