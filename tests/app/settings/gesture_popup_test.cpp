// GesturePopupWidget: how a content of n items is laid out, what replacing a content leaves
// behind, the icon kinds and sizes, and presses on the shown popup.

#include "GesturePopupWidget.h"
#include "app/widgets/kit_fixtures.h"

#include <QFrame>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QSvgWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <tuple>

namespace {

using Items = QVector<QPair<QString, QString>>;
// (row, column, row span, column span) of a grid cell.
using Cell = std::tuple<int, int, int, int>;

// All items share one icon and differ in their text, "item 0" to "item n-1"; an n of 0 gives an
// empty list.
Items makeItems(int n)
{
    Items items;
    for (int i = 0; i < n; ++i)
        items.append({QStringLiteral(":/icons/handle.svg"), QString("item %1").arg(i)});
    return items;
}

// Looked up again on each call, so no test keeps a grid pointer across a change of content.
QGridLayout* gridOf(GesturePopupWidget& popup)
{
    return popup.findChild<QGridLayout*>();
}

// Item index -> cell, and the cells of the separator lines.
struct GridContent {
    std::map<int, Cell> items;
    QList<Cell> lines;
};

// Sorts the grid's widgets by the dynamic property "index": those that carry it are items and are
// filed under that number, the others count as separator lines.
GridContent contentOf(GesturePopupWidget& popup)
{
    GridContent content;
    QGridLayout* grid = gridOf(popup);
    for (int i = 0; i < grid->count(); ++i) {
        int r = 0, c = 0, rs = 0, cs = 0;
        grid->getItemPosition(i, &r, &c, &rs, &cs);
        QWidget* w = grid->itemAt(i)->widget();
        // Layout entries such as spacers have no widget and belong to neither group.
        if (!w)
            continue;
        // isValid() is needed because a missing property also converts to 0, which is the index of
        // the first item.
        if (w->property("index").isValid())
            content.items[w->property("index").toInt()] = Cell(r, c, rs, cs);
        else
            content.lines << Cell(r, c, rs, cs);
    }
    return content;
}

// Searches the popup's children and not the grid, so a line that was taken out of the layout but
// still belongs to the popup is found as well.
QList<QFrame*> separatorLines(GesturePopupWidget& popup)
{
    QList<QFrame*> lines;
    // QLabel derives from QFrame, so labels turn up in this search and are left out.
    for (QFrame* f : popup.findChildren<QFrame*>())
        if (!qobject_cast<QLabel*>(f) && f->frameShape() == QFrame::HLine)
            lines << f;
    return lines;
}

QList<int> stretches(QGridLayout* grid)
{
    QList<int> out;
    for (int c = 0; c < grid->columnCount(); ++c)
        out << grid->columnStretch(c);
    return out;
}

TEST(GesturePopup, LaysOutRowsOfItemsWithStretchColumnsAndTheFiveItemSeparator)
{
    struct Case {
        int n;
        std::map<int, Cell> items;
        QList<Cell> lines;
        QList<int> stretch; // column stretches
    };
    // Rows are (row, column, row span, column span), and items start in column 1. Five items make
    // two rows, of two and three, with a line across columns 0 to 3 between them; the stretch lies
    // in column 0, in 3 just past the upper row and in 4 just past the lower one. Six make two
    // rows of three. Seven stay in one row, columns 1 to 7, with stretch in 0 and 8. None or one
    // puts nothing in the grid.
    const Case cases[] = {
        {0, {}, {}, {}},
        {1, {}, {}, {}},
        {2, {{0, {0, 1, 1, 1}}, {1, {0, 2, 1, 1}}}, {}, {1, 0, 0, 1}},
        {5,
         {{0, {0, 1, 1, 1}}, {1, {0, 2, 1, 1}}, {2, {2, 1, 1, 1}}, {3, {2, 2, 1, 1}}, {4, {2, 3, 1, 1}}},
         {{1, 0, 1, 4}},
         {1, 0, 0, 1, 1}},
        {6,
         {{0, {0, 1, 1, 1}}, {1, {0, 2, 1, 1}}, {2, {0, 3, 1, 1}}, {3, {1, 1, 1, 1}}, {4, {1, 2, 1, 1}},
          {5, {1, 3, 1, 1}}},
         {},
         {1, 0, 0, 0, 1}},
        {7,
         {{0, {0, 1, 1, 1}}, {1, {0, 2, 1, 1}}, {2, {0, 3, 1, 1}}, {3, {0, 4, 1, 1}}, {4, {0, 5, 1, 1}},
          {5, {0, 6, 1, 1}}, {6, {0, 7, 1, 1}}},
         {},
         {1, 0, 0, 0, 0, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        GesturePopupWidget popup;
        popup.setItems(makeItems(c.n), 1);
        const GridContent content = contentOf(popup);
        EXPECT_EQ(content.items, c.items);
        EXPECT_EQ(content.lines, c.lines);
        // An empty list here means that the stretches are not checked, as for none and one.
        if (!c.stretch.isEmpty()) {
            EXPECT_EQ(stretches(gridOf(popup)), c.stretch);
        }
        EXPECT_EQ(separatorLines(popup).size(), c.lines.size());
        // Filling the popup does not show it; that is left to the caller.
        EXPECT_FALSE(popup.isVisible());
    }
}

TEST(GesturePopup, ReplacingAContentStartsFromAnEmptyGrid)
{
    GesturePopupWidget fresh;
    fresh.setItems(makeItems(2), 1);

    GesturePopupWidget reused;
    reused.setItems(makeItems(6), 1);
    reused.setItems(makeItems(2), 1);
    EXPECT_EQ(reused.size(), fresh.size());
    // A QGridLayout does not give up columns when its items are removed. Six items take five
    // columns and two take four, so equal counts show that nothing of the wider grid is left.
    EXPECT_EQ(gridOf(reused)->columnCount(), gridOf(fresh)->columnCount());
    EXPECT_EQ(stretches(gridOf(reused)), stretches(gridOf(fresh)));
    EXPECT_EQ(contentOf(reused).items, contentOf(fresh).items);

    // Five items, then one: no separator line and no grid item stays.
    reused.setItems(makeItems(5), 1);
    // Confirms that there is a line to lose, without which the check after the replacement would
    // prove nothing.
    ASSERT_EQ(separatorLines(reused).size(), 1);
    reused.setSingleItem(":/icons/face.svg", "one", 0);
    EXPECT_TRUE(separatorLines(reused).isEmpty());
    // A single item is placed outside the grid, so the grid has to be empty.
    EXPECT_EQ(gridOf(reused)->count(), 0);

    // An empty list leaves a popup of its margins only: 40 all round and the grid's 20 above
    // and below.
    reused.setItems({}, 1);
    // The width is 40 + 40 = 80 and the height 40 + 20 + 20 + 40 = 120.
    EXPECT_EQ(reused.size(), QSize(80, 120));
}

TEST(GesturePopup, OneItemWrapsItsTextAndIconsFollowTheirKindAndSizeIndex)
{
    QTemporaryDir dir;
    const QString png = dir.filePath("wide.png");
    // Twice as wide as high, so that a picture stretched to fill its box would show in the size
    // check.
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(png));
    const QString svg = dir.filePath("upper.SVG");
    QFile::copy(":/icons/handle.svg", svg);

    GesturePopupWidget popup;
    popup.setSingleItem(":/icons/face.svg", "a long explanation of the feature that needs more than one line", 0);
    QList<QLabel*> texts;
    // Labels without text are passed over, which leaves the explanation alone.
    for (QLabel* l : popup.findChildren<QLabel*>())
        if (!l->text().isEmpty())
            texts << l;
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0]->wordWrap());
    EXPECT_EQ(texts[0]->width(), 320);

    // Index 7 and index -1, which lie outside the other entries, give the same 120 by 120 box as
    // index 1.
    const struct {
        int index;
        QSize size;
    } sizes[] = {{0, {140, 100}}, {1, {120, 120}}, {2, {200, 100}}, {3, {48, 120}},
                 {4, {60, 60}},   {7, {120, 120}}, {-1, {120, 120}}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(s.index);
        popup.setItems({{svg, "svg"}, {png, "png"}}, s.index);
        const QList<QSvgWidget*> svgs = popup.findChildren<QSvgWidget*>();
        // The close icon and the capital-suffix SVG.
        ASSERT_EQ(svgs.size(), 2);
        // Told apart by parent, so the order of the search does not matter: the close icon sits
        // directly on the popup, the item's icon deeper.
        QSvgWidget* icon = svgs[0]->parentWidget() == &popup ? svgs[1] : svgs[0];
        EXPECT_EQ(icon->size(), s.size);
        QLabel* picture = nullptr;
        for (QLabel* l : popup.findChildren<QLabel*>())
            if (!l->pixmap(Qt::ReturnByValue).isNull())
                picture = l;
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->size(), s.size);
        // Scaled into the box with its 2:1 aspect kept.
        const QSize scaled = QSize(200, 100).scaled(s.size, Qt::KeepAspectRatio);
        // The label has the size of the box and the pixmap may be smaller: 140x100 gives 140x70,
        // 120x120 gives 120x60 and 48x120 gives 48x24.
        EXPECT_EQ(picture->pixmap(Qt::ReturnByValue).size(), scaled);
    }
}

TEST(GesturePopup, APressOnAnItemReportsItsIndexAndTheCloseIconDoesNothing)
{
    kit::parkPointer();
    GesturePopupWidget popup;
    popup.setItems(makeItems(5), 1);
    popup.move(300, 200);
    ASSERT_TRUE(guitest::showAndWait(&popup));
    QSignalSpy clicked(&popup, &GesturePopupWidget::itemClicked);
    QSignalSpy closed(&popup, &GesturePopupWidget::closed);

    // Holds the item with index 3, which is the fourth one because indexes start at 0.
    QWidget* third = nullptr;
    for (QWidget* w : popup.findChildren<QWidget*>())
        if (w->property("index").toInt() == 3 && w->property("index").isValid())
            third = w;
    ASSERT_NE(third, nullptr);
    // The rounded panel is drawn in #121212 behind the items.
    EXPECT_TRUE(guitest::waitForPixel(&popup, QPoint(popup.width() / 2, 20), QColor("#121212")));

    guitest::mouseClick(kit::globalCenter(third));
    ASSERT_TRUE(clicked.wait(3000));
    // Taking the entry out empties the spy, so the zero count after the press on the close icon
    // refers to that press alone.
    EXPECT_EQ(clicked.takeFirst().at(0).toInt(), 3);

    QSvgWidget* close = nullptr;
    for (QSvgWidget* s : popup.findChildren<QSvgWidget*>())
        if (s->parentWidget() == &popup)
            close = s;
    ASSERT_NE(close, nullptr);
    // The icon keeps 10 pixels from the top and from the right edge of the popup.
    EXPECT_EQ(close->pos(), QPoint(popup.width() - close->width() - 10, 10));
    guitest::mouseClick(kit::globalCenter(close));
    // Gives an unwanted signal time to arrive before the counts are read.
    QTest::qWait(300);
    EXPECT_TRUE(popup.isVisible());
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_EQ(closed.count(), 0);

    // closed comes from this call: the count was still 0 after the press on the icon and is 1 now.
    popup.closePopup();
    EXPECT_FALSE(popup.isVisible());
    EXPECT_EQ(closed.count(), 1);
}

} // namespace
