/*
 * Paints the button itself from a type and a visual state. Mouse, enabled and toggle events go
 * through setVisualState(), which stores the state and lets updateSvgIcon() load the matching
 * picture; paintEvent() then picks the colours from the same state. The icon and the background
 * are chosen separately, so they can follow different rules for one state.
 */
#include "UniversalButton.h"

#include "UiScale.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

UniversalButton::UniversalButton(QWidget* parent, ButtonType type)
    : QPushButton(parent)
    , m_type(type)
{
    applyButtonType();
}

void UniversalButton::applyButtonType()
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    if (m_type == IconButton) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    } else if (m_type == ToggleButton) {
        setCheckable(true);
        // applyButtonType() runs again at each type change; the stored connection keeps the
        // handler from being attached twice.
        if (!m_toggledConnection) {
            m_toggledConnection = connect(this, &QAbstractButton::toggled, this, [this](bool checked) {
                // The connection outlives a change to another type, so the type is checked when
                // the signal arrives.
                if (m_type == ToggleButton)
                    setVisualState(checked ? Checked : Normal);
            });
        }
    }
}

void UniversalButton::setButtonType(ButtonType type)
{
    m_type = type;
    applyButtonType();
    update();
}

void UniversalButton::setButtonSize(const QSize& size)
{
    // An icon button gets its size through the size hints and the Fixed policy, so a layout
    // applies it; the other types are fixed at once. A negative width or height leaves an icon
    // button unchanged.
    if (m_type == IconButton) {
        if (size.width() < 0 || size.height() < 0)
            return;
        m_preferredSize = size;
        updateGeometry();
    } else {
        setFixedSize(size);
    }
    update();
}

// Hides the base class's non-virtual setIconSize: the size is kept for iconRect(), and the base's
// own icon size is not touched.
void UniversalButton::setIconSize(const QSize& size)
{
    m_iconSize = size;
    update();
}

void UniversalButton::setTextFont(const QFont& font)
{
    setFont(font);
    update();
}

void UniversalButton::setBackgroundColors(const QColor& normal, const QColor& hover, const QColor& pressed,
    const QColor& checked, const QColor& disabled)
{
    // The normal colour is taken as given; an invalid colour for another state keeps that state's
    // present one.
    m_bgNormal = normal;
    if (hover.isValid())
        m_bgHover = hover;
    if (pressed.isValid())
        m_bgPressed = pressed;
    if (checked.isValid())
        m_bgChecked = checked;
    if (disabled.isValid())
        m_bgDisabled = disabled;
    update();
}

void UniversalButton::setSvgIcons(const QString& normal, const QString& hover, const QString& pressed,
    const QString& checked, const QString& disabled)
{
    m_svgNormal = normal;
    // An empty path falls back to the normal picture, so a button with a single icon shows it in
    // each state.
    m_svgHover = hover.isEmpty() ? normal : hover;
    m_svgPressed = pressed.isEmpty() ? normal : pressed;
    m_svgChecked = checked.isEmpty() ? normal : checked;
    m_svgDisabled = disabled.isEmpty() ? normal : disabled;
    updateSvgIcon();
}

void UniversalButton::updateSvgIcon()
{
    if (m_type == TextButton)
        return;
    QString path;
    // The order sets the priority: disabled, then checked, then the mouse. A checked toggle button
    // that is pressed therefore keeps its checked picture while its background turns to the
    // pressed colour. IconHover has no branch, so a hovered icon button shows the normal picture.
    if (!isEnabled() && !m_svgDisabled.isEmpty())
        path = m_svgDisabled;
    else if (m_type == ToggleButton && isChecked() && !m_svgChecked.isEmpty())
        path = m_svgChecked;
    else if (m_state == Hover)
        path = m_svgHover;
    else if (m_state == Pressed)
        path = m_svgPressed;
    else
        path = m_svgNormal;
    // With an empty path the renderer keeps the picture it loaded before.
    if (!path.isEmpty())
        m_renderer.load(path);
    update();
}

UniversalButton* UniversalButton::createIconButton(const QString& svg, const QSize& size, QWidget* parent)
{
    auto* button = new UniversalButton(parent, IconButton);
    button->setSvgIcons(svg, QString(), QString(), QString(), QString());
    // A negative width or height means no size was asked for, and the button keeps its default
    // sizing.
    if (size.width() >= 0 && size.height() >= 0)
        button->setButtonSize(size);
    return button;
}

UniversalButton* UniversalButton::createToggleButton(const QString& normal, const QString& hover,
    const QString& pressed, const QString& checked, const QSize& size, QWidget* parent)
{
    auto* button = new UniversalButton(parent, ToggleButton);
    button->setSvgIcons(normal, hover, pressed, checked, QString());
    if (size.width() >= 0 && size.height() >= 0)
        button->setButtonSize(size);
    return button;
}

UniversalButton* UniversalButton::createTextButton(const QString& text, const QFont& font, const QSize& size,
    QWidget* parent)
{
    auto* button = new UniversalButton(parent, TextButton);
    button->setText(text);
    if (!font.family().isEmpty())
        button->setTextFont(font);
    if (size.width() >= 0 && size.height() >= 0)
        button->setButtonSize(size);
    return button;
}

QSize UniversalButton::sizeHint() const
{
    // Until setButtonSize() is called the preferred size is (-1, -1), an invalid hint that gives a
    // layout no size to use.
    return m_type == IconButton ? m_preferredSize : QPushButton::sizeHint();
}

QSize UniversalButton::minimumSizeHint() const
{
    return m_type == IconButton ? m_preferredSize : QPushButton::minimumSizeHint();
}

void UniversalButton::setVisualState(VisualState state)
{
    m_state = state;
    updateSvgIcon();
    // A text button has no icon to reload, but its colours change with the state: repaint, or
    // a release would keep showing the pressed fill.
    if (m_type == TextButton)
        update();
}

void UniversalButton::enterEvent(QEvent* event)
{
    if (!isEnabled())
        return;
    if (m_type == IconButton) {
        // Entering does not cancel a press that is still shown.
        if (m_state != Pressed)
            setVisualState(IconHover);
    } else if (m_type == ToggleButton) {
        // A checked toggle button keeps its checked look under the mouse; leaveEvent() spares it
        // in the same way.
        if (!isChecked())
            setVisualState(Hover);
    } else {
        setVisualState(Hover);
    }
    QPushButton::enterEvent(event);
}

void UniversalButton::leaveEvent(QEvent* event)
{
    if (!isEnabled())
        return;
    if (m_type != ToggleButton || !isChecked())
        setVisualState(Normal);
    QPushButton::leaveEvent(event);
}

void UniversalButton::mousePressEvent(QMouseEvent* event)
{
    if (!isEnabled())
        return;
    setVisualState(Pressed);
    QPushButton::mousePressEvent(event);
}

void UniversalButton::mouseReleaseEvent(QMouseEvent* event)
{
    // The base class goes first because it flips the checked state and emits clicked; isChecked()
    // below then gives the new value. The toggled handler may already have set Normal, which
    // becomes Hover here when the button was unchecked.
    QPushButton::mouseReleaseEvent(event);
    // A click handler may have disabled the button; its Disabled look must not be overwritten.
    if (!isEnabled())
        return;
    if (m_type == IconButton)
        setVisualState(IconHover);
    else if (m_type == ToggleButton)
        setVisualState(isChecked() ? Checked : Hover);
    else
        setVisualState(Hover);
}

void UniversalButton::changeEvent(QEvent* event)
{
    // Qt sends this event after the enabled state has changed, so isEnabled() is already the new
    // value.
    if (event->type() == QEvent::EnabledChange)
        setVisualState(isEnabled() ? Normal : Disabled);
    QAbstractButton::changeEvent(event);
}

QRectF UniversalButton::iconRect() const
{
    QSizeF size;
    if (m_iconSize.width() >= 0 && m_iconSize.height() >= 0)
        size = m_iconSize;
    else if (m_renderer.isValid())
        size = QSizeF(m_renderer.defaultSize()) * uiScaleFactor(); // grows and shrinks with the button
    else
        size = this->size();
    // Only shrinks, keeping the proportions: 200x100 in a 50x50 button becomes 50x25, placed at
    // (0, 12.5).
    if (size.width() > width() || size.height() > height())
        size.scale(this->size(), Qt::KeepAspectRatio);
    return QRectF((width() - size.width()) / 2.0, (height() - size.height()) / 2.0, size.width(), size.height());
}

void UniversalButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);

    // A text button uses its own fixed colours, not those from setBackgroundColors(), and returns
    // before any icon is drawn.
    if (m_type == TextButton) {
        QColor fill("#34383C");
        QColor line("#C3C4C5");
        if (m_state == Hover)
            fill = QColor("#3F4449");
        else if (m_state == Pressed)
            fill = QColor("#2B2F33");
        else if (m_state == Disabled)
            line = QColor("#777777");
        painter.setBrush(QBrush(fill, Qt::SolidPattern));
        painter.setPen(QPen(line, 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        // One pixel less each way keeps the right and bottom border inside the widget.
        painter.drawRoundedRect(QRectF(0, 0, width() - 1, height() - 1), 8, 8);
        painter.setPen(line);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
        return;
    }

    if (m_type == ToggleButton) {
        QColor fill = m_bgNormal;
        switch (m_state) {
        case Hover: fill = m_bgHover; break;
        case Pressed: fill = m_bgPressed; break;
        case Checked: fill = m_bgChecked; break;
        case Disabled: fill = m_bgDisabled; break;
        // Normal keeps the colour set above, as does a state without a colour of its own.
        default: break;
        }
        painter.fillRect(rect(), fill);
    }
    // Icon buttons get no background, so what lies behind them shows around the picture.
    if (m_renderer.isValid())
        m_renderer.render(&painter, iconRect());
}
