/*
 * Renders both switch pictures once at the scaled size and swaps the button's icon as the checked
 * state changes.
 */
#include "SwitchButton.h"

#include "UiScale.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

SwitchButton::SwitchButton(QWidget* parent)
    : QPushButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    const QSize size(uiScaled(94), uiScaled(42));
    setFixedSize(size);
    m_onIcon = renderSvgIcon(":/icons/switch_normal.svg", size);
    m_offIcon = renderSvgIcon(":/icons/switch_close.svg", size);
    // The icon must fill the button; the style's default icon size would shrink the picture.
    QPushButton::setIconSize(size);
    // A new checkable button starts unchecked, so this picture matches it.
    setIcon(m_offIcon);
    setStyleSheet("QPushButton{border: none;background: transparent;padding: 0px;}");
    connect(this, &QAbstractButton::toggled, this, &SwitchButton::onToggled);
}

QIcon SwitchButton::renderSvgIcon(const QString& path, const QSize& size)
{
    QPixmap pixmap(size);
    // A new pixmap's contents are undefined, so the parts the SVG leaves open must be cleared
    // first.
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(path);
    QPainter painter(&pixmap);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    renderer.render(&painter);
    painter.end();
    return QIcon(pixmap);
}

void SwitchButton::onToggled(bool checked)
{
    setIcon(checked ? m_onIcon : m_offIcon);
}

void SwitchButton::setChecked(bool on)
{
    QAbstractButton::setChecked(on);
    // toggled is emitted only on a change and not while signals are blocked; setting the icon here
    // keeps the picture right in those cases too.
    setIcon(on ? m_onIcon : m_offIcon);
}

bool SwitchButton::isChecked() const
{
    return QAbstractButton::isChecked();
}
