// CameraParamRow: what each fill call does to the slider, the label and the check box, which
// signals it lets out, and how the row answers a real pointer.

#include "CameraParamRow.h"
#include "settings_fixtures.h"

#include <QCheckBox>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Finds the row's child widgets by type, and by object name where a type occurs more than once, so
// the tests can check what the public calls do to the parts on screen. The pointers are borrowed:
// the row owns the widgets and must outlive this struct.
struct RowParts {
    explicit RowParts(CameraParamRow* row)
        : slider(row->findChild<QSlider*>())
        , value(row->findChild<QLabel*>("valueLabel"))
        , name(row->findChild<QLabel*>("nameLabel"))
        , tick(row->findChild<QLabel*>("autoTick"))
        , frame(row->findChild<QWidget*>("autoFrame"))
        , box(row->findChild<QCheckBox*>())
    {
    }
    // A property that was never set reads as an invalid QVariant, so toBool() gives false and the
    // row counts as unlocked.
    bool locked() const { return frame->property("locked").toBool(); }
    bool autoLook() const { return slider->property("auto").toBool(); }
    // With this attribute set, mouse events pass the slider by and go to what lies beneath it. It
    // is separate from isEnabled().
    bool ignoresMouse() const { return slider->testAttribute(Qt::WA_TransparentForMouseEvents); }

    QSlider* slider;
    QLabel* value;
    QLabel* name;
    QLabel* tick;
    QWidget* frame;
    QCheckBox* box;
};

// Flattens the recorded emissions into one list, so a single comparison checks their number, order
// and argument. An empty list means no emission.
QList<bool> autoValues(const QSignalSpy& spy)
{
    QList<bool> out;
    for (const QList<QVariant>& args : spy)
        out << args.at(0).toBool();
    return out;
}

class ParamRowTest : public testing::Test {
protected:
    void SetUp() override
    {
        kit::parkPointer();
        row = new CameraParamRow("亮度", &stage);
        row->move(20, 20);
        // From x 20 with a width of 680 the row ends at 700, which leaves 20 pixels on the right
        // of the 720 wide stage.
        row->resize(680, row->height());
    }
    kit::Stage stage{QSize(720, 120), "#34383C"};
    CameraParamRow* row = nullptr;
};

TEST_F(ParamRowTest, FillsFromAnAnswerAndEmitsOnlyWhenTheCheckStateChanges)
{
    struct Case {
        const char* what;
        bool startChecked;
        int min, max, step, value;
        bool supportAuto, defaultAuto;
        // The expected autoChanged arguments in order, empty when the fill leaves the check state
        // as it was.
        QList<bool> autoSignals;
        // Differs from step only in the first case, where a step of 0 must become 1.
        int expectedStep;
        bool checked, boxEnabled;
    };
    const Case cases[] = {
        {"manual, no auto, step 0", false, 0, 255, 0, 128, false, false, {}, 1, false, false},
        {"auto on an unchecked row", false, -64, 64, 1, 0, true, true, {true}, 1, true, true},
        {"auto on a checked row", true, -64, 64, 1, 0, true, true, {}, 1, true, true},
        {"no auto on a checked row", true, 0, 100, 1, 50, false, false, {false}, 1, false, false},
        {"auto offered, manual now", true, 0, 100, 5, 20, true, false, {false}, 5, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new row for each case, so that the check state left by one case cannot decide whether
        // the next one emits.
        CameraParamRow fresh("x");
        RowParts parts(&fresh);
        // This preparation turns automatic on before the spies exist, so its own signal is not
        // counted.
        if (c.startChecked)
            fresh.setRange(0, 10, 1, 0, true, true);
        QSignalSpy values(&fresh, &CameraParamRow::valueChanged);
        QSignalSpy autos(&fresh, &CameraParamRow::autoChanged);

        fresh.setRange(c.min, c.max, c.step, c.value, c.supportAuto, c.defaultAuto);

        // A fill that moves the slider, such as from 0 to 50 in the fourth case, still sends no
        // valueChanged.
        EXPECT_EQ(values.count(), 0);
        EXPECT_EQ(autoValues(autos), c.autoSignals);
        EXPECT_EQ(parts.slider->minimum(), c.min);
        EXPECT_EQ(parts.slider->maximum(), c.max);
        EXPECT_EQ(parts.slider->singleStep(), c.expectedStep);
        EXPECT_EQ(parts.slider->pageStep(), c.expectedStep);
        EXPECT_EQ(parts.slider->value(), c.value);
        EXPECT_EQ(parts.value->text(), QString::number(c.value));
        EXPECT_EQ(fresh.isAuto(), c.checked);
        EXPECT_EQ(parts.box->isEnabled(), c.boxEnabled);
        // The lock follows supportAuto and not the check state: the last case is unchecked and yet
        // unlocked.
        EXPECT_EQ(parts.locked(), !c.boxEnabled);
        // The row is never shown here, so isVisible() would be false in all cases; isVisibleTo()
        // tells whether the tick would appear with its row.
        EXPECT_EQ(parts.tick->isVisibleTo(&fresh), c.checked);
        EXPECT_EQ(parts.autoLook(), c.checked);
        EXPECT_EQ(parts.ignoresMouse(), c.checked);
        EXPECT_EQ(parts.value->isEnabled(), !c.checked);
        EXPECT_FALSE(parts.box->isHidden());
    }
}

TEST_F(ParamRowTest, SetAutoIsSilentAndAClickOnTheBoxHandsTheSliderBack)
{
    RowParts parts(row);
    row->setRange(0, 100, 1, 40, true, false);
    ASSERT_TRUE(guitest::showAndWait(&stage));
    QSignalSpy autos(row, &CameraParamRow::autoChanged);

    // Goes from unchecked to checked without a signal, whereas setRange() emits for the same
    // change.
    row->setAuto(true);
    EXPECT_EQ(autos.count(), 0);
    EXPECT_TRUE(row->isAuto());
    EXPECT_TRUE(parts.ignoresMouse());
    // Automatic look: a dark handle with a white ring.
    const QPoint handle = parts.slider->mapFromGlobal(settingstest::handleCenter(parts.slider));
    // The point is kept in slider coordinates. The value stays at 40, so the same point serves for
    // the colour check after the click on the box.
    EXPECT_TRUE(guitest::waitForPixel(parts.slider, handle, QColor("#34383C"), 12));

    // A click on the groove of an automatic row does not move the slider.
    QSignalSpy values(row, &CameraParamRow::valueChanged);
    guitest::mouseClick(parts.slider->mapToGlobal(QPoint(parts.slider->width() - 30, parts.slider->height() / 2)));
    // With no signal expected there is nothing to wait for, so a fixed pause gives an unwanted one
    // time to arrive.
    QTest::qWait(300);
    EXPECT_EQ(values.count(), 0);
    EXPECT_EQ(row->value(), 40);

    guitest::mouseClick(kit::globalCenter(parts.box));
    ASSERT_TRUE(autos.wait(3000));
    EXPECT_EQ(autoValues(autos), QList<bool>{false});
    EXPECT_FALSE(parts.ignoresMouse());
    EXPECT_FALSE(parts.tick->isVisible());
    EXPECT_TRUE(guitest::waitForPixel(parts.slider, handle, QColor("#FFFFFF"), 12));
}

TEST_F(ParamRowTest, DisablingACheckedRowEmitsAutoOffOnceAndLocksIt)
{
    RowParts parts(row);
    row->setRange(0, 100, 1, 40, true, true);
    // Attached after the fill, which itself turns automatic on, so the list holds only what
    // disabling sends.
    QSignalSpy autos(row, &CameraParamRow::autoChanged);

    row->setRowEnabled(false);
    EXPECT_EQ(autoValues(autos), QList<bool>{false});
    EXPECT_FALSE(parts.box->isEnabled());
    EXPECT_FALSE(row->isAuto());
    EXPECT_TRUE(parts.locked());
    EXPECT_FALSE(parts.tick->isVisibleTo(row));
    EXPECT_FALSE(parts.slider->isEnabled());
    EXPECT_FALSE(parts.name->isEnabled());

    // With the slider disabled, the automatic look leaves the value label greyed.
    row->applyAutoState(false);
    // The label needs both manual mode and an enabled slider; here the first holds and the second
    // does not.
    EXPECT_FALSE(parts.value->isEnabled());

    // Enabling alone keeps the lock; the dialogs follow it with a fill.
    row->setRowEnabled(true);
    EXPECT_TRUE(parts.locked());
    // supportAuto is true in this fill, and that is what releases the lock.
    row->setRange(0, 100, 1, 40, true, false);
    EXPECT_FALSE(parts.locked());
    EXPECT_FALSE(parts.ignoresMouse());
    EXPECT_TRUE(parts.value->isEnabled());
}

TEST_F(ParamRowTest, DraggingEmitsOneSignalPerValueAndTheLabelFollows)
{
    RowParts parts(row);
    row->setRange(0, 100, 1, 20, false, false);
    ASSERT_TRUE(guitest::showAndWait(&stage));
    QSignalSpy values(row, &CameraParamRow::valueChanged);

    // A pixel is less than a value here, so past the first change every value comes in turn.
    QPoint at = settingstest::handleCenter(parts.slider);
    guitest::mouseMove(at);
    guitest::mouseDown();
    // Ends at the sixth signal. The limit of 200 moves stops a drag the slider does not follow,
    // and the count check below then fails.
    for (int i = 0; i < 200 && values.count() < 6; ++i) {
        at += QPoint(1, 0);
        guitest::mouseMove(at);
        // One pointer move at a time, so that no two reach Qt as one.
        QTest::qWait(20);
        // The first moves may change nothing, and last() needs a list that is not empty.
        if (!values.isEmpty()) {
            EXPECT_EQ(parts.value->text(), QString::number(values.last().at(0).toInt()));
        }
    }
    guitest::mouseUp();
    guitest::waitUntil([&] { return !parts.slider->isSliderDown(); }, 2000);

    // Fatal on a wrong count, because the lines below index into the list.
    ASSERT_EQ(values.count(), 6);
    // The first change may skip values, so it only has to lie above 20; from there the steps are
    // exact. If it is 22, the signals run from 22 to 27, and 27 is first + 5.
    const int first = values.at(0).at(0).toInt();
    EXPECT_GT(first, 20);
    for (int i = 1; i < values.count(); ++i)
        EXPECT_EQ(values.at(i).at(0).toInt(), first + i);
    EXPECT_EQ(row->value(), first + 5);
    EXPECT_EQ(parts.value->text(), QString::number(first + 5));
}

} // namespace
