// The Oskora program as a user meets it, on a 1920x1080 screen with a window manager and the
// virtual camera: the live picture full screen under the capture controls, the overlay's
// window type and stacking, the exit button, and the hidden entry to multi-stream mode.

#include "GuiTest.h"
#include "program_driver.h"

#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

const QRect kScreen(0, 0, 1920, 1080);
// The picture between the information panel and the control bar.
// Left edges of the settings, folder, photo, record and exit buttons (120 x 120, at y 940).
const int kButtonX[] = {20, 140, 850, 970, 1800};
const int kBarTop = 940;

// Waits until the screen shows a picture (not black) over most of the view.
// The window id in xprop's "window id # 0x..." text.
WId windowIdIn(const QString& text)
{
    const QRegularExpressionMatch m = QRegularExpression("0x[0-9a-fA-F]+").match(text);
    return m.hasMatch() ? m.captured(0).mid(2).toULongLong(nullptr, 16) : 0;
}

// Every pixel of a button's disc between its glyph and its rim is dark; a control bar that is
// missing, misplaced or an opaque slab fails this or the check outside the disc.
bool darkDisc(const QImage& shot, const QPoint& centre)
{
    for (int i = 0; i < 8; ++i) {
        const double a = i * M_PI / 4;
        const QPoint p = centre + QPoint(qRound(40 * std::cos(a)), qRound(40 * std::sin(a)));
        const QColor c = shot.pixelColor(p);
        if (std::max({c.red(), c.green(), c.blue()}) > 110)
            return false;
    }
    return true;
}

bool lit(const QImage& shot, const QPoint& p)
{
    const QColor c = shot.pixelColor(p);
    return std::max({c.red(), c.green(), c.blue()}) > 60;
}

bool isFullScreenUtility(const e2e::Program& program, WId w)
{
    return w != program.mainWindow() && e2e::Program::windowType(w).contains("_NET_WM_WINDOW_TYPE_UTILITY")
        && e2e::Program::windowGeometry(w) == kScreen;
}

// The capture overlay: the program's first full-screen utility window (the settings panel,
// the other one, is hidden at start).
WId findOverlay(const e2e::Program& program)
{
    return program.waitForWindow([&](WId w) { return isFullScreenUtility(program, w); });
}

TEST(ProgramE2E, LivePictureFullScreenUnderTheControls)
{
    e2e::Program program("live");
    ASSERT_TRUE(program.start(e2e::cameraEnvironment()));
    ASSERT_TRUE(program.waitForMainWindow()) << qPrintable(program.output());

    QImage first;
    ASSERT_TRUE(e2e::waitForPicture(program, &first)) << "the view stays black";
    // The test picture loops every half second: compare at offsets within the loop. The
    // information panel, whose figures change too, is left out.
    const QRect moving(0, 0, 1300, kBarTop);
    QImage second;
    int changed = 0;
    for (int step = 0; step < 8 && changed <= 500; ++step) {
        QTest::qWait(130);
        second = program.screenshot("live-picture");
        changed = e2e::changedPixels(first, second, moving);
    }
    EXPECT_GT(changed, 500) << "the picture does not move";

    // The control bar at the bottom, over the picture.
    for (int x : kButtonX) {
        SCOPED_TRACE(x);
        const QPoint centre(x + 60, kBarTop + 60);
        EXPECT_TRUE(darkDisc(second, centre));
        if (x != 1800) { // the test picture is black under the exit button
            EXPECT_TRUE(lit(second, centre - QPoint(52, 0))) << "the picture around the button";
        }
    }
    EXPECT_TRUE(lit(second, {500, kBarTop + 60}));
    EXPECT_TRUE(lit(second, {1300, kBarTop + 60}));

    // The information panel at the top right: white text on a dark card, where the picture
    // has none.
    QImage withInfo;
    EXPECT_TRUE(guitest::waitUntil(
        [&] {
            withInfo = program.screenshot("live-info-panel");
            return e2e::countColour(withInfo, QRect(1300, 0, 620, 320), Qt::white, 40) > 150;
        },
        10000))
        << "no information panel at the top right";

    // The overlay: a utility window over the whole screen, transient for the main window and
    // kept above it.
    const WId mainWindow = program.mainWindow();
    const WId overlay = findOverlay(program);
    ASSERT_NE(overlay, 0u);
    EXPECT_EQ(windowIdIn(guitest::xprop(overlay, "WM_TRANSIENT_FOR")), mainWindow);
    EXPECT_TRUE(guitest::xprop(overlay, "_NET_WM_STATE").contains("_NET_WM_STATE_ABOVE"));
    const QString stacking = guitest::xprop(0, "_NET_CLIENT_LIST_STACKING");
    QList<WId> order;
    for (const QString& id : stacking.split(',', Qt::SkipEmptyParts))
        order << windowIdIn(id);
    EXPECT_GT(order.indexOf(overlay), order.indexOf(mainWindow)) << qPrintable(stacking);

    // The exit button ends the program normally.
    e2e::ControlBar bar{e2e::Screen()};
    ASSERT_TRUE(bar.press(e2e::ControlBar::Exit)) << "no exit button";
    ASSERT_TRUE(program.waitFinished(20000)) << "still running after the exit button";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

// Six clicks at the top right of the picture open the password card; the configured code
// switches multi-stream mode on, which opens the settings panel with its stream buttons.
TEST(ProgramE2E, HiddenModeCodeMakesTheMultiStreamRowsAvailable)
{
    const QString code = QStringLiteral("582947");
    QProcessEnvironment env = e2e::cameraEnvironment();
    env.insert("OSKORA_MULTISTREAM_ACCESS_CODE", code);
    e2e::Program program("hidden-mode");
    ASSERT_TRUE(program.start(env));
    ASSERT_TRUE(program.waitForMainWindow()) << qPrintable(program.output());
    QImage shot;
    ASSERT_TRUE(e2e::waitForPicture(program, &shot));

    // The stream buttons carry a blue check mark; the single-stream panel has none.
    const QColor checkBlue("#0079FF");
    const QRect panelArea(0, 0, 1400, 1080);

    e2e::ControlBar bar{e2e::Screen()};
    ASSERT_TRUE(bar.press(e2e::ControlBar::Settings)) << "no settings button";
    const WId overlay = findOverlay(program);
    ASSERT_NE(overlay, 0u);
    // The panel: the other full-screen utility window of the program.
    const auto panelShown = [&] {
        return program.waitForWindow(
            [&](WId w) { return w != overlay && isFullScreenUtility(program, w); }, 15000);
    };
    ASSERT_NE(panelShown(), 0u) << "the settings button opens no panel";
    QTest::qWait(700);
    const QImage single = program.screenshot("panel-single-stream");
    // Only the column covers the picture.
    EXPECT_GT(e2e::litShare(single, QRect(900, 300, 1000, 600)), 0.5) << "the panel hides the picture";
    const int blueBefore = e2e::countColour(single, panelArea, checkBlue, 40);
    // A press outside the panel's column closes it.
    ASSERT_TRUE(program.click({1700, 500}));
    QTest::qWait(500);

    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(program.click({1910, 6}));
        QTest::qWait(150);
    }
    const WId card = program.waitForWindow([](WId w) {
        const QRect g = e2e::Program::windowGeometry(w);
        return g.size() == QSize(815, 260);
    });
    ASSERT_NE(card, 0u) << "no password card after six clicks";
    const QRect cardRect = e2e::Program::windowGeometry(card);
    // The card drawn (its two teal buttons, inside the rounded corners where the picture shows
    // through) before a press on it, and the window manager's active window before the code.
    const QRect inner = cardRect.adjusted(10, 10, -10, -10);
    ASSERT_TRUE(guitest::waitUntil(
        [&] { return !e2e::colourBox(guitest::grabScreen(inner), QRect(QPoint(), inner.size()), QColor("#03DAC5"), 40).isEmpty(); },
        10000))
        << "the card is not drawn";
    ASSERT_TRUE(program.click(cardRect.topLeft() + QPoint(200, 115)));
    ASSERT_TRUE(guitest::waitUntil([&] { return e2e::activeWindow() == card; }, 10000)) << "the card is not active";
    ASSERT_TRUE(program.type(code));

    // Confirm is the right-hand one of the two teal buttons.
    const QImage cardShot = program.screenshot("password-card");
    const QRect teal = e2e::colourBox(cardShot, inner, QColor("#03DAC5"), 40);
    ASSERT_FALSE(teal.isEmpty()) << "no buttons on the card";
    ASSERT_TRUE(program.click({teal.right() - teal.width() / 4, teal.center().y()}));

    EXPECT_NE(panelShown(), 0u) << "the code opens no panel; card " << cardRect.x() << "," << cardRect.y()
                                << ", buttons " << teal.x() << "," << teal.y() << " " << teal.width() << "x"
                                << teal.height();
    QImage multi;
    EXPECT_TRUE(guitest::waitUntil(
        [&] {
            multi = program.screenshot("panel-multi-stream");
            return e2e::countColour(multi, panelArea, checkBlue, 40) > blueBefore + 20;
        },
        15000))
        << "no stream buttons after the code";
    EXPECT_FALSE(program.output().contains(code)) << "the code must not be logged";
}

} // namespace
