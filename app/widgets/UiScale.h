#pragma once

#include <QSize>
#include <QString>

// One scale factor per process for the program's pixel sizes, which are given for a
// 1920x1080 desktop: min(W/1920, H/1080) of the primary screen's available geometry,
// clamped to 0.75..2.0 (1.0 without a screen), computed once on first use and kept for the
// life of the process, whatever happens to the screens later.
double uiScaleFactor();

// px times the factor, rounded with halves upward (qRound).
int uiScaled(int px);

// The style sheet with every length given in px or pt (font sizes, paddings, margins, radii,
// borders) passed through uiScaled, so that text grows and shrinks with the boxes around it.
QString uiScaledStyle(const QString& styleSheet);

// The factor for an available geometry of the given size (the computation behind
// uiScaleFactor, without the primary-screen lookup or the one-time storing).
double uiScaleFactorForArea(const QSize& available);
