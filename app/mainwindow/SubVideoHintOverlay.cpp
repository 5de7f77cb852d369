#include "SubVideoHintOverlay.h"

#include "SvgSpinnerWidget.h"
#include "UiScale.h"

#include <QColor>
#include <QLabel>
#include <QPainter>
#include <QSvgWidget>
#include <QVBoxLayout>

namespace {
const char* const kTextStyle = "color: white; font-size: 16px;";
}

SubVideoHintOverlay::SubVideoHintOverlay(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(uiScaled(8));
    layout->addStretch(1);

    m_icon = new QSvgWidget(QStringLiteral(":/icons/nocamera.svg"), this);
    m_icon->setObjectName(QStringLiteral("hintIcon"));
    m_icon->setFixedSize(uiScaled(60), uiScaled(60));
    layout->addWidget(m_icon, 0, Qt::AlignHCenter);

    m_hintLabel = new QLabel(tr("无视频输入"), this);
    m_hintLabel->setObjectName(QStringLiteral("hintLabel"));
    m_hintLabel->setStyleSheet(QLatin1String(kTextStyle));
    m_hintLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_hintLabel, 0, Qt::AlignHCenter);

    m_loader = new SvgSpinnerWidget(QStringLiteral(":/icons/loadding.svg"), this, true);
    m_loader->setObjectName(QStringLiteral("hintLoader"));
    m_loader->setFixedSize(uiScaled(200), uiScaled(200));
    m_loader->hide();
    layout->addWidget(m_loader, 0, Qt::AlignHCenter);

    m_messageLabel = new QLabel(this);
    m_messageLabel->setObjectName(QStringLiteral("hintMessage"));
    m_messageLabel->setFixedWidth(uiScaled(300));
    m_messageLabel->setStyleSheet(QLatin1String(kTextStyle));
    m_messageLabel->setAlignment(Qt::AlignCenter);
    m_messageLabel->setWordWrap(true);
    m_messageLabel->setTextFormat(Qt::PlainText);
    m_messageLabel->hide();
    layout->addWidget(m_messageLabel, 0, Qt::AlignHCenter);

    // The content sits above the middle.
    layout->addSpacing(uiScaled(300));
}

void SubVideoHintOverlay::setText(const QString& text)
{
    if (text.isEmpty()) {
        m_messageLabel->hide();
        return;
    }
    m_messageLabel->setText(text);
    m_messageLabel->show();
}

void SubVideoHintOverlay::setLoading(bool on)
{
    if (on) {
        m_loader->show();
        m_loader->start();
    } else {
        m_loader->stop();
        m_loader->hide();
    }
}

void SubVideoHintOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(rect(), QColor(0, 0, 0, 90));
}
