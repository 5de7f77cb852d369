#pragma once

#include "Stencil.h"

#include <QWidget>

// A fixed-size SVG picture that lets the mouse through, for windows that float over the video:
// drawn as a Stencil (antialiased while a compositing manager blends the window, with hard
// edges otherwise). shape() gives the pixels it draws, for the window's shape.
class StencilIcon : public QWidget {
    Q_OBJECT
public:
    StencilIcon(const QString& svgPath, const QSize& size, QWidget* parent = nullptr);

    QSize sizeHint() const override { return size(); }
    // The pixels the picture covers, in this widget's coordinates.
    QRegion shape() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Stencil m_stencil;
};
