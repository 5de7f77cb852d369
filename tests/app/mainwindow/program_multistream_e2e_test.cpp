// The Oskora program on the virtual camera, at the screen size of its run: three streams
// through the hidden mode, then the camera unplugged and plugged in again from outside
// (OSKORA_VIRTUAL_CONTROL). Back, the picture shows no empty sub-stream box and the statistics
// only the stream that runs; choosing the three streams again and applying gives three live
// pictures and whole stream cards. Judged by the screen alone, as a user sees it.

#include "GuiTest.h"
#include "program_driver.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>

namespace {

const QColor kStreamBlue("#0079FF");
const QColor kApplyGrey("#525558");
const QColor kCardGrey("#34383C");

// The screen's geometry as the program lays itself out on it.
struct Screen {
    int width = 0;
    int height = 0;
    double scale = 1.0;

    Screen()
    {
        const QRect r = QGuiApplication::primaryScreen()->geometry();
        width = r.width();
        height = r.height();
        scale = std::clamp(std::min(width / 1920.0, height / 1080.0), 0.75, 2.0);
    }
    int s(int pixels) const { return qRound(pixels * scale); }
    // Where the sub-stream views stand: the top and bottom right corners.
    QRect view1() const { return QRect(width - s(700), 0, s(700), s(400)); }
    QRect view2() const { return QRect(width - s(320), height - s(180), s(320), s(180)); }
    // The settings column at the left.
    QRect column() const { return QRect(0, 0, s(570), height); }
};

// The bounding box of rect's pixels within tolerance of colour.
QRect colourBox(const QImage& image, const QRect& rect, const QColor& colour, int tolerance)
{
    QRect box;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (guitest::sameColor(image.pixelColor(x, y), colour, tolerance))
                box |= QRect(x, y, 1, 1);
    return box;
}

// The runs of pixels within tolerance of colour along row y of rect, left to right.
QList<QRect> runsOnRow(const QImage& image, const QRect& rect, int y, const QColor& colour, int tolerance)
{
    QList<QRect> runs;
    int start = -1;
    for (int x = rect.left(); x <= rect.right() + 1; ++x) {
        const bool in = x <= rect.right() && guitest::sameColor(image.pixelColor(x, y), colour, tolerance);
        if (in && start < 0)
            start = x;
        if (!in && start >= 0) {
            runs << QRect(start, y, x - start, 1);
            start = -1;
        }
    }
    return runs;
}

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
        QByteArray xuCode;
        for (int i = 0; i < 8; ++i)
            xuCode.append(char('a' + QRandomGenerator::global()->bounded(26)));
        env = e2e::cameraEnvironment();
        env.insert("OSKORA_MULTISTREAM_ACCESS_CODE", code);
        env.insert("OSKORA_XU_ACCESS_CODE", QString::fromLatin1(xuCode));
        env.insert("OSKORA_VIRTUAL_CONTROL", fifo());
    }

    QString fifo() const { return control.filePath("control"); }
    // Writes one line to the control FIFO once the program has made it.
    bool command(const QString& line) const
    {
        const bool made = guitest::waitUntil([&] {
            struct stat st {};
            return ::stat(QFile::encodeName(fifo()).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
        }, 10000);
        return made && QProcess::execute("sh", {"-c", QString("echo '%1' > '%2'").arg(line, fifo())}) == 0;
    }

    QImage shot(const QString& name) { return program.screenshot(QString("%1-%2").arg(screenTag(), name)); }
    QString screenTag() const { return QString("%1x%2").arg(screen.width).arg(screen.height); }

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

    void openPanel() { ASSERT_TRUE(program.click({screen.s(80), screen.height - screen.s(80)})); }
    // A press outside the column and the cards closes the panel.
    void closePanel() { ASSERT_TRUE(program.click({screen.width * 45 / 100, screen.height / 10})); }
    // The Apply button: the first band, at least 20 rows tall, of rows that hold a long run of
    // its grey in the column's lower half.
    void apply()
    {
        const QImage panel = shot("before-apply");
        const QRect column = screen.column();
        QRect band;
        for (int y = screen.height / 2; y < screen.height && band.height() < screen.s(20); ++y) {
            QRect longest;
            for (const QRect& run : runsOnRow(panel, column, y, kApplyGrey, 1)) {
                if (run.width() > longest.width())
                    longest = run;
            }
            if (longest.width() > column.width() * 4 / 10)
                band = band.isEmpty() ? longest : band | longest;
            else
                band = QRect();
        }
        ASSERT_GE(band.height(), screen.s(20)) << "no Apply button";
        ASSERT_TRUE(program.click(band.center()));
    }
    // The three stream buttons, left to right.
    QList<QRect> streamButtons()
    {
        const QImage panel = program.screenshot("stream-buttons");
        const QRect area(0, 0, screen.column().width(), screen.height / 2);
        // The first one is disabled, a darker blue.
        const QRect blue = colourBox(panel, area, kStreamBlue, 50);
        if (blue.isEmpty())
            return {};
        return runsOnRow(panel, area, blue.top() + screen.s(10), kStreamBlue, 50);
    }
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
            for (const QRect& run : runsOnRow(image, right, y, kCardGrey, 2)) {
                if (run.width() > screen.s(300))
                    wide << run;
            }
        }
        ASSERT_EQ(wide.size(), 2) << "not two stream cards";
        for (const QRect& run : wide) {
            const QRect card = colourBox(image, QRect(run.left(), right.top(), run.width(), right.height()),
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

    Screen screen;
    QTemporaryDir control;
    const QString code = QStringLiteral("582947");
    QProcessEnvironment env;
    e2e::Program program{"multistream"};
};

TEST_F(ProgramMultiStream, ThreeStreamsSurviveAnUnplugAndAReplug)
{
    ASSERT_TRUE(program.start(env));
    ASSERT_TRUE(program.waitForMainWindow()) << qPrintable(program.output());
    ASSERT_TRUE(waitForPicture()) << "the view stays black";

    // The hidden mode: six clicks at the top right, the code, the right-hand teal button.
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(program.click({screen.width - 6, 6}));
        QTest::qWait(150);
    }
    const WId card = program.waitForWindow([&](WId w) {
        const QRect g = e2e::Program::windowGeometry(w);
        return w != program.mainWindow() && g.width() < screen.width && g.height() < screen.height && g.width() > 200;
    });
    ASSERT_NE(card, 0u) << "no password card";
    const QRect cardRect = e2e::Program::windowGeometry(card);
    ASSERT_TRUE(program.click(cardRect.center()));
    ASSERT_TRUE(program.type(code));
    const QImage cardShot = shot("password");
    const QRect teal = colourBox(cardShot, cardRect.adjusted(10, 10, -10, -10), QColor("#03DAC5"), 40);
    ASSERT_FALSE(teal.isEmpty()) << "no buttons on the card";
    ASSERT_TRUE(program.click({teal.right() - teal.width() / 4, teal.center().y()}));
    ASSERT_TRUE(guitest::waitUntil([&] { return streamButtons().size() == 3; }, 15000)) << "no stream buttons";
    QTest::qWait(1500); // the cards get their lists

    apply();
    QTest::qWait(1000);
    closePanel();
    EXPECT_TRUE(view1Shows() && live(view2Free())) << "no three streams";
    shot("three-streams");

    ASSERT_TRUE(command("unplug 0"));
    ASSERT_TRUE(guitest::waitUntil([&] { return e2e::litShare(program.screenshot("waiting"), view2Free()) < 0.05; }, 15000))
        << "the picture stays after the unplug";
    shot("unplugged");

    ASSERT_TRUE(command("plug rv1126-2007"));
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
