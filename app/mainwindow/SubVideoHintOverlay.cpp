#include "SubVideoHintOverlay.h"

#include "SvgSpinnerWidget.h"
#include "UiScale.h"

#include <QColor>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QSvgWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {
const char* const kTextStyle = "color: white; font-size: 16px;";

// Room that takes its share of the layout's stretch up to a height.
class CappedGap : public QSpacerItem {
public:
    explicit CappedGap(int maxHeight)
        : QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding)
        , m_maxHeight(maxHeight)
    {
    }
    QSize maximumSize() const override { return QSize(QSpacerItem::maximumSize().width(), m_maxHeight); }

private:
    int m_maxHeight;
};
} // namespace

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
    m_hintLabel->setStyleSheet(uiScaledStyle(QLatin1String(kTextStyle)));
    m_hintLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_hintLabel, 0, Qt::AlignHCenter);

    m_loader = new SvgSpinnerWidget(QStringLiteral(":/icons/loadding.svg"), this, true);
    m_loader->setObjectName(QStringLiteral("hintLoader"));
    m_loader->setFixedSize(uiScaled(200), uiScaled(200));
    m_loader->hide();
    layout->addWidget(m_loader, 0, Qt::AlignHCenter);

    m_messageLabel = new QLabel(this);
    m_messageLabel->setObjectName(QStringLiteral("hintMessage"));
    m_messageLabel->setStyleSheet(uiScaledStyle(QLatin1String(kTextStyle)));
    m_messageLabel->setAlignment(Qt::AlignCenter);
    m_messageLabel->setWordWrap(true);
    m_messageLabel->setTextFormat(Qt::PlainText);
    m_messageLabel->hide();
    layout->addWidget(m_messageLabel, 0, Qt::AlignHCenter);

    // The content sits above the middle, 300 above the bottom; in a lower view the gap below
    // shrinks with the room above, so the content stands in the middle, clear of the top edge
    // (where the capture overlay's date stands over the top corner's view).
    layout->addItem(new CappedGap(uiScaled(300)));
    layout->setStretch(layout->count() - 1, 1);
}

void SubVideoHintOverlay::setText(const QString& text)
{
    if (text.isEmpty()) {
        m_messageLabel->hide();
        return;
    }
    m_messageLabel->setText(text);
    fitMessage();
    m_messageLabel->show();
}

// One line as wide as the text where the view has room for it; wrapped lines across the view
// where it has not.
void SubVideoHintOverlay::fitMessage()
{
    m_messageLabel->ensurePolished();
    const int margin = uiScaled(20);
    const int room = std::max(uiScaled(100), width() - 2 * margin);
    const int textWidth = QFontMetrics(m_messageLabel->font()).horizontalAdvance(m_messageLabel->text()) + 2;
    m_messageLabel->setFixedWidth(std::min(textWidth, room));
}

void SubVideoHintOverlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitMessage();
}

void SubVideoHintOverlay::coverRenderedView()
{
    m_opaque = true;
    setAttribute(Qt::WA_TranslucentBackground, false);
    setAttribute(Qt::WA_NativeWindow);
}

// A hidden native window keeps its old size on the X server until it shows, and the server's
// late answer to an earlier change can still set that size here: shown, the hint covers the
// view again whatever it was told while hidden.
void SubVideoHintOverlay::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_opaque && parentWidget() && geometry() != parentWidget()->rect())
        setGeometry(parentWidget()->rect());
}

void SubVideoHintOverlay::setLoading(bool on)
{
    // While the camera opens the view says only that.
    m_hintLabel->setVisible(!on);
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
    painter.fillRect(rect(), m_opaque ? QColor(Qt::black) : QColor(0, 0, 0, 90));
}
