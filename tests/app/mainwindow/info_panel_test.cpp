// The statistics panel with its throttle, and the AI feature indicator's pictures.

#include "overlay_fixtures.h"

#include "UniversalButton.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace {

using namespace overlaytest;

// arg() replaces both %2 marks at once, so the rate appears twice: stats(0, 25) gives
// "0.MJPG.1920x1080.25.4000KB/S.25.4000KB/S". Split at the dots, that is one text for each of the
// seven columns, with the rate in columns 3 and 5.
QString stats(int stream, int fps)
{
    return QString("%1.MJPG.1920x1080.%2.4000KB/S.%2.4000KB/S").arg(stream).arg(fps);
}

// What a row shows in its seven columns while it holds no figures.
QStringList dashes()
{
    return QStringList({"-", "-", "-", "-", "-", "-", "-"});
}

class InfoPanelTest : public testing::Test {
protected:
    OverlayOnView f;
    // Initialised from f, so it must stay declared after it.
    OverlayWidget* o = f.overlay.get();

    QLabel* value(int row, int column) const
    {
        return part<QLabel>(o, qPrintable(QString("value_%1_%2").arg(row).arg(column)));
    }
    QStringList row(int r) const
    {
        QStringList texts;
        for (int c = 0; c < 7; ++c)
            texts << value(r, c)->text();
        return texts;
    }
    // Asks whether the row would be visible if the panel were, so it also works while the panel
    // itself is hidden.
    bool rowShown(int r) const { return value(r, 0)->isVisibleTo(part<QWidget>(o, "infoPanel")); }
    // Sets the test's clock to at, in milliseconds, before delivering the text. Time moves only
    // through such calls, so the throttle is tested without waiting.
    void update(qint64 at, int stream, const QString& text)
    {
        f.clock.now = at;
        o->onVideoInfo(stream, text);
    }
};

// The first update, at 1000, is drawn. Those at 1040 and 1080 come less than 100 ms later and are
// dropped, and the one at 1120 is drawn again. The last redraw is number 9 at 1360, since 1400 and
// 1440 are too close to it.
TEST_F(InfoPanelTest, UpdatesEvery40MsShowEveryThird)
{
    EXPECT_FALSE(shown(o, "infoPanel"));
    QStringList shownFps;
    for (int i = 0; i < 12; ++i) {
        update(1000 + 40 * i, 0, stats(0, i));
        if (!shownFps.contains(value(0, 3)->text()))
            shownFps << value(0, 3)->text();
    }
    EXPECT_EQ(shownFps, QStringList({"0", "3", "6", "9"}));
    EXPECT_TRUE(shown(o, "infoPanel"));
    EXPECT_EQ(row(0), stats(0, 9).split('.'));
}

// One redraw every 100 ms for all streams, each with every stream's latest figures: a stream
// that always reports just after another still shows.
TEST_F(InfoPanelTest, OneThrottleForAllStreams)
{
    o->setStreamCount(2);
    EXPECT_TRUE(rowShown(1));
    for (int i = 0; i < 6; ++i) {
        const int stream = i % 2;
        // Stream 0 reports at 1000, 1100 and 1200, and each of these redraws. Stream 1 reports at
        // 1050, 1150 and 1250, always too early, yet its 103 from 1150 is kept and appears with
        // stream 0's 104 at 1200. The 105 from 1250 stays undrawn.
        update(1000 + 50 * i, stream, stats(stream, 100 + i));
        if (i == 1) {
            EXPECT_EQ(row(1), dashes()) << "drawn 50 ms after the last redraw";
        }
    }
    EXPECT_EQ(value(0, 3)->text(), "104");
    EXPECT_EQ(row(1), stats(1, 103).split('.')) << "stream 1 always came 50 ms after stream 0";
}

TEST_F(InfoPanelTest, DroppedUpdates)
{
    struct Case {
        const char* what;
        std::function<void()> action;
        QStringList row0;
    };
    const QStringList first = stats(0, 25).split('.');
    // The rows build on each other and must run in this order. The clock goes back from 600 to 100
    // on purpose: the updates for invalid streams must not count as redraws, or the one at 100
    // would be dropped. A text with fewer than seven parts overwrites only the columns it has.
    const std::vector<Case> cases = {
        {"first", [&] { update(0, 0, stats(0, 25)); }, first},
        {"99 ms later", [&] { update(99, 0, stats(0, 26)); }, first},
        {"stream beyond the count", [&] { update(500, 1, stats(1, 27)); }, first},
        {"negative stream", [&] { update(600, -1, stats(0, 28)); }, first},
        {"100 ms after the last shown", [&] { update(100, 0, stats(0, 29)); }, stats(0, 29).split('.')},
        {"short text keeps the rest",
            [&] { update(1000, 0, "0.H264.640x360"); },
            QStringList({"0", "H264", "640x360", "29", "4000KB/S", "29", "4000KB/S"})},
        {"extra parts ignored",
            [&] { update(2000, 0, "0.A.B.C.D.E.F.G.H"); }, QStringList({"0", "A", "B", "C", "D", "E", "F"})},
        {"panel switched off",
            [&] {
                o->setShowOverlayInfo(false);
                update(3000, 0, stats(0, 30));
            },
            QStringList({"0", "A", "B", "C", "D", "E", "F"})},
        {"switched on again",
            [&] {
                o->setShowOverlayInfo(true);
                // Only 1 ms after the update that was ignored while switched off; it is drawn
                // because that one did not restart the 100 ms.
                update(3001, 0, stats(0, 31));
            },
            stats(0, 31).split('.')},
        {"markup shown as text", [&] { update(4000, 0, "0.<b>x</b>"); },
            QStringList({"0", "<b>x</b>", "1920x1080", "31", "4000KB/S", "31", "4000KB/S"})},
    };
    for (const Case& c : cases) {
        c.action();
        EXPECT_EQ(row(0), c.row0) << c.what;
    }
    EXPECT_EQ(value(0, 1)->textFormat(), Qt::PlainText);
    o->setShowOverlayInfo(false);
    EXPECT_FALSE(shown(o, "infoPanel"));
    o->showInfoPanel();
    EXPECT_TRUE(shown(o, "infoPanel")) << "shown whatever the switch says";
}

TEST_F(InfoPanelTest, StreamCount)
{
    o->showInfoPanel();
    struct Case {
        int count;
        int rows;
    };
    // The number of rows is held between 1 and 3: a count of 5 gives 3 rows, while 0 and -3 give
    // 1.
    for (const Case& c : std::vector<Case>{{1, 1}, {5, 3}, {0, 1}, {2, 2}, {-3, 1}, {3, 3}}) {
        o->setStreamCount(c.count);
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(rowShown(r), r < c.rows) << "count " << c.count << " row " << r;
    }
    update(0, 2, stats(2, 15));
    EXPECT_EQ(row(2), stats(2, 15).split('.'));
    // Lowers and raises the count again, so row 2 is visible once more but must have lost the
    // figures just checked.
    o->setStreamCount(1);
    o->setStreamCount(3);
    EXPECT_EQ(row(2), dashes()) << "lowering the count forgets the rows above it";
}

// The picture a button paints, without any window background.
QImage picture(QWidget* button)
{
    // A new QImage holds undefined pixels and render() paints over what is there, so it is cleared
    // to transparent first; otherwise two equal pictures could compare as different.
    QImage image(button->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    button->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST(AiIndicatorTest, PictureByCode)
{
    OverlayOnView f;
    OverlayWidget* o = f.overlay.get();
    auto* indicator = part<UniversalButton>(o, "aiIconButton");
    const QSize size = indicator->sizeHint();
    // Paints a separate button made from the given file, for a pixel by pixel comparison. It has
    // no parent, so the unique_ptr owns it, and it is never shown, so its size is fixed by hand
    // because picture() takes the image size from it.
    auto expected = [&](const QString& path) {
        std::unique_ptr<UniversalButton> reference(UniversalButton::createIconButton(path, size, nullptr));
        reference->setFixedSize(size);
        return picture(reference.get());
    };
    EXPECT_FALSE(indicator->isVisible());
    // The sub-stream options have no picture: the indicator keeps the one it shows, at first
    // the one it was built with.
    o->setimageControlIcon(301);
    // Code 301 still makes the hidden indicator visible, although it brings no picture of its own.
    EXPECT_TRUE(indicator->isVisible());
    EXPECT_EQ(picture(indicator), expected(":/icons/setting_normal.svg"));

    struct Case {
        int code;
        QString picture; // empty: hidden
    };
    // Several codes may share a picture, as 7 and 10 do. Codes with an empty name, among them the
    // gaps 8 and 11 and the negative one, must hide the indicator.
    const std::vector<Case> cases = {
        {1, "gesture_ptz_control"}, {2, "facetrackingG"}, {3, "soungtrackingG"}, {4, "handtracking"},
        {5, "standtracking"}, {6, "whiteboardTracking"}, {7, "whiteboardTrackingG"}, {9, "standtrackingG"},
        {10, "whiteboardTrackingG"}, {12, "background"}, {13, "beautify"}, {14, "cameraControl"},
        {15, "whiteboardDetect"}, {16, "blackboardDetect"}, {17, "greenboardDetect"}, {20, "facetracking"},
        {30, "soungtracking"}, {101, "gallery"}, {102, "grid"}, {103, "roundtable"}, {201, "mosaic"},
        {0, ""}, {8, ""}, {11, ""}, {104, ""}, {-1, ""},
    };
    for (const Case& c : cases) {
        o->setimageControlIcon(c.code);
        EXPECT_EQ(indicator->isVisible(), !c.picture.isEmpty()) << c.code;
        if (!c.picture.isEmpty()) {
            EXPECT_EQ(picture(indicator), expected(":/icons/" + c.picture + ".svg"))
                << c.code << " " << qPrintable(c.picture);
        }
    }

    o->setimageControlIcon(201);
    // Hiding must not discard the picture: after 201 and 0, code 302 shows the indicator again,
    // still with the one set by 201.
    o->setimageControlIcon(0);
    o->setimageControlIcon(302);
    EXPECT_TRUE(indicator->isVisible());
    EXPECT_EQ(picture(indicator), expected(":/icons/mosaic.svg"));
}

} // namespace
