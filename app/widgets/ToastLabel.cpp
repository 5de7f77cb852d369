/*
 * Shows a styled message and hides it through a single-shot timer. showToast() runs the steps in a
 * fixed order: text, style, then measuring, because the size depends on the font the style sets.
 */
#include "ToastLabel.h"

#include "UiScale.h"

#include <QFontMetrics>
#include <QTimer>

ToastLabel::ToastLabel(QWidget* parent)
    : QLabel(parent)
    , m_hideTimer(new QTimer(this))
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_hideTimer->setSingleShot(true);
    connect(m_hideTimer, &QTimer::timeout, this, &QWidget::hide);
    // Keeps the label from appearing with its parent before the first toast.
    hide();
}

void ToastLabel::setMaxWidth(int width)
{
    // Takes effect at the next adjustToText(); a toast already shown keeps its size.
    m_maxWidth = width;
}

void ToastLabel::showToast(const QString& text, int type, int durationMs)
{
    setText(text);
    applyStyle(type);
    adjustToText();
    raise();
    show();
    // One timer: a later toast gets its whole time instead of an earlier toast's remainder.
    if (durationMs >= 1)
        m_hideTimer->start(durationMs);
    else
        m_hideTimer->stop();
}

void ToastLabel::applyStyle(int type)
{
    const char* background = "rgba(0, 0, 0, 0.55)";
    if (type == Info)
        background = "rgba(0, 0, 0, 0.4)";
    else if (type == Error)
        background = "rgba(180, 50, 50, 0.6)";
    setStyleSheet(uiScaledStyle(QString("QLabel{color: white;background-color: %1;border-radius: 6px;"
                                        "padding: 6px 14px;font-size: 12px;}")
                                    .arg(background)));
}

void ToastLabel::adjustToText()
{
    // Room around the text, across and down. At factor 1 the default maximum of 520 leaves 480 for
    // the text, and a text 100 wide makes a label 140 wide.
    const int p = uiScaled(40);
    const int q = uiScaled(30);
    // The style's font, also before the first show.
    ensurePolished();
    const QFontMetrics metrics(font());
    const QString elided = metrics.elidedText(text(), Qt::ElideRight, m_maxWidth - p);
    // The shortened text replaces the full one, so a later call with a larger maximum cannot bring
    // back what was cut.
    setText(elided);
    setFixedSize(p + metrics.horizontalAdvance(elided), metrics.height() + q);
}
