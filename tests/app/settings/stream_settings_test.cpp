// The panel's stream settings: the lists and their default indexes, the bit-rate and GOP rows,
// the stream buttons, Apply and the delivery of its records through queued connections.

#include "CameraController.h"
#include "CameraSettingsPanel.h"
#include "SidePopupSelector.h"
#include "GuiTest.h"
#include "settings_fixtures.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Receives the applied records through a string-based queued connection, as the main window's
// named slot does.
class ApplyReceiver : public QObject {
    Q_OBJECT
public slots:
    // The queued string connection finds this slot by its normalised signature and rebuilds both
    // arguments from copies, so the parameter types have to match the text given to SLOT() and be
    // known to the meta-type system by name.
    void onCameraSettingsApplied(const QVector<StreamSettings>& settings, int nStreamCount)
    {
        received = settings;
        count = nStreamCount;
        ++calls;
    }

public:
    QVector<StreamSettings> received;
    // Starts at -1, which is no stream count, so a receiver that was never called cannot pass for
    // one that got a result.
    int count = -1;
    int calls = 0;
};

// Drives the panel mostly without showing it. Its owner is never shown, so most tests ask
// isHidden(), which reports a widget's own state; isVisible() would be false for every child until
// the panel is on the screen.
class StreamSettingsTest : public testing::Test {
protected:
    void SetUp() override
    {
        owner.resize(1920, 1080);
        panel = std::make_unique<CameraSettingsPanel>(&controller, &owner);
    }
    // Searches the whole tree below the panel by object name. ASSERT_NE cannot be used in a
    // function that returns a value, so a missing child is recorded as a failure and null is
    // returned; callers that go on to use the pointer must check it themselves.
    template <typename T>
    T* child(const QString& name)
    {
        T* found = panel->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    // Streams count from 0 here: kind "format" and stream 1 give "formatSelector1".
    SidePopupSelector* selector(const char* kind, int stream)
    {
        return child<SidePopupSelector>(QString("%1Selector%2").arg(kind).arg(stream));
    }
    // Buttons count from 1 while cards and selectors count from 0, so streamButton(2) goes with
    // card(1).
    QPushButton* streamButton(int n) { return child<QPushButton>(QString("streamButton%1").arg(n)); }
    QWidget* card(int stream) { return child<QWidget>(QString("streamCard%1").arg(stream)); }
    // click() works on a widget that is not shown. Apply itself runs later from the event loop, so
    // a caller has to let the loop turn before it looks for a result.
    void clickApply()
    {
        child<QPushButton>("applyButton")->click();
    }

    // Members are built in this order and destroyed in reverse: the temporary home exists before
    // the controller and the panel, and outlives both.
    settingstest::TempHome home{"Documents"};
    CameraController controller;
    QWidget owner;
    // Declared last so that it is destroyed first, while the controller and the owner still exist.
    // Its destructor takes it out of the owner's children, so the owner does not delete it a
    // second time.
    std::unique_ptr<CameraSettingsPanel> panel;
};

using ListSetter = void (CameraSettingsPanel::*)(int, const QStringList&, int);

// The three setters share one signature, so a single table runs each of them through every case on
// every stream.
TEST_F(StreamSettingsTest, ListsClampTheDefaultIndexAndEmitNothing)
{
    QSignalSpy media(panel.get(), &CameraSettingsPanel::mediaChanged);
    QSignalSpy resolution(panel.get(), &CameraSettingsPanel::resolutionChanged);
    QSignalSpy fps(panel.get(), &CameraSettingsPanel::fpsChanged);

    const struct {
        const char* kind;
        ListSetter set;
    } kinds[] = {{"format", &CameraSettingsPanel::setMediaTypeList},
        {"resolution", &CameraSettingsPanel::setResolutionList}, {"fps", &CameraSettingsPanel::setFpsList}};
    const QStringList three{"a", "b", "c"};
    const struct {
        QStringList items;
        int defaultIndex;
        // The index expected after clamping into the list: 7 of three entries gives 2, -4 gives 0,
        // and an empty list has no valid index, so -1.
        int current;
    } cases[] = {{three, 7, 2}, {three, -4, 0}, {three, 1, 1}, {{}, 0, -1}, {{"only"}, 3, 0}};
    for (const auto& k : kinds) {
        for (int stream = 0; stream < 3; ++stream) {
            // The order of the cases matters: the last one leaves "only" in the selector, and the
            // check for ignored streams below relies on that text.
            for (const auto& c : cases) {
                (panel.get()->*k.set)(stream, c.items, c.defaultIndex);
                SidePopupSelector* s = selector(k.kind, stream);
                ASSERT_NE(s, nullptr);
                EXPECT_EQ(s->currentIndex(), c.current)
                    << k.kind << " stream " << stream << " items " << c.items.size() << " default " << c.defaultIndex;
            }
        }
        // Streams outside 0..2 are ignored.
        (panel.get()->*k.set)(3, three, 1);
        (panel.get()->*k.set)(-1, three, 1);
        // Had stream 3 or -1 been clamped to a real stream, that selector would now show "b",
        // entry 1 of the three.
        for (int stream = 0; stream < 3; ++stream)
            EXPECT_EQ(selector(k.kind, stream)->currentText(), "only") << k.kind;
    }
    EXPECT_EQ(media.size() + resolution.size() + fps.size(), 0);
}

TEST_F(StreamSettingsTest, PicksEmitOncePerPickAlsoOfTheCurrentEntry)
{
    // Loads the lists three times on purpose: if a setter connected its selector anew on each
    // call, one pick would be reported several times below.
    for (int round = 0; round < 3; ++round) {
        panel->setMediaTypeList(1, {"MJPG", "H264"}, 0);
        panel->setResolutionList(1, {"1920 x 1080", "1280 x 720"}, 0);
        panel->setFpsList(1, {"30", "25", "15"}, 0);
    }
    QSignalSpy media(panel.get(), &CameraSettingsPanel::mediaChanged);
    QSignalSpy resolution(panel.get(), &CameraSettingsPanel::resolutionChanged);
    QSignalSpy fps(panel.get(), &CameraSettingsPanel::fpsChanged);

    selector("format", 1)->setCurrentIndex(1);
    // Picks the entry that is already current. It has to be reported as well, which gives the
    // second of the two media signals.
    selector("format", 1)->setCurrentIndex(1);
    selector("resolution", 1)->setCurrentIndex(1);
    selector("fps", 1)->setCurrentIndex(2);
    ASSERT_EQ(media.size(), 2);
    // The arguments are the stream, then the index picked in its list.
    EXPECT_EQ(media.at(0), (QList<QVariant>{1, 1}));
    EXPECT_EQ(media.at(1), (QList<QVariant>{1, 1}));
    ASSERT_EQ(resolution.size(), 1);
    EXPECT_EQ(resolution.at(0), (QList<QVariant>{1, 1}));
    ASSERT_EQ(fps.size(), 1);
    EXPECT_EQ(fps.at(0), (QList<QVariant>{1, 2}));
}

TEST_F(StreamSettingsTest, BitRateAndGopRowsOnlyForH264AndH265)
{
    QWidget* bitrate = child<QWidget>("bitrateRow0");
    QWidget* gop = child<QWidget>("gopRow0");
    // Before any format list arrives both rows are shown; only a list, a pick or a report hides
    // them.
    EXPECT_FALSE(bitrate->isHidden());
    EXPECT_FALSE(gop->isHidden());

    // The format name has to match exactly: lower case or a trailing space hides the rows. The
    // decision uses the clamped index, so default 9 of {"YUY2", "H265"} becomes 1, H265, and the
    // rows show.
    const struct {
        QStringList items;
        int defaultIndex;
        bool shown;
    } lists[] = {{{"MJPG", "H264"}, 1, true}, {{"MJPG", "H264"}, 0, false}, {{"H265"}, 0, true},
        {{"h264"}, 0, false}, {{"H264 "}, 0, false}, {{"YUY2", "H265"}, 9, true}, {{}, 0, false}};
    for (const auto& l : lists) {
        panel->setMediaTypeList(0, l.items, l.defaultIndex);
        EXPECT_EQ(!bitrate->isHidden(), l.shown) << l.items.join(',').toStdString() << " @" << l.defaultIndex;
        EXPECT_EQ(!gop->isHidden(), l.shown) << l.items.join(',').toStdString() << " @" << l.defaultIndex;
    }

    // A user pick decides, then the view's reports, whichever comes last.
    panel->setMediaTypeList(0, {"MJPG", "H264"}, 0);
    selector("format", 0)->setCurrentIndex(1);
    EXPECT_FALSE(bitrate->isHidden());
    // A report changes just the row it names: the bit-rate row goes while the GOP row stays until
    // its own report.
    panel->enableBpsChanged(0, false);
    EXPECT_TRUE(bitrate->isHidden());
    EXPECT_FALSE(gop->isHidden());
    panel->enableGopChanged(0, false);
    EXPECT_TRUE(gop->isHidden());
    // The index is already 1, yet the pick is still handled and brings back both rows that the
    // reports had hidden.
    selector("format", 0)->setCurrentIndex(1);
    EXPECT_FALSE(bitrate->isHidden());
    EXPECT_FALSE(gop->isHidden());
    selector("format", 0)->setCurrentIndex(0);
    EXPECT_TRUE(bitrate->isHidden());
    // The format is MJPG at this point, so the row shows on the strength of the report alone.
    panel->enableBpsChanged(0, true);
    EXPECT_FALSE(bitrate->isHidden());
    EXPECT_TRUE(child<QLineEdit>("bitrateField0")->styleSheet().contains("QLineEdit:focus"));

    // Other streams' rows and unknown streams.
    panel->enableGopChanged(2, false);
    EXPECT_TRUE(child<QWidget>("gopRow2")->isHidden());
    EXPECT_FALSE(child<QWidget>("gopRow1")->isHidden());
    // Neither call may touch a row. If -1 were clamped to 0, the bit-rate row checked next would
    // be hidden.
    panel->enableBpsChanged(3, false);
    panel->enableBpsChanged(-1, false);
    EXPECT_FALSE(bitrate->isHidden());
}

TEST_F(StreamSettingsTest, ApplyIsQueuedAndSendsEveryEnabledStream)
{
    panel->setMediaTypeList(0, {"MJPG", "H264"}, 1);
    panel->setResolutionList(0, {"1920 x 1080", "1280 x 720", "640 x 360"}, 2);
    panel->setFpsList(0, {"30", "25"}, 1);
    panel->setMediaTypeList(2, {"H265"}, 0);
    // setText() does not ask the field's validator, so text that could not be typed, such as
    // "12ab", gets in and Apply has to cope with it.
    child<QLineEdit>("bitrateField0")->setText("4096");
    child<QLineEdit>("gopField0")->setText("60");
    child<QLineEdit>("bitrateField1")->setText("12ab");
    child<QLineEdit>("gopField1")->setText("");
    child<QLineEdit>("bitrateField2")->setText("");
    child<QLineEdit>("gopField2")->setText("x");

    // The spy exists before the click, and wait() then runs the event loop until the queued Apply
    // emits.
    QSignalSpy applied(panel.get(), &CameraSettingsPanel::settingsApplied);
    clickApply();
    EXPECT_EQ(applied.size(), 0) << "Apply runs from the event loop";
    ASSERT_TRUE(applied.wait(5000));
    ASSERT_EQ(applied.size(), 1);
    const auto settings = applied.at(0).at(0).value<QVector<StreamSettings>>();
    // All three streams are sent although setSupportStream() was never called: they start enabled.
    EXPECT_EQ(applied.at(0).at(1).toInt(), 3);

    // Stream 1 never got a list, so its indexes are -1; stream 2 got formats only. Text that is
    // not wholly a number, and an empty field, give 0.
    const struct {
        int media, resolution, fps, bitrate, gop;
    } expected[] = {{1, 2, 1, 4096, 60}, {-1, -1, -1, 0, 0}, {0, -1, -1, 0, 0}};
    ASSERT_EQ(settings.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(settings[i].streamId, i);
        EXPECT_EQ(settings[i].mediaIndex, expected[i].media) << i;
        EXPECT_EQ(settings[i].resolutionIndex, expected[i].resolution) << i;
        EXPECT_EQ(settings[i].fpsIndex, expected[i].fps) << i;
        EXPECT_EQ(settings[i].bitrate, expected[i].bitrate) << i;
        EXPECT_EQ(settings[i].gop, expected[i].gop) << i;
    }
}

TEST_F(StreamSettingsTest, FieldsTakeOnlyNonNegativeNumbersAndGopUpTo65535)
{
    // Typed key by key, a refused character is dropped and the rest goes on: "12a-3" leaves 123.
    // For GOP the digit that would pass 65535 is dropped, so "65536" stops at 6553 and "70000" at
    // 7000.
    const struct {
        const char* field;
        const char* typed;
        const char* text;
    } cases[] = {{"bitrateField0", "12a-3", "123"}, {"bitrateField0", "-5", "5"},
        {"bitrateField1", "1234567890", "123456789"}, {"gopField1", "65536", "6553"}, {"gopField1", "99999", "9999"}, {"gopField0", "65535", "65535"},
        {"gopField0", "70000", "7000"}, {"gopField2", "x25", "25"}};
    for (const auto& c : cases) {
        QLineEdit* field = child<QLineEdit>(c.field);
        // bitrateField0 and gopField0 come up twice, so what the field held before has to go
        // first.
        field->clear();
        QTest::keyClicks(field, c.typed);
        EXPECT_EQ(field->text(), c.text) << c.field << " typed " << c.typed;
    }
}

TEST_F(StreamSettingsTest, ResolutionAndFrameRateListsAreRefusedWhileApplying)
{
    panel->setMediaTypeList(0, {"MJPG", "H264"}, 0);
    panel->setResolutionList(0, {"1920 x 1080", "1280 x 720"}, 1);
    panel->setFpsList(0, {"30", "25"}, 1);
    clickApply();
    // Lets the queued Apply run, which puts the panel into the state in which the two lists are
    // refused.
    QCoreApplication::processEvents();

    settingstest::MessageLog log;
    panel->setResolutionList(0, {"640 x 360"}, 0);
    // Has to come before setFpsList(), whose own refusal logs a line containing "skip".
    EXPECT_FALSE(log.contains("skip")) << "the resolution refusal is silent";
    panel->setFpsList(0, {"15"}, 0);
    EXPECT_TRUE(log.contains("skip fps update during apply"));
    // Format lists are still taken while applying: index 1 selects H265.
    panel->setMediaTypeList(0, {"YUY2", "H265", "MJPG"}, 1);
    EXPECT_EQ(selector("resolution", 0)->currentText(), "1280 x 720");
    EXPECT_EQ(selector("fps", 0)->currentText(), "25");
    EXPECT_EQ(selector("format", 0)->currentText(), "H265");

    // Ends the refusal; the same two calls now replace the lists.
    panel->resetApplyState();
    panel->setResolutionList(0, {"640 x 360"}, 0);
    panel->setFpsList(0, {"15"}, 0);
    EXPECT_EQ(selector("resolution", 0)->currentText(), "640 x 360");
    EXPECT_EQ(selector("fps", 0)->currentText(), "15");
}

// Button n runs stream n-1; stream 2 never runs without stream 1.
TEST_F(StreamSettingsTest, StreamButtonsCoupleTwoAndThree)
{
    panel->setSupportStream(true);
    QSignalSpy counts(panel.get(), &CameraSettingsPanel::changeStreamCount);
    QPushButton* two = streamButton(2);
    QPushButton* three = streamButton(3);
    ASSERT_TRUE(two && three);
    EXPECT_TRUE(streamButton(1)->isChecked());
    EXPECT_FALSE(streamButton(1)->isEnabled());
    EXPECT_EQ(streamButton(1)->size(), QSize(150, 65));

    // Each step starts from the state the one before left, beginning with all three streams on.
    // Unchecking 2 first turns 3 off, so the counts are 2 and then 1; checking 3 with both off
    // first turns 2 on, giving 2 and then 3.
    const struct {
        const char* what;
        QPushButton* button;
        QList<int> counts;
        bool two, three; // checked afterwards; the cards follow
    } steps[] = {
        {"uncheck 2 unchecks 3", two, {2, 1}, false, false},
        {"check 3 checks 2", three, {2, 3}, true, true},
        {"uncheck 3 alone", three, {2}, true, false},
        {"check 3", three, {3}, true, true},
        {"uncheck 2 again", two, {2, 1}, false, false},
        {"check 2 alone", two, {2}, true, false},
    };
    const QImage checkedMark = QPixmap(":/icons/streamSelect_check.png").toImage();
    const QImage uncheckedMark = QPixmap(":/icons/streamSelect_normal.png").toImage();
    for (const auto& s : steps) {
        counts.clear();
        s.button->click();
        QList<int> emitted;
        for (const auto& args : counts)
            emitted.append(args.at(0).toInt());
        EXPECT_EQ(emitted, s.counts) << s.what;
        EXPECT_EQ(two->isChecked(), s.two) << s.what;
        EXPECT_EQ(three->isChecked(), s.three) << s.what;
        EXPECT_EQ(!card(1)->isHidden(), s.two) << s.what;
        EXPECT_EQ(!card(2)->isHidden(), s.three) << s.what;
        for (QPushButton* b : {two, three}) {
            auto* mark = b->findChild<QLabel*>();
            ASSERT_NE(mark, nullptr);
            EXPECT_EQ(mark->pixmap(Qt::ReturnByValue).toImage(), b->isChecked() ? checkedMark : uncheckedMark) << s.what;
            // The 16 x 16 mark sits 6 pixels from the right and bottom edges of the 150 x 65
            // button, at 128,43.
            EXPECT_EQ(mark->geometry(), QRect(150 - 16 - 6, 65 - 16 - 6, 16, 16));
        }
    }

    // Streams 0 and 1 now.
    QSignalSpy applied(panel.get(), &CameraSettingsPanel::settingsApplied);
    clickApply();
    ASSERT_TRUE(applied.wait(5000));
    const auto settings = applied.at(0).at(0).value<QVector<StreamSettings>>();
    ASSERT_EQ(settings.size(), 2);
    EXPECT_EQ(settings[0].streamId, 0);
    EXPECT_EQ(settings[1].streamId, 1);
    EXPECT_EQ(applied.at(0).at(1).toInt(), 2);

    two->click();
    clickApply();
    ASSERT_TRUE(applied.wait(5000));
    // The spy was not cleared, so the second Apply is entry 1.
    const auto only = applied.at(1).at(0).value<QVector<StreamSettings>>();
    ASSERT_EQ(only.size(), 1);
    EXPECT_EQ(only[0].streamId, 0);
    EXPECT_EQ(applied.at(1).at(1).toInt(), 1);
}

// The camera came back running stream 0 alone: buttons 2 and 3 go off and their cards hide,
// without a request; choosing them again works as before.
TEST_F(StreamSettingsTest, StreamZeroAloneTurnsTheOtherStreamsOffQuietly)
{
    panel->setSupportStream(true);
    // The panel is really shown here, so isVisible() can be used for the cards.
    ASSERT_TRUE(guitest::showAndWait(panel.get()));
    ASSERT_TRUE(card(1)->isVisible() && card(2)->isVisible());
    QSignalSpy counts(panel.get(), &CameraSettingsPanel::changeStreamCount);
    QSignalSpy toggled(panel.get(), &CameraSettingsPanel::streamToggled);
    panel->showStreamZeroAlone();
    EXPECT_TRUE(counts.isEmpty());
    EXPECT_TRUE(toggled.isEmpty());
    EXPECT_TRUE(streamButton(1)->isChecked());
    const QImage uncheckedMark = QPixmap(":/icons/streamSelect_normal.png").toImage();
    for (int n : {2, 3}) {
        EXPECT_FALSE(streamButton(n)->isChecked()) << n;
        auto* mark = streamButton(n)->findChild<QLabel*>();
        ASSERT_NE(mark, nullptr);
        EXPECT_EQ(mark->pixmap(Qt::ReturnByValue).toImage(), uncheckedMark) << n;
        EXPECT_FALSE(card(n - 1)->isVisible()) << n;
    }
    // Applying shows that the quiet change reached the set of streams that are sent, and not just
    // the look of the buttons.
    QSignalSpy applied(panel.get(), &CameraSettingsPanel::settingsApplied);
    clickApply();
    ASSERT_TRUE(applied.wait(5000));
    EXPECT_EQ(applied.at(0).at(1).toInt(), 1);

    streamButton(3)->click();
    EXPECT_TRUE(streamButton(2)->isChecked());
    EXPECT_TRUE(card(1)->isVisible() && card(2)->isVisible());
    ASSERT_FALSE(counts.isEmpty());
    // Only the last count is checked, because button 2 coming on with button 3 reports a count of
    // its own first.
    EXPECT_EQ(counts.last().at(0).toInt(), 3);

    // A card whose stream has no rate rows keeps its rows where they were.
    QWidget* format = selector("format", 1);
    const int top = format->mapTo(card(1), QPoint()).y();
    panel->enableBpsChanged(1, false);
    panel->enableGopChanged(1, false);
    // Layouts are redone from posted events, so without this wait the position would be compared
    // before hiding the rows could have moved anything.
    QTest::qWait(50);
    EXPECT_EQ(format->mapTo(card(1), QPoint()).y(), top);
}

TEST_F(StreamSettingsTest, LeavingTheCameraTabHidesTheCardsAndReturningShowsTheEnabledOnes)
{
    // Direct children only, so a button group deeper inside one of the pages is not taken for the
    // tabs.
    auto* tabs = panel->findChild<QButtonGroup*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(tabs, nullptr);
    auto* stack = panel->findChild<QStackedWidget*>();
    EXPECT_TRUE(card(1)->isHidden());
    panel->setSupportStream(true);
    EXPECT_FALSE(card(1)->isHidden());
    EXPECT_FALSE(card(2)->isHidden());
    for (const QLabel* label : panel->findChildren<QLabel*>()) {
        if (label->text().startsWith("Video")) {
            EXPECT_FALSE(label->isHidden()) << label->text().toStdString();
        }
    }
    // Turns stream 2 off before leaving the tab, which tells showing the enabled cards again apart
    // from showing every card.
    streamButton(3)->click();

    tabs->button(2)->click();
    EXPECT_EQ(stack->currentIndex(), 2);
    EXPECT_TRUE(card(1)->isHidden());
    EXPECT_TRUE(card(2)->isHidden());
    tabs->button(0)->click();
    EXPECT_EQ(stack->currentIndex(), 0);
    EXPECT_FALSE(card(1)->isHidden());
    EXPECT_TRUE(card(2)->isHidden());
}

TEST_F(StreamSettingsTest, AppliedRecordsCrossQueuedConnectionsWithoutWarnings)
{
    settingstest::MessageLog log;
    ApplyReceiver named;
    // String-based connections are matched at run time, so a signature that does not fit shows up
    // only as a false result here.
    ASSERT_TRUE(QObject::connect(panel.get(), SIGNAL(settingsApplied(QVector<StreamSettings>, int)), &named,
        SLOT(onCameraSettingsApplied(QVector<StreamSettings>, int)), Qt::QueuedConnection));
    QVector<StreamSettings> byFunctor;
    QObject::connect(
        panel.get(), &CameraSettingsPanel::settingsApplied, &named,
        [&](const QVector<StreamSettings>& s, int) { byFunctor = s; }, Qt::QueuedConnection);

    child<QLineEdit>("gopField1")->setText("45");
    clickApply();
    // The two deliveries are separate events posted after Apply has run, so both have to be waited
    // for.
    ASSERT_TRUE(guitest::waitUntil([&] { return named.calls == 1 && !byFunctor.isEmpty(); }));
    // Qt prints this warning and drops the call when an argument type of a queued connection is
    // not registered.
    EXPECT_FALSE(log.contains("Cannot queue arguments")) << log.lines().join('\n').toStdString();
    EXPECT_EQ(named.count, 3);
    ASSERT_EQ(named.received.size(), 3);
    EXPECT_EQ(named.received[1].gop, 45);
    EXPECT_EQ(byFunctor.size(), 3);
    // The lookup by name, which string-based connections depend on, must give the same id as the
    // one the compiler-checked type uses.
    EXPECT_EQ(QMetaType::type("StreamSettings"), qMetaTypeId<StreamSettings>());
    EXPECT_EQ(QMetaType::type("QVector<StreamSettings>"), qMetaTypeId<QVector<StreamSettings>>());
}

} // namespace

#include "stream_settings_test.moc"
