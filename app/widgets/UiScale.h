#pragma once

// One scale factor per process for the program's pixel sizes, which are given for a
// 1920x1080 desktop: min(W/1920, H/1080) of the primary screen's available geometry,
// clamped to 0.75..2.0 (1.0 without a screen), computed once on first use.
double uiScaleFactor();

// px times the factor, rounded with halves upward (qRound).
int uiScaled(int px);
