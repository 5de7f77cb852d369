// CameraController: caches, relays and the routing of slider answers.
#include "CameraController.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Drives CameraController directly through its slots and reads back what its signals carry with
// QSignalSpy. A fresh controller is built in each test, so cached lists, waiting slider requests
// and a picked microphone do not leak from one test to the next. What the tests share is the one
// QCoreApplication that this environment creates before the first test runs. Within a test the
// order of calls matters, because the later expectations build on the state and signal counts left
// by the earlier steps.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // QCoreApplication keeps a reference to argc and the argv pointer for its whole life, so
        // these are static; plain locals would dangle once SetUp returns.
        static int argc = 1;
        static char name[] = "camera_controller_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }
};
::testing::Environment* const g_qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Ten Pu_ names followed by seven Ct_ names. The order is part of the test data: positions 0 to 11
// end with Ct_Tilt and positions 12 to 16 start at Ct_Roll, which is where the controller divides
// the list.
QStringList puCtNames()
{
    return {"Pu_Brightness", "Pu_Contrast", "Pu_Hue", "Pu_Saturation", "Pu_Sharpness", "Pu_Gamma",
            "Pu_ColorEnable", "Pu_WhiteBalance", "Pu_BacklightCompensation", "Pu_Gain", "Ct_Pan",
            "Ct_Tilt", "Ct_Roll", "Ct_Zoom", "Ct_Exposure", "Ct_Iris", "Ct_Focus"};
}

TEST(CameraController, StartsWithItsDefaults)
{
    CameraController c;
    EXPECT_EQ(c.recordMinutes(), 10);
    EXPECT_TRUE(c.recordOutputDir().isEmpty());
    EXPECT_TRUE(c.controlPropertyList().isEmpty());
    EXPECT_TRUE(c.puCtPropertyList().isEmpty());
    EXPECT_TRUE(c.audioList().isEmpty());
    EXPECT_EQ(c.audioDefaultSel(), -1);
}

// The split goes by position, not by prefix: the first 12 names go out on sigPuCtPropertyList,
// although Ct_Pan and Ct_Tilt are among them, and the rest on sigCtlPuCtPropertyList.
TEST(CameraController, PropertyListSplitsAndIsReplacedOnEveryOpening)
{
    struct Row {
        QStringList list;
        int image;
        int control;
    };
    // The full list comes twice in a row to show that the second call replaces the first instead
    // of adding to it. The 12-name list then has to empty the control part, and the last row fills
    // it again.
    const Row rows[] = {{puCtNames(), 12, 5}, {puCtNames(), 12, 5}, {puCtNames().mid(0, 12), 12, 0},
                        {puCtNames().mid(0, 3), 3, 0}, {puCtNames(), 12, 5}};
    CameraController c;
    QSignalSpy image(&c, &CameraController::sigPuCtPropertyList);
    QSignalSpy control(&c, &CameraController::sigCtlPuCtPropertyList);
    int n = 0;
    for (const Row& row : rows) {
        c.PuCtPropertyList(row.list);
        ++n;
        // Both signals fire on each call, also when their part is empty, so a dialog can clear
        // what it showed before. These are ASSERTs because last() below needs a recorded signal.
        ASSERT_EQ(image.count(), n);
        ASSERT_EQ(control.count(), n);
        EXPECT_EQ(image.last().at(0).toStringList().size(), row.image);
        EXPECT_EQ(control.last().at(0).toStringList().size(), row.control);
        EXPECT_EQ(c.puCtPropertyList(), row.list);
        // The cached control list must match what was just sent; after the third row that means
        // empty, with none of the five names from the row before.
        EXPECT_EQ(c.controlPropertyList(), control.last().at(0).toStringList());
    }
    EXPECT_EQ(image.last().at(0).toStringList().last(), "Ct_Tilt");
    EXPECT_EQ(c.controlPropertyList(),
              QStringList({"Ct_Roll", "Ct_Zoom", "Ct_Exposure", "Ct_Iris", "Ct_Focus"}));
}

// An answer is matched to a waiting request by its type, and the type picks the signal: 11 and 5
// leave on sigInitSlider, 12 and 14 on sigCtlInitSlider, in line with the split of the property
// list at 12.
TEST(CameraController, SliderAnswersReachTheDialogThatAsked)
{
    CameraController c;
    QSignalSpy typeChanged(&c, &CameraController::sigPuCtPropertyTypeChanged);
    QSignalSpy image(&c, &CameraController::sigInitSlider);
    QSignalSpy control(&c, &CameraController::sigCtlInitSlider);

    // An answer without a request goes nowhere.
    c.InitSlider(3, true, 0, 10, 1, 5, false, false);
    EXPECT_EQ(image.count() + control.count(), 0);

    // Two dialogs ask before the first answer arrives: each gets its own answer.
    c.onSetPuCtPropertyType(11);
    c.onSetPuCtPropertyType(12);
    EXPECT_EQ(typeChanged.count(), 2);
    c.InitSlider(11, true, -64, 64, 1, 3, true, false);
    c.InitSlider(12, false, 0, 0, 0, 0, false, false); // unsupported
    ASSERT_EQ(image.count(), 1);
    ASSERT_EQ(control.count(), 1);
    EXPECT_EQ(image.at(0).at(0).toInt(), 11);
    EXPECT_TRUE(image.at(0).at(1).toBool());
    // Argument 5 is the sixth value passed to InitSlider, here 3, so the relay keeps the order of
    // the arguments.
    EXPECT_EQ(image.at(0).at(5).toInt(), 3);
    EXPECT_EQ(control.at(0).at(0).toInt(), 12);
    EXPECT_FALSE(control.at(0).at(1).toBool());

    // Every request has had its answer: a stray one is dropped.
    c.InitSlider(2, true, 0, 1, 1, 1, false, false);
    EXPECT_EQ(image.count(), 1);
    EXPECT_EQ(control.count(), 1);

    // The answer to 4 is lost: the answer to 14 still goes to the camera-control dialog
    // under its own type, and later requests are answered in step again.
    c.onSetPuCtPropertyType(4);
    c.onSetPuCtPropertyType(14);
    c.InitSlider(14, true, 1, 9, 1, 2, false, false);
    // Request 4 is still waiting ahead of 14. Pairing answers with the oldest request would send
    // this one out as type 4 on sigInitSlider; matching by type skips 4 and leaves the image count
    // at 1.
    ASSERT_EQ(control.count(), 2);
    EXPECT_EQ(control.at(1).at(0).toInt(), 14);
    EXPECT_EQ(image.count(), 1) << "the answer was labelled with the lost request's type";
    c.onSetPuCtPropertyType(5);
    c.InitSlider(5, true, 0, 255, 1, 128, false, false);
    ASSERT_EQ(image.count(), 2);
    EXPECT_EQ(image.at(1).at(0).toInt(), 5);
    EXPECT_EQ(image.at(1).at(5).toInt(), 128);

    // A negative type is answered too, and that answer goes nowhere.
    c.onSetPuCtPropertyType(-1);
    c.InitSlider(-1, false, 0, 0, 0, 0, false, false);
    // The total of 4 is made up of types 11 and 5 on one signal and 12 and 14 on the other; the
    // answer to -1 adds nothing.
    EXPECT_EQ(image.count() + control.count(), 4);
}

// Each answer uses up a waiting request, so the number of relayed answers shows how many of the
// 1000 requests were kept: at least one, at most 64.
TEST(CameraController, UnansweredRequestsDoNotPileUp)
{
    CameraController c;
    QSignalSpy image(&c, &CameraController::sigInitSlider);
    for (int i = 0; i < 1000; ++i)
        c.onSetPuCtPropertyType(2);
    for (int i = 0; i < 1000; ++i)
        c.InitSlider(2, true, 0, 10, 1, 5, false, false);
    EXPECT_GT(image.count(), 0);
    EXPECT_LE(image.count(), 64) << "every request was kept";
}

TEST(CameraController, RecordSettingsEmitOnlyOnChange)
{
    CameraController c;
    QSignalSpy minutes(&c, &CameraController::sigRecordMinutesChanged);
    QSignalSpy dir(&c, &CameraController::sigRecordOutputDirChanged);
    // 10 is already the default, so this call must stay silent; of the three calls only the first
    // change to 30 emits.
    c.setRecordMinutes(10);
    c.setRecordMinutes(30);
    c.setRecordMinutes(30);
    c.setRecordOutputDir("/home/用户/Documents/Oskora");
    c.setRecordOutputDir("/home/用户/Documents/Oskora");
    EXPECT_EQ(minutes.count(), 1);
    EXPECT_EQ(c.recordMinutes(), 30);
    ASSERT_EQ(dir.count(), 1);
    EXPECT_EQ(dir.at(0).at(0).toString(), "/home/用户/Documents/Oskora");
    EXPECT_EQ(c.recordOutputDir(), "/home/用户/Documents/Oskora");
}

TEST(CameraController, AudioListIsKeptAndResentWithANewSelection)
{
    CameraController c;
    QSignalSpy spy(&c, &CameraController::sigAudioList);
    c.SetAudioList({"Mic 1", "Mic 2"}, 0);
    // The names are the same and only the selection moves from 0 to 1, yet the list must be sent
    // again.
    c.SetAudioList({"Mic 1", "Mic 2"}, 1);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(1).toInt(), 1);
    EXPECT_EQ(c.audioList(), QStringList({"Mic 1", "Mic 2"}));
    EXPECT_EQ(c.audioDefaultSel(), 1);
}

// A microphone picked in the dialog stays chosen, by name, through the lists that still hold
// it (one plugged in front of it); once it has left, each list brings its own choice.
TEST(CameraController, APickedMicrophoneStaysChosenByNameWhileListed)
{
    CameraController c;
    QSignalSpy spy(&c, &CameraController::sigAudioList);
    c.SetAudioList({"Mic 1", "Mic 2"}, 0);
    // Index 1 is "Mic 2" in the list just set; from here on the name counts, not the index.
    c.selectAudio(1);
    const struct {
        QStringList list;
        int listChoice;
        int chosen;
    } steps[] = {
        {{"Mic 3", "Mic 1", "Mic 2"}, 0, 2},
        {{"Mic 2"}, 0, 0},
        {{"Mic 1"}, 0, 0},
        {{"Mic 2", "Mic 1"}, 1, 1},
        {{}, -1, -1},
    };
    // The steps run on one controller, so their order matters. "Mic 2" moves to index 2, then to
    // 0, and is gone in the third list. When it returns in the fourth at index 0, the list's own
    // choice of 1 wins, which shows that the pick was forgotten. An empty list gives -1.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.list.join(',').toStdString());
        c.SetAudioList(step.list, step.listChoice);
        EXPECT_EQ(c.audioDefaultSel(), step.chosen);
        EXPECT_EQ(spy.last().at(0).toStringList(), step.list);
        EXPECT_EQ(spy.last().at(1).toInt(), step.chosen);
    }
}

TEST(CameraController, RelaySlotsEmitTheirPairedSignalWithTheSameArguments)
{
    CameraController c;
    // Signals are held as SIGNAL() strings so that rows with different signatures fit in one
    // table.
    struct Row {
        const char* signal;
        std::function<void()> act;
        QVariantList args;
    };
    const std::vector<Row> rows = {
        {SIGNAL(sigEnableFrequency(bool)), [&] { c.EnableFrequency(true); }, {true}},
        {SIGNAL(sigSetFrequency(int)), [&] { c.SetFrequency(1); }, {1}},
        {SIGNAL(sigEnableAudioMode(bool, bool)), [&] { c.EnableAudioMode(true, false); }, {true, false}},
        {SIGNAL(sigAcousticBaffle(QStringList)), [&] { c.AcousticBaffle({"a"}); }, {QStringList{"a"}}},
        {SIGNAL(sigSetAudioMode(int, int, int)), [&] { c.SetAudioMode(1, 0, 3); }, {1, 0, 3}},
        {SIGNAL(sigSetSliderPos(int)), [&] { c.SetSliderPos(7); }, {7}},
        {SIGNAL(sigUpdateVideoWidgetProperty(int, int)), [&] { c.onSetPuCtPropertyValue(2, -5); }, {2, -5}},
        {SIGNAL(sigUpdateVideoWidgetPropertyAuto(int, bool)), [&] { c.onSetPuCtPropertyAutoValue(7, true); }, {7, true}},
        {SIGNAL(sigResetVideoWidgetProperty(int)), [&] { c.onResetPuCtProperty(9); }, {9}},
        {SIGNAL(sigUpdateFrequency(int)), [&] { c.onSetFrequency(0); }, {0}},
        {SIGNAL(sigShowOverlayInfo(bool)), [&] { c.setShowOverlayInfo(true); }, {true}},
        {SIGNAL(sigShowDataWater(bool)), [&] { c.setShowDataWater(false); }, {false}},
        {SIGNAL(sigShowDelayCapture(bool)), [&] { c.setShowDelayCapture(true); }, {true}},
        {SIGNAL(sigShowScanCapture(bool)), [&] { c.setShowScanCapture(true); }, {true}},
        {SIGNAL(sigChangeMirror(bool)), [&] { c.onSetMirror(true); }, {true}},
        {SIGNAL(sigChangeFlip(bool)), [&] { c.onSetFlip(false); }, {false}},
        {SIGNAL(sigUpdateEnableFlip(bool)), [&] { c.EnableFlip(true); }, {true}},
        {SIGNAL(sigUpdateSetFlip(bool)), [&] { c.SetFlip(true); }, {true}},
        {SIGNAL(sigUpdateEnableMirror(bool)), [&] { c.EnableMirror(false); }, {false}},
        {SIGNAL(sigUpdateSetMirror(bool)), [&] { c.SetMirror(true); }, {true}},
        {SIGNAL(sigVersionChecked(int)), [&] { c.slotVersionChecked(-999); }, {-999}},
    };
    for (const Row& row : rows) {
        // A new spy for each row starts its count at zero, and it has to exist before act() runs
        // to catch the signal.
        QSignalSpy spy(&c, row.signal);
        // A signature that does not match a declared signal gives an invalid spy, which would
        // otherwise look like a slot that failed to emit.
        ASSERT_TRUE(spy.isValid()) << row.signal;
        row.act();
        ASSERT_EQ(spy.count(), 1) << row.signal;
        EXPECT_EQ(spy.at(0), row.args) << row.signal;
    }
}

} // namespace
