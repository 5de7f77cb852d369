/*
 * Builds a dialog window and its controls from a compiled-in template. The order in Create
 * matters: the font is set before dialog units are measured, the controls exist before the widget
 * is attached, and the pending size change is flushed before OnInitDialog runs. The dialog is
 * shown last, so it appears already initialised.
 */
#include "dlgkit/win/DialogEx.h"

#include "DialogTemplate.h"
#include "StaticWidget.h"
#include "WndHook.h"

#include <QFont>
#include <QVariant>
#include <QWidget>

namespace dlgkit::win {

CDialogEx::CDialogEx(UINT templateId, CWnd* parent) : m_templateId(templateId), m_parentWnd(parent) {}

CDialogEx::~CDialogEx() = default;

UINT CDialogEx::GetTemplateId() const
{
    return m_templateId;
}

BOOL CDialogEx::Create(UINT templateId, CWnd* parent)
{
    if (GetSafeHwnd())
        return 0;
    const DialogTemplate* t = FindDialogTemplate(templateId);
    if (!t)
        return 0;
    if (!parent)
        parent = m_parentWnd; // the one given at construction
    QWidget* parentWidget = parent ? parent->GetSafeHwnd() : nullptr;
    const bool child = (t->style & WS_CHILD) != 0;
    // A child dialog cannot stand without a parent widget; other styles become a Qt::Dialog
    // window, with or without one.
    if (child && !parentWidget)
        return 0;
    m_templateId = templateId;

    auto* dialog = new QWidget(parentWidget, child ? Qt::Widget : Qt::Dialog);
    if (t->style & DS_SETFONT) {
        QFont font(QString::fromUtf8(t->fontFace));
        font.setPointSize(t->pointSize);
        font.setWeight(t->weight >= 600 ? QFont::Bold : QFont::Normal);
        dialog->setFont(font);
    }
    // Measured from the dialog's own font, so it has to follow setFont; the controls are scaled
    // with the same units.
    const DialogUnits units(dialog->font());
    dialog->setGeometry(units.ToPixels(t->x, t->y, t->cx, t->cy));
    for (int i = 0; i < t->itemCount; ++i) {
        const DialogItemTemplate& item = t->items[i];
        QWidget* control = nullptr;
        switch (item.controlClass) {
        case ControlClass::Static:
            control = new StaticWidget((item.style & 0x1F) == SS_BLACKRECT, dialog);
            break;
        }
        control->setProperty(kCtrlIdProperty, int(item.id));
        control->setGeometry(units.ToPixels(item.x, item.y, item.cx, item.cy));
        control->setVisible((item.style & WS_VISIBLE) != 0);
    }
    if (!Attach(dialog)) {
        // Deleting the dialog also deletes the controls, which are its Qt children.
        delete dialog;
        return 0;
    }
    FlushPendingResize();
    OnInitDialog();
    // OnInitDialog is virtual and may destroy the window, so the handle is read again here and for
    // the result.
    if (GetSafeHwnd() && (t->style & WS_VISIBLE))
        GetSafeHwnd()->show();
    return GetSafeHwnd() ? 1 : 0;
}

BOOL CDialogEx::OnInitDialog()
{
    DoDataExchange();
    return 1;
}

void CDialogEx::DoDataExchange() {}

} // namespace dlgkit::win
