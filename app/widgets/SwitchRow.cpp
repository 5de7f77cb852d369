/*
 * Lays out the label and the switch with a stretch between them and forwards the switch's clicks.
 */
#include "SwitchRow.h"

#include "SwitchButton.h"
#include "UiScale.h"

#include <QHBoxLayout>
#include <QLabel>

SwitchRow::SwitchRow(const QString& text, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    m_label = new QLabel(text, this);
    m_label->setStyleSheet(uiScaledStyle("color:white;font-size:16px;"));
    layout->addWidget(m_label);
    layout->addStretch();
    m_switch = new SwitchButton(this);
    layout->addWidget(m_switch);
    // clicked comes after the state has flipped, so isChecked() is already the new state;
    // setChecked() emits toggled but not clicked.
    connect(m_switch, &QAbstractButton::clicked, this, [this] { emit userToggled(m_switch->isChecked()); });
}
