#include "DialogOutsidePress.h"

#include "SidePopupSelector.h"

#include <QEvent>
#include <QMouseEvent>
#include <QRect>
#include <QWidget>

namespace DialogOutsidePress {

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

} // namespace DialogOutsidePress
