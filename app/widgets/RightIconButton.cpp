/*
 * Paints the button in three steps: the style's panel, then the text, then the icon.
 */
#include "RightIconButton.h"

#include <QPainter>
#include <QStyleOptionButton>

RightIconButton::RightIconButton(QWidget* parent)
    : QPushButton(parent)
{
}

void RightIconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Only the bevel is requested, because the style's full button drawing would add its own text
    // and icon.
    style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);

    painter.setPen(option.palette.color(QPalette::ButtonText));
    painter.setFont(font());
    painter.drawText(QRect(12, 0, width() - 52, height()), Qt::AlignCenter, text());

    if (!icon().isNull()) {
        const QSize size = iconSize();
        // A 16-pixel icon in a 220 by 50 button lands at x 192, y 17.
        const QRect target(width() - 12 - size.width(), (height() - size.height()) / 2, size.width(), size.height());
        icon().paint(&painter, target, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
    }
}
