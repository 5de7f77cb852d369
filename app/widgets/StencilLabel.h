#pragma once

#include "Stencil.h"

#include <QLabel>

// A one-line label without background for windows that float over the video: its text is a
// Stencil, drawn antialiased while a compositing manager blends the window and with hard edges
// otherwise. shape() gives the pixels it draws, for the window's shape. Set the text, the font
// (or a style sheet with colour and font) and the alignment as on any QLabel.
class StencilLabel : public QLabel {
    Q_OBJECT
public:
    explicit StencilLabel(QWidget* parent = nullptr);

    // The pixels the text covers, in this label's coordinates.
    QRegion shape() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const Stencil& stencil() const;

    mutable Stencil m_stencil;
    mutable QString m_key;
};
