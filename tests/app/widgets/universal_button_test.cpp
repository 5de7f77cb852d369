// UniversalButton's state machine and painting, and RightIconButton's layout, read from the
// screen while the X pointer drives the buttons.

#include "RightIconButton.h"
#include "UniversalButton.h"
#include "kit_fixtures.h"

#include <QPainter>
#include <QPixmap>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

using guitest::waitForPixel;

// Real pointer moves, presses and enable or check calls drive buttons on a shown stage window, and
// screen pixels are then compared with the colours each state should paint. ButtonTest owns the
// icon files, the stage and the pointer's starting state. The icon and toggle tests hand runSteps
// a list of actions in which each step starts from the state the last one left, so the steps
// cannot be reordered. The later tests check layout by finding the box a solid colour covers in a
// grabbed image.
const QColor kRed("#FF0000"), kGreen("#00FF00"), kBlue("#0000FF"), kYellow("#FFFF00"), kMagenta("#FF00FF");

struct Step {
    const char* what;
    // Runs inside runSteps, so a lambda may capture the test's locals by reference.
    std::function<void()> action;
    QColor fill; // invalid: not checked
    QColor icon;
};

// Runs the steps on button, checking the fill at fillAt and the icon colour at the centre.
void runSteps(UniversalButton* button, const std::vector<Step>& steps, const QPoint& fillAt)
{
    // In the button's own coordinates, like fillAt; taken once, so a step must not resize the
    // button.
    const QPoint iconAt = button->rect().center();
    for (const Step& s : steps) {
        s.action();
        if (s.fill.isValid()) {
            // A failed expectation does not end the run, so later steps still act from the state
            // reached here; the step's text tells them apart.
            EXPECT_TRUE(waitForPixel(button, fillAt, s.fill)) << s.what << ": fill";
        }
        if (s.icon.isValid()) {
            EXPECT_TRUE(waitForPixel(button, iconAt, s.icon)) << s.what << ": icon";
        }
    }
}

class ButtonTest : public testing::Test {
protected:
    // Runs after the stage is built. A pointer left over the button by an earlier test would turn
    // the first "shown" step into a hover.
    void SetUp() override { kit::parkPointer(); }
    // Keeps a press that a test did not finish from carrying over into the next one.
    void TearDown() override { guitest::mouseUp(); }
    // Declared before the stage, so it is destroyed after the stage and the buttons parented to
    // it.
    kit::SvgFiles svg;
    kit::Stage stage{QSize(300, 200)};
};

TEST_F(ButtonTest, ToggleButtonFillAndIconFollowMouseCheckAndEnable)
{
    UniversalButton* b = UniversalButton::createToggleButton(svg.solid("n", "#FF0000"), svg.solid("h", "#00FF00"),
        svg.solid("p", "#0000FF"), svg.solid("c", "#FFFF00"), QSize(80, 40), &stage);
    b->move(50, 50);
    EXPECT_EQ(b->size(), QSize(80, 40));
    EXPECT_TRUE(b->isCheckable());
    EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
    ASSERT_TRUE(guitest::showAndWait(&stage));
    // Taken after the stage is shown, when its place on the screen is settled.
    const QPoint inside = kit::globalCenter(b);
    // With the button at (50, 50) this is (20, 20) on the stage: off the button but still over the
    // window.
    const QPoint outside = b->mapToGlobal(QPoint(-30, -30));
    // Normal and hover share one fill, and so do pressed and checked, so only the icon colour
    // tells those pairs apart.
    const QColor normal("#55585B"), blue("#2A4563"), disabled("#AAAAAA");

    // Two results are easy to misread. Enabling a button that is still checked brings back the
    // checked icon over the normal fill, and unchecking by code shows the normal icon although the
    // pointer has not left the button.
    runSteps(b,
        {
            {"shown", [] {}, normal, kRed},
            {"enter", [&] { guitest::mouseMove(inside); }, normal, kGreen},
            {"press", [] { guitest::mouseDown(); }, blue, kBlue},
            {"release checks", [] { guitest::mouseUp(); }, blue, kYellow},
            {"leave while checked", [&] { guitest::mouseMove(outside); }, blue, kYellow},
            {"enter while checked", [&] { guitest::mouseMove(inside); }, blue, kYellow},
            {"disable while checked", [&] { b->setEnabled(false); }, disabled, kRed},
            {"enable while checked", [&] { b->setEnabled(true); }, normal, kYellow},
            {"click unchecks", [&] { guitest::mouseClick(inside); }, normal, kGreen},
            {"checked by code", [&] { b->setChecked(true); }, blue, kYellow},
            {"unchecked by code", [&] { b->setChecked(false); }, normal, kRed},
        },
        QPoint(3, 3));
    EXPECT_FALSE(b->isChecked());
    guitest::saveImage(guitest::grabOnScreen(b), "toggle-final");
}

TEST_F(ButtonTest, ToggleButtonBackgroundColoursKeepDefaultsForInvalidOnes)
{
    UniversalButton* b = UniversalButton::createToggleButton(svg.solid("n", "#FF0000"), QString(), QString(),
        QString(), QSize(80, 40), &stage);
    // The order is normal, hover, pressed, checked, disabled. The three empty icon paths above
    // make each state fall back to the red normal icon, so only the fill changes in this test.
    b->setBackgroundColors(QColor("#101080"), QColor("#108010"), QColor(), QColor(), QColor());
    b->move(50, 50);
    ASSERT_TRUE(guitest::showAndWait(&stage));
    runSteps(b,
        {
            {"normal", [] {}, QColor("#101080"), kRed},
            {"hover", [&] { guitest::mouseMove(kit::globalCenter(b)); }, QColor("#108010"), kRed},
            {"pressed keeps its default", [] { guitest::mouseDown(); }, QColor("#2A4563"), kRed},
            {"checked keeps its default, shows the normal icon", [] { guitest::mouseUp(); }, QColor("#2A4563"), kRed},
            {"disabled keeps its default", [&] { b->setEnabled(false); }, QColor("#AAAAAA"), kRed},
        },
        QPoint(3, 3));
}

// The capture overlay's control buttons: an icon button with pressed and disabled pictures
// and a hover picture it never shows.
TEST_F(ButtonTest, IconButtonShowsNormalIconUnderTheMouse)
{
    UniversalButton* b = UniversalButton::createIconButton(svg.solid("n", "#FF0000"), QSize(60, 60), &stage);
    b->setSvgIcons(svg.solid("n", "#FF0000"), svg.solid("h", "#00FF00"), svg.solid("p", "#0000FF"), QString(),
        svg.solid("d", "#FF00FF"));
    b->setGeometry(50, 50, 60, 60);
    int clicks = 0;
    QObject::connect(b, &QPushButton::clicked, [&] { ++clicks; });
    ASSERT_TRUE(guitest::showAndWait(&stage));
    // Needs the native window, so it follows the show; it must also precede the steps, because the
    // count below includes the release of the first click.
    guitest::WindowEventCounter releases(stage.windowHandle(), QEvent::MouseButtonRelease);
    const QPoint inside = kit::globalCenter(b);
    const QColor stageColor("#101010");

    runSteps(b,
        {
            {"shown", [] {}, stageColor, kRed},
            {"enter (IconHover)", [&] { guitest::mouseMove(inside); }, stageColor, kRed},
            {"press", [] { guitest::mouseDown(); }, stageColor, kBlue},
            {"release", [] { guitest::mouseUp(); }, stageColor, kRed},
            {"disabled", [&] { b->setEnabled(false); }, stageColor, kMagenta},
            {"presses while disabled change nothing",
                [&] {
                    guitest::mouseClick(inside);
                    // The colours are the same before and after this click, so a pixel check alone
                    // could pass before the click arrives. The second release, after the one in
                    // the "release" step, proves that it reached the window.
                    ASSERT_TRUE(releases.waitFor(2));
                },
                stageColor, kMagenta},
            {"enabled", [&] { b->setEnabled(true); }, stageColor, kRed},
        },
        QPoint(2, 2));
    // The one full press and release while enabled; the click on the disabled button adds nothing.
    EXPECT_EQ(clicks, 1);
}

// Fill, border and text colours by state; the full-block text gives solid text pixels.
TEST_F(ButtonTest, TextButtonColoursByState)
{
    QFont font;
    font.setPixelSize(20);
    UniversalButton* b = UniversalButton::createTextButton(QString(2, QChar(0x2588)), font, QSize(120, 50), &stage);
    b->move(50, 50);
    EXPECT_EQ(b->size(), QSize(120, 50));
    EXPECT_EQ(b->font().pixelSize(), 20);
    ASSERT_TRUE(guitest::showAndWait(&stage));
    // Inside the border and left of the centred text, so it samples the fill alone.
    const QPoint fillAt(12, 25);
    const QPoint textAt = b->rect().center();
    struct Row {
        const char* what;
        std::function<void()> action;
        QColor fill, text;
    } rows[] = {
        {"normal", [] {}, QColor("#34383C"), QColor("#C3C4C5")},
        {"hover", [&] { guitest::mouseMove(kit::globalCenter(b)); }, QColor("#3F4449"), QColor("#C3C4C5")},
        {"pressed", [] { guitest::mouseDown(); }, QColor("#2B2F33"), QColor("#C3C4C5")},
        {"released", [] { guitest::mouseUp(); }, QColor("#3F4449"), QColor("#C3C4C5")},
        {"left", [] { kit::parkPointer(); }, QColor("#34383C"), QColor("#C3C4C5")},
        {"disabled", [&] { b->setEnabled(false); }, QColor("#34383C"), QColor("#777777")},
    };
    for (const Row& r : rows) {
        r.action();
        EXPECT_TRUE(waitForPixel(b, fillAt, r.fill)) << r.what << " fill";
        EXPECT_TRUE(waitForPixel(b, textAt, r.text)) << r.what << " text";
        guitest::saveImage(guitest::grabOnScreen(b), QString("text-button-%1").arg(r.what));
    }
    // The border follows the text colour: its column is lighter than the fill.
    const QColor border = guitest::screenPixel(b->mapToGlobal(QPoint(0, 25)));
    // The last row left the button disabled: the fill's red is 0x34 and the text's is 0x77, so
    // 0x40 separates them without fixing the border's exact shade.
    EXPECT_GT(border.red(), 0x40) << border.name().toStdString();
}

// A press released outside the button clicks nothing and leaves the hover look until the
// next leave event.
TEST_F(ButtonTest, ReleaseOutsideKeepsHoverUntilLeave)
{
    UniversalButton* b = UniversalButton::createTextButton("x", QFont(), QSize(100, 40), &stage);
    b->move(50, 50);
    int clicks = 0;
    QObject::connect(b, &QPushButton::clicked, [&] { ++clicks; });
    ASSERT_TRUE(guitest::showAndWait(&stage));
    // QTest sends events to the widget without moving the X pointer, which stays parked. That
    // allows a release at (250, 150), outside the 100 x 40 button, and is why the leave event
    // below is sent by hand.
    QTest::mousePress(b, Qt::LeftButton, Qt::NoModifier, QPoint(50, 20));
    ASSERT_TRUE(waitForPixel(b, QPoint(12, 20), QColor("#2B2F33")));
    QTest::mouseRelease(b, Qt::LeftButton, Qt::NoModifier, QPoint(250, 150));
    EXPECT_TRUE(waitForPixel(b, QPoint(12, 20), QColor("#3F4449")));
    EXPECT_EQ(clicks, 0);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(b, &leave);
    EXPECT_TRUE(waitForPixel(b, QPoint(12, 20), QColor("#34383C")));
}

TEST_F(ButtonTest, IconButtonSizeHintIsThePreferredSize)
{
    UniversalButton* unsized = UniversalButton::createIconButton(svg.solid("n", "#FF0000"), QSize(-1, -1), &stage);
    EXPECT_EQ(unsized->sizeHint(), QSize(-1, -1));
    EXPECT_EQ(unsized->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(unsized->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    UniversalButton* sized = UniversalButton::createIconButton(svg.solid("n", "#FF0000"), QSize(120, 120), &stage);
    EXPECT_EQ(sized->sizeHint(), QSize(120, 120));
    EXPECT_EQ(sized->minimumSizeHint(), QSize(120, 120));
    // A size with a negative side is ignored and the earlier preferred size stays.
    sized->setButtonSize(QSize(-5, 10));
    EXPECT_EQ(sized->sizeHint(), QSize(120, 120));
}

// Where the icon lands in a 60 x 40 icon button.
TEST_F(ButtonTest, IconRectFitsLargeIconsAndCentresSmallOnes)
{
    // Large icons shrink by the smaller of the two ratios and keep their shape: 100 x 50 in 60 x
    // 40 scales by min(0.6, 0.8) to 60 x 30, leaving (40 - 30) / 2 = 5 above. Small icons are not
    // enlarged.
    struct Case {
        const char* what;
        QSize svgSize;
        QSize iconSize; // (-1, -1): the SVG's own
        QRect expected;
    } cases[] = {
        {"own size, centred", {20, 20}, {-1, -1}, {20, 10, 20, 20}},
        {"wider than the button, fitted", {100, 50}, {-1, -1}, {0, 5, 60, 30}},
        {"taller than the button, fitted", {20, 80}, {-1, -1}, {25, 0, 10, 40}},
        {"icon size given", {20, 20}, {30, 30}, {15, 5, 30, 30}},
        {"icon size larger than the button", {20, 20}, {80, 80}, {10, 0, 40, 40}},
    };
    int i = 0;
    for (const Case& c : cases) {
        UniversalButton* b = UniversalButton::createIconButton(
            svg.solid(QString("s%1").arg(i++), "#FF0000", c.svgSize.width(), c.svgSize.height()), QSize(60, 40),
            &stage);
        b->setIconSize(c.iconSize);
        b->setGeometry(50, 50, 60, 40);
        // The stage is already visible from the second case on, and Qt keeps a child added to a
        // visible parent hidden until it is shown.
        b->show();
        ASSERT_TRUE(guitest::showAndWait(&stage));
        QRect box;
        // The result is not needed: box keeps the last measurement, and the check below reports it
        // if the wait runs out.
        guitest::waitUntil([&] {
            box = kit::boxOf(guitest::grabOnScreen(b), kRed, 40);
            return box == c.expected;
        });
        EXPECT_EQ(box, c.expected) << c.what;
        // The next button takes the same place, so this one must be gone before the next grab.
        delete b;
    }
    UniversalButton* broken = UniversalButton::createIconButton(svg.broken("b"), QSize(60, 40), &stage);
    broken->setGeometry(50, 50, 60, 40);
    broken->show();
    // No pixel is expected to change, so there is nothing to poll for; a fixed delay gives
    // painting its chance.
    QTest::qWait(100);
    EXPECT_TRUE(kit::boxOf(guitest::grabOnScreen(broken), QColor("#101010"), 0) == broken->rect())
        << "a picture that does not load paints nothing";
}

// Text centred between x = 12 and w - 40, icon 12 pixels inside the right edge.
TEST_F(ButtonTest, RightIconButtonPlacesTextAndIcon)
{
    auto* b = new RightIconButton(&stage);
    b->setStyleSheet("QPushButton{background:#000000;border:none;color:#FFFFFF;}");
    QFont font;
    font.setPixelSize(20);
    b->setFont(font);
    b->setText(QString(3, QChar(0x2588)));
    b->setGeometry(20, 50, 240, 40);
    ASSERT_TRUE(guitest::showAndWait(&stage));
    // The text area is 240 - 52 = 188 wide and starts at 12, so its centre is 106. With three
    // blocks the middle of a glyph lies there, not a joint.
    ASSERT_TRUE(waitForPixel(b, QPoint(12 + (240 - 52) / 2, 20), Qt::white));
    QImage shot = guitest::grabOnScreen(b);
    const QRect text = kit::boxOf(shot, Qt::white, 30);
    EXPECT_NEAR(text.center().x(), 12 + (240 - 52) / 2, 2);
    // No red before the icon is set, so the red found later can only be the icon.
    EXPECT_TRUE(kit::boxOf(shot, kRed).isEmpty());

    QPixmap red(16, 16);
    red.fill(kRed);
    b->setIcon(QIcon(red));
    b->setIconSize(QSize(16, 16));
    ASSERT_TRUE(waitForPixel(b, QPoint(240 - 20, 20), kRed));
    shot = guitest::grabOnScreen(b);
    // The left edge is 240 - 12 - 16 = 212 and the top is (40 - 16) / 2 = 12.
    EXPECT_EQ(kit::boxOf(shot, kRed), QRect(240 - 12 - 16, (40 - 16) / 2, 16, 16));
    // The same centre as without an icon: the right-hand space is reserved either way.
    EXPECT_NEAR(kit::boxOf(shot, Qt::white, 30).center().x(), 12 + (240 - 52) / 2, 2);
    guitest::saveImage(shot, "right-icon-button");
}

} // namespace
