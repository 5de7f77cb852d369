// SwitchButton and SwitchRow, InfoRow, SvgIconLabel and ToastLabel on the screen.

#include "InfoRow.h"
#include "SvgIconLabel.h"
#include "SwitchButton.h"
#include "SwitchRow.h"
#include "ToastLabel.h"
#include "kit_fixtures.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

using guitest::waitForPixel;

class KitTest : public testing::Test {
protected:
    void SetUp() override { kit::parkPointer(); }
    kit::Stage stage{QSize(700, 300)};
};

// The switch pictures: the off knob sits left on a grey track, the on knob right on blue.
const QPoint kLeftKnob(22, 21), kRightKnob(72, 21);
const QColor kOnTrack("#0079FF"), kOnKnob("#FFFFFF"), kOffTrack("#55585B"), kOffKnob("#C3C4C5");

testing::AssertionResult showsOn(SwitchButton* s, bool on)
{
    auto left = waitForPixel(s, kLeftKnob, on ? kOnTrack : kOffKnob, 6);
    if (!left)
        return left << (on ? " (wanted on)" : " (wanted off)");
    auto right = waitForPixel(s, kRightKnob, on ? kOnKnob : kOffTrack, 6);
    return right ? right : right << (on ? " (wanted on)" : " (wanted off)");
}

TEST_F(KitTest, SwitchRowEmitsOncePerClickAndNeverFromSetChecked)
{
    auto* row = new SwitchRow("人脸跟踪", &stage);
    row->setGeometry(20, 20, 400, 60);
    SwitchButton* sw = row->switchButton();
    EXPECT_EQ(sw->size(), QSize(94, 42));
    EXPECT_TRUE(sw->isCheckable());
    QSignalSpy user(row, &SwitchRow::userToggled);
    ASSERT_TRUE(guitest::showAndWait(&stage));
    EXPECT_TRUE(showsOn(sw, false));

    struct Step {
        const char* what;
        std::function<void()> action;
        bool on;
        QList<bool> emitted; // userToggled arguments so far
    } steps[] = {
        {"click turns on", [&] { guitest::mouseClick(kit::globalCenter(sw)); }, true, {true}},
        {"click turns off", [&] { guitest::mouseClick(kit::globalCenter(sw)); }, false, {true, false}},
        {"setChecked(true)", [&] { sw->setChecked(true); }, true, {true, false}},
        {"setChecked(true) again", [&] { sw->setChecked(true); }, true, {true, false}},
        {"QAbstractButton::setChecked(false)", [&] { sw->QAbstractButton::setChecked(false); }, false,
            {true, false}},
        {"click turns on again", [&] { guitest::mouseClick(kit::globalCenter(sw)); }, true, {true, false, true}},
    };
    for (const Step& s : steps) {
        s.action();
        EXPECT_TRUE(showsOn(sw, s.on)) << s.what;
        EXPECT_EQ(sw->isChecked(), s.on) << s.what;
        if (s.emitted.size() > user.size()) {
            EXPECT_TRUE(user.wait(5000)) << s.what;
        }
        QList<bool> got;
        for (const QList<QVariant>& args : user)
            got << args.at(0).toBool();
        EXPECT_EQ(got, s.emitted) << s.what;
    }
    guitest::saveImage(guitest::grabOnScreen(row), "switch-row-on");
}

// With the switch's signals blocked its picture falls behind; setChecked with the state it
// already has puts the right picture back, silently.
TEST_F(KitTest, SetCheckedWithTheSameStateFixesThePicture)
{
    auto* sw = new SwitchButton(&stage);
    sw->move(20, 20);
    QSignalSpy toggled(sw, &QAbstractButton::toggled);
    ASSERT_TRUE(guitest::showAndWait(&stage));
    sw->blockSignals(true);
    sw->QAbstractButton::setChecked(true);
    sw->blockSignals(false);
    ASSERT_TRUE(showsOn(sw, false));
    sw->setChecked(true);
    EXPECT_TRUE(showsOn(sw, true));
    EXPECT_EQ(toggled.size(), 0);
}

TEST_F(KitTest, InfoRowValueColourAndPlainText)
{
    const QString block(2, QChar(0x2588));
    auto* plain = new InfoRow(block, &stage);
    auto* highlighted = new InfoRow("版本", &stage, true);
    plain->setGeometry(20, 20, 600, 40);
    highlighted->setGeometry(20, 80, 600, 40);
    plain->setValue(block);
    highlighted->setValue("<font color=\"#FF0000\">" + block + "</font>");
    ASSERT_TRUE(guitest::showAndWait(&stage));

    // Name, 80 pixels, value: the first value pixel is 80 past the name's end.
    ASSERT_TRUE(guitest::waitUntil([&] { return !kit::boxOf(guitest::grabOnScreen(plain), QColor("#C3C7C8")).isEmpty(); }));
    const QImage row = guitest::grabOnScreen(plain);
    const QRect name = kit::boxOf(row, Qt::white);
    const QRect value = kit::boxOf(row, QColor("#C3C7C8"));
    ASSERT_FALSE(name.isEmpty());
    EXPECT_NEAR(value.left() - name.right(), 80, 4);

    // Markup is shown as text: no red, and the value's blue covers the markup's characters.
    const QImage high = guitest::grabOnScreen(highlighted);
    EXPECT_TRUE(kit::boxOf(high, QColor("#FF0000"), 30).isEmpty());
    const QRect blue = kit::boxOf(high, QColor("#4da3ff"), 30);
    ASSERT_FALSE(blue.isEmpty());
    EXPECT_GT(blue.width(), 3 * value.width());
    guitest::saveImage(guitest::grabOnScreen(&stage), "info-rows");
}

TEST_F(KitTest, SvgIconLabelFillsItsSizeAndPaintsNothingForABadFile)
{
    kit::SvgFiles svg;
    auto* label = new SvgIconLabel(&stage);
    EXPECT_EQ(label->sizeHint(), QSize(16, 16));
    EXPECT_TRUE(label->testAttribute(Qt::WA_TransparentForMouseEvents));
    label->setSvgPath(svg.solid("red", "#FF0000", 10, 10));
    label->setIconSize(QSize(20, 30));
    EXPECT_EQ(label->size(), QSize(20, 30));
    EXPECT_EQ(label->sizeHint(), QSize(20, 30));
    label->move(30, 30);
    ASSERT_TRUE(guitest::showAndWait(&stage));
    ASSERT_TRUE(waitForPixel(label, QPoint(10, 15), QColor("#FF0000")));
    EXPECT_EQ(kit::boxOf(guitest::grabOnScreen(label), QColor("#FF0000")), QRect(0, 0, 20, 30));

    label->setSvgPath(svg.broken("bad"));
    EXPECT_TRUE(waitForPixel(label, QPoint(10, 15), QColor("#101010")));
    EXPECT_EQ(label->size(), QSize(20, 30));
}

// Toasts on a white stage, so the background's alpha shows in the grey it leaves.
class ToastTest : public KitTest {
protected:
    kit::Stage white{QSize(700, 200), "#FFFFFF"};
};

TEST_F(ToastTest, BackgroundByType)
{
    auto* toast = new ToastLabel(&white);
    toast->move(20, 20);
    ASSERT_TRUE(guitest::showAndWait(&white));
    EXPECT_FALSE(toast->isVisible());
    const struct {
        int type;
        QColor over; // the background over white
    } cases[] = {
        {1, QColor(153, 153, 153)},  // black at 0.4
        {2, QColor(210, 132, 132)},  // (180, 50, 50) at 0.6
        {0, QColor(115, 115, 115)},  // black at 0.55
        {3, QColor(115, 115, 115)},
        {-1, QColor(115, 115, 115)},
    };
    for (const auto& c : cases) {
        toast->showToast("提示", c.type, 0);
        EXPECT_TRUE(waitForPixel(toast, QPoint(4, toast->height() / 2), c.over, 3)) << "type " << c.type;
    }
    guitest::saveImage(guitest::grabOnScreen(toast), "toast-default");
}

TEST_F(ToastTest, SizedToItsTextAndElidedToTheMaximumWidth)
{
    auto* toast = new ToastLabel(&white);
    toast->move(20, 20);
    ASSERT_TRUE(guitest::showAndWait(&white));

    toast->showToast("照片已保存", 1, 0);
    const QFontMetrics fm(toast->font());
    EXPECT_EQ(toast->size(), QSize(40 + fm.horizontalAdvance("照片已保存"), fm.height() + 30));
    EXPECT_EQ(toast->text(), "照片已保存");

    const QString longText = QString("照片已保存到 /home/user/Documents/Oskora/").repeated(6);
    for (int max : {520, 300}) {
        toast->setMaxWidth(max);
        toast->showToast(longText, 1, 0);
        EXPECT_LE(toast->width(), max);
        EXPECT_GT(toast->width(), max - 40);
        EXPECT_TRUE(toast->text().endsWith(QChar(0x2026))) << qPrintable(toast->text());
        EXPECT_TRUE(waitForPixel(toast, QPoint(4, toast->height() / 2), QColor(153, 153, 153), 3));
        guitest::saveImage(guitest::grabOnScreen(&white), QString("toast-elided-%1").arg(max));
    }
    // Markup stays text: the drawn text is as wide as the markup's characters.
    toast->showToast("<b>粗体</b>", 1, 0);
    ASSERT_TRUE(guitest::waitUntil([&] { return !kit::boxOf(guitest::grabOnScreen(toast), Qt::white, 60).isEmpty(); }));
    const QRect text = kit::boxOf(guitest::grabOnScreen(toast), Qt::white, 60);
    EXPECT_GT(text.width(), toast->fontMetrics().horizontalAdvance("<b>粗体</b>") * 8 / 10);
}

// A second toast keeps its whole time: it is not hidden by the first one's timer.
TEST_F(ToastTest, SecondToastKeepsItsFullDuration)
{
    auto* toast = new ToastLabel(&white);
    ASSERT_TRUE(guitest::showAndWait(&white));
    toast->showToast("first", 1, 2000);
    QTest::qWait(1000);
    ASSERT_TRUE(toast->isVisible());
    QElapsedTimer clock;
    clock.start();
    toast->showToast("second", 1, 2000);
    ASSERT_TRUE(guitest::waitUntil([&] { return !toast->isVisible(); }, 10000));
    // The first toast's timer would have hidden it after about 1000 ms (coarse timers may fire 5% early).
    EXPECT_GE(clock.elapsed(), 1800);

    // No duration: stays until hidden, also when an earlier toast had one.
    toast->showToast("timed", 1, 300);
    toast->showToast("kept", 1, 0);
    QTest::qWait(700);
    EXPECT_TRUE(toast->isVisible());
    EXPECT_TRUE(toast->testAttribute(Qt::WA_TransparentForMouseEvents));
}

} // namespace
