/*
 * Restricts an edit control to digits and one decimal point that is not the first character.
 * OnChar checks each character before the edit takes it and shows a message for a refused one. It
 * does not look at the caret, so OnKeyUp removes a point that was typed in front of existing
 * digits.
 */
#include "dlgkit/EditEx.h"

#include <QTimer>
#include <QWidget>

namespace dlgkit {

using namespace win;

namespace {

const CString& FirstPositionMessage()
{
    static const CString text = QString::fromUtf8("第一位不可以是小数点");
    return text;
}

const CString& SinglePointMessage()
{
    static const CString text = QString::fromUtf8("小数点只能输入一次");
    return text;
}

const CString& DigitsOnlyMessage()
{
    static const CString text = QString::fromUtf8("只能输入数字，退格键");
    return text;
}

constexpr UINT kBackspace = 0x08;
const QChar kPoint('.');

} // namespace

CEditEx::CEditEx() = default;

CEditEx::~CEditEx() = default;

void CEditEx::OnChar(UINT ch, UINT repeat, UINT flags)
{
    if (ch == '.') {
        const CString text = GetWindowText();
        if (text.isEmpty()) {
            MessageBox(FirstPositionMessage());
        } else if (!text.contains(kPoint)) {
            CEdit::OnChar(ch, repeat, flags);
        } else {
            // A leading point is removed before the messages appear: typing a point into ".5"
            // leaves "5" and shows both boxes.
            if (text.startsWith(kPoint)) {
                SetWindowText(text.mid(1));
                MessageBox(FirstPositionMessage());
            }
            MessageBox(SinglePointMessage());
        }
        return;
    }
    if ((ch >= '0' && ch <= '9') || ch == kBackspace) {
        CEdit::OnChar(ch, repeat, flags);
        return;
    }
    // Control codes also end here, such as 1 for Ctrl+A.
    MessageBox(DigitsOnlyMessage());
}

void CEditEx::OnKeyUp(UINT key, UINT repeat, UINT flags)
{
    // A point typed at the front of a text without one got through OnChar.
    if (key == VK_DECIMAL || key == VK_OEM_PERIOD) {
        const CString text = GetWindowText();
        // Typing a point in front of "12" gives ".12", which goes back to "12".
        if (text.startsWith(kPoint)) {
            SetWindowText(text.mid(1));
            MessageBox(FirstPositionMessage());
        }
    }
    CEdit::OnKeyUp(key, repeat, flags);
}

// Refuses every drop. The widget is the timer's context, so the box is dropped if the widget dies
// first.
BOOL CEditEx::OnDropText(const CString&, CPoint)
{
    // Shown once the drop is over: a modal box inside it would hold up the drag's source.
    if (QWidget* widget = GetSafeHwnd())
        QTimer::singleShot(0, widget, [widget] { CWnd::FromHandle(widget)->MessageBox(DigitsOnlyMessage()); });
    return 0;
}

} // namespace dlgkit
