#pragma once

#include <QWidget>

namespace dlgkit::win {

// The widget of a static control: ignores the mouse, so presses, moves and the
// wheel reach the window beneath; a black rectangle paints itself black.
class StaticWidget : public QWidget {
    Q_OBJECT

public:
    StaticWidget(bool blackRect, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_blackRect;
};

} // namespace dlgkit::win
