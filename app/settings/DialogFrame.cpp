#include "DialogFrame.h"

#include "SidePopupSelector.h"
#include "SvgSpinnerWidget.h"
#include "UiComponents.h"
#include "UiScale.h"
#include "UniversalButton.h"
#include "WindowShape.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QRect>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A mouse press outside the shown dialog, and outside the open popup of any selector on it,
// closes the dialog. Returns true when the press was consumed.
bool closeOnOutsidePress(QWidget* dialog, QEvent* event)
{
    if (!dialog->isVisible() || event->type() != QEvent::MouseButtonPress)
        return false;
    const QPoint global = static_cast<QMouseEvent*>(event)->screenPos().toPoint();
    const QRect area(dialog->mapToGlobal(QPoint(0, 0)), dialog->size());
    if (area.contains(global))
        return false;
    // The selector lists open beside the card: a choice there is a press inside.
    const auto selectors = dialog->findChildren<SidePopupSelector*>();
    for (const SidePopupSelector* selector : selectors) {
        if (selector->popupContains(global))
            return false;
    }
    // The press is consumed, so an open list would not see it: close it with the dialog.
    for (SidePopupSelector* selector : selectors)
        selector->hidePopup();
    dialog->close();
    return true;
}

// Watches the dialog's showing and hiding and, while it shows, the application's presses.
class OutsidePressCloser : public QObject {
public:
    explicit OutsidePressCloser(QDialog* dialog) : QObject(dialog), m_dialog(dialog)
    {
        dialog->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_dialog)
            return closeOnOutsidePress(m_dialog, event);
        if (event->type() == QEvent::Show)
            qApp->installEventFilter(this);
        else if (event->type() == QEvent::Hide)
            qApp->removeEventFilter(this);
        return false;
    }

private:
    QDialog* m_dialog;
};

} // namespace

namespace DialogFrame {

QVBoxLayout* setUpCard(QDialog* dialog, const QSize& size, const QString& title, const QMargins& margins,
                       int spacing)
{
    dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    dialog->setFixedSize(uiScaled(size.width()), uiScaled(size.height()));
    new OutsidePressCloser(dialog);

    auto* card = new QWidget(dialog);
    card->setStyleSheet("background:#34383C;border-radius:12px;");
    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);
    // Only the rounded card shows, opaque, with or without a compositing manager.
    WindowShape::roundedCard(dialog, card, 12, QColor("#34383C"));

    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    auto* label = new QLabel(title, card);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(uiScaledStyle("font-size:20px;color:#C3C4C5;font-weight:600;"));
    layout->addWidget(label);
    layout->addWidget(UiComponents::createDivider(card));
    return layout;
}

void fitToContent(QDialog* dialog)
{
    QLayout* layout = dialog->layout();
    layout->activate();
    const QSize needed = layout->totalMinimumSize();
    dialog->setFixedSize(std::max(dialog->width(), needed.width()), std::max(dialog->height(), needed.height()));
}

UniversalButton* createButton(QWidget* card, const QString& text)
{
    // The size of the dialogs' row names (16 pt), grown and shrunk with the UI like them.
    QFont font;
    font.setPointSize(uiScaled(16));
    return UniversalButton::createTextButton(text, font, QSize(uiScaled(150), uiScaled(50)), card);
}

QPair<UniversalButton*, UniversalButton*> addButtonLine(QDialog* dialog, QVBoxLayout* cardLayout)
{
    QWidget* card = cardLayout->parentWidget();
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    auto* reset = createButton(card, QCoreApplication::translate("DialogFrame", "重置"));
    auto* exit = createButton(card, QCoreApplication::translate("DialogFrame", "退出"));
    line->addStretch();
    line->addWidget(reset);
    line->addSpacing(uiScaled(16));
    line->addWidget(exit);
    line->addStretch();
    cardLayout->addLayout(line);
    QObject::connect(exit, &QAbstractButton::clicked, dialog, &QWidget::close);
    return {reset, exit};
}

SvgSpinnerWidget* createSpinner(QDialog* dialog)
{
    auto* spinner = new SvgSpinnerWidget(QStringLiteral(":/icons/loader.svg"), dialog, true);
    spinner->setFixedSize(uiScaled(90), uiScaled(90));
    return spinner;
}

void startSpinner(QDialog* dialog, SvgSpinnerWidget* spinner)
{
    spinner->move((dialog->width() - spinner->width()) / 2, (dialog->height() - spinner->height()) / 2);
    spinner->show();
    spinner->raise();
    spinner->start();
}

} // namespace DialogFrame
