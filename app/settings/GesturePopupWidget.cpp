#include "GesturePopupWidget.h"

#include "UiScale.h"
#include "WindowShape.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSvgWidget>
#include <QVariant>
#include <QVBoxLayout>

GesturePopupWidget::GesturePopupWidget(QWidget* parent)
    : QWidget(parent)
{
    // Not a Qt::Popup, whose pointer grab would swallow the first press outside it.
    setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    // Only the rounded panel shows, also without a compositing manager.
    new WindowShape(this, [this] { return WindowShape::roundedRect(rect(), 12); });

    m_mainLayout = new QVBoxLayout(this);
    m_mainLayout->setContentsMargins(40, 40, 40, 40);
    m_mainLayout->setSpacing(0);

    m_gridLayout = nullptr;
    resetGrid();

    m_closeIcon = new QSvgWidget(QStringLiteral(":/icons/close.svg"), this);
    m_closeIcon->setFixedSize(uiScaled(40), uiScaled(40));
    m_closeIcon->raise();
}

GesturePopupWidget::~GesturePopupWidget()
{
    clearItems();
}

QSize GesturePopupWidget::iconSizeFor(int iconSizeIndex)
{
    switch (iconSizeIndex) {
    case 0:
        return QSize(140, 100);
    case 1:
        return QSize(120, 120);
    case 2:
        return QSize(200, 100);
    case 3:
        return QSize(48, 120);
    case 4:
        return QSize(60, 60);
    default:
        return QSize(120, 120);
    }
}

void GesturePopupWidget::setItems(const QVector<QPair<QString, QString>>& items, int iconSizeIndex)
{
    clearItems();
    m_items = items;
    m_iconSizeIndex = iconSizeIndex;
    const QSize icon = iconSizeFor(iconSizeIndex);
    const int n = items.size();

    if (n == 1) {
        m_singleMode = true;
        m_singleContainer = new QWidget(this);
        auto* layout = new QVBoxLayout(m_singleContainer);
        layout->setContentsMargins(20, 20, 20, 20);
        layout->setSpacing(16);
        layout->setAlignment(Qt::AlignCenter);
        QWidget* item = createItem(items[0].first, items[0].second, 0, icon.width(), icon.height());
        layout->addWidget(item, 0, Qt::AlignCenter);
        m_mainLayout->addWidget(m_singleContainer, 1);
        m_itemWidgets.append(item);
    } else {
        m_singleMode = false;
        QVector<int> rows;
        if (n == 5)
            rows = {2, 3};
        else if (n == 6)
            rows = {3, 3};
        else
            rows = {n};
        int g = 0;
        int r = 0;
        for (int rowIndex = 0; rowIndex < rows.size(); ++rowIndex) {
            const int m = rows[rowIndex];
            m_gridLayout->setColumnStretch(0, 1);
            m_gridLayout->setColumnStretch(m + 1, 1);
            for (int k = 0; k < m; ++k, ++g) {
                QWidget* item = createItem(items[g].first, items[g].second, g, icon.width(), icon.height());
                m_gridLayout->addWidget(item, r, 1 + k, Qt::AlignCenter);
                m_itemWidgets.append(item);
            }
            if (n == 5 && rowIndex == 0) {
                auto* line = new QFrame(this);
                line->setFrameShape(QFrame::HLine);
                line->setStyleSheet("color: rgba(255,255,255,0.2);");
                line->setFixedHeight(1);
                m_gridLayout->addWidget(line, r + 1, 0, 1, m + 2);
                m_itemWidgets.append(line);
                r += 2;
            } else {
                r += 1;
            }
        }
    }

    layout()->invalidate();
    layout()->activate();
    setMinimumSize(0, 0);
    resize(0, 0);
    adjustSize();
    resize(sizeHint());
}

void GesturePopupWidget::setSingleItem(const QString& iconPath, const QString& text, int iconSizeIndex)
{
    setItems({qMakePair(iconPath, text)}, iconSizeIndex);
}

void GesturePopupWidget::clearItems()
{
    for (QWidget* widget : qAsConst(m_itemWidgets))
        delete widget;
    m_itemWidgets.clear();
    delete m_singleContainer;
    m_singleContainer = nullptr;
    while (QLayoutItem* item = m_gridLayout->takeAt(0))
        delete item;
    // A grid keeps its column count and stretches once grown: start the next content afresh.
    resetGrid();
}

void GesturePopupWidget::resetGrid()
{
    if (m_gridLayout) {
        m_mainLayout->removeItem(m_gridLayout);
        delete m_gridLayout;
    }
    m_gridLayout = new QGridLayout;
    m_gridLayout->setSpacing(uiScaled(60));
    m_gridLayout->setContentsMargins(0, 20, 0, 20);
    m_gridLayout->setAlignment(Qt::AlignCenter);
    m_mainLayout->insertLayout(0, m_gridLayout, 1);
}

QWidget* GesturePopupWidget::createItem(const QString& iconPath, const QString& text, int index,
                                        int iconWidth, int iconHeight)
{
    auto* item = new QWidget;
    auto* layout = new QVBoxLayout(item);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->setAlignment(Qt::AlignCenter);

    QWidget* icon = nullptr;
    if (QFileInfo(iconPath).suffix().toLower() == QLatin1String("svg")) {
        icon = new QSvgWidget(iconPath, item);
    } else {
        auto* label = new QLabel(item);
        label->setAlignment(Qt::AlignCenter);
        label->setPixmap(QPixmap(iconPath).scaled(iconWidth, iconHeight, Qt::KeepAspectRatio,
                                                  Qt::SmoothTransformation));
        icon = label;
    }
    icon->setFixedSize(iconWidth, iconHeight);
    layout->addWidget(icon, 0, Qt::AlignCenter);

    auto* label = new QLabel(text, item);
    label->setStyleSheet("color:#CCCCCC;font-size:14px;font-family:'Microsoft YaHei';");
    label->setAlignment(Qt::AlignCenter);
    if (m_singleMode) {
        label->setWordWrap(true);
        label->setFixedWidth(320);
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    }
    layout->addWidget(label, 0, Qt::AlignCenter);

    item->setCursor(Qt::PointingHandCursor);
    item->setProperty("index", index);
    item->installEventFilter(this);
    return item;
}

void GesturePopupWidget::closePopup()
{
    hide();
    emit closed();
}

bool GesturePopupWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Watching the application while shown: a press elsewhere hides the popup and goes on.
    if (event->type() == QEvent::MouseButtonPress && isVisible()) {
        const QPoint global = static_cast<QMouseEvent*>(event)->screenPos().toPoint();
        if (!frameGeometry().contains(global)) {
            hide();
            return false;
        }
    }
    if (event->type() == QEvent::MouseButtonPress) {
        const QVariant index = watched->property("index");
        if (index.isValid()) {
            emit itemClicked(index.toInt());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void GesturePopupWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    qApp->installEventFilter(this);
}

void GesturePopupWidget::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    qApp->removeEventFilter(this);
}

void GesturePopupWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor("#121212"));
    painter.drawRoundedRect(QRectF(0, 0, width(), height()), 12, 12);
}

void GesturePopupWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_closeIcon->move(width() - m_closeIcon->width() - 10, 10);
}
