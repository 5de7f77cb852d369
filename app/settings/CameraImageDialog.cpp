/*
 * Shows nine camera image controls and the power line frequency choice on one card and keeps them
 * in step with the camera. m_rows pairs each control's type number with its row and drives the
 * layout, the request order and the write connections. A non-empty property list makes reload()
 * hide the content and start the slider sequence; answers return through onInitSlider(), and
 * finishLoading() reveals the card. The frequency travels on its own signals, with
 * m_showingCameraFrequency telling the camera's value from a user's choice.
 */
#include "CameraImageDialog.h"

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
// The cached list's first names, types 0 to 10, are those of the image controls.
const int kImageControlCount = 11;
}

CameraImageDialog::CameraImageDialog(CameraController* controller, QWidget* parent)
    : QDialog(parent)
    , m_controller(controller)
{
    QVBoxLayout* cardLayout =
        DialogFrame::setUpCard(this, QSize(720, 780), tr("图像设置"),
                               QMargins(uiScaled(20), uiScaled(30), uiScaled(20), uiScaled(30)), uiScaled(12));
    QWidget* card = cardLayout->parentWidget();

    m_content = new QWidget(card);
    // As tall as its rows need (an explicit height would squeeze them).
    auto* grid = new QGridLayout(m_content);
    grid->setContentsMargins(uiScaled(30), uiScaled(16), uiScaled(30), uiScaled(16));
    grid->setVerticalSpacing(0);
    auto* heading = new QLabel(tr("自动"), m_content);
    heading->setStyleSheet(uiScaledStyle("font-size:16px;color:#C3C4C5;"));
    grid->addWidget(heading, 0, 6, Qt::AlignRight | Qt::AlignBottom);

    m_brightnessRow = new CameraParamRow(tr("亮度"), m_content);
    m_contrastRow = new CameraParamRow(tr("对比度"), m_content);
    m_hueRow = new CameraParamRow(tr("Hue "), m_content);
    m_saturationRow = new CameraParamRow(tr("饱和度"), m_content);
    m_sharpnessRow = new CameraParamRow(tr("锐度 "), m_content);
    m_gammaRow = new CameraParamRow(tr("伽玛 "), m_content);
    m_whiteBalanceRow = new CameraParamRow(tr("白平横"), m_content);
    m_backlightRow = new CameraParamRow(tr("逆光对比"), m_content);
    m_gainRow = new CameraParamRow(tr("增益 "), m_content);
    // Listed in display order, which differs from type order: saturation (3) stands above hue (2),
    // gamma (5) above sharpness (4) and gain (9) above backlight (8). Types 6 and 10 have no row
    // here, so eleven cached names face nine rows.
    m_rows = {{0, m_brightnessRow}, {1, m_contrastRow}, {3, m_saturationRow}, {2, m_hueRow},
              {5, m_gammaRow},      {4, m_sharpnessRow}, {7, m_whiteBalanceRow}, {9, m_gainRow},
              {8, m_backlightRow}};
    for (int i = 0; i < m_rows.size(); ++i)
        grid->addWidget(m_rows[i].second, 1 + i, 0, 1, 7);
    // The nine rows fill grid rows 1 to 9, so the stretch sits in row 10, just below them; one
    // more entry in m_rows would take that place.
    grid->setRowStretch(10, 1);
    cardLayout->addWidget(m_content);

    auto* frequencyLine = new QHBoxLayout;
    frequencyLine->setContentsMargins(uiScaled(28), uiScaled(30), uiScaled(20), uiScaled(30));
    frequencyLine->setSpacing(0);
    m_frequencyLabel = new QLabel(QStringLiteral("电力线频率"), card);
    m_frequencyLabel->setStyleSheet(uiScaledStyle("font-size:16px;color:#FFFFFF;"));
    m_frequencySelector = new SidePopupSelector(card);
    m_frequencySelector->setButtonWidth(uiScaled(453));
    m_frequencySelector->addItem(QStringLiteral("50HZ"));
    m_frequencySelector->addItem(QStringLiteral("60HZ"));
    // Set before the handler below is connected, so the starting 50HZ is not sent to the camera as
    // a choice.
    m_frequencySelector->setCurrentIndex(0);
    // A user's choice goes to the camera like the mirror and flip choices.
    connect(m_frequencySelector, &SidePopupSelector::currentIndexChanged, this, [this](int index) {
        emit deviceSelected(index);
        // The handler has to run directly inside setCurrentIndex(), while the flag is still set;
        // over a queued connection it would find the flag cleared and take the camera's value for
        // a user's choice.
        if (!m_showingCameraFrequency)
            emit sigSetFrequency(index);
    });
    frequencyLine->addWidget(m_frequencyLabel);
    frequencyLine->addWidget(m_frequencySelector);
    cardLayout->addLayout(frequencyLine);

    m_bottomDivider = UiComponents::createDivider(card);
    cardLayout->addWidget(m_bottomDivider);
    cardLayout->addSpacing(uiScaled(15));

    const auto buttons = DialogFrame::addButtonLine(this, cardLayout);
    m_resetButton = buttons.first;
    m_exitButton = buttons.second;
    connect(m_resetButton, &QAbstractButton::clicked, this, &CameraImageDialog::resetToDefaults);
    m_spinner = DialogFrame::createSpinner(this);

    m_sequence = new PuCtSliderSequence(QStringLiteral("CameraImageDialog"), this);
    for (const auto& entry : qAsConst(m_rows))
        m_sequence->addRow(entry.first, entry.second);
    connect(m_sequence, &PuCtSliderSequence::requestType, this, &CameraImageDialog::sigSetPuCtPropertyType);
    connect(m_sequence, &PuCtSliderSequence::writeValue, this, &CameraImageDialog::sigSetPuCtPropertyValue);
    connect(m_sequence, &PuCtSliderSequence::writeAuto, this, &CameraImageDialog::sigSetPuCtPropertyAutoValue);
    connect(m_sequence, &PuCtSliderSequence::finished, this, &CameraImageDialog::finishLoading);

    cardLayout->addStretch();
    DialogFrame::fitToContent(this);
    // Hidden after the fitting, which needs the widgets counted, and before the sync, which may
    // already start loading.
    setContentVisible(false);
    syncWithController();

    DialogFrame::startSpinner(this, m_spinner);
}

CameraImageDialog::~CameraImageDialog() = default;

// The rows and their heading are children of m_content and vanish with it; what lies outside it
// has to be listed by itself.
void CameraImageDialog::setContentVisible(bool visible)
{
    for (QWidget* widget : {m_content, static_cast<QWidget*>(m_resetButton), static_cast<QWidget*>(m_exitButton),
                            static_cast<QWidget*>(m_frequencyLabel), static_cast<QWidget*>(m_frequencySelector),
                            m_bottomDivider})
        widget->setVisible(visible);
}

void CameraImageDialog::syncWithController()
{
    connect(m_controller, &CameraController::sigEnableFrequency, this, &CameraImageDialog::onEnableSetFrequency,
            Qt::QueuedConnection);
    connect(m_controller, &CameraController::sigSetFrequency, this, &CameraImageDialog::onSetFrequency,
            Qt::QueuedConnection);
    connect(m_controller, &CameraController::sigPuCtPropertyList, this, &CameraImageDialog::onPuCtPropertyList,
            Qt::QueuedConnection);
    connect(this, &CameraImageDialog::sigSetPuCtPropertyType, m_controller,
            &CameraController::onSetPuCtPropertyType, Qt::QueuedConnection);

    const QStringList all = m_controller->puCtPropertyList();
    qCDebug(lcSettings) << "CameraController::PuCtPropertyList CameraImageDialog manual sync all:" << all;
    if (all.isEmpty()) {
        qCDebug(lcSettings) << "CameraController::PuCtPropertyList CameraImageDialog no cached property list";
    } else {
        // The position in the cached list is the type number, so no offset is needed. mid()
        // returns what there is when the list is shorter, so even a single cached name leads to a
        // reload.
        const QStringList images = all.mid(0, kImageControlCount);
        qCDebug(lcSettings) << "CameraController::PuCtPropertyList CameraImageDialog manual sync imageList:" << images;
        onPuCtPropertyList(images);
    }

    // The type requests go out queued, so the controller's slot is not called from inside the
    // reload above, before this connection is made.
    connect(m_controller, &CameraController::sigInitSlider, this, &CameraImageDialog::onInitSlider);
    for (const auto& entry : qAsConst(m_rows)) {
        // Captured by value below, since the lambda outlives the loop pass that this variable
        // belongs to.
        const int type = entry.first;
        connect(entry.second, &CameraParamRow::valueChanged, this,
                [this, type](int value) { emit sigSetPuCtPropertyValue(type, value); });
    }
    for (const auto& entry : qAsConst(m_rows)) {
        const int type = entry.first;
        connect(entry.second, &CameraParamRow::autoChanged, this,
                [this, type](bool on) { emit sigSetPuCtPropertyAutoValue(type, on); });
    }
    connect(this, &CameraImageDialog::sigSetPuCtPropertyValue, m_controller,
            &CameraController::onSetPuCtPropertyValue, Qt::QueuedConnection);
    connect(this, &CameraImageDialog::sigSetPuCtPropertyAutoValue, m_controller,
            &CameraController::onSetPuCtPropertyAutoValue, Qt::QueuedConnection);
    connect(this, &CameraImageDialog::sigResetPuCtProperty, m_controller, &CameraController::onResetPuCtProperty,
            Qt::QueuedConnection);
    connect(this, &CameraImageDialog::sigSetFrequency, m_controller, &CameraController::onSetFrequency,
            Qt::QueuedConnection);
}

void CameraImageDialog::onPuCtPropertyList(QStringList list)
{
    qCDebug(lcSettings, "CameraImageDialog::onPuCtPropertyList list.size():%d", list.size());
    if (list.isEmpty())
        return;
    reload();
}

void CameraImageDialog::reload()
{
    setContentVisible(false);
    DialogFrame::startSpinner(this, m_spinner);
    // The requests follow the display order, so the types run 0, 1, 3, 2, 5, 4, 7, 9, 8.
    QVector<int> order;
    for (const auto& entry : qAsConst(m_rows))
        order.append(entry.first);
    m_sequence->start(order);
}

// Covers only the types that the sequence reports as supported; the frequency has no row there and
// keeps its current choice.
void CameraImageDialog::resetToDefaults()
{
    // The resets reach the camera before the requests of the new sequence (both queued, in
    // this order).
    for (int type : m_sequence->supportedTypes())
        emit sigResetPuCtProperty(type);
    reload();
}

void CameraImageDialog::onInitSlider(int type, bool bEnable, int nMin, int nMax, int nStep, int nValue,
                                     bool bIsSupportAuto, bool bDefaultAuto)
{
    m_sequence->answer(type, bEnable, nMin, nMax, nStep, nValue, bIsSupportAuto, bDefaultAuto);
}

// Connected to the sequence's finished signal. The spinner is stopped and hidden before the
// content returns, so the two are not shown together.
void CameraImageDialog::finishLoading()
{
    m_sequence->stop();
    m_spinner->stop();
    m_spinner->hide();
    setContentVisible(true);
    qCDebug(lcSettings, "CameraImageDialog::finishLoading DONE");
}

bool CameraImageDialog::isLoading() const
{
    return m_sequence->isLoading();
}

// Only false needs work here, because finishLoading() shows the frequency line together with the
// rest of the content.
void CameraImageDialog::onEnableSetFrequency(bool bEnable)
{
    if (bEnable)
        return;
    m_frequencyLabel->hide();
    m_frequencySelector->hide();
}

void CameraImageDialog::onSetFrequency(int index)
{
    // The flag covers just this call, so that the selector's handler still emits deviceSelected()
    // but leaves out sigSetFrequency().
    m_showingCameraFrequency = true;
    m_frequencySelector->setCurrentIndex(index);
    m_showingCameraFrequency = false;
    // Sent from here because the handler held it back: the controller gets the index once, and
    // gets it even when the selector already stood there.
    emit sigSetFrequency(index);
}
