#pragma once

#include <QMargins>
#include <QPair>
#include <QSize>

class QDialog;
class QVBoxLayout;
class QWidget;
class SvgSpinnerWidget;
class UniversalButton;

// The common frame of the settings dialogs: a frameless, translucent window that draws one
// rounded card with a title, and closes on a press outside it.
namespace DialogFrame {

// Gives dialog its window flags, translucency and fixed size (scaled) and fills it with the
// card; returns the card's vertical layout, which already holds the title and a divider.
// While the dialog shows, a mouse press outside it, and outside the open popup of any
// selector on it, closes it (and is consumed).
QVBoxLayout* setUpCard(QDialog* dialog, const QSize& size, const QString& title, const QMargins& margins,
                       int spacing);

// Lets the dialog grow taller than its given size where the card's content needs it (fonts
// and rows that do not shrink as far as the card at a small scale). Call it while everything
// the ready dialog shows is visible.
void fitToContent(QDialog* dialog);

// A text button of the dialogs' size and font, on card.
UniversalButton* createButton(QWidget* card, const QString& text);

// Adds the centred "重置" and "退出" buttons (the exit button closes the dialog).
QPair<UniversalButton*, UniversalButton*> addButtonLine(QDialog* dialog, QVBoxLayout* cardLayout);

// The loading spinner, outside every layout.
SvgSpinnerWidget* createSpinner(QDialog* dialog);
// Centres, shows and starts the spinner.
void startSpinner(QDialog* dialog, SvgSpinnerWidget* spinner);

} // namespace DialogFrame
