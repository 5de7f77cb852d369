// The Oskora program's settings panel on the virtual camera, at the screen size of its run,
// without a compositing manager and with xcompmgr: a press on the live picture beside the
// panel hides it (also where the stream cards stand in multi-stream mode, hidden here) and
// starts nothing; presses in the column, on a shown stream card and in an open list keep it.
// Judged by the screen and the output folder alone, as a user sees them.

#include "GuiTest.h"
#include "WindowShape.h"
#include "program_driver.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QColor kPanelGrey("#34383C");
const QColor kListRow("#2f3437");
const QColor kStreamBlue("#0079FF");

// Runs without a compositing manager (false) or with xcompmgr (true).
class ProgramPanel : public testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (GetParam()) {
            ASSERT_TRUE(compositor.start({"xcompmgr"}));
            ASSERT_TRUE(guitest::waitUntil([] { return WindowShape::translucent(); }, 15000))
                << "xcompmgr did not take the compositing selection";
        } else {
            // The compositor of an earlier test takes a moment to go.
            ASSERT_TRUE(guitest::waitUntil([] { return !WindowShape::translucent(); }, 5000))
                << "a compositing manager runs";
        }
        env = e2e::cameraEnvironment();
        env.insert("OSKORA_MULTISTREAM_ACCESS_CODE", code);
        env.insert("OSKORA_XU_ACCESS_CODE", e2e::randomAccessCode());
        ASSERT_TRUE(program.start(env));
        ASSERT_TRUE(program.waitForMainWindow()) << qPrintable(program.output());
        ASSERT_FALSE(pictureShot("picture").isNull()) << "the view stays black";
        ASSERT_TRUE(bar.learn()) << "no control bar";
    }
    void TearDown() override
    {
        program.stop();
        compositor.stop();
    }

    QImage shot(const QString& name) { return program.screenshot(shotName(name)); }
    QString shotName(const QString& name) const
    {
        return QString("%1-%2-%3").arg(screen.tag(), GetParam() ? "xcompmgr" : "plain", name);
    }
    // A screenshot once the middle band of the screen shows the test picture's bars (null when
    // it never does). A lit band alone could be the compositor's grey desktop beside a window
    // not yet full screen.
    QImage pictureShot(const QString& name, int timeoutMs = 30000)
    {
        const QRect band(0, screen.height * 3 / 10, screen.width, screen.height * 4 / 10);
        const auto shows = [&](const QImage& image) {
            return e2e::litShare(image, band) > 0.5 && e2e::showsTestPicture(image, band);
        };
        QImage image;
        guitest::waitUntil([&] { return shows(image = shot(name)); }, timeoutMs);
        return shows(image) ? image : QImage();
    }
    // The panel's column shows at the left: its grey fills the band below the camera rows.
    bool panelShown(const QImage& image) const
    {
        const QRect band(0, screen.height * 42 / 100, screen.width / 5, screen.height * 6 / 100);
        return e2e::countColour(image, band, kPanelGrey, 2) > band.width() * band.height() / 2;
    }
    bool waitForPanel(bool shown, int timeoutMs = 5000)
    {
        return guitest::waitUntil([&] { return panelShown(program.screenshot("panel")) == shown; }, timeoutMs);
    }
    void openPanel()
    {
        ASSERT_TRUE(bar.press(e2e::ControlBar::Settings)) << "no settings button";
        ASSERT_TRUE(waitForPanel(true)) << "the settings button opens no panel";
    }
    // The two stream cards right of the column, left to right: the first row that crosses
    // two wide runs of their grey, widened to the cards' boxes.
    QList<QRect> streamCards(const QImage& image) const
    {
        const QRect right(screen.width * 2 / 10, 0, screen.width * 8 / 10, screen.height);
        QList<QRect> wide;
        for (int y = 0; y < screen.height && wide.size() != 2; y += 2) {
            wide.clear();
            for (const QRect& run : e2e::runsOnRow(image, right, y, kPanelGrey, 2))
                if (run.width() > screen.s(300) && run.left() > screen.s(500))
                    wide << run;
        }
        QList<QRect> cards;
        for (const QRect& run : wide)
            cards << e2e::colourBox(image, QRect(run.left(), 0, run.width(), screen.height), kPanelGrey, 2);
        return cards;
    }
    // Enters multi-stream mode through the hidden mode's code. The panel opens with both stream
    // cards.
    void enterMultiStream()
    {
        ASSERT_NO_FATAL_FAILURE(e2e::enterAccessCode(program, screen, code, shotName("password")));
        ASSERT_TRUE(guitest::waitUntil(
            [&] {
                const QImage image = program.screenshot("stream-mode");
                const QRect buttons(0, 0, screen.width / 4, screen.height / 3);
                return panelShown(image) && streamCards(image).size() == 2
                    && !e2e::colourBox(image, buttons, kStreamBlue, 50).isEmpty();
            },
            15000))
            << "no panel with stream buttons and two cards";
        QTest::qWait(1500); // the cards get their lists
    }
    // A press at, then time for the program to take it.
    void press(const QPoint& at)
    {
        ASSERT_TRUE(program.click(at));
        QTest::qWait(500);
    }

    e2e::Screen screen;
    e2e::ControlBar bar{screen};
    guitest::ChildProcess compositor;
    const QString code = QStringLiteral("582947");
    QProcessEnvironment env;
    e2e::Program program{"panel"};
};

// One stream: the cards are hidden, and where they would stand the live picture shows.
TEST_P(ProgramPanel, PressOnThePictureHidesThePanelAndStartsNothing)
{
    const QString folder = program.home() + "/Documents/Oskora";
    // The photo and record buttons and what a recording or a photo shows around them.
    const QRect controls(screen.width * 3 / 10, screen.height - screen.s(240), screen.width * 4 / 10, screen.s(240));
    const QImage before = pictureShot("before");
    // Where the first and the second stream card would stand, and below them: away from the
    // overlay's statistics at the top and its buttons at the bottom.
    const QPoint points[] = {screen.at(0.38, 0.555), screen.at(0.677, 0.463), screen.at(0.78, 0.8)};
    for (const QPoint& at : points) {
        openPanel();
        ASSERT_TRUE(program.click(at));
        EXPECT_TRUE(waitForPanel(false)) << "the panel stays after a press at " << at.x() << "," << at.y();
        shot(QString("after-press-%1-%2").arg(at.x()).arg(at.y()));
        if (panelShown(program.screenshot("panel"))) {
            // Closed for the next try.
            ASSERT_TRUE(program.click({screen.width / 2, screen.height / 10}));
        }
    }
    QTest::qWait(2500); // a recording starts a second after its click
    const QImage after = pictureShot("after");
    ASSERT_FALSE(before.isNull() || after.isNull()) << "no picture";
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty())
        << "a file in the output folder: " << qPrintable(QDir(folder).entryList(QDir::Files).join(", "));
    EXPECT_LT(e2e::changedPixels(before, after, controls), screen.s(40))
        << "the overlay's controls changed: a recording or a photo";
}

// Multi-stream mode: the column, a shown card and an open list keep the panel; a press on the
// picture beside them still hides it.
TEST_P(ProgramPanel, PressesOnTheColumnACardAndAnOpenListKeepThePanel)
{
    ASSERT_NO_FATAL_FAILURE(enterMultiStream());
    QList<QRect> cards = streamCards(shot("cards"));
    ASSERT_EQ(cards.size(), 2);

    // The column's title row and the first card's title row, right of the titles.
    for (const QPoint& at : {QPoint(screen.s(450), screen.s(45)),
                             QPoint(cards[0].right() - screen.s(40), cards[0].top() + screen.s(30))}) {
        press(at);
        const QImage image = shot(QString("press-%1-%2").arg(at.x()).arg(at.y()));
        EXPECT_TRUE(panelShown(image)) << "a press at " << at.x() << "," << at.y() << " hid the panel";
        EXPECT_EQ(streamCards(image).size(), 2) << "a press at " << at.x() << "," << at.y();
    }

    // The second card's frame-rate list opens beside the card, over the picture; its first row
    // is picked.
    const QPoint fps(cards[1].left() + cards[1].width() * 59 / 100, cards[1].top() + screen.s(226));
    const QRect beyond(cards[1].right() + 2, 0, screen.width - cards[1].right() - 2, screen.height);
    QRect list;
    ASSERT_TRUE(program.click(fps));
    ASSERT_TRUE(guitest::waitUntil(
        [&] {
            list = e2e::colourBox(program.screenshot("list"), beyond, kListRow, 2);
            return list.height() > screen.s(100);
        },
        5000))
        << "no list beside the second card";
    shot("list-open");
    press({list.center().x(), list.top() + screen.s(15)});
    const QImage picked = shot("list-picked");
    EXPECT_TRUE(panelShown(picked)) << "a press in the open list hid the panel";
    EXPECT_EQ(streamCards(picked).size(), 2);
    EXPECT_TRUE(e2e::colourBox(picked, beyond, kListRow, 2).height() < screen.s(40)) << "the list stays open";

    // Below the cards, on the picture.
    ASSERT_TRUE(program.click(screen.at(0.5, 0.8)));
    EXPECT_TRUE(waitForPanel(false)) << "the panel stays after a press on the picture";
    shot("closed");
}

INSTANTIATE_TEST_SUITE_P(, ProgramPanel, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Xcompmgr" : "NoCompositor"; });

} // namespace
