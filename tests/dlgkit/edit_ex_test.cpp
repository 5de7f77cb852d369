/*
 * Checks which characters a CEditEx lets into its QLineEdit and which message it reports for a
 * refusal. Keys, input method commits and drops are sent straight to the line edit, then the
 * resulting text and the ordered list of messages are compared with what is expected. A
 * MessageRecorder takes the messages in most tests and has to exist before the input is sent; one
 * test does without it and answers the real modal box from a timer. The control may create its own
 * window or take over an existing one, and both ways are covered.
 */
#include "dlgkit_test_util.h"

#include "dlgkit/EditEx.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QTest>
#include <QTimer>

#include <cctype>

#include <memory>

using dlgkit::CEditEx;
using dlgkit::win::CRect;
using dlgkit::win::CWnd;

namespace {

const std::string kFirstPosition = "第一位不可以是小数点";
const std::string kSinglePoint = "小数点只能输入一次";
const std::string kDigitsOnly = "只能输入数字，退格键";

// The default modifier lets a table row name a plain key as {Qt::Key_1}.
struct Key {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

struct EditCase {
    const char* name;
    const char* text; // set by the host first
    int cursor;       // -1: at the end
    std::vector<Key> keys;
    const char* expected;
    // Compared as a whole, so order and count matter; an empty list means the input has to pass
    // silently.
    std::vector<std::string> messages;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name where it would
// otherwise dump the raw bytes of the struct.
void PrintTo(const EditCase& c, std::ostream* os)
{
    *os << c.name;
}

const Key kPoint{Qt::Key_Period};

// Each row becomes one test. A row with host text can lose part of that text too: typing a point
// at the end of ".5" refuses the new point and also removes the leading one, so "5" remains and
// two messages are expected. In "arrows and delete pass", two steps left from the end of "123" put
// the caret at 1, so Delete removes the 2.
const EditCase kCases[] = {
    {"point into empty field", "", -1, {kPoint}, "", {kFirstPosition}},
    {"decimal number", "", -1, {{Qt::Key_1}, kPoint, {Qt::Key_5}}, "1.5", {}},
    {"second point", "1.5", -1, {kPoint}, "1.5", {kSinglePoint}},
    {"point typed first is removed on release", "5", 0, {kPoint}, "5", {kFirstPosition}},
    {"keypad point typed first", "5", 0, {{Qt::Key_Period, Qt::KeypadModifier}}, "5", {kFirstPosition}},
    {"host text starting with a point", ".5", -1, {kPoint}, "5", {kFirstPosition, kSinglePoint}},
    {"minus", "", -1, {{Qt::Key_Minus}}, "", {kDigitsOnly}},
    {"letter and space", "1", -1, {{Qt::Key_A}, {Qt::Key_Space}}, "1", {kDigitsOnly, kDigitsOnly}},
    {"paste shortcut", "12", -1, {{Qt::Key_V, Qt::ControlModifier}}, "12", {kDigitsOnly}},
    {"undo shortcut", "12", -1, {{Qt::Key_Z, Qt::ControlModifier}}, "12", {kDigitsOnly}},
    {"backspace", "12", -1, {{Qt::Key_Backspace}}, "1", {}},
    {"arrows and delete pass", "123", -1, {{Qt::Key_Left}, {Qt::Key_Left}, {Qt::Key_Delete}}, "13", {}},
    {"digit inserted at the caret", "12", 1, {{Qt::Key_7}}, "172", {}},
};

class EditFixture : public ::testing::TestWithParam<EditCase> {
protected:
    // App() comes first because no QWidget may be built before the application exists.
    void SetUp() override
    {
        dlgkit_test::App();
        host = std::make_unique<QWidget>();
        host->resize(200, 60);
        ASSERT_TRUE(edit.Create(dlgkit::win::WS_CHILD | dlgkit::win::WS_VISIBLE, CRect(10, 10, 160, 40),
                                CWnd::FromHandle(host.get()), 42));
        host->show();
        // GetSafeHwnd gives a plain widget; the cast confirms that the control is a QLineEdit,
        // which the tests then drive directly.
        lineEdit = qobject_cast<QLineEdit*>(edit.GetSafeHwnd());
        ASSERT_NE(lineEdit, nullptr);
        lineEdit->setFocus();
    }

    // Held by pointer because members are built before SetUp has made the application, and a
    // QWidget cannot be constructed without one. Declared before edit, it is destroyed after it,
    // so the CEditEx ends while its parent widget still exists.
    std::unique_ptr<QWidget> host;
    CEditEx edit;
    QLineEdit* lineEdit = nullptr;
};

TEST_P(EditFixture, FiltersKeys)
{
    const EditCase& c = GetParam();
    // Digits on the clipboard make a leaked paste visible: if Ctrl+V got through, "12" would
    // become "1234" in the "paste shortcut" row.
    QGuiApplication::clipboard()->setText(QStringLiteral("34"));
    edit.SetWindowText(QString::fromUtf8(c.text));
    lineEdit->setCursorPosition(c.cursor < 0 ? lineEdit->text().size() : c.cursor);

    // Built after the starting text is set, so what it records comes from the keys.
    dlgkit_test::MessageRecorder recorder;
    // keyClick sends a press and a release, so handling tied to either one has run before the text
    // is read.
    for (const Key& k : c.keys)
        QTest::keyClick(lineEdit, k.key, k.modifiers);

    EXPECT_EQ(lineEdit->text().toStdString(), c.expected);
    EXPECT_EQ(recorder.Texts(), c.messages);
    for (const auto& m : recorder.messages)
        EXPECT_EQ(m.caption, "dlgkit_test"); // the application's name
}

// GoogleTest accepts only letters, digits and underscores in these names, so other characters are
// replaced: "second point" becomes "second_point". Row names must stay distinct after the
// replacement, because duplicate test names are rejected.
INSTANTIATE_TEST_SUITE_P(Keys, EditFixture, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<EditCase>& info) {
                             std::string name;
                             // The cast matters because isalnum is undefined for a negative char
                             // value.
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// The acceptable part of a commit is kept even if the rest is refused: "4" plus an emoji after "1"
// gives "14" and one message, although the emoji takes two UTF-16 units in a QString. ".5" in an
// empty field loses the point but keeps the 5.
TEST(EditEx, InputMethodTextIsFilteredCharacterByCharacter)
{
    dlgkit_test::App();
    const struct {
        const char* text;
        const char* commit;
        const char* expected;
        std::vector<std::string> messages;
    } cases[] = {
        {"", "-abc", "", {kDigitsOnly, kDigitsOnly, kDigitsOnly, kDigitsOnly}},
        {"", "12.5", "12.5", {}},
        {"", ".5", "5", {kFirstPosition}},
        {"1.5", ".", "1.5", {kSinglePoint}},
        {"", "\u3002", "", {kDigitsOnly}},                         // ideographic full stop
        {"", "\uff11\uff12", "", {kDigitsOnly, kDigitsOnly}},     // full-width digits
        {"1", "4\U0001F600", "14", {kDigitsOnly}},                 // one message per code point
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commit);
        QWidget host;
        CEditEx edit;
        ASSERT_TRUE(edit.Create(dlgkit::win::WS_CHILD | dlgkit::win::WS_VISIBLE, CRect(0, 0, 100, 24),
                                CWnd::FromHandle(&host), 1));
        host.show();
        auto* lineEdit = qobject_cast<QLineEdit*>(edit.GetSafeHwnd());
        lineEdit->setFocus();
        edit.SetWindowText(QString::fromUtf8(c.text));
        dlgkit_test::MessageRecorder recorder;
        // A commit string without preedit text is what an input method sends when a composition is
        // finished.
        QInputMethodEvent commit;
        commit.setCommitString(QString::fromUtf8(c.commit));
        QApplication::sendEvent(lineEdit, &commit);
        EXPECT_EQ(lineEdit->text().toStdString(), c.expected);
        EXPECT_EQ(recorder.Texts(), c.messages);
    }
}

TEST(EditEx, DropsAreRefused)
{
    dlgkit_test::App();
    // "12" would pass as typed input, so its refusal shows that a drop is turned down as such and
    // not for its characters.
    for (const char* dropped : {"x-1", "12"}) {
        SCOPED_TRACE(dropped);
        QWidget host;
        CEditEx edit;
        ASSERT_TRUE(edit.Create(dlgkit::win::WS_CHILD | dlgkit::win::WS_VISIBLE, CRect(0, 0, 100, 24),
                                CWnd::FromHandle(&host), 1));
        host.show();
        auto* lineEdit = qobject_cast<QLineEdit*>(edit.GetSafeHwnd());
        lineEdit->setFocus();
        dlgkit_test::MessageRecorder recorder;
        QMimeData data;
        data.setText(QString::fromUtf8(dropped));
        const QPoint at(10, 10);
        // Enter and move come before the drop, as in a real drag; the single message expected
        // below covers the three events together.
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(lineEdit, &enter);
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(lineEdit, &move);
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(lineEdit, &drop);
        EXPECT_FALSE(drop.isAccepted());
        EXPECT_EQ(drop.dropAction(), Qt::IgnoreAction);  // a moving source keeps its text
        // Lets posted work run first, so that text arriving late would still be caught.
        QCoreApplication::processEvents();
        EXPECT_EQ(lineEdit->text().toStdString(), "");
        EXPECT_EQ(recorder.Texts(), std::vector<std::string>{kDigitsOnly});
    }
}

TEST(EditEx, SubclassesAnExistingEditAndLetsGoWhenDestroyed)
{
    dlgkit_test::App();
    QWidget host;
    auto* existing = new QLineEdit(&host);
    // SubclassDlgItem looks the control up by this ID under the host, so the ID has to be set
    // beforehand.
    CWnd::FromHandle(existing)->SetDlgCtrlID(7);
    // Fetched before the subclassing, this is a different object from edit; afterwards FromHandle
    // answers &edit for the same widget.
    CWnd* wrapper = CWnd::FromHandle(existing);
    dlgkit_test::MessageRecorder recorder;
    {
        // The scope ends the CEditEx while the host lives on. Its destruction takes the line edit
        // along, so existing must not be used after the block.
        CEditEx edit;
        ASSERT_TRUE(edit.SubclassDlgItem(7, CWnd::FromHandle(&host)));
        EXPECT_EQ(CWnd::FromHandle(existing), &edit);
        QTest::keyClick(existing, Qt::Key_X);
        EXPECT_EQ(recorder.Texts(), std::vector<std::string>{kDigitsOnly});
        EXPECT_EQ(wrapper->GetDlgCtrlID(), 7); // the wrapper stays usable
    }
    // The edit's window went with the object.
    EXPECT_TRUE(host.findChildren<QLineEdit*>().isEmpty());
}

TEST(EditEx, RefusalWithoutHookShowsAModalBoxWithTheApplicationName)
{
    dlgkit_test::App();
    QWidget host;
    CEditEx edit;
    ASSERT_TRUE(edit.Create(dlgkit::win::WS_CHILD | dlgkit::win::WS_VISIBLE, CRect(0, 0, 100, 24),
                            CWnd::FromHandle(&host), 1));
    host.show();
    QString title, text;
    int buttons = 0;
    // Queued before the key is sent, because keyClick does not return while the modal box is open;
    // the timer fires inside the box's own event loop. Clicking Ok closes the box and lets the
    // test go on.
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            text = box->text();
            buttons = box->buttons().size();
            box->button(QMessageBox::Ok)->click();
        }
    });
    // The callback captures nothing because it can fire after this test has returned and its
    // locals are gone.
    QTimer::singleShot(5000, [] { // never hang on a box that was not recognised
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    QTest::keyClick(edit.GetSafeHwnd(), Qt::Key_Minus);
    EXPECT_EQ(title, QStringLiteral("dlgkit_test"));
    EXPECT_EQ(text.toStdString(), kDigitsOnly);
    EXPECT_EQ(buttons, 1);
    EXPECT_EQ(edit.GetWindowText(), QString());
}

} // namespace
