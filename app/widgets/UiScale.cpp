/*
 * Derives one factor from the primary screen and applies it to single pixel values and to the
 * lengths inside style sheets.
 */
#include "UiScale.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QtGlobal>

#include <algorithm>

namespace {
double computeFactor()
{
    // Without a QGuiApplication there is no screen to ask.
    const QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                                ? QGuiApplication::primaryScreen()
                                : nullptr;
    if (!screen)
        return 1.0;
    return uiScaleFactorForArea(screen->availableGeometry().size());
}
} // namespace

double uiScaleFactorForArea(const QSize& available)
{
    // The tighter direction decides: 2560x1400 gives min(1.333, 1.296) = 1.296.
    const double f = std::min(available.width() / 1920.0, available.height() / 1080.0);
    if (f > 2.0)
        return 2.0;
    return std::max(f, 0.75);
}

double uiScaleFactor()
{
    // The first call fixes the value, so a call before the application object exists would keep
    // 1.0 for good.
    static const double factor = computeFactor();
    return factor;
}

int uiScaled(int px)
{
    return qRound(px * uiScaleFactor());
}

QString uiScaledStyle(const QString& styleSheet)
{
    static const QRegularExpression length(QStringLiteral("(-?\\d+)(px|pt)\\b"));
    QString out;
    out.reserve(styleSheet.size());
    int last = 0;
    auto it = length.globalMatch(styleSheet);
    // Copies the text between matches unchanged and scales each number: at 0.75, "6px 14px"
    // becomes "5px 11px" (4.5 and 10.5 round up). Numbers without a unit stay as they are.
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += styleSheet.midRef(last, m.capturedStart() - last);
        out += QString::number(uiScaled(m.captured(1).toInt())) + m.captured(2);
        last = m.capturedEnd();
    }
    out += styleSheet.midRef(last);
    return out;
}
