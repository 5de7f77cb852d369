#pragma once

class QFrame;
class QWidget;

// Separators placed between the rows of the settings pages and dialogs; each is a new child
// of parent, owned by it.
namespace UiComponents {

// A QFrame horizontal line in #7B7E80.
QFrame* createHLine(QWidget* parent);
// A plain 1-pixel high bar in #7B7E80.
QWidget* createDivider(QWidget* parent);
// A DashDivider.
QWidget* createDashDivider(QWidget* parent);

} // namespace UiComponents
