/*
 * Shows the current choice on a button and opens a separate, scrolling list of rows beside it.
 * addItem creates the rows, and m_items keeps them in index order; showPopup measures them to size
 * and place the list. A click on a row goes through onItemClicked to setCurrentIndex, which marks
 * the row, refreshes the button's text and emits both change signals. Adding rows selects none of
 * them, and clear resets the current index to -1. An event filter on the button and the popup
 * opens and closes the list.
 */
#include "SidePopupSelector.h"

#include "RightIconButton.h"
#include "UiScale.h"
#include "WindowShape.h"

#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// The item's own text, kept beside the escaped text its row shows.
const char kItemTextProperty[] = "itemText";
} // namespace

SidePopupSelector::SidePopupSelector(QWidget* parent)
    : QWidget(parent)
    , m_buttonSize(uiScaled(220), uiScaled(50))
    , m_popupMinWidth(uiScaled(300))
    , m_popupMaxHeight(uiScaled(370))
    , m_itemHeight(uiScaled(50))
{
    m_mainButton = new RightIconButton(this);
    m_mainButton->setFocusPolicy(Qt::NoFocus);
    m_mainButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    QFont font = m_mainButton->font();
    font.setPointSizeF(14 * uiScaleFactor());
    m_mainButton->setFont(font);
    m_mainButton->setMinimumHeight(QFontMetrics(font).height() + uiScaled(16));
    m_mainButton->setStyleSheet("QPushButton{border-radius: 8px;border: 1px solid #C3C4C5;background-color: #34383C;"
                                "color: #C0C4CC;padding-left: 12px;padding-right: 24px;}"
                                "QPushButton:hover{background-color: #3C4044;}");
    // The arrow grows and shrinks with the UI, drawn for the screen's pixels.
    const QSize arrowSize(uiScaled(16), uiScaled(16));
    QFile arrow(":/icons/combox.svg");
    // If the resource cannot be opened the button simply has no icon, and its text is drawn as
    // usual.
    if (arrow.open(QIODevice::ReadOnly)) {
        QSvgRenderer renderer(arrow.readAll());
        const qreal ratio = m_mainButton->devicePixelRatioF();
        // The pixmap is sized in device pixels but painted in logical ones: at ratio 2 a 16-pixel
        // arrow gets a 32-pixel pixmap and is still drawn into a 16 by 16 rectangle.
        QPixmap pixmap(arrowSize * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(arrowSize)));
        // Painting has to end before the pixmap is copied into the icon.
        painter.end();
        m_mainButton->setIcon(QIcon(pixmap));
    }
    m_mainButton->setIconSize(arrowSize);

    // The popup is a top-level window without a parent, so the destructor has to delete it.
    m_popup = new QScrollArea;
    m_popup->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    m_popup->setAttribute(Qt::WA_TranslucentBackground);
    m_popup->setFrameShape(QFrame::NoFrame);
    m_popup->setAttribute(Qt::WA_ShowWithoutActivating);
    m_popup->setFocusPolicy(Qt::NoFocus);
    m_popup->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_popup->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_popup->setWidgetResizable(true);

    m_popupContent = new QWidget;
    m_popupContent->setStyleSheet("border-radius: 5px;");
    m_popupLayout = new QVBoxLayout(m_popupContent);
    m_popupLayout->setSpacing(uiScaled(3));
    m_popupLayout->setContentsMargins(0, 0, 0, 0);
    m_popup->setWidget(m_popupContent);
    m_popup->setStyleSheet("QScrollArea{border: none;background: transparent;}"
                           "QScrollArea > QWidget > QWidget{background-color: rgba(0, 0, 0, 0);border-radius: 10px;}"
                           "QScrollBar:vertical{width: 8px;background: transparent;margin: 0px;}"
                           "QScrollBar::handle:vertical{background-color: #FF7F00;border-radius: 4px;min-height: 30px;}"
                           "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical{height: 0px;}"
                           "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical{background: transparent;}");

    // Only the rows and the scroll bar's handle show, also without a compositing manager.
    auto* shape = new WindowShape(m_popup, [this] { return popupShape(); });
    shape->watch(m_popupContent);
    shape->watch(m_popup->verticalScrollBar());
    // Scrolling moves the rows inside an unchanged window, so the shape has to be worked out again
    // for each new value.
    connect(m_popup->verticalScrollBar(), &QScrollBar::valueChanged, shape, &WindowShape::invalidate);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_mainButton);

    m_popup->hide();
    m_mainButton->show();
    m_mainButton->installEventFilter(this);
    m_popup->installEventFilter(this);
}

// Builds the region in the popup's coordinates: the rounded rows, cut to the viewport, plus the
// rounded scroll bar handle. The radii 5 and 4 match the border radii in the style sheets. With no
// rows and no visible bar the region is empty.
QRegion SidePopupSelector::popupShape() const
{
    QRegion rows;
    for (const QPushButton* item : m_items)
        if (item->isVisibleTo(m_popup))
            rows += WindowShape::roundedRect(QRect(item->mapTo(m_popup, QPoint()), item->size()), 5);
    const QWidget* viewport = m_popup->viewport();
    // Rows scrolled out of view still have a geometry above or below the viewport, so they must be
    // cut off here.
    QRegion region = rows & QRect(viewport->mapTo(m_popup, QPoint()), viewport->size());
    const QScrollBar* bar = m_popup->verticalScrollBar();
    if (bar->isVisibleTo(m_popup)) {
        // QScrollBar's own initStyleOption is protected, so the option is filled by hand. It has
        // to describe the bar's real state, or the style would compute a handle in another place
        // than the painted one.
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = bar->orientation();
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.singleStep = bar->singleStep();
        option.pageStep = bar->pageStep();
        option.upsideDown = bar->invertedAppearance();
        option.subControls = QStyle::SC_All;
        const QRect handle = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
        // The style answers in the bar's coordinates; the handle is moved to the popup's before it
        // is added.
        region += WindowShape::roundedRect(handle.translated(bar->mapTo(m_popup, QPoint())), 4);
    }
    return region;
}

SidePopupSelector::~SidePopupSelector()
{
    // This also deletes the content widget and its rows, which are children of the popup.
    delete m_popup;
}

void SidePopupSelector::addItem(const QString& text)
{
    auto* item = new QPushButton(m_popupContent);
    // A row's '&' would mark a shortcut letter: show it as it is.
    item->setText(QString(text).replace('&', "&&"));
    item->setProperty(kItemTextProperty, text);
    item->setCheckable(true);
    // Checking one row unchecks its siblings, and a click on the checked row cannot uncheck it.
    item->setAutoExclusive(true);
    // Right-to-left layout puts the check mark to the right of the text.
    item->setLayoutDirection(Qt::RightToLeft);
    item->setFont(m_mainButton->font());
    // The current row's check mark as the arrow: scaled with the UI.
    item->setIconSize(m_mainButton->iconSize());
    item->setFixedHeight(QFontMetrics(m_mainButton->font()).height() + 14);
    item->setStyleSheet("QPushButton{background-color: #2f3437;border: none;color: white;text-align: left;"
                        "padding-left: 12px;padding-right: 20px;}"
                        "QPushButton:pressed{color: orange;background-color: rgba(0,122,255,100);}"
                        "QPushButton:checked{color: orange;}");
    connect(item, &QPushButton::clicked, this, [this, item] { onItemClicked(item); });
    m_items.append(item);
    m_popupLayout->addWidget(item);
}

// Empties the list without emitting a change signal.
void SidePopupSelector::clear()
{
    for (QPushButton* item : qAsConst(m_items)) {
        m_popupLayout->removeWidget(item);
        // Deletion is deferred because a slot may call clear while a row's click is still being
        // handled. The row leaves m_items at once, so index lookups no longer find it.
        item->deleteLater();
    }
    m_items.clear();
    m_currentIndex = -1;
    m_mainButton->setText(QString());
    m_popupContent->update();
}

// The index must lie between 0 and the item count minus 1; it is not checked here.
QString SidePopupSelector::itemText(int index) const
{
    return m_items.at(index)->property(kItemTextProperty).toString();
}

// An index out of range changes nothing and emits nothing, so -1 does not clear the choice. A
// valid index emits both signals even when it is already the current one.
void SidePopupSelector::setCurrentIndex(int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    m_currentIndex = index;
    for (int k = 0; k < m_items.size(); ++k) {
        m_items[k]->setChecked(k == index);
        // Icons do not follow the exclusive check state, so all rows are rewritten: with index 2
        // of 4, row 2 gets the mark and rows 0, 1 and 3 lose theirs.
        m_items[k]->setIcon(k == index ? QIcon(":/icons/select.png") : QIcon());
    }
    const QString text = currentText();
    // The tooltip holds the full text, which the button may show shortened.
    m_mainButton->setToolTip(text);
    updateButtonText();
    // The state is complete before the signals go out. The text was copied earlier, so the second
    // signal still carries this choice if a slot of the first one changes the list.
    emit currentIndexChanged(index);
    emit currentTextChanged(text);
}

QString SidePopupSelector::currentText() const
{
    if (m_currentIndex < 0 || m_currentIndex >= m_items.size())
        return QString();
    return itemText(m_currentIndex);
}

void SidePopupSelector::updateButtonText()
{
    const QFontMetrics metrics(m_mainButton->font());
    // The text is shortened from the full item text each time, so a wider button shows the hidden
    // letters again. A 220-pixel button leaves 170 for the text.
    m_mainButton->setText(metrics.elidedText(currentText(), Qt::ElideRight, m_mainButton->width() - 50));
}

void SidePopupSelector::setButtonSize(const QSize& size)
{
    if (size.width() < 0 || size.height() < 0)
        return;
    m_buttonSize = size;
    m_mainButton->setFixedSize(m_buttonSize);
}

void SidePopupSelector::setButtonWidth(int width)
{
    if (width < 1)
        return;
    m_buttonSize.setWidth(width);
    // This fixes the height as well, taken from m_buttonSize, which starts at the scaled 50 until
    // a setter changes it.
    m_mainButton->setFixedSize(m_buttonSize);
}

void SidePopupSelector::setButtonHeight(int height)
{
    if (height < 1)
        return;
    m_buttonSize.setHeight(height);
    m_mainButton->setFixedSize(m_buttonSize);
}

// Takes effect at the next showPopup; zero and negative widths are ignored, as the height limit
// ignores such heights.
void SidePopupSelector::setPopupMinWidth(int width)
{
    if (width > 0)
        m_popupMinWidth = width;
}

void SidePopupSelector::setPopupMaxHeight(int height)
{
    if (height > 0)
        m_popupMaxHeight = height;
}

void SidePopupSelector::setItemHeight(int height)
{
    if (height <= 0)
        return;
    m_itemHeight = height;
    for (QPushButton* item : qAsConst(m_items))
        item->setFixedHeight(height);
}

void SidePopupSelector::showPopup()
{
    // A selector without a parent widget does not open its list.
    if (!parentWidget())
        return;
    const QFontMetrics metrics(m_mainButton->font());
    int textWidth = 0;
    // Widths are measured on the unescaped text, as a doubled '&' would count twice.
    for (int i = 0; i < m_items.size(); ++i)
        textWidth = std::max(textWidth, metrics.horizontalAdvance(itemText(i)));
    // The longest text gets 60 pixels of extra room: with a minimum of 300, a text of 270 gives
    // 330.
    const int width = std::max(m_popupMinWidth, textWidth + 60);

    int height = 0;
    for (QPushButton* item : qAsConst(m_items))
        height += item->height();
    // There is one gap fewer than rows: three rows of 40 with spacing 3 need 126 pixels. Above the
    // maximum height the list scrolls.
    if (!m_items.isEmpty())
        height += (m_items.size() - 1) * m_popupLayout->spacing();
    height = std::min(height, m_popupMaxHeight);

    const QPoint g = m_mainButton->mapToGlobal(QPoint(0, 0));
    // This leaves a gap of 60 pixels: a button at x 100 with width 220 ends at 319, and the popup
    // starts at 380.
    int x = g.x() + (m_mainButton->width() - 1) + 61;
    int y = g.y();
    QScreen* screen = QGuiApplication::screenAt(g);
    // No screen is found when the button's corner lies outside all of them.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        // The popup is pushed back inside and may then cover the button: with right edge 1919 and
        // width 300, an x of 1700 becomes 1619.
        if (x + width > area.right())
            x = area.right() - width;
        if (y + height > area.bottom())
            y = area.bottom() - height;
        // The top is applied last, so a popup taller than the screen area keeps its first rows
        // visible.
        y = std::max(y, area.top());
    }
    m_popup->setGeometry(x, y, width, height);
    m_popup->raise();
    m_popup->show();
}

void SidePopupSelector::hidePopup()
{
    m_popup->hide();
    m_mainButton->show();
}

bool SidePopupSelector::popupContains(const QPoint& globalPos) const
{
    return m_popup && m_popup->isVisible() && m_popup->geometry().contains(globalPos);
}

void SidePopupSelector::onItemClicked(QPushButton* item)
{
    // The index is looked up at the click, so a row that clear has already taken out gives -1 and
    // is ignored.
    const int index = m_items.indexOf(item);
    if (index < 0)
        return;
    // Slots of the change signals may clear the list, so the item is not used after this call.
    setCurrentIndex(index);
    m_popup->hide();
    m_mainButton->show();
}

bool SidePopupSelector::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == m_mainButton) {
            showPopup();
            // The press is consumed, so the button does not go on to its own pressed and clicked
            // handling.
            return true;
        }
        if (m_popup->isVisible()) {
            // A popup window also receives presses outside itself, so the position is compared in
            // global coordinates. Presses inside the popup or on the button do not hide it here.
            const QPoint global = static_cast<QMouseEvent*>(event)->globalPos();
            const QRect button(m_mainButton->mapToGlobal(QPoint(0, 0)), m_mainButton->size());
            if (!m_popup->geometry().contains(global) && !button.contains(global)) {
                m_popup->hide();
                m_mainButton->show();
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SidePopupSelector::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // With no current item there is no text to shorten again.
    if (m_currentIndex >= 0)
        updateButtonText();
}
