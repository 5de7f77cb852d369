/*
 * Lays out one control's row and keeps its slider, number, check box and tick in step. A slider
 * move or a toggle first updates the row, then goes out as valueChanged or autoChanged; setRange,
 * setAuto and setValue change the same widgets from code but differ in what they emit. The look of
 * automatic mode is set in applyAutoState, which also depends on whether the slider is enabled.
 */
#include "CameraParamRow.h"

#include "UiScale.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>
#include <QSlider>
#include <QStackedLayout>
#include <QStyle>
#include <QSvgRenderer>
#include <QVariant>

#include <algorithm>

CameraParamRow::CameraParamRow(const QString& name, QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(uiScaled(56));

    m_nameLabel = new QLabel(name, this);
    m_nameLabel->setObjectName("nameLabel");
    m_nameLabel->setFixedWidth(uiScaled(100));
    m_nameLabel->setStyleSheet(uiScaledStyle("QLabel{color:#FFFFFF;font-size:16pt;}QLabel:disabled{color:#55585B;}"));

    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setContentsMargins(0, 0, uiScaled(10), 0);
    m_slider->setFixedWidth(uiScaled(350));
    m_slider->setStyleSheet(uiScaledStyle(
        "QSlider::groove:horizontal{height:4px;background:#595C5F;border-radius:2px;margin:0 8px;}"
        "QSlider::sub-page:horizontal{background:#FFFFFF;}"
        "QSlider::add-page:horizontal{background:#55585B;}"
        "QSlider::handle:horizontal{width:12px;height:12px;margin:-4px 0;border-radius:6px;background:#FFFFFF;}"
        "QSlider[auto=\"true\"]::sub-page:horizontal,QSlider[auto=\"true\"]::add-page:horizontal{background:#595C5F;}"
        "QSlider[auto=\"true\"]::handle:horizontal{background:#34383C;border:2px solid #FFFFFF;}"));

    m_valueLabel = new QLabel("0", this);
    m_valueLabel->setObjectName("valueLabel");
    m_valueLabel->setFixedWidth(uiScaled(50));
    m_valueLabel->setAlignment(Qt::AlignCenter);
    m_valueLabel->setStyleSheet(uiScaledStyle("QLabel{color:#FFFFFF;font-size:16px;}QLabel:disabled{color:#55585B;}"));

    const QSize box(uiScaled(20), uiScaled(20));
    auto* cell = new QWidget(this);
    cell->setFixedSize(box);

    m_checkBox = new QCheckBox(cell);
    m_checkBox->setFixedSize(box);
    m_checkBox->setStyleSheet("QCheckBox{background:transparent;}");
    m_checkBox->setAttribute(Qt::WA_TransparentForMouseEvents, false);

    m_frame = new QWidget(cell);
    m_frame->setObjectName("autoFrame");
    m_frame->setFixedSize(box);
    m_frame->setStyleSheet(uiScaledStyle("QWidget{border: 2px solid #FFFFFF;background: transparent;}"
                                         "QWidget[locked=\"true\"]{border: 2px solid #55585B;}"));

    m_tick = new QLabel(cell);
    m_tick->setObjectName("autoTick");
    m_tick->setFixedSize(box);
    m_tick->setAlignment(Qt::AlignCenter);
    // The tick lies on top of the check box, so clicks must pass through it; otherwise a ticked
    // box could not be unticked with the mouse.
    m_tick->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPixmap tick(box);
    tick.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/icons/selectimage.svg"));
    if (renderer.isValid()) {
        QPainter painter(&tick);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(box)));
    }
    m_tick->setPixmap(tick);
    m_tick->hide();

    auto* stack = new QStackedLayout(cell);
    // Set before the pages are added: the default StackOne mode shows only the current page, while
    // frame, box and tick must overlap.
    stack->setStackingMode(QStackedLayout::StackAll);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(m_frame);
    stack->addWidget(m_checkBox);
    stack->addWidget(m_tick);
    // StackAll shows every page; keep the tick uppermost and the frame lowest.
    m_frame->lower();
    m_tick->raise();

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_nameLabel);
    layout->addSpacing(uiScaled(50));
    layout->addWidget(m_slider, 1);
    layout->addStretch();
    layout->addWidget(m_valueLabel);
    layout->addSpacing(uiScaled(30));
    layout->addWidget(cell);

    // Runs for user moves and for setValue, but not inside setRange, which blocks the slider and
    // writes the label itself.
    connect(m_slider, &QSlider::valueChanged, this, [this](int v) {
        m_valueLabel->setText(QString::number(v));
        emit valueChanged(v);
    });
    connect(m_checkBox, &QCheckBox::toggled, this, [this](bool on) {
        m_tick->setVisible(on);
        applyAutoState(on);
        emit autoChanged(on);
    });
}

CameraParamRow::~CameraParamRow() = default;

// Qt does not re-evaluate property selectors such as [auto="true"] when a property changes, so the
// style is taken off and applied again.
void CameraParamRow::repolish(QWidget* widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

// In automatic mode the slider stays enabled, but mouse events pass it by and the number turns
// grey. When the slider is disabled the number is left alone, so that switching automatic mode off
// does not light it up in a disabled row.
void CameraParamRow::applyAutoState(bool on)
{
    m_slider->setProperty("auto", on);
    m_slider->setAttribute(Qt::WA_TransparentForMouseEvents, on);
    if (m_slider->isEnabled())
        m_valueLabel->setEnabled(!on);
    repolish(m_slider);
}

void CameraParamRow::setRange(int min, int max, int step, int value, bool supportAuto, bool defaultAuto)
{
    {
        const QSignalBlocker blocker(m_slider);
        m_slider->setRange(min, max);
        // A step of 0 or less becomes 1. Page moves use the same step: with step 5, one takes 50
        // to 55.
        m_slider->setSingleStep(std::max(step, 1));
        m_slider->setPageStep(std::max(step, 1));
        m_slider->setValue(value);
    }
    m_valueLabel->setText(QString::number(value));
    m_checkBox->show();
    // Both flags are needed: supportAuto false with defaultAuto true leaves the box unticked. If
    // the state does not change, toggled stays silent, so the tick and the automatic look are also
    // set directly below.
    m_checkBox->setChecked(supportAuto && defaultAuto);
    m_tick->setVisible(supportAuto && defaultAuto);
    setAutoSupported(supportAuto);
    applyAutoState(supportAuto && defaultAuto);
}

// Disabling also unticks the box, which emits autoChanged(false) if it was ticked. Enabling
// restores the labels and the slider only; setRange then sets up the box, its frame and the
// slider's mouse input.
void CameraParamRow::setRowEnabled(bool enabled)
{
    m_nameLabel->setEnabled(enabled);
    m_valueLabel->setEnabled(enabled);
    m_slider->setEnabled(enabled);
    if (!enabled) {
        m_slider->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        m_checkBox->setEnabled(false);
        m_frame->setProperty("locked", true);
        m_checkBox->setChecked(false);
        m_tick->hide();
    }
    repolish(m_frame);
}

// Gaining support leaves the check state as it is; losing it clears the box without autoChanged.
void CameraParamRow::setAutoSupported(bool supported)
{
    m_checkBox->setEnabled(supported);
    m_frame->setProperty("locked", !supported);
    repolish(m_frame);
    if (!supported) {
        {
            const QSignalBlocker blocker(m_checkBox);
            m_checkBox->setChecked(false);
            m_tick->hide();
        }
        applyAutoState(false);
    }
}

void CameraParamRow::setAuto(bool on)
{
    {
        const QSignalBlocker blocker(m_checkBox);
        m_checkBox->setChecked(on);
        m_tick->setVisible(on);
    }
    applyAutoState(on);
}

// Locking takes the path of an unsupported control, so the tick is lost, and unlocking does not
// bring it back.
void CameraParamRow::setAutoLocked(bool locked)
{
    setAutoSupported(!locked);
}

// Signals are not blocked: a changed value updates the label and emits valueChanged. The slider
// clamps a value outside its range.
void CameraParamRow::setValue(int value)
{
    m_slider->setValue(value);
}

int CameraParamRow::value() const
{
    return m_slider->value();
}

bool CameraParamRow::isAuto() const
{
    return m_checkBox->isChecked();
}
