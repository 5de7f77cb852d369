// CameraSettingImagePage: the feature rows' exclusivity and signals, the silent setters, the
// advanced-mode gating by masks, the feature popup's lifetime and the dialog buttons.

#include "CameraController.h"
#include "CameraImageDialog.h"
#include "CameraControlDialog.h"
#include "CameraRecordDialog.h"
#include "CameraSettingImagePage.h"
#include "GesturePopupWidget.h"
#include "SidePopupSelector.h"
#include "SwitchButton.h"
#include "SwitchRow.h"
#include "UiScale.h"
#include "UniversalButton.h"
#include "app/widgets/kit_fixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QVariant>

#include <gtest/gtest.h>

#include <iterator>
#include <map>

namespace {

// Every signal of the page as "name(argument)", in order.
class SignalLog : public QObject {
public:
    // The log itself is the context object of every connection, so deleting it ends the recording
    // while the page lives on. A page signal without a line here goes unseen by the tests that
    // expect an empty log, so a new signal needs its own entry.
    explicit SignalLog(CameraSettingImagePage* page)
    {
        // Builds one slot per signal name. The inner lambda is generic because the signals carry
        // different argument types. QVariant turns a bool into "true" or "false" and an int into
        // decimal digits, which gives "faceTracking(true)" and "gesture(6)".
        const auto add = [this](const QString& name) {
            return [this, name](auto value) {
                entries << QString("%1(%2)").arg(name, QVariant::fromValue(value).toString());
            };
        };
        connect(page, &CameraSettingImagePage::sensorChanged, this, add("sensorChanged"));
        connect(page, &CameraSettingImagePage::hideChanged, this, add("hideChanged"));
        connect(page, &CameraSettingImagePage::faceTracking, this, add("faceTracking"));
        connect(page, &CameraSettingImagePage::soundTracking, this, add("soundTracking"));
        connect(page, &CameraSettingImagePage::sigSetGesture, this, add("gesture"));
        connect(page, &CameraSettingImagePage::sigSetCanvas, this, add("canvas"));
        connect(page, &CameraSettingImagePage::sigSetPip, this, add("pip"));
        connect(page, &CameraSettingImagePage::sigSetMoasic, this, add("mosaic"));
        connect(page, &CameraSettingImagePage::sigSetSub1Ai, this, add("sub1ai"));
    }
    // Grows until a test clears it. Tests clear it just before the action under test, so that an
    // exact comparison also catches a surplus signal.
    QStringList entries;
};

// The page's rows by name; the sub-rows are "face+", "sound+", "stand+", "whiteboard+" and
// "enhance+".
std::map<QString, SwitchRow*> rowsOf(CameraSettingImagePage* page)
{
    std::map<QString, SwitchRow*> rows;
    // Four rows carry the same label "+手势操控", so text cannot tell them apart. They get their names
    // in the order findChildren() returns them, and the page has to create them as face, sound,
    // stand, whiteboard. The array has room for four such rows.
    const char* gestureSubs[] = {"face+", "sound+", "stand+", "whiteboard+"};
    int sub = 0;
    for (SwitchRow* row : page->findChildren<SwitchRow*>()) {
        // Takes the first label found under the row as its title, so each SwitchRow needs a
        // QLabel, and the title must be the first one found.
        const QString text = row->findChild<QLabel*>()->text();
        if (text == "+手势操控")
            rows[gestureSubs[sub++]] = row;
        else if (text == "+图像增强")
            rows["enhance+"] = row;
        else
            rows[text] = row;
    }
    return rows;
}

bool isOn(SwitchRow* row)
{
    return row->switchButton()->isChecked();
}

// The 15 rows of the hand-gesture ids, by id.
const std::map<int, QString> kGestureRows = {
    {1, "手势操控云台"}, {2, "face+"},     {3, "sound+"},    {4, "举手跟踪"},     {5, "站立跟踪"},
    {6, "白板跟踪"},     {7, "whiteboard+"}, {9, "stand+"},    {10, "enhance+"},    {12, "背景虚化"},
    {13, "AI美颜"},      {14, "手势操控相机"}, {15, "白板检测"}, {16, "黑板检测"}, {17, "绿板检测"}};

// Entry i of a mask stands for feature i + 1, so allOffered(17) offers the ids 1 to 17. The
// parentheses matter: with braces the mask would have two entries, n and 1.
FeatureMask allOffered(int n)
{
    return FeatureMask(n, 1);
}

// Gives each test a fresh page, with its rows looked up by name and its signals recorded. Most
// tests leave the page unshown, so they ask rows for isHidden(): isVisible() is false for every
// child of an unshown window. The feature popup is a window of its own, which is why isVisible()
// works for it.
class ImagePageTest : public testing::Test {
protected:
    void SetUp() override
    {
        kit::parkPointer();
        page = new CameraSettingImagePage(&controller);
        page->resize(uiScaled(570), 1000);
        page->move(0, 0);
        rows = rowsOf(page);
        // Created after the page is built, so signals sent during construction are not recorded
        // and each test starts with an empty log.
        log = new SignalLog(page);
    }
    void TearDown() override
    {
        // The log goes first, so nothing the page might emit while being destroyed is recorded.
        // The pointers in rows are dead after the page is deleted.
        delete log;
        delete page;
    }
    // All AI rows offered, as after the hidden-mode entry.
    void offerEverything()
    {
        // With the mode switched on first, each mask takes effect as it is set; a mask set earlier
        // would merely be stored until the mode comes on. Offering everything still leaves
        // sub-rows such as "face+" hidden until their parent is on.
        page->setSupportAdvanceXU(true);
        page->setHandGestureMask(allOffered(17));
        page->setCanvasMask(allOffered(3));
        page->setMosaicMask(allOffered(1));
    }
    // A user's click on a row's switch.
    void click(const QString& name) { rows.at(name)->switchButton()->click(); }
    // The page makes the popup in its constructor, so this can be used from the first line of a
    // test.
    GesturePopupWidget* popup() { return page->findChild<GesturePopupWidget*>(); }
    // Names of the rows that are on, whether they are shown or hidden. The result is sorted by
    // character code, and expected lists must follow that order: "enhance+" comes before "白板跟踪"
    // because Latin letters sort before Chinese ones.
    QStringList onRows()
    {
        QStringList on;
        for (const auto& [name, row] : rows)
            if (isOn(row))
                on << name;
        on.sort();
        return on;
    }

    // The page gets a pointer to this controller. As a member it outlives the page, which TearDown
    // deletes.
    CameraController controller;
    CameraSettingImagePage* page = nullptr;
    // Borrowed pointers; the page owns the rows.
    std::map<QString, SwitchRow*> rows;
    SignalLog* log = nullptr;
};

TEST_F(ImagePageTest, StartsWithTheBasicRowsAndNothingOn)
{
    // 25 is the 15 hand-gesture rows plus privacy, non-stitching, virtual resolution, face, sound,
    // picture-in-picture, three canvas modes and mosaic. It also guards rowsOf(): two rows with
    // one label would share a key and lower the count.
    ASSERT_EQ(rows.size(), 25u);
    // Of the hand-gesture rows, hand-raise (举手跟踪) is the one shown before any mask or advanced
    // mode.
    const QStringList visible = {"隐私保护模式", "非融合模式", "举手跟踪", "人脸跟踪", "声音跟踪", "画中画模式"};
    for (const auto& [name, row] : rows) {
        EXPECT_EQ(!row->isHidden(), visible.contains(name)) << name.toStdString();
        EXPECT_FALSE(isOn(row)) << name.toStdString();
    }
    EXPECT_FALSE(popup()->isVisible());
    // The camera control dialog exists and is hidden; the others come with their buttons.
    EXPECT_NE(page->findChild<CameraControlDialog*>(), nullptr);
    // Null here proves that the page builds these two on demand, which the dialog button test
    // relies on.
    EXPECT_EQ(page->findChild<CameraImageDialog*>(), nullptr);
    EXPECT_EQ(page->findChild<CameraRecordDialog*>(), nullptr);

    // Non-stitching and virtual resolution move and report nothing.
    click("非融合模式");
    // This row is hidden at the start. click() on a button needs it enabled, not visible, so the
    // switch still moves.
    click("虚拟分辨率");
    EXPECT_TRUE(isOn(rows.at("非融合模式")));
    EXPECT_TRUE(log->entries.isEmpty());
    click("隐私保护模式");
    click("画中画模式");
    EXPECT_EQ(log->entries, (QStringList{"hideChanged(true)", "pip(true)"}));
}

// Turns rows on by click, then clicks a competing row. Exactly one signal may come out, that of
// the new feature: the rows that lose their place go off without reporting it, so the receiver has
// to take the new mode as replacing the old one.
TEST_F(ImagePageTest, SwitchingAFeatureOnSwitchesTheOthersOffSilently)
{
    offerEverything();
    struct Case {
        const char* what;
        QStringList before; // clicked first, in order
        // Clicked once after the preparation; the fields below describe the page right after this
        // click.
        QString action;
        QStringList emitted;
        QStringList on; // rows on afterwards, sorted
        QStringList shown;
        QStringList hidden;
        // Whether the feature popup is up after the action.
        bool popup;
    };
    // In "whiteboard over face with gesture", face tracking and its gesture sub-row are on.
    // Clicking whiteboard tracking sends gesture(6) alone, without faceTracking(false), and leaves
    // one row on; "face+" disappears and the two whiteboard sub-rows appear. "enhance+" is the
    // exception to exclusivity: it joins its parent instead of replacing it, so both stay on.
    const Case cases[] = {
        {"face over hand-raise and gallery", {"举手跟踪", "画廊模式"}, "人脸跟踪", {"faceTracking(true)"},
         {"人脸跟踪"}, {"face+"}, {}, true},
        {"whiteboard over face with gesture", {"人脸跟踪", "face+"}, "白板跟踪", {"gesture(6)"},
         {"白板跟踪"}, {"whiteboard+", "enhance+"}, {"face+"}, true},
        {"blackboard detection over sound", {"声音跟踪"}, "黑板检测", {"gesture(16)"}, {"黑板检测"}, {},
         {"sound+"}, false},
        {"enhancement under whiteboard", {"白板跟踪"}, "enhance+", {"gesture(10)"}, {"enhance+", "白板跟踪"},
         {"whiteboard+"}, {}, false},
        {"mosaic over grid", {"网格模式"}, "人脸马赛克", {"mosaic(1)"}, {"人脸马赛克"}, {}, {}, true},
        {"stand over beautify", {"AI美颜"}, "站立跟踪", {"gesture(5)"}, {"站立跟踪"}, {"stand+"}, {}, true},
        {"gesture camera over blur", {"背景虚化"}, "手势操控相机", {"gesture(14)"}, {"手势操控相机"}, {}, {},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one page, so each begins by clearing the feature groups through the
        // setters, which emit nothing. The privacy and picture-in-picture rows are left alone
        // because no case touches them.
        page->setCheckedHandGesture(0);
        page->setCheckedCanvas(0);
        page->setCheckedMosaic(0);
        page->setFaceTrackingChecked(false);
        page->setSoundTrackingChecked(false);
        popup()->hide();
        for (const QString& name : c.before)
            click(name);
        // The preparing clicks may have raised the popup. It is put away so that a popup seen
        // after the action was raised by the action.
        popup()->hide();
        log->entries.clear();

        click(c.action);
        // The whole list is compared, so an extra signal from a row being switched off would fail
        // here.
        EXPECT_EQ(log->entries, c.emitted);
        EXPECT_EQ(onRows(), c.on);
        for (const QString& name : c.shown)
            EXPECT_FALSE(rows.at(name)->isHidden()) << name.toStdString();
        for (const QString& name : c.hidden)
            EXPECT_TRUE(rows.at(name)->isHidden()) << name.toStdString();
        EXPECT_EQ(popup()->isVisible(), c.popup);
    }
    popup()->hide();
}

// A popup item as "icon|text|size index": the icon is expected when it shows that file's
// picture, else the first file that shows the same.
QString popupItemText(QWidget* item, const QString& expectedIcon, const QStringList& iconFiles)
{
    // An item is expected to hold one SVG icon and one label; anything else yields a marker text
    // that matches no table entry, so the comparison fails with a readable reason.
    auto* svg = item->findChild<QSvgWidget*>();
    QLabel* label = item->findChild<QLabel*>();
    if (!svg || !label)
        return QStringLiteral("<not an item>");
    const QSize size = svg->size();
    // Paints an icon at the size the item shows it, so two renderings can be compared pixel by
    // pixel. The transparent fill is required: a new QImage has undefined contents, and equal
    // pictures could otherwise compare as different.
    const auto render = [size](QSvgRenderer* renderer) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer->render(&painter);
        return image;
    };
    const QImage shown = render(svg->renderer());
    QString icon = QStringLiteral("<unknown icon>");
    QStringList candidates = iconFiles;
    candidates.prepend(":/icons/" + expectedIcon);
    // The first file with the same picture wins. With the expected file at the front, two files
    // that hold one picture resolve to the expected name; a wrong icon is reported under its real
    // file name. Files that do not load are skipped.
    for (const QString& file : candidates) {
        QSvgRenderer picture(file);
        if (picture.isValid() && render(&picture) == shown) {
            icon = QFileInfo(file).fileName();
            break;
        }
    }
    // Turns the icon's size back into the index that iconSizeFor() maps to it. The indexes 0 to 7
    // are tried in order and the lowest match wins; -1 stays when none fits, and no table entry
    // has that.
    int sizeIndex = -1;
    for (int i = 0; i < 8 && sizeIndex < 0; ++i)
        if (GesturePopupWidget::iconSizeFor(i) == size)
            sizeIndex = i;
    return QString("%1|%2|%3").arg(icon, label->text()).arg(sizeIndex);
}

// Every feature row: a click on reports its mode and explains it in the popup, a click off
// reports the way back and hides the popup.
TEST_F(ImagePageTest, EachFeatureRowReportsItsModeAndShowsItsPopup)
{
    offerEverything();
    // Shared by the three canvas modes, whose popups differ by icon alone.
    const QString face = "AI智能相机将自动追踪人脸";
    // The popup of a feature started by a hand gesture: a start item and a cancel item, both at
    // size index 1. handle("开启举手跟踪") gives "handle.svg|开启举手跟踪|1" and "handleclose.svg|取消|1".
    const auto handle = [](const QString& text) {
        return QStringList{"handle.svg|" + text + "|1", "handleclose.svg|取消|1"};
    };
    struct Row {
        QString name;
        QString parent; // switched on first, when set
        QStringList on, off;
        // Items by ascending index. An empty list stands for a popup that stays hidden.
        QStringList popup; // "icon|text|size index"
    };
    // Switching off a sub-row returns to its parent's mode. The modes of stand and whiteboard are
    // gesture ids, so one signal is enough: "stand+" goes from 9 back to gesture(5). Face and
    // sound tracking are not gesture ids, so "face+" first ends the gesture with gesture(0) and
    // then reports faceTracking(true).
    const Row table[] = {
        {"人脸跟踪", {}, {"faceTracking(true)"}, {"faceTracking(false)"},
         {"face.svg|AI智能相机将自动跟踪参会人的位置并调节画面的角度和焦距，确保视频画面呈现最佳视角|0"}},
        {"声音跟踪", {}, {"soundTracking(true)"}, {"soundTracking(false)"}, {"sound.svg|AI智能相机将自动追踪发言者|2"}},
        {"白板跟踪", {}, {"gesture(6)"}, {"gesture(0)"}, {"whiteboardTracking.svg|AI智能相机将自动追踪白板|4"}},
        {"画廊模式", {}, {"canvas(1)"}, {"canvas(0)"}, {"gallery_normal.svg|" + face + "|4"}},
        {"网格模式", {}, {"canvas(2)"}, {"canvas(0)"}, {"grid_normal.svg|" + face + "|4"}},
        {"圆桌模式", {}, {"canvas(3)"}, {"canvas(0)"}, {"roundtable_normal.svg|" + face + "|4"}},
        {"白板检测", {}, {"gesture(15)"}, {"gesture(0)"}, {}},
        {"黑板检测", {}, {"gesture(16)"}, {"gesture(0)"}, {}},
        {"绿板检测", {}, {"gesture(17)"}, {"gesture(0)"}, {}},
        {"AI美颜", {}, {"gesture(13)"}, {"gesture(0)"}, {"beautify_normal.svg|AI智能相机将自动进行美颜|4"}},
        {"背景虚化", {}, {"gesture(12)"}, {"gesture(0)"}, {"background_normal.svg|AI智能相机将自动进行背景虚化|4"}},
        {"人脸马赛克", {}, {"mosaic(1)"}, {"mosaic(0)"}, {"mosaic_normal.svg|AI智能相机将自动使用马赛克覆盖人脸|4"}},
        {"举手跟踪", {}, {"gesture(4)"}, {"gesture(0)"}, handle("开启举手跟踪")},
        {"站立跟踪", {}, {"gesture(5)"}, {"gesture(0)"}, {"stand.svg|站立跟踪|1", "stand_cancel.svg|取消|1"}},
        {"手势操控云台", {}, {"gesture(1)"}, {"gesture(0)"},
         {"handle.svg|手势操控云台|1", "handleclose.svg|取消|1", "PTZ1.svg|视频放大|1", "PTZ2.svg|视频缩小|1",
          "PTZ3.svg|角度调整|1"}},
        {"手势操控相机", {}, {"gesture(14)"}, {"gesture(0)"},
         {"cameracontrol_face.svg|人脸跟踪|1", "cameracontrol_sound.svg|声音跟踪|1", "cameracontrol_hand.svg|举手跟踪|1",
          "cameracontrol_hide.svg|隐私保护模式|1", "cameracontrol_mode.svg|画中画模式|1",
          "cameracontrol_cancel.svg|取消|1"}},
        {"face+", "人脸跟踪", {"gesture(2)"}, {"gesture(0)", "faceTracking(true)"}, handle("开启人脸跟踪")},
        {"sound+", "声音跟踪", {"gesture(3)"}, {"gesture(0)", "soundTracking(true)"}, handle("开启声音跟踪")},
        {"stand+", "站立跟踪", {"gesture(9)"}, {"gesture(5)"}, handle("开启站立跟踪")},
        {"whiteboard+", "白板跟踪", {"gesture(7)"}, {"gesture(6)"}, handle("开启白板跟踪")},
        {"enhance+", "白板跟踪", {"gesture(10)"}, {"gesture(6)"}, {}},
    };
    // The 15 hand-gesture rows, face, sound, the three canvas modes and mosaic. A feature row
    // added to the page needs an entry here and a new count.
    ASSERT_EQ(std::size(table), 21u);
    QStringList iconFiles;
    for (const QFileInfo& file : QDir(":/icons").entryInfoList({"*.svg"}, QDir::Files))
        iconFiles << file.filePath();
    // Without the icon resources every item would read "<unknown icon>"; stopping here names the
    // cause.
    ASSERT_FALSE(iconFiles.isEmpty());
    // Reads the visible popup back in the table's notation; a hidden popup gives an empty list.
    const auto popupItems = [&](const QStringList& expected) {
        QStringList items;
        if (!popup()->isVisible())
            return items;
        // The popup marks its items with a dynamic "index" property; child widgets without it are
        // passed over. The map puts items in index order, whatever order findChildren() returns.
        std::map<int, QWidget*> byIndex;
        for (QWidget* w : popup()->findChildren<QWidget*>())
            if (w->property("index").isValid())
                byIndex[w->property("index").toInt()] = w;
        // value() gives an empty text for an index past the expected list, so a surplus item shows
        // up as a mismatch instead of an out-of-range access. section() cuts "face.svg|...|0" down
        // to "face.svg".
        for (const auto& [index, item] : byIndex)
            items << popupItemText(item, expected.value(index).section('|', 0, 0), iconFiles);
        return items;
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name.toStdString());
        page->setCheckedHandGesture(0);
        page->setCheckedCanvas(0);
        page->setCheckedMosaic(0);
        page->setFaceTrackingChecked(false);
        page->setSoundTrackingChecked(false);
        // A sub-row is tested under its active parent, since the way back depends on it. The
        // parent's own signal and popup are cleared away before the row is clicked.
        if (!row.parent.isEmpty())
            click(row.parent);
        popup()->hide();
        log->entries.clear();

        click(row.name);
        EXPECT_TRUE(isOn(rows.at(row.name)));
        // Joined into std::string so that a failure prints the Chinese text legibly; for texts of
        // several lines gtest also prints a line-by-line difference.
        EXPECT_EQ(log->entries.join(' ').toStdString(), row.on.join(' ').toStdString());
        EXPECT_EQ(popupItems(row.popup).join('\n').toStdString(), row.popup.join('\n').toStdString());

        log->entries.clear();
        // The second click starts from the state the first one left, with the popup still up, so
        // the check below proves that it is taken down.
        click(row.name);
        EXPECT_FALSE(isOn(rows.at(row.name)));
        EXPECT_EQ(log->entries.join(' ').toStdString(), row.off.join(' ').toStdString());
        EXPECT_FALSE(popup()->isVisible());
    }
}

// Follows the dependency both ways: a sub-row going off falls back to its parent's mode, and a
// parent going off clears its sub-rows with one report of its own.
TEST_F(ImagePageTest, SubRowsReportTheirParentsModeAndGoOffWithTheirParent)
{
    offerEverything();
    struct Case {
        const char* what;
        QStringList before;
        QString action;
        QStringList emitted;
        QStringList on;
    };
    // Enhancement shows that the way back depends on the parent. With whiteboard tracking on,
    // switching "enhance+" off reports gesture(6); without it there is no mode to return to, and
    // gesture(0) is reported. Switching whiteboard tracking off with both sub-rows used sends a
    // single gesture(0) and leaves nothing on.
    const Case cases[] = {
        {"face gesture off", {"人脸跟踪", "face+"}, "face+", {"gesture(0)", "faceTracking(true)"}, {"人脸跟踪"}},
        {"sound gesture off", {"声音跟踪", "sound+"}, "sound+", {"gesture(0)", "soundTracking(true)"},
         {"声音跟踪"}},
        {"stand gesture off", {"站立跟踪", "stand+"}, "stand+", {"gesture(5)"}, {"站立跟踪"}},
        {"whiteboard gesture off", {"白板跟踪", "whiteboard+"}, "whiteboard+", {"gesture(6)"}, {"白板跟踪"}},
        {"enhancement off", {"白板跟踪", "enhance+"}, "enhance+", {"gesture(6)"}, {"白板跟踪"}},
        {"enhancement off without its parent", {"enhance+"}, "enhance+", {"gesture(0)"}, {}},
        {"whiteboard off takes its sub-rows", {"白板跟踪", "whiteboard+", "enhance+"}, "白板跟踪", {"gesture(0)"},
         {}},
        {"face off takes its sub-row", {"人脸跟踪", "face+"}, "人脸跟踪", {"faceTracking(false)"}, {}},
        {"stand off takes its sub-row", {"站立跟踪", "stand+"}, "站立跟踪", {"gesture(0)"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Canvas and mosaic need no reset here because no case uses them.
        page->setCheckedHandGesture(0);
        page->setFaceTrackingChecked(false);
        page->setSoundTrackingChecked(false);
        for (const QString& name : c.before)
            click(name);
        log->entries.clear();
        click(c.action);
        EXPECT_EQ(log->entries, c.emitted);
        EXPECT_EQ(onRows(), c.on);
    }

    // A parent switched on again shows its sub-rows off.
    click("白板跟踪");
    EXPECT_FALSE(rows.at("whiteboard+")->isHidden());
    EXPECT_FALSE(isOn(rows.at("whiteboard+")));
    EXPECT_FALSE(isOn(rows.at("enhance+")));
    popup()->hide();
}

// The setters bring in the camera's state. If they emitted, a state just read from the camera
// would go out again as a user's request, so the log has to stay empty through the whole test.
TEST_F(ImagePageTest, SettersMirrorTheCameraWithoutEmitting)
{
    offerEverything();
    page->setSensorList({"A", "B", "C"});
    page->setSensorSupported(false);
    page->setHideModeSupported(true);
    page->setHideModeChecked(true);
    page->setFaceTrackingSupported(true);
    page->setSoundTrackingSupported(true);
    page->setSoundTrackingChecked(true);
    page->setNonStitchingSupported(true);
    page->setNonStitchingChecked(true);
    page->setPipSupported(true);
    page->setPipChecked(true);
    page->setCheckedCanvas(2);
    page->setCheckedMosaic(1);
    page->setSub1AiMask({1, 1});
    EXPECT_TRUE(log->entries.isEmpty()) << log->entries.join(" ").toStdString();
    EXPECT_TRUE(isOn(rows.at("网格模式")));
    EXPECT_TRUE(isOn(rows.at("人脸马赛克")));
    EXPECT_TRUE(isOn(rows.at("画中画模式")));
    // The setter for the parent also reveals the sub-row, because the mask offers id 3.
    EXPECT_FALSE(rows.at("sound+")->isHidden());

    struct Case {
        int id;
        QStringList on; // of the hand-gesture rows and face/sound
        QStringList shown;
    };
    // An id that belongs to a sub-row brings its parent on too: 2 switches on face, 9 stand, 7 and
    // 10 whiteboard. Unlike a click, the setter leaves sound tracking on beside them. The ids 0,
    // 8, 18 and -1 have no row and leave every hand-gesture row off.
    const Case cases[] = {
        {2, {"face+", "人脸跟踪", "声音跟踪"}, {"face+"}},
        {3, {"sound+", "声音跟踪"}, {"sound+"}},
        {7, {"whiteboard+", "声音跟踪", "白板跟踪"}, {"whiteboard+"}},
        {9, {"stand+", "声音跟踪", "站立跟踪"}, {"stand+"}},
        {10, {"enhance+", "声音跟踪", "白板跟踪"}, {"enhance+"}},
        {16, {"声音跟踪", "黑板检测"}, {}},
        {0, {"声音跟踪"}, {}},
        {8, {"声音跟踪"}, {}},
        {18, {"声音跟踪"}, {}},
        {-1, {"声音跟踪"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Id 2 switches the face row on, so face is put back before each case. Sound on is the
        // common starting point, which is why it appears in every expected list.
        page->setFaceTrackingChecked(false);
        page->setSoundTrackingChecked(true);
        page->setCheckedHandGesture(c.id);
        QStringList on;
        // onRows() would not do here: the grid, mosaic, privacy, non-stitching and
        // picture-in-picture rows were switched on above and are not part of the cases.
        for (const auto& [id, name] : kGestureRows)
            if (isOn(rows.at(name)))
                on << name;
        for (const char* name : {"人脸跟踪", "声音跟踪"})
            if (isOn(rows.at(name)))
                on << name;
        on.sort();
        QStringList expected = c.on;
        expected.sort();
        EXPECT_EQ(on, expected);
        for (const QString& name : c.shown)
            EXPECT_FALSE(rows.at(name)->isHidden()) << name.toStdString();
    }
    // The canvas modes run from 1 to 3; a value beyond them clears the rows as 0 does.
    page->setCheckedCanvas(4);
    page->setCheckedMosaic(0);
    EXPECT_FALSE(isOn(rows.at("网格模式")));
    EXPECT_FALSE(isOn(rows.at("人脸马赛克")));

    // Face off leaves a shown sub-row shown.
    page->setFaceTrackingChecked(true);
    page->setFaceTrackingChecked(false);
    EXPECT_FALSE(rows.at("face+")->isHidden());
    EXPECT_TRUE(log->entries.isEmpty()) << log->entries.join(" ").toStdString();
}

TEST_F(ImagePageTest, MasksShowTheOfferedRowsOnlyInAdvancedMode)
{
    // Stored while the mode is off: nothing changes.
    page->setHandGestureMask({1, 0, 0, 1, 1});
    page->setCanvasMask({0, 1});
    page->setMosaicMask({1});
    page->setPipSupported(false);
    EXPECT_TRUE(rows.at("手势操控云台")->isHidden());
    EXPECT_TRUE(rows.at("网格模式")->isHidden());
    EXPECT_FALSE(rows.at("画中画模式")->isHidden());

    // Entering the mode applies everything stored above at once, including the missing
    // picture-in-picture support, which hides a row that was visible until now.
    page->setSupportAdvanceXU(true);
    const QStringList shownAfterEntry = {"手势操控云台", "举手跟踪", "站立跟踪", "网格模式", "人脸马赛克"};
    for (const QString& name : shownAfterEntry)
        EXPECT_FALSE(rows.at(name)->isHidden()) << name.toStdString();
    EXPECT_TRUE(rows.at("画中画模式")->isHidden());

    struct Case {
        const char* what;
        FeatureMask mask;
        QStringList shown; // of the hand-gesture rows
    };
    // {0, 1} offers id 2, "face+", which also needs face tracking on and so stays hidden. The
    // eleventh entry has no row of its own and reveals "enhance+", even with whiteboard tracking
    // off. In the detections mask the entries 15 to 17 have rows; the two after them match none
    // and are ignored.
    const Case cases[] = {
        {"PTZ and hand-raise", {1, 0, 0, 1}, {"手势操控云台", "举手跟踪"}},
        {"face gesture while face is off", {0, 1}, {}},
        {"a value other than 1 offers nothing", {2, 2, 2, 2, 2, 2}, {}},
        {"11 also offers enhancement", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {"enhance+"}},
        {"blur", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {"背景虚化"}},
        {"the detections", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1},
         {"白板检测", "黑板检测", "绿板检测"}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each mask replaces the one before, and ids past its end count as not offered. The rows
        // shown by one case must therefore be hidden again in the next, down to the empty mask
        // that hides them all.
        page->setHandGestureMask(c.mask);
        for (const auto& [id, name] : kGestureRows)
            EXPECT_EQ(!rows.at(name)->isHidden(), c.shown.contains(name)) << name.toStdString();
    }
    // The mosaic row follows its own mask only.
    EXPECT_FALSE(rows.at("人脸马赛克")->isHidden());
    // The first entry decides; the 1 in second place has no row to show.
    page->setMosaicMask({0, 1});
    EXPECT_TRUE(rows.at("人脸马赛克")->isHidden());

    // A sub-row offered while its parent is on shows.
    page->setFaceTrackingChecked(true);
    // The same mask showed nothing in the cases above, where face tracking was off.
    page->setHandGestureMask({0, 1});
    EXPECT_FALSE(rows.at("face+")->isHidden());
    EXPECT_TRUE(log->entries.isEmpty());
}

TEST_F(ImagePageTest, AdvancedModeWithNothingStoredHidesEveryGatedRow)
{
    // No mask has been set, so entering the mode offers nothing. Even hand-raise and
    // picture-in-picture, visible on a new page, go away.
    page->setSupportAdvanceXU(true);
    for (const auto& [id, name] : kGestureRows)
        EXPECT_TRUE(rows.at(name)->isHidden()) << name.toStdString();
    for (const char* name : {"画廊模式", "网格模式", "圆桌模式", "人脸马赛克", "画中画模式"})
        EXPECT_TRUE(rows.at(name)->isHidden()) << name;

    // Masks received while the mode is on are the ones a later entry applies.
    page->setHandGestureMask({1});
    page->setPipSupported(true);
    page->setSupportAdvanceXU(false);
    EXPECT_FALSE(rows.at("手势操控云台")->isHidden()) << "leaving the mode changes nothing";
    // Re-entry applies the stored masks again, so both rows must survive it.
    page->setSupportAdvanceXU(true);
    EXPECT_FALSE(rows.at("手势操控云台")->isHidden());
    EXPECT_FALSE(rows.at("画中画模式")->isHidden());
}

// Works with real time and takes over ten seconds. The page must really be shown, because the
// popup's place is worked out from the screen the page is on.
TEST_F(ImagePageTest, TheFeaturePopupShowsCentredAndHidesFiveSecondsAfterTheLastShowing)
{
    offerEverything();
    page->show();
    ASSERT_TRUE(guitest::showAndWait(page));

    click("人脸跟踪");
    // The page reuses one popup for all features, so this pointer stays good for the later clicks.
    GesturePopupWidget* shown = popup();
    ASSERT_TRUE(guitest::waitUntil([&] { return shown->isVisible(); }));
    // windowHandle() is null until the page has a native window, hence the wait for the page
    // above.
    const QRect area = page->windowHandle()->screen()->availableGeometry();
    EXPECT_EQ(shown->pos(), QPoint(area.left() + (area.width() - shown->width() / 2) / 2,
                                   area.top() + (area.height() - shown->height()) / 2));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(guitest::waitUntil([&] { return !shown->isVisible(); }, 7000));
    // The clock starts a little after the popup appears and polling adds delay, so a second of
    // tolerance is allowed on either side of the nominal five.
    EXPECT_GE(clock.elapsed(), 4000);
    EXPECT_LE(clock.elapsed(), 6000);

    // A second feature 3 s after the first gets its own full time.
    click("画廊模式");
    QTest::qWait(3000);
    click("网格模式");
    clock.restart();
    // 3000 + 2500 ms is 5.5 s after the first showing. A popup still counting from the first click
    // would be gone by now; it is visible because the second click restarted the time.
    QTest::qWait(2500);
    EXPECT_TRUE(shown->isVisible());
    ASSERT_TRUE(guitest::waitUntil([&] { return !shown->isVisible(); }, 7000));
    EXPECT_LE(clock.elapsed(), 6000);

    // Switching a feature off hides its popup at once.
    click("圆桌模式");
    ASSERT_TRUE(shown->isVisible());
    click("圆桌模式");
    EXPECT_FALSE(shown->isVisible());
}

TEST_F(ImagePageTest, APressOutsideTheFeaturePopupHidesItAndReachesItsTarget)
{
    offerEverything();
    ASSERT_TRUE(guitest::showAndWait(page));
    click("人脸跟踪");
    GesturePopupWidget* shown = popup();
    ASSERT_TRUE(guitest::waitUntil([&] { return shown->isVisible(); }));
    // Waits until the popup's background is really on the screen, so that the click below meets a
    // popup that is fully up.
    guitest::waitForPixel(shown, QPoint(shown->width() / 2, 20), QColor("#121212"));

    // One real click on another row's switch: the row toggles and the popup goes.
    SwitchButton* privacy = rows.at("隐私保护模式")->switchButton();
    ASSERT_FALSE(privacy->isChecked());
    // A pointer click at screen coordinates, not click() on the button: a direct call would bypass
    // the popup, and it is the popup's handling of an outside press that is tested.
    guitest::mouseClick(kit::globalCenter(privacy));
    EXPECT_TRUE(guitest::waitUntil([&] { return privacy->isChecked(); }));
    EXPECT_TRUE(guitest::waitUntil([&] { return !shown->isVisible(); }));
    // The log still holds faceTracking(true) from the click that raised the popup, so this looks
    // for the entry instead of comparing the whole list.
    EXPECT_TRUE(log->entries.contains("hideChanged(true)")) << log->entries.join(", ").toStdString();
}

TEST_F(ImagePageTest, TheAngleSelectorCountsFromOneOnTheCameraSide)
{
    page->setSensorList({"A", "B", "C"});
    auto* selector = page->findChild<SidePopupSelector*>();
    // Filling the list selects nothing; the selection waits for the camera's sensor number.
    EXPECT_EQ(selector->currentIndex(), -1);
    EXPECT_TRUE(log->entries.isEmpty());
    // The camera's 2 is the selector's index 1, "B". This setter does emit, and the signal carries
    // the zero-based index: sensorChanged(1).
    page->setCurrentSensor(2);
    EXPECT_EQ(selector->currentText(), "B");
    EXPECT_EQ(log->entries, QStringList{"sensorChanged(1)"});
    // With three sensors the valid numbers are 1 to 3. Others are ignored: the selection stays and
    // no signal follows.
    for (int bad : {0, -1, 4}) {
        page->setCurrentSensor(bad);
        EXPECT_EQ(selector->currentText(), "B") << bad;
    }
    EXPECT_EQ(log->entries.size(), 1);
}

TEST_F(ImagePageTest, DialogButtonsMakeEachDialogOnceAndShowItAtItsPoint)
{
    ASSERT_TRUE(guitest::showAndWait(page));
    UniversalButton* imageButton = nullptr;
    UniversalButton* recordButton = nullptr;
    UniversalButton* controlButton = nullptr;
    for (UniversalButton* b : page->findChildren<UniversalButton*>()) {
        if (b->text() == "图像设置")
            imageButton = b;
        else if (b->text() == "录像设置")
            recordButton = b;
        else if (b->text() == "相机控制")
            controlButton = b;
    }
    ASSERT_TRUE(imageButton && recordButton && controlButton);

    // The second round proves reuse: the closed dialog must still be the page's child and be shown
    // again, so the count stays at one.
    for (int i = 0; i < 2; ++i) {
        imageButton->click();
        const QList<CameraImageDialog*> dialogs = page->findChildren<CameraImageDialog*>();
        ASSERT_EQ(dialogs.size(), 1);
        ASSERT_TRUE(guitest::waitUntil([&] { return dialogs[0]->isVisible(); }));
        EXPECT_EQ(dialogs[0]->pos(), QPoint(uiScaled(590), uiScaled(80)));
        // A Qt::Popup window closes on a press outside it, while the control dialog below is an
        // ordinary Qt::Dialog.
        EXPECT_EQ(dialogs[0]->windowType(), Qt::Popup);
        dialogs[0]->close();
    }
    recordButton->click();
    auto* record = page->findChild<CameraRecordDialog*>();
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(guitest::waitUntil([&] { return record->isVisible(); }));
    EXPECT_EQ(record->pos(), QPoint(uiScaled(590), uiScaled(280)));
    record->close();

    controlButton->click();
    auto* control = page->findChild<CameraControlDialog*>();
    ASSERT_TRUE(guitest::waitUntil([&] { return control->isVisible(); }));
    EXPECT_EQ(control->windowType(), Qt::Dialog);
    control->close();
}

} // namespace
