/*
 * Builds the page's column of buttons and switch rows and keeps the switches in step with the
 * camera in both directions. A user toggle runs the handler made by connectFeature, which emits
 * the page's signal, clears competing features and manages sub-rows and the popup. Camera reports
 * arrive through setters that change the switches with signals blocked, so a report is not sent
 * back as a command. The gesture, canvas and mosaic masks decide which AI rows are shown; they are
 * stored on arrival and applied while the advanced flag set by setSupportAdvanceXU is on.
 */
#include "CameraSettingImagePage.h"

#include "CameraControlDialog.h"
#include "CameraController.h"
#include "CameraImageDialog.h"
#include "CameraRecordDialog.h"
#include "GesturePopupWidget.h"
#include "OverlayScrollArea.h"
#include "SidePopupSelector.h"
#include "SwitchButton.h"
#include "SwitchRow.h"
#include "UiComponents.h"
#include "UiScale.h"
#include "UniversalButton.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <QtDebug>

#include <algorithm>
#include "OskoraLog.h"

namespace {
// Milliseconds a feature popup stays up, counted from the latest showing: 5 seconds.
const int kPopupMs = 5000;
// Upper bound for reading the hand-gesture mask; entries past this id are ignored.
const int kLastHandGestureId = 17;

// Ids of the hand-gesture modes that have a row of their own or a parent row.
enum HandGesture {
    // Ids count from 1, while mask entries count from 0, so id 1 is read from entry 0. The value 0
    // is kept free: sigSetGesture(0) reports that no mode is wanted.
    kGesturePtz = 1,
    kFaceGesture = 2,
    kSoundGesture = 3,
    kHandRaise = 4,
    kStand = 5,
    kWhiteboard = 6,
    kWhiteboardGesture = 7,
    kStandGesture = 9,
    kEnhancement = 10,
    // Shares the enhancement row with id 10 when the mask is read; the row itself reports id 10.
    kEnhancementAlt = 11,
    kBlur = 12,
    kBeautify = 13,
    kGestureCamera = 14,
    kWhiteboardDetect = 15,
    kBlackboardDetect = 16,
    kGreenboardDetect = 17,
};

// An entry past the end of the mask counts as not offered, so a short or empty mask is fine. The
// lower bound is not checked: callers pass id - 1, with ids that start at 1.
bool offers(const FeatureMask& mask, int index)
{
    return index < mask.size() && mask.at(index) == 1;
}
} // namespace

// Creates the widgets first, then the connections, then the popup and its timer. The handlers
// reach the popup and the dialogs through this when they run, so those may be created after
// initConnections.
CameraSettingImagePage::CameraSettingImagePage(CameraController* controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
{
    // Must come before initConnections, which copies the row pointers into m_exclusiveRows and
    // into the handlers; a row created later would be captured as null.
    setupUi();
    initConnections();
    // Sub-rows start hidden because their parents start switched off; switching a parent on shows
    // them.
    for (SwitchRow* row : {m_faceGestureRow, m_soundGestureRow, m_standGestureRow, m_whiteboardGestureRow,
                           m_enhancementRow})
        row->hide();

    m_popup = new GesturePopupWidget(this);
    m_popup->hide();
    m_popupTimer = new QTimer(this);
    // Single shot, and start() on a running timer begins the interval anew, so one timer serves
    // successive popups.
    m_popupTimer->setSingleShot(true);
    m_popupTimer->setTimerType(Qt::CoarseTimer);
    m_popupTimer->setInterval(kPopupMs);
    connect(m_popupTimer, &QTimer::timeout, m_popup, &QWidget::hide);

    // The mask-driven rows stay out of sight until the camera's masks have been applied.
    setAiRowsVisible(false);

    // Created up front, unlike the image and record dialogs, which wait for their first click.
    m_cameraControlDialog = new CameraControlDialog(m_controller, this);
    m_cameraControlDialog->hide();
}

// Nothing to delete by hand: the popup, timer and dialogs are children of the page, and Qt deletes
// children with their parent.
CameraSettingImagePage::~CameraSettingImagePage() = default;

void CameraSettingImagePage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
}

void CameraSettingImagePage::setupUi()
{
    // A plain QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    // The selectors depend on the class name and on the object name given to the title below;
    // renaming either one loses its style.
    setStyleSheet(uiScaledStyle("CameraSettingImagePage{background:#2f3437;}QLabel#pageTitle{color:#C3C7C8;}"
                                "QLabel#pageName{color:white;font-size:16px;}"));

    m_scrollArea = new OverlayScrollArea(this);
    m_scrollArea->setScrollBarTopMargin(uiScaled(110));
    m_scrollArea->setScrollBarRightMargin(uiScaled(6));
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(uiScaled(20), uiScaled(30), uiScaled(20), uiScaled(30));
    layout->setSpacing(uiScaled(15));

    auto* pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(m_scrollArea);

    // Each of these helpers creates a widget and appends it to the layout at once, so the order of
    // the calls below is the order on the screen.
    const auto row = [&](const QString& text) {
        SwitchRow* r = new SwitchRow(text, content);
        layout->addWidget(r);
        return r;
    };
    const auto line = [&]() {
        QFrame* l = UiComponents::createHLine(content);
        layout->addWidget(l);
        return l;
    };
    const auto dash = [&]() {
        QWidget* d = UiComponents::createDashDivider(content);
        layout->addWidget(d);
        return d;
    };

    auto* title = new QLabel(tr("图像设置"), content);
    title->setObjectName("pageTitle");
    title->setFixedHeight(uiScaled(60));
    QFont titleFont = title->font();
    titleFont.setPixelSize(uiScaled(40));
    titleFont.setWeight(QFont::Bold);
    title->setFont(titleFont);
    layout->addWidget(title);
    line();

    QFont buttonFont;
    buttonFont.setPixelSize(uiScaled(16));
    const QSize buttonSize(uiScaled(528), uiScaled(50));
    m_cameraControlButton = UniversalButton::createTextButton(tr("相机控制"), buttonFont, buttonSize, content);
    m_imageButton = UniversalButton::createTextButton(tr("图像设置"), buttonFont, buttonSize, content);
    m_recordButton = UniversalButton::createTextButton(tr("录像设置"), buttonFont, buttonSize, content);
    layout->addWidget(m_cameraControlButton);
    layout->addWidget(m_imageButton);
    layout->addWidget(m_recordButton);
    line();

    m_privacyRow = row(tr("隐私保护模式"));
    line();

    // Label and selector share one container, so setSensorSupported can show or hide them
    // together.
    m_angleRow = new QWidget(content);
    auto* angleLayout = new QHBoxLayout(m_angleRow);
    angleLayout->setContentsMargins(0, 0, 0, 0);
    auto* angleLabel = new QLabel(tr("角度设置"), m_angleRow);
    angleLabel->setStyleSheet(uiScaledStyle("color:white;font-size:16px;"));
    m_angleSelector = new SidePopupSelector(m_angleRow);
    m_angleSelector->setButtonWidth(uiScaled(355));
    angleLayout->addWidget(angleLabel);
    angleLayout->addStretch();
    angleLayout->addWidget(m_angleSelector);
    layout->addWidget(m_angleRow);

    m_nonStitchingRow = row(tr("非融合模式"));
    line();

    // A row whose text begins with + is a sub-row and sits below the tracking row it extends. The
    // enhancement row is the whiteboard row's second sub-row.
    m_handRaiseRow = row(tr("举手跟踪"));
    m_faceRow = row(tr("人脸跟踪"));
    setSwitch(m_faceRow, false);
    m_faceGestureRow = row(tr("+手势操控"));
    m_soundRow = row(tr("声音跟踪"));
    m_soundGestureRow = row(tr("+手势操控"));
    m_standRow = row(tr("站立跟踪"));
    m_standGestureRow = row(tr("+手势操控"));
    m_whiteboardRow = row(tr("白板跟踪"));
    m_whiteboardGestureRow = row(tr("+手势操控"));
    m_enhancementRow = row(tr("+图像增强"));
    m_gesturePtzRow = row(tr("手势操控云台"));
    m_gestureCameraRow = row(tr("手势操控相机"));
    m_gestureDivider = dash();

    m_galleryRow = row(tr("画廊模式"));
    m_gridRow = row(tr("网格模式"));
    m_roundtableRow = row(tr("圆桌模式"));
    m_canvasDivider = dash();
    m_canvasDivider->hide();

    m_whiteboardDetectRow = row(tr("白板检测"));
    m_blackboardDetectRow = row(tr("黑板检测"));
    m_greenboardDetectRow = row(tr("绿板检测"));
    // Hidden until setHandGestureMask finds the matching detection entry, which brings the divider
    // below back as well.
    for (SwitchRow* r : {m_whiteboardDetectRow, m_blackboardDetectRow, m_greenboardDetectRow})
        r->hide();
    m_detectionDivider = dash();
    m_detectionDivider->hide();

    m_beautifyRow = row(tr("AI美颜"));
    m_blurRow = row(tr("背景虚化"));
    m_mosaicRow = row(tr("人脸马赛克"));
    // Shared by the beautify, blur and mosaic rows: whichever of them is offered first shows it.
    m_beautifySeparator = line();
    m_beautifySeparator->hide();
    m_pipSeparator = line();
    m_pipSeparator->hide();

    m_pipRow = row(tr("画中画模式"));
    line();
    m_virtualResolutionRow = row(tr("虚拟分辨率"));
    // Takes up spare height, so that the rows stay together at the top when the page is taller
    // than its content.
    layout->addStretch();

    m_scrollArea->setWidget(content);
}

void CameraSettingImagePage::initConnections()
{
    // Features of which one at a time may be on. The list must be filled before the connectFeature
    // calls, because connectFeature looks a row up once, while connecting. Sub-rows are left out:
    // switching one on must not switch its parent off.
    m_exclusiveRows = {m_handRaiseRow,        m_faceRow,           m_soundRow,          m_standRow,
                       m_whiteboardRow,       m_gesturePtzRow,     m_gestureCameraRow,  m_galleryRow,
                       m_gridRow,             m_roundtableRow,     m_whiteboardDetectRow, m_blackboardDetectRow,
                       m_greenboardDetectRow, m_beautifyRow,       m_blurRow,           m_mosaicRow};

    connect(m_privacyRow, &SwitchRow::userToggled, this, &CameraSettingImagePage::hideChanged);
    connect(m_angleSelector, &SidePopupSelector::currentIndexChanged, this, &CameraSettingImagePage::sensorChanged);

    // These two build handlers for a fixed id. The id is captured by value, so the handler remains
    // valid after this method returns.
    const auto gesture = [this](int id) { return [this, id] { emit sigSetGesture(id); }; };
    const auto canvas = [this](int id) { return [this, id] { emit sigSetCanvas(id); }; };
    // Popup content for a gesture-operated feature: the first item tells what the gesture starts,
    // the second shows how to cancel.
    const auto handle = [](const QString& first) {
        return PopupItems{{QStringLiteral(":/icons/handle.svg"), first},
                          {QStringLiteral(":/icons/handleclose.svg"), QStringLiteral("取消")}};
    };
    // Switching a sub-row off leaves the camera in its parent's mode when the parent is on.
    const auto parentMode = [this](SwitchRow* parent, int mode) {
        // The parent's switch is read when the sub-row is toggled, not when it is connected. With
        // the stand row on, switching its gesture row off emits 5 (kStand); with the stand row off
        // it emits 0.
        return [this, parent, mode] { emit sigSetGesture(isOn(parent) ? mode : 0); };
    };
    const QString faceText = tr("AI智能相机将自动追踪人脸");

    // Plain face tracking has no id of its own in HandGesture and is reported through faceTracking
    // instead of sigSetGesture. Sound tracking below works the same way.
    connectFeature(m_faceRow,
                   [this] {
                       emit faceTracking(true);
                       qCDebug(lcSettings, "faceTrackingSwitch start");
                   },
                   [this] {
                       emit faceTracking(false);
                       qCDebug(lcSettings, "faceTrackingSwitch start");
                   },
                   {m_faceGestureRow},
                   {{QStringLiteral(":/icons/face.svg"),
                     tr("AI智能相机将自动跟踪参会人的位置并调节画面的角度和焦距，确保视频画面呈现最佳视角")}},
                   0);
    connectFeature(m_soundRow,
                   [this] {
                       qCDebug(lcSettings, "soundTrackingSwitch start");
                       emit soundTracking(true);
                   },
                   [this] {
                       qCDebug(lcSettings, "soundTrackingSwitch start");
                       emit soundTracking(false);
                   },
                   {m_soundGestureRow}, {{QStringLiteral(":/icons/sound.svg"), tr("AI智能相机将自动追踪发言者")}}, 2);
    connectFeature(m_whiteboardRow, gesture(kWhiteboard), gesture(0), {m_whiteboardGestureRow, m_enhancementRow},
                   {{QStringLiteral(":/icons/whiteboardTracking.svg"), tr("AI智能相机将自动追踪白板")}}, 4);
    // The canvas ids 1, 2 and 3 must agree with the keys in canvasTable, which maps the camera's
    // reports back to these rows.
    connectFeature(m_galleryRow, canvas(1), canvas(0), {}, {{QStringLiteral(":/icons/gallery_normal.svg"), faceText}},
                   4);
    connectFeature(m_gridRow, canvas(2), canvas(0), {}, {{QStringLiteral(":/icons/grid_normal.svg"), faceText}}, 4);
    connectFeature(m_roundtableRow, canvas(3), canvas(0), {},
                   {{QStringLiteral(":/icons/roundtable_normal.svg"), faceText}}, 4);
    // The detection rows have no popup, so the size argument has no effect for them.
    connectFeature(m_whiteboardDetectRow, gesture(kWhiteboardDetect), gesture(0), {}, {}, 0);
    connectFeature(m_blackboardDetectRow, gesture(kBlackboardDetect), gesture(0), {}, {}, 0);
    connectFeature(m_greenboardDetectRow, gesture(kGreenboardDetect), gesture(0), {}, {}, 0);
    connectFeature(m_beautifyRow, gesture(kBeautify), gesture(0), {},
                   {{QStringLiteral(":/icons/beautify_normal.svg"), tr("AI智能相机将自动进行美颜")}}, 4);
    connectFeature(m_blurRow, gesture(kBlur), gesture(0), {},
                   {{QStringLiteral(":/icons/background_normal.svg"), tr("AI智能相机将自动进行背景虚化")}}, 4);
    // Mosaic has a signal of its own, with 1 for on and 0 for off, yet it is still exclusive with
    // the gesture and canvas features.
    connectFeature(m_mosaicRow, [this] { emit sigSetMoasic(1); }, [this] { emit sigSetMoasic(0); }, {},
                   {{QStringLiteral(":/icons/mosaic_normal.svg"), tr("AI智能相机将自动使用马赛克覆盖人脸")}}, 4);
    connectFeature(m_handRaiseRow, gesture(kHandRaise), gesture(0), {}, handle(tr("开启举手跟踪")), 1);
    connectFeature(m_standRow, gesture(kStand), gesture(0), {m_standGestureRow},
                   {{QStringLiteral(":/icons/stand.svg"), tr("站立跟踪")},
                    {QStringLiteral(":/icons/stand_cancel.svg"), QStringLiteral("取消")}},
                   1);
    connectFeature(m_gesturePtzRow, gesture(kGesturePtz), gesture(0), {},
                   {{QStringLiteral(":/icons/handle.svg"), tr("手势操控云台")},
                    {QStringLiteral(":/icons/handleclose.svg"), QStringLiteral("取消")},
                    {QStringLiteral(":/icons/PTZ1.svg"), QStringLiteral("视频放大")},
                    {QStringLiteral(":/icons/PTZ2.svg"), QStringLiteral("视频缩小")},
                    {QStringLiteral(":/icons/PTZ3.svg"), QStringLiteral("角度调整")}},
                   1);
    connectFeature(m_gestureCameraRow, gesture(kGestureCamera), gesture(0), {},
                   {{QStringLiteral(":/icons/cameracontrol_face.svg"), tr("人脸跟踪")},
                    {QStringLiteral(":/icons/cameracontrol_sound.svg"), QStringLiteral("声音跟踪")},
                    {QStringLiteral(":/icons/cameracontrol_hand.svg"), QStringLiteral("举手跟踪")},
                    {QStringLiteral(":/icons/cameracontrol_hide.svg"), QStringLiteral("隐私保护模式")},
                    {QStringLiteral(":/icons/cameracontrol_mode.svg"), QStringLiteral("画中画模式")},
                    {QStringLiteral(":/icons/cameracontrol_cancel.svg"), QStringLiteral("取消")}},
                   1);
    // Switching the sub-row off first ends the combined mode with 0, then asks for plain face
    // tracking again if its row is still on. The order matters: the 0 sent last would follow the
    // request to keep tracking. parentMode does not fit here, since the parent has no gesture id.
    connectFeature(m_faceGestureRow, gesture(kFaceGesture),
                   [this] {
                       emit sigSetGesture(0);
                       if (isOn(m_faceRow))
                           emit faceTracking(true);
                   },
                   {}, handle(tr("开启人脸跟踪")), 1);
    // Same sequence as for the face gesture row, with sound tracking as the mode to return to.
    connectFeature(m_soundGestureRow, gesture(kSoundGesture),
                   [this] {
                       emit sigSetGesture(0);
                       if (isOn(m_soundRow))
                           emit soundTracking(true);
                   },
                   {}, handle(tr("开启声音跟踪")), 1);
    connectFeature(m_standGestureRow, gesture(kStandGesture), parentMode(m_standRow, kStand), {},
                   handle(tr("开启站立跟踪")), 1);
    // Both whiteboard sub-rows fall back to mode 6 (kWhiteboard) while the whiteboard row is on,
    // and to 0 otherwise.
    connectFeature(m_whiteboardGestureRow, gesture(kWhiteboardGesture), parentMode(m_whiteboardRow, kWhiteboard), {},
                   handle(tr("开启白板跟踪")), 1);
    connectFeature(m_enhancementRow, gesture(kEnhancement), parentMode(m_whiteboardRow, kWhiteboard), {}, {}, 0);

    // Picture-in-picture bypasses connectFeature: it can run beside the AI features, so it clears
    // no other row and shows no popup.
    connect(m_pipRow, &SwitchRow::userToggled, this, &CameraSettingImagePage::sigSetPip);
    // The dialog pointer is still null at this point; the handler reads the member at the click,
    // when the constructor has long set it.
    connect(m_cameraControlButton, &QAbstractButton::clicked, this,
            [this] { openDialog(m_cameraControlDialog, uiScaled(590), uiScaled(300)); });
    connect(m_imageButton, &QAbstractButton::clicked, this, [this] {
        // Created on the first click and reused afterwards. The window flags are set once, before
        // the dialog is shown, because setWindowFlags hides a visible widget. Qt::Popup makes it
        // close on a click outside.
        if (!m_imageDialog) {
            m_imageDialog = new CameraImageDialog(m_controller, this);
            m_imageDialog->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
        }
        openDialog(m_imageDialog, uiScaled(590), uiScaled(80));
    });
    connect(m_recordButton, &QAbstractButton::clicked, this, [this] {
        if (!m_recordDialog) {
            m_recordDialog = new CameraRecordDialog(m_controller, this);
            m_recordDialog->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
        }
        openDialog(m_recordDialog, uiScaled(590), uiScaled(280));
    });
}

// The handler captures its arguments by copy, since callers pass temporaries that are gone once
// initConnections returns. An empty subRows or popup skips that step, and popupSize is then passed
// nowhere.
void CameraSettingImagePage::connectFeature(SwitchRow* row, const std::function<void()>& emitOn,
                                            const std::function<void()>& emitOff,
                                            const QList<SwitchRow*>& subRows, const PopupItems& popup,
                                            int popupSize)
{
    // The detection rows switch the others off before they report.
    const bool uncheckFirst =
        row == m_whiteboardDetectRow || row == m_blackboardDetectRow || row == m_greenboardDetectRow;
    // Decided once, at connection time; later changes to m_exclusiveRows would not reach this
    // handler.
    const bool exclusive = m_exclusiveRows.contains(row);
    connect(row, &SwitchRow::userToggled, this, [=](bool on) {
        // Does nothing when the row is switched off, as uncheckOtherFeatures returns at once for
        // false.
        if (uncheckFirst)
            uncheckOtherFeatures(row, on);
        if (on) {
            // The report goes out before the other rows are cleared, so a slot called directly
            // still sees the previous feature's switch on. For detection rows the others are
            // already off by now.
            emitOn();
            if (exclusive && !uncheckFirst)
                uncheckOtherFeatures(row, true);
            for (SwitchRow* sub : subRows)
                sub->show();
            // A feature without popup content leaves an earlier popup up until its timer ends.
            if (!popup.isEmpty())
                showFeaturePopup(popup, popupSize);
        } else {
            // One off report covers the whole group: the sub-rows below are switched off with the
            // row's signals blocked, so their own off handlers do not run.
            emitOff();
            // A parent switched off takes its sub-rows with it, so that no hidden sub-row
            // stays on.
            for (SwitchRow* sub : subRows)
                switchOffAndHide(sub);
            if (!popup.isEmpty())
                hidePopup();
        }
    });
}

// Expects at least one item; the handlers check for an empty list before calling. The content is
// set before the popup is placed, because placing it depends on the size that the content gives
// it.
void CameraSettingImagePage::showFeaturePopup(const PopupItems& items, int sizeIndex)
{
    if (items.size() == 1)
        m_popup->setSingleItem(items[0].first, items[0].second, sizeIndex);
    else
        m_popup->setItems(items, sizeIndex);
    showPopupCentered();
    // One timer for every showing: the latest popup stays its full time.
    m_popupTimer->start();
}

// The timer is left running: its timeout merely hides a popup that is already hidden, and the next
// showing restarts it.
void CameraSettingImagePage::hidePopup()
{
    if (m_popup)
        m_popup->hide();
}

void CameraSettingImagePage::showPopupCentered()
{
    if (!m_popup)
        return;
    // Must precede the reading of width and height, which would otherwise be those of the previous
    // content.
    m_popup->adjustSize();
    QScreen* screen = nullptr;
    // The window handle is null until the page's top-level window has a native window; the primary
    // screen then stands in. Without any screen the popup is not shown.
    if (QWindow* handle = window()->windowHandle())
        screen = handle->screen();
    else
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The work area leaves out taskbars and docks. Its left and top are added below because a
    // second screen does not start at 0, 0.
    const QRect area = screen->availableGeometry();
    const int w = m_popup->width();
    const int h = m_popup->height();
    const int x = area.left() + (area.width() - w / 2) / 2;
    // Centres vertically: with a work area 1040 high from top 0 and a popup 240 high, y is (1040 -
    // 240) / 2 = 400.
    const int y = area.top() + (area.height() - h) / 2;
    m_popup->move(x, y);
    m_popup->show();
}

// Clears the other exclusive rows after one has been switched on. The off handlers of the cleared
// rows are not run, so the camera is sent the new mode without a string of off commands around it.
void CameraSettingImagePage::uncheckOtherFeatures(SwitchRow* row, bool on)
{
    if (!on || m_unchecking)
        return;
    // Turns a nested call into a no-op while the loop is changing switches.
    m_unchecking = true;
    for (SwitchRow* other : qAsConst(m_exclusiveRows)) {
        // Rows that are already off are skipped together with their sub-rows.
        if (other == row || !isOn(other))
            continue;
        setSwitch(other, false);
        // A cleared parent takes its sub-rows along, as in connectFeature; otherwise a gesture row
        // would stay visible and on beneath a parent that is off.
        if (other == m_faceRow) {
            switchOffAndHide(m_faceGestureRow);
        } else if (other == m_soundRow) {
            switchOffAndHide(m_soundGestureRow);
        } else if (other == m_standRow) {
            switchOffAndHide(m_standGestureRow);
        } else if (other == m_whiteboardRow) {
            switchOffAndHide(m_whiteboardGestureRow);
            switchOffAndHide(m_enhancementRow);
        }
    }
    m_unchecking = false;
}

// Blocks the row rather than its button: the button can still signal its own change, but the row
// passes nothing on to the page. Unlike setSwitch it has no null check, so the row must exist.
void CameraSettingImagePage::switchOffAndHide(SwitchRow* row)
{
    const QSignalBlocker blocker(row);
    row->switchButton()->setChecked(false);
    row->hide();
}

// Sets a switch without announcing it. The blocker sits on the button, so a state set by the
// program is not taken for a user's toggle. Null rows and rows without a button are ignored.
void CameraSettingImagePage::setSwitch(SwitchRow* row, bool on)
{
    if (!row || !row->switchButton())
        return;
    const QSignalBlocker blocker(row->switchButton());
    row->switchButton()->setChecked(on);
}

// A missing row or button counts as off.
bool CameraSettingImagePage::isOn(const SwitchRow* row)
{
    return row && row->switchButton() && row->switchButton()->isChecked();
}

// Changes visibility alone; the switches keep their states.
void CameraSettingImagePage::setAiRowsVisible(bool visible)
{
    // Blocks the page's own signals, the ones that carry commands out. Signals of the child rows
    // are not affected, which is why setSwitch needs a blocker of its own. The setters below use
    // the same guard, released when the method returns.
    const QSignalBlocker blocker(this);
    for (SwitchRow* row : {m_standRow, m_standGestureRow, m_whiteboardRow, m_whiteboardGestureRow, m_enhancementRow,
                           m_gesturePtzRow, m_gestureCameraRow, m_galleryRow, m_gridRow, m_roundtableRow,
                           m_beautifyRow, m_blurRow, m_mosaicRow, m_virtualResolutionRow})
        row->setVisible(visible);
}

// Maps reported mode ids to rows. Filled on first use, when the rows exist, and kept, since the
// row pointers do not change afterwards. The face and sound rows are absent because their state
// comes through setters of their own.
const CameraSettingImagePage::RowTable& CameraSettingImagePage::handGestureTable()
{
    if (m_handGestureTable.isEmpty()) {
        m_handGestureTable = {{kGesturePtz, m_gesturePtzRow},
                              {kFaceGesture, m_faceGestureRow},
                              {kSoundGesture, m_soundGestureRow},
                              {kHandRaise, m_handRaiseRow},
                              {kStand, m_standRow},
                              {kWhiteboard, m_whiteboardRow},
                              {kWhiteboardGesture, m_whiteboardGestureRow},
                              {kStandGesture, m_standGestureRow},
                              {kEnhancement, m_enhancementRow},
                              {kBlur, m_blurRow},
                              {kBeautify, m_beautifyRow},
                              {kGestureCamera, m_gestureCameraRow},
                              {kWhiteboardDetect, m_whiteboardDetectRow},
                              {kBlackboardDetect, m_blackboardDetectRow},
                              {kGreenboardDetect, m_greenboardDetectRow}};
    }
    return m_handGestureTable;
}

const CameraSettingImagePage::RowTable& CameraSettingImagePage::canvasTable()
{
    if (m_canvasTable.isEmpty())
        m_canvasTable = {{1, m_galleryRow}, {2, m_gridRow}, {3, m_roundtableRow}};
    return m_canvasTable;
}

// A single entry, so that mosaic reports can go through checkExclusive like the others.
const CameraSettingImagePage::RowTable& CameraSettingImagePage::mosaicTable()
{
    if (m_mosaicTable.isEmpty())
        m_mosaicTable = {{1, m_mosaicRow}};
    return m_mosaicTable;
}

// Switches the row with the given id on and the table's other rows off. Canvas id 2 leaves grid
// on, gallery and roundtable off; an id that is not in the table, such as 0, switches the whole
// table off. Rows outside the table and visibility are left alone.
void CameraSettingImagePage::checkExclusive(const RowTable& table, int id)
{
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        SwitchRow* row = it.value();
        if (!row || !row->switchButton())
            continue;
        const bool wanted = it.key() == id;
        if (isOn(row) != wanted)
            setSwitch(row, wanted);
    }
}

// x and y are global screen coordinates.
void CameraSettingImagePage::openDialog(QWidget* dialog, int x, int y)
{
    // Where given, moved up and left as far as needed to stay on the screen's work area.
    QPoint at(x, y);
    // screenAt gives null for a point that lies on no screen, and the primary screen is used then.
    if (const QScreen* screen = QGuiApplication::screenAt(at) ? QGuiApplication::screenAt(at)
                                                               : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // QRect::right() is the last pixel inside, hence the + 1. On a work area from 0 to 1919, a
        // dialog 1400 wide asked for at x = 590 moves to 1920 - 1400 = 520. The outer max wins for
        // a dialog wider than the area, which then starts at the left edge.
        at.setX(std::max(area.left(), std::min(at.x(), area.right() + 1 - dialog->width())));
        at.setY(std::max(area.top(), std::min(at.y(), area.bottom() + 1 - dialog->height())));
    }
    dialog->move(at);
    dialog->show();
}

void CameraSettingImagePage::setSensorSupported(bool supported)
{
    const QSignalBlocker blocker(this);
    m_angleRow->setVisible(supported);
}

// Replaces the whole list. The order of the names matters, as setCurrentSensor selects by
// position.
void CameraSettingImagePage::setSensorList(const QStringList& names)
{
    m_angleSelector->clear();
    for (const QString& name : names)
        m_angleSelector->addItem(name);
    m_angleSelector->update();
    // update() waits for the event loop; repaint() draws the selector immediately.
    m_angleSelector->repaint();
}

// Sensor 1 is the selector's entry 0, so sensor 3 selects entry 2. The number is not range-checked
// here.
void CameraSettingImagePage::setCurrentSensor(int nCurrentIndex)
{
    m_angleSelector->setCurrentIndex(nCurrentIndex - 1);
    m_angleSelector->update();
    m_angleSelector->repaint();
}

void CameraSettingImagePage::setHideModeSupported(bool supported)
{
    const QSignalBlocker blocker(this);
    m_privacyRow->setVisible(supported);
}

void CameraSettingImagePage::setHideModeChecked(bool checked)
{
    const QSignalBlocker blocker(this);
    setSwitch(m_privacyRow, checked);
}

// Shows or hides the row; its switch and the gesture sub-row stay as they are.
void CameraSettingImagePage::setFaceTrackingSupported(bool supported)
{
    const QSignalBlocker blocker(this);
    m_faceRow->setVisible(supported);
}

// Reports the camera's state without clearing other features, unlike a toggle by the user. A
// checked report also makes the gesture sub-row available.
void CameraSettingImagePage::setFaceTrackingChecked(bool checked)
{
    const QSignalBlocker blocker(this);
    setSwitch(m_faceRow, checked);
    if (checked)
        m_faceGestureRow->show();
}

void CameraSettingImagePage::setSoundTrackingSupported(bool supported)
{
    const QSignalBlocker blocker(this);
    m_soundRow->setVisible(supported);
}

void CameraSettingImagePage::setSoundTrackingChecked(bool checked)
{
    const QSignalBlocker blocker(this);
    setSwitch(m_soundRow, checked);
    if (checked)
        m_soundGestureRow->show();
}

void CameraSettingImagePage::setNonStitchingSupported(bool supported)
{
    const QSignalBlocker blocker(this);
    m_nonStitchingRow->setVisible(supported);
}

void CameraSettingImagePage::setNonStitchingChecked(bool checked)
{
    const QSignalBlocker blocker(this);
    setSwitch(m_nonStitchingRow, checked);
}

void CameraSettingImagePage::setPipSupported(bool supported)
{
    // Remembered even while the advanced flag is off, so that setSupportAdvanceXU can apply it
    // later.
    m_pipSupported = supported;
    if (!m_advancedXu)
        return;
    const QSignalBlocker blocker(this);
    m_pipRow->setVisible(supported);
}

void CameraSettingImagePage::setPipChecked(bool checked)
{
    const QSignalBlocker blocker(this);
    setSwitch(m_pipRow, checked);
}

// Shows the mode reported by the camera; a combined mode needs two switches on. For id 9
// (kStandGesture) checkExclusive turns the gesture row on and the stand row off, as that row
// belongs to id 5; the code below then turns the stand row on again.
void CameraSettingImagePage::setCheckedHandGesture(int id)
{
    const QSignalBlocker blocker(this);
    // Has to run before the parent is switched on, since it would clear the stand or whiteboard
    // parent again.
    checkExclusive(handGestureTable(), id);
    // A mode with gesture control or enhancement is its tracking row with that sub-row on.
    SwitchRow* parent = nullptr;
    QList<SwitchRow*> subRows;
    switch (id) {
    case kFaceGesture:
        parent = m_faceRow;
        subRows = {m_faceGestureRow};
        break;
    case kSoundGesture:
        parent = m_soundRow;
        subRows = {m_soundGestureRow};
        break;
    case kStandGesture:
        parent = m_standRow;
        subRows = {m_standGestureRow};
        break;
    case kWhiteboardGesture:
        parent = m_whiteboardRow;
        subRows = {m_whiteboardGestureRow};
        break;
    case kEnhancement:
        parent = m_whiteboardRow;
        subRows = {m_enhancementRow};
        break;
    // Plain modes, and ids without a row such as 0, are finished after checkExclusive.
    default:
        return;
    }
    setSwitch(parent, true);
    for (SwitchRow* sub : subRows) {
        // The sub-row may still be hidden, because parents switched on by the program do not pass
        // through connectFeature.
        sub->show();
        setSwitch(sub, true);
    }
}

void CameraSettingImagePage::setCheckedCanvas(int id)
{
    const QSignalBlocker blocker(this);
    checkExclusive(canvasTable(), id);
}

void CameraSettingImagePage::setCheckedMosaic(int id)
{
    const QSignalBlocker blocker(this);
    checkExclusive(mosaicTable(), id);
}

// Hides the table's rows, then shows those the mask offers, so a feature that a new mask no longer
// offers disappears. Switch states are not changed.
void CameraSettingImagePage::setHandGestureMask(const FeatureMask& mask)
{
    // Stored before the flag is checked: a mask that arrives early is applied by
    // setSupportAdvanceXU.
    m_handGestureMask = mask;
    if (!m_advancedXu)
        return;
    const QSignalBlocker blocker(this);
    for (SwitchRow* row : handGestureTable())
        row->hide();
    m_detectionDivider->hide();
    // A mask of 20 entries is read up to entry 16, which is id 17; a mask of 12 entries is read to
    // its end.
    const int last = std::min<int>(mask.size(), kLastHandGestureId);
    for (int i = 0; i < last; ++i) {
        if (!offers(mask, i))
            continue;
        switch (i + 1) {
        case kGesturePtz:
            m_gesturePtzRow->show();
            break;
        case kFaceGesture:
            // An offered sub-row is shown while its parent is on; otherwise it waits until the
            // parent is switched on. The result therefore depends on the switches at the time of
            // the call.
            m_faceGestureRow->setVisible(isOn(m_faceRow));
            break;
        case kSoundGesture:
            m_soundGestureRow->setVisible(isOn(m_soundRow));
            break;
        case kHandRaise:
            m_handRaiseRow->show();
            break;
        case kStand:
            m_standRow->show();
            break;
        case kWhiteboard:
            m_whiteboardRow->show();
            break;
        case kWhiteboardGesture:
            m_whiteboardGestureRow->setVisible(isOn(m_whiteboardRow));
            break;
        case kStandGesture:
            m_standGestureRow->setVisible(isOn(m_standRow));
            break;
        // Either of the two entries is enough, and the row is shown whatever the state of the
        // whiteboard row.
        case kEnhancement:
        case kEnhancementAlt:
            m_enhancementRow->show();
            break;
        case kBlur:
            m_blurRow->show();
            m_beautifySeparator->show();
            break;
        case kBeautify:
            m_beautifyRow->show();
            m_beautifySeparator->show();
            break;
        case kGestureCamera:
            m_gestureCameraRow->show();
            break;
        case kWhiteboardDetect:
            // The divider belongs to the three detection rows together; the first one offered
            // shows it.
            m_whiteboardDetectRow->show();
            m_detectionDivider->show();
            break;
        case kBlackboardDetect:
            m_blackboardDetectRow->show();
            m_detectionDivider->show();
            break;
        case kGreenboardDetect:
            m_greenboardDetectRow->show();
            m_detectionDivider->show();
            break;
        default:
            break;
        }
    }
}

void CameraSettingImagePage::setCanvasMask(const FeatureMask& mask)
{
    m_canvasMask = mask;
    if (!m_advancedXu)
        return;
    const QSignalBlocker blocker(this);
    const RowTable& table = canvasTable();
    for (SwitchRow* row : table)
        row->hide();
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        // Keys start at 1 and mask entries at 0, so gallery (1) reads entry 0 and roundtable (3)
        // reads entry 2.
        if (offers(mask, it.key() - 1)) {
            it.value()->show();
            m_canvasDivider->show();
        }
    }
}

void CameraSettingImagePage::setMosaicMask(const FeatureMask& mask)
{
    m_mosaicMask = mask;
    if (!m_advancedXu)
        return;
    const QSignalBlocker blocker(this);
    m_mosaicRow->hide();
    // Mosaic has a single mode, so entry 0 alone decides.
    if (offers(mask, 0)) {
        m_mosaicRow->show();
        m_beautifySeparator->show();
    }
}

void CameraSettingImagePage::setSub1AiMask(const FeatureMask& mask)
{
    if (!m_advancedXu)
        m_sub1AiMask = mask;
}

// Sets the flag and replays what was stored, so masks may arrive before or after this call. With
// false, the replayed setters return early and the rows keep their current visibility.
void CameraSettingImagePage::setSupportAdvanceXU(bool on)
{
    // Must be set before the replay, because the setters check it.
    m_advancedXu = on;
    // The setters take a reference and assign it to the very member passed here; the temporary
    // copy keeps source and target apart.
    setHandGestureMask(FeatureMask(m_handGestureMask));
    setCanvasMask(FeatureMask(m_canvasMask));
    setPipSupported(m_pipSupported);
    setMosaicMask(FeatureMask(m_mosaicMask));
}
