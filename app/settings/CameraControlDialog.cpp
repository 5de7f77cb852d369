/*
 * Builds the camera control card, fills its exposure, iris and focus rows from the camera and
 * sends changes back. A non-empty property list, cached or announced later, leads through
 * onPuCtPropertyList() to reload(), which hides the content and starts the slider sequence.
 * Requests leave through the dialog's own signals, answers return through onInitSlider(), and
 * finishLoading() shows the content again. The sequence has to be wired before
 * syncWithController() runs, because a cached list starts loading inside that call. Mirror and
 * flip bypass the sequence and follow the controller's signals directly.
 */
#include "CameraControlDialog.h"

#include "CameraController.h"
#include "CameraParamRow.h"
#include "DialogFrame.h"
#include "PuCtSliderSequence.h"
#include "SidePopupSelector.h"
#include "SvgSpinnerWidget.h"
#include "UiComponents.h"
#include "UiScale.h"
#include "UniversalButton.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QtDebug>
#include "OskoraLog.h"

namespace {
// These numbers go to the controller as they stand and come back in onInitSlider(), so they have
// to match its numbering. The cached list starts at type 12, so a control's entry is its number
// minus 12: kIris is 15 - 12 = entry 3.
enum ControlType { kExposure = 14, kIris = 15, kFocus = 16 };
}

// The controller is dereferenced before the constructor ends, so it must not be null.
CameraControlDialog::CameraControlDialog(CameraController* controller, QWidget* parent)
    : QDialog(parent)
    , m_controller(controller)
{
    QVBoxLayout* cardLayout =
        DialogFrame::setUpCard(this, QSize(720, 550), tr("相机控制"),
                               QMargins(uiScaled(20), uiScaled(30), uiScaled(20), uiScaled(30)), uiScaled(12));
    QWidget* card = cardLayout->parentWidget();

    auto* content = new QWidget(card);
    // As tall as its rows need (an explicit height would squeeze them at small scales).
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(uiScaled(40), uiScaled(16), uiScaled(40), uiScaled(16));
    grid->setVerticalSpacing(uiScaled(10));

    m_autoHeading = new QLabel(tr("自动"), content);
    m_autoHeading->setStyleSheet(uiScaledStyle("font-size:16px;color:#C3C4C5;"));
    // Column 6 is the last of the seven columns that each row spans, which puts the heading flush
    // with the rows' right edge.
    grid->addWidget(m_autoHeading, 0, 6, Qt::AlignRight | Qt::AlignBottom);

    m_focusRow = new CameraParamRow(tr("焦点"), content);
    m_exposureRow = new CameraParamRow(tr("曝光"), content);
    m_irisRow = new CameraParamRow(tr("光圈"), content);
    grid->addWidget(m_focusRow, 1, 0, 1, 7);
    grid->addWidget(m_exposureRow, 2, 0, 1, 7);
    grid->addWidget(m_irisRow, 3, 0, 1, 7);

    const auto selectorLine = [&](const QString& text, QLabel*& label, SidePopupSelector*& selector, int row) {
        auto* line = new QHBoxLayout;
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(0);
        label = new QLabel(text, content);
        label->setStyleSheet(uiScaledStyle("font-size:16px;color:#FFFFFF;"));
        selector = new SidePopupSelector(content);
        selector->setButtonWidth(uiScaled(300));
        // The order of the items carries meaning: index 0 is on and index 1 is off, and the
        // conversions in syncWithController() and resetToDefaults() rely on it.
        selector->addItem(tr("开"));
        selector->addItem(tr("关"));
        selector->setCurrentIndex(0);
        line->addWidget(label);
        line->addWidget(selector);
        grid->addLayout(line, row, 0, 1, 7);
    };
    selectorLine(tr("水平镜像"), m_mirrorLabel, m_mirrorSelector, 4);
    selectorLine(tr("垂直镜像"), m_flipLabel, m_flipSelector, 5);
    grid->setRowStretch(6, 1);
    cardLayout->addWidget(content);

    m_bottomDivider = UiComponents::createDivider(card);
    cardLayout->addWidget(m_bottomDivider);
    cardLayout->addSpacing(uiScaled(15));

    const auto buttons = DialogFrame::addButtonLine(this, cardLayout);
    m_resetButton = buttons.first;
    m_exitButton = buttons.second;
    connect(m_resetButton, &QAbstractButton::clicked, this, &CameraControlDialog::resetToDefaults);
    // Fitted before the rows are hidden below, since Qt layouts leave hidden widgets out of their
    // size.
    DialogFrame::fitToContent(this);
    m_spinner = DialogFrame::createSpinner(this);

    m_sequence = new PuCtSliderSequence(QStringLiteral("CameraControlDialog"), this);
    m_sequence->addRow(kExposure, m_exposureRow);
    m_sequence->addRow(kIris, m_irisRow);
    m_sequence->addRow(kFocus, m_focusRow);
    m_sequence->setForcedAutoType(kExposure);
    // These relays join the sequence to the same dialog signals that the rows use, so a write
    // takes one path to the controller whichever of the two caused it.
    connect(m_sequence, &PuCtSliderSequence::requestType, this, &CameraControlDialog::sigSetPuCtPropertyType);
    connect(m_sequence, &PuCtSliderSequence::writeValue, this, &CameraControlDialog::sigSetPuCtPropertyValue);
    connect(m_sequence, &PuCtSliderSequence::writeAuto, this, &CameraControlDialog::sigSetPuCtPropertyAutoValue);
    connect(m_sequence, &PuCtSliderSequence::finished, this, &CameraControlDialog::finishLoading);

    m_autoHeading->hide();
    m_focusRow->hide();
    m_exposureRow->hide();
    m_irisRow->hide();
    m_bottomDivider->hide();
    m_resetButton->hide();
    m_exitButton->hide();

    qCDebug(lcSettings) << "CameraControlDialog ctor, cached list size =" << m_controller->puCtPropertyList().size();
    syncWithController();

    DialogFrame::startSpinner(this, m_spinner);
}

CameraControlDialog::~CameraControlDialog() = default;

// To be run once, as the constructor does: the connections are not unique ones, so a second run
// would double them. A row's change would then be emitted twice and each emission delivered twice,
// four writes in place of one.
void CameraControlDialog::syncWithController()
{
    connect(m_controller, &CameraController::sigCtlPuCtPropertyList, this, &CameraControlDialog::onPuCtPropertyList,
            Qt::QueuedConnection);
    // Connected ahead of the cached list below, because reload() starts the sequence and a request
    // emitted without a receiver would be lost.
    connect(this, &CameraControlDialog::sigSetPuCtPropertyType, m_controller,
            &CameraController::onSetPuCtPropertyType, Qt::QueuedConnection);

    // The controller may have announced its list before this dialog existed, so the cached copy is
    // read by hand.
    const QStringList list = m_controller->controlPropertyList();
    qCDebug(lcSettings) << "CameraController::PuCtPropertyList CameraControlDialog manual sync all:" << list;
    if (list.isEmpty()) {
        qCDebug(lcSettings) << "CameraController::PuCtPropertyList CameraControlDialog no cached property list";
    } else {
        // The list starts with type 12: exposure, iris and focus are entries 2 to 4.
        const QStringList controls = list.mid(2, 3);
        qCDebug(lcSettings) << "CameraController::PuCtPropertyList CameraControlDialog manual sync imageList:" << controls;
        // A cached list of one or two names leaves this part empty, and onPuCtPropertyList() then
        // starts nothing.
        onPuCtPropertyList(controls);
    }

    connect(m_controller, &CameraController::sigCtlInitSlider, this, &CameraControlDialog::onInitSlider);
    connectRow(m_focusRow, kFocus);
    connectRow(m_exposureRow, kExposure);
    connectRow(m_irisRow, kIris);
    connect(this, &CameraControlDialog::sigSetPuCtPropertyValue, m_controller,
            &CameraController::onSetPuCtPropertyValue, Qt::QueuedConnection);
    connect(this, &CameraControlDialog::sigSetPuCtPropertyAutoValue, m_controller,
            &CameraController::onSetPuCtPropertyAutoValue, Qt::QueuedConnection);
    connect(this, &CameraControlDialog::sigResetPuCtProperty, m_controller, &CameraController::onResetPuCtProperty,
            Qt::QueuedConnection);
    connect(m_controller, &CameraController::sigUpdateEnableFlip, this, [this](bool bEnable) {
        m_flipSelector->setEnabled(bEnable);
        m_flipLabel->setEnabled(bEnable);
    });
    // A reported true maps to index 0 and false to 1, the reverse of a plain conversion from bool.
    connect(m_controller, &CameraController::sigUpdateSetFlip, this,
            [this](bool bChecked) { m_flipSelector->setCurrentIndex(bChecked ? 0 : 1); });
    connect(m_controller, &CameraController::sigUpdateEnableMirror, this, [this](bool bEnable) {
        m_mirrorSelector->setEnabled(bEnable);
        m_mirrorLabel->setEnabled(bEnable);
    });
    connect(m_controller, &CameraController::sigUpdateSetMirror, this,
            [this](bool bChecked) { m_mirrorSelector->setCurrentIndex(bChecked ? 0 : 1); });
    connect(this, &CameraControlDialog::sigSetChangeMirror, m_controller, &CameraController::onSetMirror,
            Qt::QueuedConnection);
    connect(this, &CameraControlDialog::sigSetChangeFlip, m_controller, &CameraController::onSetFlip,
            Qt::QueuedConnection);
    connect(m_mirrorSelector, &SidePopupSelector::currentIndexChanged, this,
            [this](int index) { emit sigSetChangeMirror(index == 0); }, Qt::QueuedConnection);
    connect(m_flipSelector, &SidePopupSelector::currentIndexChanged, this,
            [this](int index) { emit sigSetChangeFlip(index == 0); }, Qt::QueuedConnection);
}

void CameraControlDialog::connectRow(CameraParamRow* row, int type)
{
    connect(row, &CameraParamRow::valueChanged, this, [this, type](int value) {
        qCDebug(lcSettings) << "CameraControlDialog type" << type << "value" << value;
        emit sigSetPuCtPropertyValue(type, value);
    });
    connect(row, &CameraParamRow::autoChanged, this, [this, type](bool on) {
        qCDebug(lcSettings) << "CameraControlDialog type" << type << "auto" << on;
        emit sigSetPuCtPropertyAutoValue(type, on);
    });
}

void CameraControlDialog::setContentVisible(bool visible)
{
    // The casts give the braced list a single element type, without which the range-for would not
    // compile. Only visibility changes: a selector that the controller has disabled comes back
    // still disabled.
    for (QWidget* widget : {static_cast<QWidget*>(m_autoHeading), static_cast<QWidget*>(m_resetButton),
                            static_cast<QWidget*>(m_exitButton), static_cast<QWidget*>(m_focusRow),
                            static_cast<QWidget*>(m_exposureRow), static_cast<QWidget*>(m_irisRow),
                            m_bottomDivider, static_cast<QWidget*>(m_flipSelector),
                            static_cast<QWidget*>(m_mirrorSelector), static_cast<QWidget*>(m_mirrorLabel),
                            static_cast<QWidget*>(m_flipLabel)})
        widget->setVisible(visible);
}

// Only whether the list is empty matters; its names are not matched against the rows. A later
// non-empty list reloads the card again.
void CameraControlDialog::onPuCtPropertyList(QStringList list)
{
    qCDebug(lcSettings) << "CameraControlDialog::onPuCtPropertyList list.size():" << list.size();
    if (list.isEmpty())
        return;
    reload();
}

void CameraControlDialog::reload()
{
    setContentVisible(false);
    DialogFrame::startSpinner(this, m_spinner);
    m_sequence->start({kExposure, kIris, kFocus});
}

// Resets take one queued step to the controller, while the mirror and flip choices take two, from
// the selector to the dialog and on to the controller, so they arrive after the resets.
void CameraControlDialog::resetToDefaults()
{
    // The resets reach the camera before the requests of the new sequence (both queued, in
    // this order).
    for (int type : m_sequence->supportedTypes())
        emit sigResetPuCtProperty(type);
    // Mirror and flip off ("关"), where the camera offers them; the choice goes to the camera
    // as a user's does.
    for (SidePopupSelector* selector : {m_mirrorSelector, m_flipSelector})
        if (selector->isEnabled())
            selector->setCurrentIndex(1);
    // The reset signals do not touch the rows, so the values are read again to show what the
    // camera now holds.
    reload();
}

void CameraControlDialog::onInitSlider(int type, bool bEnable, int nMin, int nMax, int nStep, int nValue,
                                       bool bIsSupportAuto, bool bDefaultAuto)
{
    m_sequence->answer(type, bEnable, nMin, nMax, nStep, nValue, bIsSupportAuto, bDefaultAuto);
}

// Runs when the sequence reports its end but is public too, so it may be called while a run is
// still going; the sequence is therefore stopped before the content is shown.
void CameraControlDialog::finishLoading()
{
    m_sequence->stop();
    m_spinner->stop();
    m_spinner->hide();
    setContentVisible(true);
    qCDebug(lcSettings) << "CameraControlDialog::finishLoading DONE";
}

// Asks the sequence and not the spinner: without a cached list the spinner already turns although
// no sequence has been started.
bool CameraControlDialog::isLoading() const
{
    return m_sequence->isLoading();
}
