/*
 * Builds the scrolling device page: the save folder, four display and capture switches, the
 * camera's details and the program's version. Switches send their state to the controller, while
 * details come in through the setters and the version check's result through a queued slot. The
 * widgets must be built before the switches are connected, and the overlay switch gets its
 * starting state in between, so that this does not reach the controller. Without a controller the
 * page is still built, with its switches unconnected.
 */
#include "CameraSettingDevicePage.h"

#include "CameraController.h"
#include "InfoRow.h"
#include "OverlayScrollArea.h"
#include "SidePopupSelector.h"
#include "SwitchButton.h"
#include "SwitchRow.h"
#include "UiComponents.h"
#include "UiScale.h"

#include <QCoreApplication>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QStandardPaths>
#include <QSysInfo>
#include <QVBoxLayout>
#include <QtDebug>

#include <algorithm>
#include "OskoraLog.h"

namespace {
// The operating system the program runs on, as the product line names it.
QString platformName()
{
#if defined(Q_OS_LINUX)
    return QStringLiteral("Linux");
#elif defined(Q_OS_WIN)
    return QStringLiteral("Windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macOS");
#else
    // Other systems are named at run time by their kernel, for example "freebsd"; the branches
    // above are chosen at compile time.
    return QSysInfo::kernelType();
#endif
}
} // namespace

// Adds "/Oskora" to the user's documents folder, so /home/user/Documents gives
// /home/user/Documents/Oskora, and creates the folder if it is missing. If that fails, only a
// warning is logged and the path is still returned, so a caller can't take the folder's existence
// for granted.
QString defaultSaveDirectory()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/Oskora";
    if (!QDir().exists(path) && !QDir().mkpath(path))
        qCWarning(lcSettings, "defaultSaveDirectory: cannot create the folder %s", qUtf8Printable(path));
    return path;
}

CameraSettingDevicePage::CameraSettingDevicePage(CameraController* controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
{
    // Creates the rows that the rest of the constructor uses, so it has to come first.
    setupUi();
    // The overlay starts with its information panel shown: the switch says so without telling
    // the controller (its connection comes below).
    m_overlayInfoRow->switchButton()->setChecked(true);
    // Nothing is connected yet: the panel hands the folder to the controller itself.
    emit sigRecordOutputPathChanged(defaultSaveDirectory());
    // Must follow the setChecked above: connected earlier, that call would reach
    // setShowOverlayInfo.
    connectSwitches();
    if (m_controller)
        connect(m_controller, &CameraController::sigVersionChecked, this,
            &CameraSettingDevicePage::slotVersionChecked, Qt::QueuedConnection);
}

void CameraSettingDevicePage::setupUi()
{
    // A plain QWidget subclass paints its style-sheet background only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
    // The selectors match the class name and the labels' object names. Renaming the class or
    // "pageTitle" without changing this text loses the styling without any error.
    setStyleSheet(uiScaledStyle("CameraSettingDevicePage{background:#2f3437;}QLabel#pageTitle{color:#C3C7C8;}"
                                "QLabel#pageName{color:white;font-size:16px;}"));

    m_scrollArea = new OverlayScrollArea(this);
    m_scrollArea->setScrollBarTopMargin(uiScaled(130));
    m_scrollArea->setScrollBarRightMargin(uiScaled(6));
    // Created without a parent; it goes to the scroll area by setWidget once all blocks are in
    // place.
    auto* content = new QWidget;
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(uiScaled(20), 0, uiScaled(20), 0);
    contentLayout->setSpacing(0);

    auto* titleBlock = new QWidget(content);
    auto* titleLayout = new QVBoxLayout(titleBlock);
    titleLayout->setContentsMargins(0, uiScaled(20), 0, uiScaled(20));
    auto* title = new QLabel(tr("设备设置"), titleBlock);
    title->setObjectName("pageTitle");
    title->setFixedHeight(uiScaled(60));
    // The style sheet sets only the title's colour; size and weight come from this font.
    QFont titleFont = title->font();
    titleFont.setPixelSize(uiScaled(40));
    titleFont.setWeight(QFont::Bold);
    title->setFont(titleFont);
    titleLayout->addWidget(title);
    contentLayout->addWidget(titleBlock);
    contentLayout->addWidget(UiComponents::createHLine(content));

    // The folder is shown, not chosen: the selector holds the one path.
    auto* pathBlock = new QWidget(content);
    pathBlock->setFixedHeight(uiScaled(96));
    auto* pathLayout = new QHBoxLayout(pathBlock);
    pathLayout->setContentsMargins(0, uiScaled(20), 0, uiScaled(20));
    auto* pathLabel = new QLabel(tr("保存路径"), pathBlock);
    pathLabel->setStyleSheet(uiScaledStyle("color:white;font-size:16px;"));
    pathLayout->addWidget(pathLabel);
    pathLayout->addStretch();
    auto* pathSelector = new SidePopupSelector(pathBlock);
    pathSelector->setButtonWidth(uiScaled(355));
    // This call already creates the folder if needed, so building the page can write to the disk.
    pathSelector->addItem(defaultSaveDirectory());
    pathSelector->setCurrentIndex(0);
    pathLayout->addWidget(pathSelector);
    contentLayout->addWidget(pathBlock);
    contentLayout->addWidget(UiComponents::createHLine(content));

    auto* switchBlock = new QWidget(content);
    switchBlock->setFixedHeight(uiScaled(520));
    auto* switchLayout = new QVBoxLayout(switchBlock);
    switchLayout->setContentsMargins(0, uiScaled(20), uiScaled(20), 0);
    switchLayout->setSpacing(uiScaled(15));
    m_overlayInfoRow = new SwitchRow("显示参数", switchBlock);
    m_dataWaterRow = new SwitchRow("日期水印", switchBlock);
    m_delayCaptureRow = new SwitchRow("延时拍照", switchBlock);
    m_scanCaptureRow = new SwitchRow("扫码取图", switchBlock);
    for (SwitchRow* row : {m_overlayInfoRow, m_dataWaterRow, m_delayCaptureRow, m_scanCaptureRow})
        switchLayout->addWidget(row);
    // Takes up the rest of the block's fixed height, so the four rows stay together at the top.
    switchLayout->addStretch();
    contentLayout->addWidget(switchBlock);
    contentLayout->addWidget(UiComponents::createHLine(content));

    auto* deviceBlock = new QWidget(content);
    auto* deviceLayout = new QVBoxLayout(deviceBlock);
    deviceLayout->setContentsMargins(0, uiScaled(20), 0, uiScaled(20));
    deviceLayout->setSpacing(uiScaled(10));
    m_nameRow = new InfoRow("设备名称", deviceBlock);
    m_vendorRow = new InfoRow("设备厂商", deviceBlock);
    m_pidVidRow = new InfoRow("VID/PID ", deviceBlock);
    m_midRow = new InfoRow("MID     ", deviceBlock);
    m_fwVersionRow = new InfoRow("固件版本", deviceBlock);
    m_xuVersionRow = new InfoRow("XU版本", deviceBlock);
    m_sdkVersionRow = new InfoRow("SDK版本 ", deviceBlock);
    const QList<InfoRow*> deviceRows = {m_nameRow, m_vendorRow, m_pidVidRow, m_midRow, m_fwVersionRow,
        m_xuVersionRow, m_sdkVersionRow};
    // Two passes, because the column width is known only after every row has been measured: names
    // 64, 80 and 72 wide all get 80. The vendor and XU rows count too although they are hidden
    // below, so the column still fits when the vendor row appears.
    int nameWidth = 0;
    for (InfoRow* row : deviceRows)
        nameWidth = std::max(nameWidth, row->nameWidth());
    for (InfoRow* row : deviceRows) {
        // The values in one column, whatever the names' widths in this font.
        row->setNameWidth(nameWidth);
        deviceLayout->addWidget(row);
    }
    // Hidden until setDeviceVendor receives a text. The XU row is hidden as well, and
    // setDeviceXuVersion changes only its value, not its visibility.
    m_vendorRow->hide();
    m_xuVersionRow->hide();
    deviceLayout->addStretch();
    contentLayout->addWidget(deviceBlock);
    contentLayout->addWidget(UiComponents::createHLine(content));

    auto* productBlock = new QWidget(content);
    auto* productLayout = new QVBoxLayout(productBlock);
    productLayout->setContentsMargins(0, uiScaled(20), 0, uiScaled(20));
    productLayout->setSpacing(uiScaled(10));
    productLayout->addWidget(new InfoRow(QString("Oskora|%1USB相机软件").arg(platformName()), productBlock));
    // The version is part of the row's name; the value stays free for the marker that
    // slotVersionChecked sets.
    m_versionRow = new InfoRow(QString("Oskora %1_Release").arg(QCoreApplication::applicationVersion()),
        productBlock);
    productLayout->addWidget(m_versionRow);
    productLayout->addStretch();
    contentLayout->addWidget(productBlock);

    m_scrollArea->setWidget(content);
    auto* pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(m_scrollArea);
}

// Pairs each switch with its setter in the controller. To add a switch, create its row in setupUi
// and add a line to the table; the rows are dereferenced here, so they must exist by now.
void CameraSettingDevicePage::connectSwitches()
{
    // toggled, not the row's user signal: a switch set in code reaches the controller too.
    const struct {
        SwitchRow* row;
        void (CameraController::*setter)(bool);
    } links[] = {
        {m_overlayInfoRow, &CameraController::setShowOverlayInfo},
        {m_dataWaterRow, &CameraController::setShowDataWater},
        {m_delayCaptureRow, &CameraController::setShowDelayCapture},
        {m_scanCaptureRow, &CameraController::setShowScanCapture},
    };
    if (!m_controller)
        return;
    // toggled fires only on a change, so the controller is not told the state a switch has at this
    // moment.
    for (const auto& link : links)
        connect(link.row->switchButton(), &QAbstractButton::toggled, m_controller, link.setter);
}

// Goes through defaultSaveDirectory each time, so a folder deleted while the program runs is
// created again on the next call.
QString CameraSettingDevicePage::saveDirectory() const
{
    return defaultSaveDirectory();
}

// Shared by the setters below and by slotVersionChecked; a null row is ignored.
void CameraSettingDevicePage::setRowValue(InfoRow* row, const QString& text)
{
    if (row)
        row->setValue(text);
}

void CameraSettingDevicePage::setDeviceName(const QString& text)
{
    setRowValue(m_nameRow, text);
}

// An empty text hides the whole row and leaves its old value in place; any other text shows the
// row with the new value.
void CameraSettingDevicePage::setDeviceVendor(const QString& text)
{
    if (!m_vendorRow)
        return;
    m_vendorRow->setVisible(!text.isEmpty());
    if (!text.isEmpty())
        m_vendorRow->setValue(text);
}

void CameraSettingDevicePage::setDevicePidVid(const QString& text)
{
    setRowValue(m_pidVidRow, text);
}

void CameraSettingDevicePage::setDeviceMid(const QString& text)
{
    setRowValue(m_midRow, text);
}

void CameraSettingDevicePage::setDeviceFwVersion(const QString& text)
{
    setRowValue(m_fwVersionRow, text);
}

// Fills the row without showing it, unlike setDeviceVendor.
void CameraSettingDevicePage::setDeviceXuVersion(const QString& text)
{
    setRowValue(m_xuVersionRow, text);
}

void CameraSettingDevicePage::setDeviceSdkVersion(const QString& text)
{
    setRowValue(m_sdkVersionRow, text);
}

// Turns the result into a short marker after the version: 1 gives " *", 0 or -1 gives " L", and
// -999 gives an empty text.
void CameraSettingDevicePage::slotVersionChecked(int result)
{
    qCDebug(lcSettings, "*************CameraSettingDevicePage::slotVersionChecked result:%d", result);
    QString marker;
    if (result > 0)
        marker = " *";
    else if (result != -999)
        marker = " L";
    // Also called with the empty marker, so a result of -999 clears a marker left by an earlier
    // check.
    setRowValue(m_versionRow, marker);
}
