#pragma once

#include <QPushButton>

// A push button that draws the style's panel, its text centred left of a 40-pixel strip and
// its icon 12 pixels inside the right edge.
class RightIconButton : public QPushButton {
    Q_OBJECT
public:
    explicit RightIconButton(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
