/*
 * Lays out a name label, a gap and a value label from left to right, with the spare width after
 * them.
 */
#include "InfoRow.h"

#include "UiScale.h"

#include <QHBoxLayout>
#include <QLabel>

InfoRow::InfoRow(const QString& name, QWidget* parent, bool highlight)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_nameLabel = new QLabel(name, this);
    m_nameLabel->setStyleSheet(uiScaledStyle("color:white;font-size:16px;"));
    layout->addWidget(m_nameLabel);
    layout->addSpacing(uiScaled(80));
    m_valueLabel = new QLabel(this);
    // Values come from devices and the network: never interpreted as rich text.
    m_valueLabel->setTextFormat(Qt::PlainText);
    m_valueLabel->setStyleSheet(uiScaledStyle(QString("color:%1;font-size:16px;").arg(highlight ? "#4da3ff" : "#C3C7C8")));
    layout->addWidget(m_valueLabel);
    // The stretch takes up the extra width, so the value stays next to its name column.
    layout->addStretch();
}

void InfoRow::setValue(const QString& value)
{
    m_valueLabel->setText(value);
}

int InfoRow::nameWidth() const
{
    // The style sheet's font size takes effect when the label is polished; measured earlier, the
    // hint could come from the default font.
    m_nameLabel->ensurePolished();
    return m_nameLabel->sizeHint().width();
}

void InfoRow::setNameWidth(int width)
{
    m_nameLabel->setFixedWidth(width);
}
