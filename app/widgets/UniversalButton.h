#pragma once

#include <QColor>
#include <QPushButton>
#include <QSvgRenderer>

// The program's self-painting push button: an SVG icon button, a toggle button with a
// coloured background and an icon per state, or a rounded text button. Its visual state
// follows the mouse and the enabled state and picks the icon and the colours.
class UniversalButton : public QPushButton {
    Q_OBJECT
public:
    enum ButtonType { IconButton = 0, ToggleButton = 1, TextButton = 2 };
    enum VisualState { Normal = 0, Hover = 1, IconHover = 2, Pressed = 3, Checked = 4, Disabled = 5 };

    explicit UniversalButton(QWidget* parent = nullptr, ButtonType type = IconButton);

    // Flat, pointing hand, no focus; then what the type needs (fixed size policy, checkable).
    void applyButtonType();
    void setButtonType(ButtonType type);
    void setButtonSize(const QSize& size);
    void setIconSize(const QSize& size);
    void setTextFont(const QFont& font);
    void setBackgroundColors(const QColor& normal, const QColor& hover, const QColor& pressed,
        const QColor& checked, const QColor& disabled);
    void setSvgIcons(const QString& normal, const QString& hover, const QString& pressed,
        const QString& checked, const QString& disabled);
    void updateSvgIcon();

    static UniversalButton* createIconButton(const QString& svg, const QSize& size, QWidget* parent);
    static UniversalButton* createToggleButton(const QString& normal, const QString& hover,
        const QString& pressed, const QString& checked, const QSize& size, QWidget* parent);
    static UniversalButton* createTextButton(const QString& text, const QFont& font, const QSize& size,
        QWidget* parent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Where the picture is drawn: its size (the icon size, else the picture's own), shrunk to
    // fit the button, centred.
    QRectF iconRect() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setVisualState(VisualState state);

    ButtonType m_type;
    VisualState m_state = Normal;
    QSize m_preferredSize{-1, -1};
    QSize m_iconSize{-1, -1};
    QSvgRenderer m_renderer;
    QString m_svgNormal;
    QString m_svgHover;
    QString m_svgPressed;
    QString m_svgChecked;
    QString m_svgDisabled;
    QColor m_bgNormal{"#55585B"};
    QColor m_bgHover{"#55585B"};
    QColor m_bgPressed{"#2A4563"};
    QColor m_bgChecked{"#2A4563"};
    QColor m_bgDisabled{"#AAAAAA"};
    QMetaObject::Connection m_toggledConnection;
};
