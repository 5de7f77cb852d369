#pragma once

class QEvent;
class QWidget;

namespace DialogOutsidePress {

// For a settings dialog's event filter on the application: a mouse press outside the shown
// dialog, and outside the open popup of any selector on it, closes the dialog. Returns true
// when the press was consumed.
bool closeOnOutsidePress(QWidget* dialog, QEvent* event);

} // namespace DialogOutsidePress
