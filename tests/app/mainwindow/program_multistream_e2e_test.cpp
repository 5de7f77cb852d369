// The Oskora program on the virtual camera, at the screen size of its run: three streams
// through the hidden mode, then the camera unplugged and plugged in again from outside
// (OSKORA_VIRTUAL_CONTROL). Back, the picture shows no empty sub-stream box and the statistics
// only the stream that runs; choosing the three streams again and applying gives three live
// pictures and whole stream cards. Judged by the screen alone, as a user sees it.

#include "GuiTest.h"
#include "program_driver.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const QColor kCardGrey("#34383C");

// The lines of white text in rect: runs of rows holding white pixels, apart by more than gap.
int textLines(const QImage& image, const QRect& rect, int gap)
{
    int lines = 0;
    int lastWhite = -gap - 1;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        bool white = false;
        for (int x = r.left(); x <= r.right() && !white; ++x) {
            const QColor c = image.pixelColor(x, y);
            white = std::min({c.red(), c.green(), c.blue()}) > 220;
        }
        if (!white)
            continue;
        if (y - lastWhite > gap)
            ++lines;
        lastWhite = y;
    }
    return lines;
}

class ProgramMultiStream : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(control.isValid());
        env = e2e::cameraEnvironment();
        env.insert("OSKORA_MULTISTREAM_ACCESS_CODE", code);
        env.insert("OSKORA_XU_ACCESS_CODE", e2e::randomAccessCode());
        env.insert("OSKORA_VIRTUAL_CONTROL", control.path());
    }

    QImage shot(const QString& name) { return program.screenshot(screen.tag() + "-" + name); }

    // The middle band of the screen shows a picture.
    bool waitForPicture(int timeoutMs = 30000)
    {
        const QRect band(0, screen.height * 3 / 10, screen.width, screen.height * 4 / 10);
        return guitest::waitUntil([&] { return e2e::litShare(program.screenshot("waiting"), band) > 0.5; },
                                  timeoutMs);
    }
    // Whether rect of the screen shows a moving picture.
    bool live(const QRect& rect)
    {
        const QImage first = program.screenshot("live-a");
        return guitest::waitUntil([&] {
            const QImage later = program.screenshot("live-b");
            return e2e::litShare(later, rect) > 0.3 && e2e::changedPixels(first, later, rect) > 100;
        }, 5000);
    }
    // Whether view 1 shows its own picture: the statistics cover its top, where the picture
    // moves, so its still bars below say it.
    bool view1Shows()
    {
        const QRect v = screen.view1();
        return guitest::waitUntil([&] {
            return e2e::showsTestPicture(program.screenshot("view1"),
                                         QRect(v.left(), v.top() + v.height() * 3 / 4, v.width(), v.height() / 5));
        }, 5000);
    }
    // The part of view 2 the exit button leaves free.
    QRect view2Free() const
    {
        const QRect v = screen.view2();
        return QRect(v.left(), v.top(), v.width() * 2 / 3, v.height());
    }

    void openPanel() { ASSERT_TRUE(bar.press(e2e::ControlBar::Settings)) << "no settings button"; }
    // A press outside the column and the cards closes the panel.
    void closePanel() { ASSERT_TRUE(program.click({screen.width * 45 / 100, screen.height / 10})); }
    void apply()
    {
        const QRect band = e2e::applyButton(shot("before-apply"), screen);
        ASSERT_GE(band.height(), screen.s(20)) << "no Apply button";
        ASSERT_TRUE(program.click(band.center()));
    }
    // The three stream buttons, left to right.
    QList<QRect> streamButtons() { return e2e::streamButtons(program.screenshot("stream-buttons"), screen); }
    // The stream cards right of the column: their boxes, and the near-black pixels inside
    // them (away from the rounded corners).
    void expectWholeCards(const QImage& image)
    {
        const QRect right(screen.column().width() + 2, 0, screen.width - screen.column().width() - 2,
                          screen.height);
        // The first row that crosses two cards' backgrounds.
        QList<QRect> wide;
        for (int y = 0; y < screen.height && wide.size() != 2; y += 2) {
            wide.clear();
            for (const QRect& run : e2e::runsOnRow(image, right, y, kCardGrey, 2)) {
                if (run.width() > screen.s(300))
                    wide << run;
            }
        }
        ASSERT_EQ(wide.size(), 2) << "not two stream cards";
        for (const QRect& run : wide) {
            const QRect card = e2e::colourBox(image, QRect(run.left(), right.top(), run.width(), right.height()),
                                         kCardGrey, 2);
            const QRect inner = card.adjusted(screen.s(14), screen.s(14), -screen.s(14), -screen.s(14));
            int dark = 0;
            for (int y = inner.top(); y <= inner.bottom(); ++y)
                for (int x = inner.left(); x <= inner.right(); ++x)
                    if (std::max({image.pixelColor(x, y).red(), image.pixelColor(x, y).green(),
                                  image.pixelColor(x, y).blue()}) < 16)
                        ++dark;
            EXPECT_EQ(dark, 0) << "black pixels in the card at " << card.x() << "," << card.y();
        }
    }

    e2e::Screen screen;
    e2e::ControlBar bar{screen};
    e2e::VirtualControl control;
    const QString code = QStringLiteral("582947");
    QProcessEnvironment env;
    e2e::Program program{"multistream"};
};

TEST_F(ProgramMultiStream, ThreeStreamsSurviveAnUnplugAndAReplug)
{
    ASSERT_TRUE(program.start(env));
    ASSERT_TRUE(program.waitForMainWindow()) << qPrintable(program.output());
    ASSERT_TRUE(waitForPicture()) << "the view stays black";
    ASSERT_TRUE(bar.learn()) << "no control bar";

    ASSERT_NO_FATAL_FAILURE(e2e::enterAccessCode(program, screen, code, screen.tag() + "-password"));
    ASSERT_TRUE(guitest::waitUntil([&] { return streamButtons().size() == 3; }, 15000)) << "no stream buttons";
    QTest::qWait(1500); // the cards get their lists

    apply();
    QTest::qWait(1000);
    closePanel();
    EXPECT_TRUE(view1Shows() && live(view2Free())) << "no three streams";
    shot("three-streams");

    ASSERT_TRUE(control.command("unplug 0"));
    ASSERT_TRUE(guitest::waitUntil([&] { return e2e::litShare(program.screenshot("waiting"), view2Free()) < 0.05; }, 15000))
        << "the picture stays after the unplug";
    shot("unplugged");

    ASSERT_TRUE(control.command("plug rv1126-2007"));
    ASSERT_TRUE(waitForPicture()) << "no picture after the replug";
    QTest::qWait(4000);
    const QImage back = shot("replugged");
    EXPECT_FALSE(e2e::blackBox(back, screen.view1())) << "a black box where view 1 stood";
    EXPECT_FALSE(e2e::blackBox(back, screen.view2())) << "a black box where view 2 stood";
    // The statistics at the top right: the header and the one stream that runs.
    EXPECT_EQ(textLines(back, QRect(screen.width * 55 / 100, 0, screen.width * 45 / 100, screen.height * 3 / 10),
                        screen.s(8)),
              2);

    // The three streams again, applied.
    openPanel();
    QList<QRect> buttons;
    ASSERT_TRUE(guitest::waitUntil([&] { return (buttons = streamButtons()).size() == 3; }, 10000));
    ASSERT_TRUE(program.click(buttons[2].center()));
    QTest::qWait(2000); // the cards get their lists
    apply();
    QTest::qWait(4000);
    expectWholeCards(shot("three-streams-again-panel"));
    closePanel();
    EXPECT_TRUE(view1Shows()) << "no picture in view 1";
    EXPECT_TRUE(live(view2Free())) << "no picture in view 2";
    EXPECT_TRUE(live(QRect(screen.width / 10, screen.height * 3 / 10, screen.width / 3, screen.height / 3)))
        << "no picture in view 0";
    shot("three-streams-again");
}

} // namespace
