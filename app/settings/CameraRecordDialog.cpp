/*
 * Builds the recording card and passes each choice on to the controller, which must not be null.
 * The length goes through minutesForIndex, the sound switch straight to its setter, and the
 * microphone as a list index. The microphone list comes from the controller, either at once if it
 * is already known or later by signal, and sync handles both cases.
 */
#include "CameraRecordDialog.h"

#include "CameraController.h"
#include "DialogFrame.h"
#include "SidePopupSelector.h"
#include "SwitchButton.h"
#include "SwitchRow.h"
#include "UiComponents.h"
#include "UiScale.h"
#include "UniversalButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QtDebug>
#include "OskoraLog.h"

namespace {
// Same order as the entries added to the length selector in the constructor; the selector's index
// is used directly as the index here, so change both together, and kDefaultIndex with them.
const int kMinutes[] = {1, 5, 10, 15, 30};
const int kDefaultMinutes = 10;
const int kDefaultIndex = 2; // kDefaultMinutes, the length the controller starts with
}

CameraRecordDialog::CameraRecordDialog(CameraController* controller, QWidget* parent)
    : QDialog(parent)
    , m_controller(controller)
{
    QVBoxLayout* layout = DialogFrame::setUpCard(this, QSize(720, 480), tr("录像设置"),
                                                 QMargins(uiScaled(20), uiScaled(30), uiScaled(20), 0), uiScaled(20));
    setWindowModality(Qt::ApplicationModal);
    QWidget* card = layout->parentWidget();

    // Gives the rows equal side margins, so their labels line up. addLayout hands each row's
    // layout over to the card's layout.
    const auto rowLayout = [&]() {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(uiScaled(28), 0, uiScaled(20), 0);
        row->setSpacing(0);
        layout->addLayout(row);
        return row;
    };
    const QString labelStyle = uiScaledStyle(QStringLiteral("font-size:16px;color:#FFFFFF;"));
    const QSize selectorSize(uiScaled(410), uiScaled(50));

    QHBoxLayout* lengthRow = rowLayout();
    auto* lengthLabel = new QLabel(QStringLiteral("视频最大时长(分钟)"), card);
    lengthLabel->setStyleSheet(labelStyle);
    m_lengthSelector = new SidePopupSelector(card);
    m_lengthSelector->setButtonSize(selectorSize);
    for (const QString& text : {tr("1分钟"), tr("5分钟"), tr("10分钟"), tr("15分钟"), tr("30分钟")})
        m_lengthSelector->addItem(text);
    // Selected before the connection below, so opening the card does not send a length to the
    // controller.
    m_lengthSelector->setCurrentIndex(kDefaultIndex);
    connect(m_lengthSelector, &SidePopupSelector::currentIndexChanged, this, &CameraRecordDialog::deviceTimeSelected);
    lengthRow->addWidget(lengthLabel);
    lengthRow->addWidget(m_lengthSelector);

    QHBoxLayout* keepAudioLine = rowLayout();
    m_keepAudioRow = new SwitchRow(QStringLiteral("录视频时保留音频"), card);
    // The switch takes its state from the controller, before the connection is made.
    m_keepAudioRow->switchButton()->setChecked(m_controller->recordKeepAudio());
    connect(m_keepAudioRow, &SwitchRow::userToggled, m_controller, &CameraController::setRecordKeepAudio);
    keepAudioLine->addWidget(m_keepAudioRow);

    QHBoxLayout* audioRow = rowLayout();
    auto* audioLabel = new QLabel(QStringLiteral("音频麦克风设备选择"), card);
    audioLabel->setStyleSheet(labelStyle);
    m_audioSelector = new SidePopupSelector(card);
    m_audioSelector->setButtonSize(selectorSize);
    connect(m_audioSelector, &SidePopupSelector::currentIndexChanged, this, &CameraRecordDialog::deviceAudioSelected);
    audioRow->addWidget(audioLabel);
    audioRow->addWidget(m_audioSelector);

    // In line with the other rows' labels.
    QHBoxLayout* testRow = rowLayout();
    auto* testLabel = new QLabel(tr("音频测试"), card);
    testLabel->setObjectName("pageName");
    testLabel->setStyleSheet(labelStyle);
    testRow->addWidget(testLabel);
    testRow->addStretch();
    testRow->addWidget(UniversalButton::createIconButton(QStringLiteral(":/icons/audio.svg"),
                                                         QSize(uiScaled(36), uiScaled(36)), card));
    testRow->addSpacing(uiScaled(20));

    layout->addWidget(UiComponents::createDivider(card));
    layout->addSpacing(uiScaled(15));

    const auto buttons = DialogFrame::addButtonLine(this, layout);
    connect(buttons.first, &QAbstractButton::clicked, this, &CameraRecordDialog::resetToDefaults);
    layout->addSpacing(uiScaled(20));
    DialogFrame::fitToContent(this);
    // Comes last because it may fill the microphone selector at once, so that selector must
    // already exist and be connected.
    sync();
}

CameraRecordDialog::~CameraRecordDialog() = default;

// Index 3 gives 15 minutes; -1 or 5 lies outside the table and gives 10.
int CameraRecordDialog::minutesForIndex(int index)
{
    const int count = int(sizeof(kMinutes) / sizeof(kMinutes[0]));
    return index >= 0 && index < count ? kMinutes[index] : kDefaultMinutes;
}

void CameraRecordDialog::deviceTimeSelected(int index)
{
    const int minutes = minutesForIndex(index);
    qCDebug(lcSettings) << "Dialog selected minutes =" << minutes;
    m_controller->setRecordMinutes(minutes);
}

void CameraRecordDialog::resetToDefaults()
{
    // The microphone stays as chosen.
    m_lengthSelector->setCurrentIndex(kDefaultIndex);
    m_keepAudioRow->switchButton()->setChecked(true);
    // The switch is connected by userToggled, which answers to the user and not to setChecked, so
    // the controller is told separately.
    m_controller->setRecordKeepAudio(true);
}

// The index is the position in the controller's own audio list, because fillMicrophones adds the
// names in the order received.
void CameraRecordDialog::deviceAudioSelected(int index)
{
    m_controller->selectAudio(index);
}

// Call it once per dialog: every call adds another connection, and the immediate fill below
// appends without clearing. The queued handler runs from the event loop, and the connection ends
// with the dialog.
void CameraRecordDialog::sync()
{
    connect(m_controller, &CameraController::sigAudioList, this,
            [this](QStringList audios, int nDefaultSel) {
                qCDebug(lcSettings) << "CameraRecordDialog::sigAudioList:" << audios;
                // A new list replaces the old one; without this the names would pile up with each
                // signal.
                m_audioSelector->clear();
                fillMicrophones(audios, nDefaultSel);
            },
            Qt::QueuedConnection);
    // Covers a list that arrived before this dialog existed, for which no further signal may come.
    if (!m_controller->audioList().isEmpty()) {
        qCDebug(lcSettings) << "CameraRecordDialog::sync audio list immediately";
        fillMicrophones(m_controller->audioList(), m_controller->audioDefaultSel());
    }
}

void CameraRecordDialog::fillMicrophones(const QStringList& names, int current)
{
    for (const QString& name : names)
        m_audioSelector->addItem(name);
    // An index outside the list, such as -1 or any index with an empty list, selects nothing here.
    if (current >= 0 && current < names.size())
        m_audioSelector->setCurrentIndex(current);
}
