// The camera control, image and record dialogs against a real CameraController and a scripted
// camera that answers range queries the way the main window's wiring delivers them.

#include "CameraControlDialog.h"
#include "CameraController.h"
#include "CameraImageDialog.h"
#include "CameraParamRow.h"
#include "CameraRecordDialog.h"
#include "SwitchButton.h"
#include "UniversalButton.h"
#include "SidePopupSelector.h"
#include "settings_fixtures.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace {

// The position of a name here is the type number the tests use for it: "Pu_Brightness" is 0,
// "Pu_Hue" 2, "Ct_Exposure" 14, "Ct_Focus" 16. The loop bound in answerAll and the numbers written
// out in the tests rely on this order, so a name added or moved in the middle shifts all that
// follow it.
const QStringList kNames = {"Pu_Brightness", "Pu_Contrast", "Pu_Hue", "Pu_Saturation", "Pu_Sharpness", "Pu_Gamma",
                            "Pu_ColorEnable", "Pu_WhiteBalance", "Pu_BacklightCompensation", "Pu_Gain", "Ct_Pan",
                            "Ct_Tilt", "Ct_Roll", "Ct_Zoom", "Ct_Exposure", "Ct_Iris", "Ct_Focus"};

// One scripted reply, filled by position in the tests: enable, minimum, maximum, step, value,
// supports auto, is auto. Its fields are handed to InitSlider in this same order.
struct Answer {
    bool enable;
    int min, max, step, value;
    bool supportAuto, isAuto;
};

// Stands in for the main window and view 0: a type request reaches it queued and is answered
// through CameraController::InitSlider; value and auto requests are recorded.
class ScriptedCamera : public QObject {
public:
    // The controller is borrowed, not owned, and must exist before the camera since the
    // connections are made here.
    explicit ScriptedCamera(CameraController* controller)
        : m_controller(controller)
    {
        // Queued, so a request is never answered inside the emission that made it. The dialogs
        // move on only when the event loop runs, and a test that never runs it sees no answer from
        // here.
        connect(controller, &CameraController::sigPuCtPropertyTypeChanged, this,
                [this](int type) {
                    requests << type;
                    // count() is asked before operator[] so that an unscripted type adds no zeroed
                    // entry to the map. Such a type is recorded but gets no reply, which leaves
                    // the asking dialog waiting.
                    if (!silent && answers.count(type)) {
                        const Answer& a = answers[type];
                        m_controller->InitSlider(type, a.enable, a.min, a.max, a.step, a.value, a.supportAuto, a.isAuto);
                    }
                },
                Qt::QueuedConnection);
        // These two are plain connections within one thread, so an entry is recorded at the moment
        // the controller emits, in the order of emission.
        connect(controller, &CameraController::sigUpdateVideoWidgetProperty, this,
                [this](int type, int value) { values.append({type, value}); });
        connect(controller, &CameraController::sigUpdateVideoWidgetPropertyAuto, this,
                [this](int type, bool on) { autos.append({type, on}); });
    }
    // Every control answers supported, manual, value 100 + type.
    void answerAll()
    {
        for (int t = 0; t < 17; ++t)
            answers[t] = {true, 0, 1000, 1, 100 + t, false, false};
    }
    // The types of both kinds of write, values first and autos after them, so the order is not
    // that of arrival. Repeats are kept; the tests use it only to ask whether a type was written
    // at all.
    QList<int> writtenTypes() const
    {
        QList<int> out;
        for (const auto& v : values)
            out << v.first;
        for (const auto& a : autos)
            out << a.first;
        return out;
    }
    // Forgets what was recorded but keeps the scripted answers, so the next sequence gets the same
    // replies and its requests count from zero again.
    void clear()
    {
        requests.clear();
        values.clear();
        autos.clear();
    }

    std::map<int, Answer> answers;
    bool silent = false;
    QList<int> requests;
    QList<QPair<int, int>> values;
    QList<QPair<int, bool>> autos;

private:
    CameraController* m_controller;
};

// Counts the mouse presses a widget is given.
class PressCounter : public QObject {
public:
    // The filter sits on this one widget, so a press counts only when Qt delivers it to that
    // widget itself. The second press of a double click arrives as MouseButtonDblClick and is not
    // counted.
    explicit PressCounter(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            ++count;
        // Returning false passes the event on, so counting does not change what the widget does
        // with it.
        return false;
    }
    int count = 0;
};

// Finds a row by the exact text of its "nameLabel", trailing blanks included: "Hue " matches,
// "Hue" would not. A name without a row gives nullptr, which the callers use unchecked.
CameraParamRow* rowNamed(QWidget* dialog, const QString& name)
{
    for (CameraParamRow* row : dialog->findChildren<CameraParamRow*>())
        if (row->findChild<QLabel*>("nameLabel")->text() == name)
            return row;
    return nullptr;
}

QSlider* sliderOf(CameraParamRow* row)
{
    return row->findChild<QSlider*>();
}

bool settles(const std::function<bool()>& pred)
{
    return guitest::waitUntil(pred, 5000);
}

// Waits until a sequence has asked for `requests` types in all and the dialogs are ready, then
// lets the queued writes of the last answer arrive.
template <typename... Dialogs>
bool sequenceDone(const ScriptedCamera& camera, int requests, const Dialogs&... dialogs)
{
    // The count is a total since the last clear() and must match exactly. It is needed beside
    // isLoading(), because a dialog whose sequence has not begun is not loading either and would
    // pass at once. One request too many makes the wait time out.
    const bool done =
        settles([&] { return camera.requests.size() == requests && (!dialogs.isLoading() && ...); });
    // The last dialog can stop loading before its final write has passed through the controller,
    // so checking the recorded writes without this pause could miss the last row.
    QTest::qWait(50);
    return done;
}

class DialogsTest : public testing::Test {
protected:
    void SetUp() override { kit::parkPointer(); }
    // Declared before the camera, which connects to it in its constructor; members are built in
    // this order and destroyed in reverse, so the controller outlives the camera.
    CameraController controller;
    ScriptedCamera camera{&controller};
};

TEST_F(DialogsTest, ImageDialogAsksInScreenOrderAndWritesBackOnlyManualRows)
{
    camera.answerAll();
    camera.answers[0] = {true, -64, 64, 1, 0, false, false};
    camera.answers[2] = {true, -180, 180, 1, 33, false, false};
    camera.answers[3] = {true, 0, 100, 1, 64, false, false};
    // The one row of this dialog that reports auto. Its value 4600 must not turn up among the
    // writes checked below.
    camera.answers[7] = {true, 2800, 6500, 10, 4600, true, true};
    camera.answers[8] = {true, 0, 2, 1, 1, false, false};
    CameraImageDialog dialog(&controller);
    // The dialog is built before any list has reached the controller, so there is nothing to start
    // from and the sequence begins with the call below.
    EXPECT_TRUE(camera.requests.isEmpty()) << "no cached list yet";

    controller.PuCtPropertyList(kNames);
    ASSERT_TRUE(sequenceDone(camera, 9, dialog));
    // Nine of the seventeen listed types, in the order of the rows on screen rather than by
    // number: saturation (3) before hue (2), gamma (5) before sharpness (4), gain (9) before
    // backlight (8). Type 6 and the Ct_ types are not asked for.
    EXPECT_EQ(camera.requests, (QList<int>{0, 1, 3, 2, 5, 4, 7, 9, 8}));

    // Hue's answer fills the "Hue " row, saturation's the "饱和度" row.
    EXPECT_EQ(sliderOf(rowNamed(&dialog, "Hue "))->value(), 33);
    EXPECT_EQ(sliderOf(rowNamed(&dialog, "饱和度"))->value(), 64);
    CameraParamRow* brightness = rowNamed(&dialog, "亮度");
    EXPECT_EQ(sliderOf(brightness)->minimum(), -64);
    EXPECT_EQ(sliderOf(brightness)->maximum(), 64);

    // White balance ends automatic: its row reports auto and no value is written for it.
    CameraParamRow* whiteBalance = rowNamed(&dialog, "白平横");
    EXPECT_TRUE(whiteBalance->isAuto());
    EXPECT_EQ(camera.autos, (QList<QPair<int, bool>>{{7, true}}));
    // Writes follow the order of the requests with 7 left out: {0, 0}, {1, 101}, {3, 64}, {2, 33},
    // {5, 105}, {4, 104}, {9, 109}, {8, 1}.
    QList<QPair<int, int>> expected;
    for (int type : {0, 1, 3, 2, 5, 4, 9, 8})
        expected.append({type, camera.answers[type].value});
    EXPECT_EQ(camera.values, expected);
}

TEST_F(DialogsTest, ControlDialogForcesAutomaticExposureAndKeepsFocusAutomatic)
{
    // Exposure can do auto but reports manual (the last two fields), which is the case where the
    // dialog has to switch it on itself. Focus below already reports auto.
    camera.answers[14] = {true, 1, 5000, 1, 156, true, false};
    camera.answers[15] = {true, 0, 10, 1, 3, false, false};
    camera.answers[16] = {true, 0, 255, 5, 20, true, true};
    CameraControlDialog dialog(&controller);
    controller.PuCtPropertyList(kNames);
    ASSERT_TRUE(sequenceDone(camera, 3, dialog));
    EXPECT_EQ(camera.requests, (QList<int>{14, 15, 16}));

    CameraParamRow* exposure = rowNamed(&dialog, "曝光");
    EXPECT_TRUE(exposure->isAuto());
    EXPECT_EQ(sliderOf(exposure)->maximum(), 5000);
    // Although the row ends automatic, its slider still shows the 156 the camera reported.
    EXPECT_EQ(sliderOf(exposure)->value(), 156);
    // Iris reports no auto support, so its auto box cannot be ticked.
    EXPECT_FALSE(rowNamed(&dialog, "光圈")->findChild<QCheckBox*>()->isEnabled());
    EXPECT_TRUE(rowNamed(&dialog, "焦点")->isAuto());
    // An automatic row sends its auto flag and no value, a manual one its value and no flag. So 14
    // and 16 appear only here and iris alone in the values below.
    EXPECT_EQ(camera.autos, (QList<QPair<int, bool>>{{14, true}, {16, true}}));
    EXPECT_EQ(camera.values, (QList<QPair<int, int>>{{15, 3}}));
    EXPECT_TRUE(rowNamed(&dialog, "焦点")->isVisibleTo(&dialog));
}

TEST_F(DialogsTest, BothDialogsAliveAtOnceEachGetTheirOwnValues)
{
    camera.answerAll();
    controller.PuCtPropertyList(kNames);
    // Made after the camera was opened: both start from the cached list at once.
    CameraImageDialog image(&controller);
    CameraControlDialog control(&controller);
    // Loading is already on when the constructor returns, before the event loop has delivered a
    // request.
    ASSERT_TRUE(image.isLoading());
    ASSERT_TRUE(control.isLoading());
    // Nine requests from the image dialog and three from the control dialog. InitSlider carries a
    // type but no addressee, so with two sequences running through one controller each dialog has
    // to pick out its own answers.
    ASSERT_TRUE(sequenceDone(camera, 12, image, control));

    // Row label to type number. The blanks at the end of some labels are part of their text and
    // are needed for rowNamed to find them.
    const std::map<QString, int> imageRows = {{"亮度", 0}, {"对比度", 1}, {"Hue ", 2},   {"饱和度", 3}, {"锐度 ", 4},
                                              {"伽玛 ", 5}, {"白平横", 7}, {"逆光对比", 8}, {"增益 ", 9}};
    for (const auto& [name, type] : imageRows)
        EXPECT_EQ(sliderOf(rowNamed(&image, name))->value(), 100 + type) << name.toStdString();
    // answerAll gives 100 + type, so 114, 115 and 116 belong to types 14, 15 and 16, and a value
    // landing in the wrong row would show.
    EXPECT_EQ(sliderOf(rowNamed(&control, "曝光"))->value(), 114);
    EXPECT_EQ(sliderOf(rowNamed(&control, "光圈"))->value(), 115);
    EXPECT_EQ(sliderOf(rowNamed(&control, "焦点"))->value(), 116);

    // A new list while both are ready runs both again, interleaved, with the same outcome.
    camera.clear();
    controller.PuCtPropertyList(kNames);
    ASSERT_TRUE(sequenceDone(camera, 12, image, control));
    EXPECT_EQ(sliderOf(rowNamed(&control, "焦点"))->value(), 116);
    EXPECT_EQ(sliderOf(rowNamed(&image, "增益 "))->value(), 109);
}

TEST_F(DialogsTest, AnUnsupportedControlDisablesItsRowAndWritesNothing)
{
    camera.answerAll();
    // Brightness starts out automatic so that the second list has a ticked box to untick; a row
    // that was manual could not show whether unticking sends an auto-off.
    camera.answers[0] = {true, 0, 100, 1, 50, true, true};
    CameraImageDialog dialog(&controller);
    controller.PuCtPropertyList(kNames);
    ASSERT_TRUE(sequenceDone(camera, 9, dialog));
    CameraParamRow* brightness = rowNamed(&dialog, "亮度");
    ASSERT_TRUE(brightness->isAuto());

    // The checked row goes unsupported: no value and no auto-off leave for it.
    camera.clear();
    camera.answers[0] = {false, 0, 0, 0, 0, false, false};
    controller.PuCtPropertyList(kNames);
    ASSERT_TRUE(sequenceDone(camera, 9, dialog));
    // Looks at both kinds of write, so neither a value nor an auto flag may have left for
    // brightness.
    EXPECT_FALSE(camera.writtenTypes().contains(0));
    EXPECT_FALSE(sliderOf(brightness)->isEnabled());
    EXPECT_FALSE(brightness->isAuto());
    EXPECT_FALSE(brightness->findChild<QCheckBox*>()->isEnabled());
    // Nine rows less brightness; the other eight all answer manual, so each writes one value.
    EXPECT_EQ(camera.values.size(), 8) << "the other rows still write";
}

TEST_F(DialogsTest, RangeChecksDecideWhetherARowIsUsable)
{
    struct Case {
        const char* what;
        Answer answer;
        bool enabled;
    };
    // 100000 is the largest maximum still accepted. The range must also be ascending and the step
    // non-zero. The last case claims auto support and auto on, to show that a bad range keeps the
    // auto box disabled and sends no auto flag either.
    const Case cases[] = {
        {"maximum 100000", {true, 0, 100000, 1, 5, false, false}, true},
        {"maximum 100001", {true, 0, 100001, 1, 5, false, false}, false},
        {"minimum equals maximum", {true, 7, 7, 1, 7, false, false}, false},
        {"step 0", {true, 0, 10, 0, 5, false, false}, false},
        {"minimum above maximum", {true, 10, 0, 1, 5, true, true}, false},
    };
    CameraControlDialog dialog(&controller);
    camera.answers[14] = {true, 1, 5000, 1, 156, false, false};
    // Iris is asked between exposure and focus, so each unusable answer for 15 must still let the
    // sequence go on to 16; otherwise sequenceDone would not reach three requests.
    camera.answers[16] = {true, 0, 255, 1, 20, false, false};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One dialog serves all cases, so the recorded requests start afresh each time and the
        // writes of the case before do not count.
        camera.clear();
        camera.answers[15] = c.answer;
        controller.PuCtPropertyList(kNames);
        ASSERT_TRUE(sequenceDone(camera, 3, dialog));
        CameraParamRow* iris = rowNamed(&dialog, "光圈");
        EXPECT_EQ(sliderOf(iris)->isEnabled(), c.enabled);
        EXPECT_EQ(camera.writtenTypes().contains(15), c.enabled);
        EXPECT_FALSE(iris->findChild<QCheckBox*>()->isEnabled());
    }
}

TEST_F(DialogsTest, AMismatchedAnswerIsDroppedAndANewListRestarts)
{
    // The dialog's slots are called directly here and the camera has no scripted answers, so the
    // test alone decides which answer comes when. The event loop is not run: what the spies see
    // was emitted within the call itself.
    CameraControlDialog dialog(&controller);
    QSignalSpy requests(&dialog, &CameraControlDialog::sigSetPuCtPropertyType);
    QSignalSpy values(&dialog, &CameraControlDialog::sigSetPuCtPropertyValue);
    dialog.onPuCtPropertyList({"Ct_Exposure", "Ct_Iris", "Ct_Focus"});
    ASSERT_EQ(requests.count(), 1);
    // takeFirst empties the spy again, so each later count of 1 stands for one new request and 0
    // for none.
    EXPECT_EQ(requests.takeFirst().at(0).toInt(), 14);

    dialog.onInitSlider(14, true, 1, 5000, 1, 156, false, false);
    ASSERT_EQ(requests.count(), 1);
    EXPECT_EQ(requests.takeFirst().at(0).toInt(), 15);
    // Drops whatever the accepted answer for 14 wrote, so that the zero counts below speak of the
    // rejected answers only.
    values.clear();

    // 16 while 15 is awaited: dropped, still waiting.
    dialog.onInitSlider(16, true, 0, 255, 1, 20, false, false);
    EXPECT_EQ(requests.count(), 0);
    EXPECT_EQ(values.count(), 0);
    EXPECT_TRUE(dialog.isLoading());

    // A second list goes back to the start; the late answer for 15 no longer matches.
    dialog.onPuCtPropertyList({"Ct_Exposure", "Ct_Iris", "Ct_Focus"});
    ASSERT_EQ(requests.count(), 1);
    EXPECT_EQ(requests.takeFirst().at(0).toInt(), 14);
    dialog.onInitSlider(15, true, 0, 10, 1, 3, false, false);
    EXPECT_EQ(requests.count(), 0);
    EXPECT_EQ(values.count(), 0);

    // An empty list changes nothing; an answer outside a sequence is ignored.
    dialog.onPuCtPropertyList({});
    EXPECT_EQ(requests.count(), 0);
    // Ends the sequence while 14 is the awaited type, since the restart asked for it and the
    // answer for 15 was dropped. The 14 sent next would otherwise have matched.
    dialog.finishLoading();
    dialog.onInitSlider(14, true, 1, 5000, 1, 156, false, false);
    EXPECT_EQ(requests.count(), 0);
    EXPECT_EQ(values.count(), 0);
}

TEST_F(DialogsTest, FrequencyReportsReachTheSelectorAndAreReportedOn)
{
    CameraImageDialog dialog(&controller);
    auto* selector = dialog.findChild<SidePopupSelector*>();
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->currentText(), "50HZ");
    QSignalSpy selected(&dialog, &CameraImageDialog::deviceSelected);
    QSignalSpy frequency(&dialog, &CameraImageDialog::sigSetFrequency);
    QSignalSpy forwarded(&controller, &CameraController::sigUpdateFrequency);

    controller.SetFrequency(1);
    // QSignalSpy::wait succeeds only for a signal that comes while it waits, so this also shows
    // that the report leaves the dialog through the event loop and not within SetFrequency.
    ASSERT_TRUE(frequency.wait(2000));
    EXPECT_EQ(selector->currentText(), "60HZ");
    EXPECT_EQ(selected.count(), 1);
    EXPECT_EQ(frequency.takeFirst().at(0).toInt(), 1);
    EXPECT_TRUE(frequency.isEmpty()) << "the camera's value is reported on once";
    // The second leg: what the dialog reported comes out of the controller on a later pass of the
    // event loop.
    ASSERT_TRUE(forwarded.wait(2000));
    EXPECT_EQ(forwarded.takeFirst().at(0).toInt(), 1);

    selected.clear();
    // A value with no entry in the selector: the text stays at "60HZ" and deviceSelected is not
    // emitted, yet -1 is still reported on, this time within the call.
    dialog.onSetFrequency(-1);
    EXPECT_EQ(selector->currentText(), "60HZ");
    EXPECT_EQ(selected.count(), 0);
    ASSERT_EQ(frequency.count(), 1);
    EXPECT_EQ(frequency.takeFirst().at(0).toInt(), -1);

    // Hidden while loading, shown again when the sequence ends.
    dialog.onPuCtPropertyList(kNames.mid(0, 11));
    dialog.onEnableSetFrequency(false);
    // isHidden rather than isVisible, because the dialog itself is never shown here and isVisible
    // would be false for every child.
    EXPECT_TRUE(selector->isHidden());
    dialog.finishLoading();
    EXPECT_FALSE(selector->isHidden());
    dialog.onEnableSetFrequency(false);
    EXPECT_TRUE(selector->isHidden());
    dialog.onEnableSetFrequency(true);
    EXPECT_TRUE(selector->isHidden());
}

TEST_F(DialogsTest, MirrorAndFlipReportsMoveTheSelectorsAndEchoBackQueued)
{
    CameraControlDialog dialog(&controller);
    const QList<SidePopupSelector*> selectors = dialog.findChildren<SidePopupSelector*>();
    ASSERT_EQ(selectors.size(), 2);
    QSignalSpy flip(&dialog, &CameraControlDialog::sigSetChangeFlip);
    QSignalSpy changeFlip(&controller, &CameraController::sigChangeFlip);

    controller.SetFlip(false);
    EXPECT_EQ(flip.count(), 0) << "the echo leaves on the next pass of the event loop";
    // The echo goes from the dialog to the controller, which then emits sigChangeFlip. Waiting for
    // that last signal means the dialog's own must have gone out already, so its count can be
    // checked without another wait.
    ASSERT_TRUE(changeFlip.wait(2000));
    ASSERT_EQ(flip.count(), 1);
    EXPECT_FALSE(flip.takeFirst().at(0).toBool());
    EXPECT_FALSE(changeFlip.takeFirst().at(0).toBool());

    // Mirror is the first selector, flip the second.
    QLabel* mirrorLabel = nullptr;
    for (QLabel* l : dialog.findChildren<QLabel*>())
        if (l->text() == "水平镜像")
            mirrorLabel = l;
    ASSERT_NE(mirrorLabel, nullptr);
    // Takes effect within the call: the mirror's label and selector go grey while the flip
    // selector stays usable.
    controller.EnableMirror(false);
    EXPECT_FALSE(mirrorLabel->isEnabled());
    EXPECT_FALSE(selectors[0]->isEnabled());
    EXPECT_TRUE(selectors[1]->isEnabled());
    // The end of loading shows the mirror row again even though it is disabled; showing and
    // enabling are separate states.
    dialog.finishLoading();
    EXPECT_FALSE(selectors[0]->isHidden());
    EXPECT_FALSE(mirrorLabel->isHidden());
}

// 重置 turns mirror and flip off as a user's choice of "关" does: the selectors read 关 and the
// controller passes both on to the camera; a control the camera does not offer is left alone.
TEST_F(DialogsTest, ControlDialogResetTurnsMirrorAndFlipOff)
{
    camera.answerAll();
    controller.PuCtPropertyList(kNames);
    CameraControlDialog dialog(&controller);
    ASSERT_TRUE(sequenceDone(camera, 3, dialog));
    const QList<SidePopupSelector*> selectors = dialog.findChildren<SidePopupSelector*>();
    ASSERT_EQ(selectors.size(), 2);
    UniversalButton* reset = nullptr;
    for (UniversalButton* b : dialog.findChildren<UniversalButton*>())
        if (b->text() == "重置")
            reset = b;
    ASSERT_NE(reset, nullptr);

    for (bool mirrorOffered : {true, false}) {
        SCOPED_TRACE(mirrorOffered);
        controller.EnableMirror(mirrorOffered);
        // The report moves the mirror selector in both rounds, also when mirror is disabled. That
        // gives the second round an "开" which the reset must leave standing.
        controller.SetMirror(true);
        controller.SetFlip(true);
        QTest::qWait(100); // the echoes of the reports
        ASSERT_EQ(selectors[0]->currentText(), "开");
        ASSERT_EQ(selectors[1]->currentText(), "开");
        // Made anew each round and only after the pause above, so the echoes of SetMirror(true)
        // and SetFlip(true) are not counted as results of the reset.
        QSignalSpy mirror(&controller, &CameraController::sigChangeMirror);
        QSignalSpy flip(&controller, &CameraController::sigChangeFlip);
        // QTest::mouseClick hands the events straight to the button, so the dialog need not be on
        // screen.
        QTest::mouseClick(reset, Qt::LeftButton);
        ASSERT_TRUE(flip.wait(2000));
        // Time for a surplus flip or an unwanted mirror signal to arrive; without it the exact
        // counts below could pass too early.
        QTest::qWait(100);
        ASSERT_EQ(flip.count(), 1);
        EXPECT_FALSE(flip.at(0).at(0).toBool());
        EXPECT_EQ(selectors[1]->currentText(), "关");
        if (mirrorOffered) {
            ASSERT_EQ(mirror.count(), 1);
            EXPECT_FALSE(mirror.at(0).at(0).toBool());
            EXPECT_EQ(selectors[0]->currentText(), "关");
        } else {
            EXPECT_EQ(mirror.count(), 0);
            EXPECT_EQ(selectors[0]->currentText(), "开");
        }
        // The reset also runs the three range requests again. The camera is not cleared in this
        // test, so the total grows from 3 at the start to 6 after the first round and 9 after the
        // second.
        ASSERT_TRUE(sequenceDone(camera, 6 + (mirrorOffered ? 0 : 3), dialog));
    }
}

TEST_F(DialogsTest, APressOutsideClosesAndAChoiceBesideTheCardKeepsItOpen)
{
    camera.answerAll();
    controller.PuCtPropertyList(kNames);
    kit::Stage stage(QSize(1400, 800));
    ASSERT_TRUE(guitest::showAndWait(&stage));

    CameraControlDialog dialog(&controller, &stage);
    ASSERT_TRUE(sequenceDone(camera, 3, dialog));
    dialog.move(300, 250);
    ASSERT_TRUE(guitest::showAndWait(&dialog));
    QSignalSpy flip(&dialog, &CameraControlDialog::sigSetChangeFlip);

    // A press on the card is delivered normally.
    guitest::mouseClick(dialog.mapToGlobal(QPoint(dialog.width() / 2, 15)));
    QTest::qWait(300);
    EXPECT_TRUE(dialog.isVisible());

    // The flip list opens to the right of the card; choosing "关" there keeps the dialog open.
    SidePopupSelector* flipSelector = dialog.findChildren<SidePopupSelector*>().last();
    ASSERT_TRUE(settingstest::chooseWithPointer(flipSelector, "关"));
    ASSERT_TRUE(flip.wait(2000));
    EXPECT_FALSE(flip.takeFirst().at(0).toBool());
    EXPECT_TRUE(dialog.isVisible());

    // One pixel outside: closed, and the press reaches no widget below.
    PressCounter widgetPresses(&stage);
    // The card's columns run from 0 to width() - 1, so x = width() is the first one outside it.
    const QPoint outside = dialog.mapToGlobal(QPoint(dialog.width(), dialog.height() / 2));
    guitest::mouseClick(outside);
    ASSERT_TRUE(settles([&] { return !dialog.isVisible(); }));
    // Leaves a press that was passed on after the closing time to reach the stage before the zero
    // is checked.
    QTest::qWait(200);
    EXPECT_EQ(widgetPresses.count, 0);

    // Closed, the dialog no longer filters: the next press reaches the stage (far enough
    // away not to make a double click).
    guitest::mouseClick(outside + QPoint(100, 100));
    EXPECT_TRUE(settles([&] { return widgetPresses.count == 1; }));
}

TEST_F(DialogsTest, RecordDialogStoresTheChosenLengthOnceAndListsMicrophones)
{
    controller.setRecordMinutes(5);
    // Index 5 lies beyond the two names on purpose, for the empty selection checked further down.
    controller.SetAudioList({"Mic A", "Mic B"}, 5);
    QSignalSpy minutes(&controller, &CameraController::sigRecordMinutesChanged);
    kit::Stage stage(QSize(1400, 800));
    ASSERT_TRUE(guitest::showAndWait(&stage));
    CameraRecordDialog dialog(&controller, &stage);
    dialog.setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    EXPECT_EQ(controller.recordMinutes(), 5) << "building the dialog stores no length";

    const QList<SidePopupSelector*> selectors = dialog.findChildren<SidePopupSelector*>();
    ASSERT_EQ(selectors.size(), 2);
    SidePopupSelector* length = selectors[0];
    SidePopupSelector* microphone = selectors[1];
    // The selector starts at ten minutes although the controller holds 5; neither side has been
    // changed to match the other.
    EXPECT_EQ(length->currentText(), "10分钟");
    EXPECT_EQ(microphone->currentIndex(), -1) << "index 5 of two names selects nothing";

    dialog.move(300, 250);
    ASSERT_TRUE(guitest::showAndWait(&dialog));
    ASSERT_TRUE(settingstest::chooseWithPointer(length, "30分钟"));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(controller.recordMinutes(), 30);
    // Picking the same length again must not announce it again. The spy was made after
    // setRecordMinutes(5), so the one signal counted is the change from 5 to 30.
    ASSERT_TRUE(settingstest::chooseWithPointer(length, "30分钟"));
    EXPECT_EQ(minutes.count(), 1);

    // The microphone and the keep-audio switch are what the next recording uses.
    ASSERT_TRUE(settingstest::chooseWithPointer(microphone, "Mic B"));
    EXPECT_EQ(controller.audioDefaultSel(), 1);
    auto* keepAudio = dialog.findChild<SwitchButton*>();
    ASSERT_NE(keepAudio, nullptr);
    EXPECT_TRUE(keepAudio->isChecked());
    EXPECT_TRUE(controller.recordKeepAudio());
    guitest::mouseClick(keepAudio->mapToGlobal(keepAudio->rect().center()));
    ASSERT_TRUE(settles([&] { return !controller.recordKeepAudio(); }));

    // 重置: the length the program starts with and the sound kept; the microphone stays.
    UniversalButton* reset = nullptr;
    for (UniversalButton* b : dialog.findChildren<UniversalButton*>())
        if (b->text() == "重置")
            reset = b;
    ASSERT_NE(reset, nullptr);
    QTest::mouseClick(reset, Qt::LeftButton);
    EXPECT_EQ(controller.recordMinutes(), 10);
    EXPECT_EQ(length->currentText(), "10分钟");
    EXPECT_TRUE(controller.recordKeepAudio());
    EXPECT_TRUE(keepAudio->isChecked());
    EXPECT_EQ(microphone->currentText(), "Mic B");
    EXPECT_EQ(controller.audioDefaultSel(), 1);

    // A later microphone list replaces the entries and the choice.
    controller.SetAudioList({"Mic C"}, 0);
    ASSERT_TRUE(settles([&] { return microphone->currentText() == "Mic C"; }));
    EXPECT_EQ(controller.audioDefaultSel(), 0);

    // One column left of the card, the counterpart of a press just past its right edge.
    guitest::mouseClick(dialog.mapToGlobal(QPoint(-1, dialog.height() / 2)));
    ASSERT_TRUE(settles([&] { return !dialog.isVisible(); }));

    // The index table, with 10 for anything outside it.
    const int expected[] = {10, 1, 5, 10, 15, 30, 10};
    for (int index = -1; index <= 5; ++index)
        EXPECT_EQ(CameraRecordDialog::minutesForIndex(index), expected[index + 1]) << index;
}

TEST_F(DialogsTest, RecordDialogWithoutCachedMicrophonesWaitsForTheList)
{
    CameraRecordDialog dialog(&controller);
    // The second selector is the microphone, the first the length, as in the test above.
    SidePopupSelector* microphone = dialog.findChildren<SidePopupSelector*>().at(1);
    EXPECT_TRUE(microphone->currentText().isEmpty());
    // The dialog is already built with an empty selector, so both the names and the choice of
    // index 1 have to reach it through the controller's update.
    controller.SetAudioList({"Mic A", "Mic B"}, 1);
    ASSERT_TRUE(settles([&] { return microphone->currentText() == "Mic B"; }));
}

} // namespace
