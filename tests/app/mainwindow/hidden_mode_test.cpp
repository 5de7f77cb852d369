// The hidden entry: six clicks into the 50 x 50 square at the view's top right open the
// password card; the card checks the access codes and runs the on-screen keyboard.

#include "overlay_fixtures.h"

#include "NoticeDialog.h"
#include "StreamPasswordDialog.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <signal.h>

namespace {

using namespace overlaytest;

// Finds the card among the overlay's children but returns it only while it is visible; a card that
// is hidden and not yet deleted counts as closed here.
StreamPasswordDialog* openCard(const OverlayWidget* o)
{
    StreamPasswordDialog* card = o->findChild<StreamPasswordDialog*>();
    return card && card->isVisible() ? card : nullptr;
}

// Polls openCard(), because the card opens on a later pass of the event loop and not inside the
// click. A false result means that no visible card turned up within timeoutMs.
bool waitForCard(const OverlayWidget* o, int timeoutMs = 3000)
{
    return guitest::waitUntil([&] { return openCard(o) != nullptr; }, timeoutMs);
}

// Rejects the card if one is open, then waits until it is no longer a child of the overlay, which
// is stricter than being hidden. Otherwise the next findChild() could return the old card. With no
// card at all there is nothing to reject and the wait ends at once.
void closeCard(const OverlayWidget* o)
{
    if (StreamPasswordDialog* card = openCard(o))
        card->reject();
    guitest::waitUntil([&] { return o->findChild<StreamPasswordDialog*>() == nullptr; });
}

// Left-button releases delivered to the view as Qt would deliver a user's (the real pointer
// is exercised in HotAreaEdges).
void releaseOnView(QWidget* view, const QPoint& local, int times = 1)
{
    // Only releases are sent, with no press before them, so the tests using this helper rely on
    // the count being taken from releases.
    for (int i = 0; i < times; ++i)
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, local);
}

// In the view's own coordinates: the square spans x from width - 50 to width - 1 and y from 0 to
// 49, so for a view 700 wide this gives (675, 25).
QPoint hotCentre(const QWidget* view)
{
    return QPoint(view->width() - 25, 25);
}

class HiddenModeTest : public testing::Test {
protected:
    // Parks the pointer near the screen's corner, so that a test does not begin with it where the
    // previous test left it.
    void SetUp() override { guitest::mouseMove(QPoint(2, 2)); }
};

TEST_F(HiddenModeTest, HotAreaEdges)
{
    OverlayOnView f;
    OverlayWidget* o = f.overlay.get();
    const QPoint g = f.window.view->mapToGlobal(QPoint(0, 0));
    const int w = f.window.view->width();
    // The area is in screen coordinates. Its columns run from w - 50 to w - 1 and its rows from 0
    // to 49, counted from the view's top left corner; the cases below take points on both sides of
    // those limits.
    EXPECT_EQ(o->videoTopRightHotArea(), QRect(g.x() + w - 50, g.y(), 50, 50));

    struct Case {
        const char* what;
        QPoint at;
        bool counts;
    };
    // The first two points are the outermost pixels that still belong to the square: column w - 50
    // with row 49, and column w - 1 with row 0. The other two lie one step outside: column w - 51,
    // and row 50.
    const std::vector<Case> cases = {
        {"left edge, bottom edge", {g.x() + w - 50, g.y() + 49}, true},
        {"top right corner", {g.x() + w - 1, g.y()}, true},
        {"one pixel left of the area", {g.x() + w - 51, g.y() + 10}, false},
        {"one pixel below the area", {g.x() + w - 10, g.y() + 50}, false},
    };
    const QPoint inside = g + hotCentre(f.window.view);
    for (const Case& c : cases) {
        // Five real clicks inside bring the count to one short of opening, so the click at c.at
        // alone decides the outcome.
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(guitest::mouseClick(inside));
        // All five releases must have arrived before the counter is cleared; a late one would be
        // mistaken below for the click outside.
        ASSERT_TRUE(guitest::waitUntil([&] { return f.window.view->releases >= 5; }));
        f.window.view->releases = 0;
        ASSERT_FALSE(openCard(o)) << c.what;
        guitest::mouseClick(c.at);
        if (c.counts) {
            EXPECT_TRUE(waitForCard(o)) << c.what;
        } else {
            // Waits until the view has received the outside click. Without this the missing card
            // could simply mean that the click was still on its way.
            ASSERT_TRUE(guitest::waitUntil([&] { return f.window.view->releases == 1; })) << c.what;
            // The card opens with a delay, so a wrongly counted click gets time to show it before
            // the check.
            QTest::qWait(100);
            EXPECT_FALSE(openCard(o)) << c.what;
            // The count stayed at five: one more click inside opens the card.
            guitest::mouseClick(inside);
            EXPECT_TRUE(waitForCard(o)) << c.what;
        }
        // Each case needs a closed card and a click count back at zero; a leftover click would
        // open the card during the next case's first five and fail the assertion there.
        closeCard(o);
        guitest::mouseMove(QPoint(2, 2));
        QTest::qWait(50);
        f.window.view->releases = 0;
    }
}

TEST_F(HiddenModeTest, SixthClickInsideOpensTheCardWhereverTheOthersWent)
{
    OverlayOnView f;
    OverlayWidget* o = f.overlay.get();
    FakeView* view = f.window.view;
    // Five inside: left releases on the view and in the overlay's window; the others are
    // elsewhere or with the right button.
    releaseOnView(view, hotCentre(view), 3);
    // Left releases outside the square, which must neither add to the count nor reset it. The
    // tally is 3 on the view plus 2 in the overlay's window, so 5 before the final click.
    releaseOnView(view, QPoint(10, 10), 4);
    QTest::mouseRelease(view, Qt::RightButton, Qt::NoModifier, hotCentre(view));
    // The next events go to the native window instead of a widget, so Qt itself picks the widget
    // that receives them. The handle is null until the native window exists, hence the assertion.
    QWindow* overlayWindow = o->windowHandle();
    ASSERT_NE(overlayWindow, nullptr);
    QTest::mouseRelease(overlayWindow, Qt::LeftButton, Qt::NoModifier, QPoint(o->width() - 5, 5));
    QTest::mouseRelease(overlayWindow, Qt::RightButton, Qt::NoModifier, QPoint(o->width() - 40, 40));
    QTest::mouseRelease(overlayWindow, Qt::LeftButton, Qt::NoModifier, QPoint(o->width() - 40, 40));
    // Runs the event loop, so that a card opened too early by one of the clicks above would be
    // visible to the next check.
    QTest::qWait(50);
    EXPECT_FALSE(openCard(o));
    releaseOnView(view, hotCentre(view));
    // No event loop pass has run since the sixth release, so the card must not be there yet; the
    // following line lets the loop run and expects it.
    EXPECT_FALSE(openCard(o)) << "the card opens on a later pass of the event loop";
    EXPECT_TRUE(waitForCard(o));
    closeCard(o);

    // Twelve clicks open it twice, the second after the first was closed.
    int opened = 0;
    for (int i = 0; i < 12; ++i) {
        releaseOnView(view, hotCentre(view));
        // Only i = 5 and i = 11, the 6th and 12th clicks, should open the card and get the long
        // timeout. The other clicks wait just 30 ms, enough to notice a card that comes too early
        // without slowing the loop.
        if (waitForCard(o, (i % 6 == 5) ? 3000 : 30)) {
            ++opened;
            EXPECT_EQ(i % 6, 5) << "opened at click " << i + 1;
            // Closing the card before the 7th click makes that click the first of a new round of
            // six.
            closeCard(o);
        }
    }
    EXPECT_EQ(opened, 2);
}

// The square lies mostly under the statistics panel and, when shown, the date label: clicks
// there count whichever of them takes them.
TEST_F(HiddenModeTest, ClicksOnTheLabelsInTheSquareCount)
{
    for (bool date : {false, true}) {
        OverlayOnView f(testConfig("123456", "654321"), QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080));
        OverlayWidget* o = f.overlay.get();
        o->setShowDataWater(date);
        o->showInfoPanel();
        o->onVideoInfo(0, "0.MJPG.1920x1080.30.4000KB/S.30.4000KB/S");
        // A point of the square on a label. The date's glyphs change every second, and the
        // overlay's shape with them: look over the whole square, not at one pixel.
        const QPoint square = f.window.view->mapToGlobal(QPoint(f.window.view->width() - 50, 0));
        // childAt() expects overlay coordinates, hence the mapping. It returns null where no child
        // lies, and the container "topRightPanel" is ruled out too, so only a point on something
        // inside it or on another child qualifies.
        auto onLabel = [&](const QPoint& at) {
            QWidget* child = o->childAt(o->mapFromGlobal(at));
            return child && child->objectName() != "topRightPanel";
        };
        QPoint global;
        // Each attempt scans a grid with a step of 2 pixels, from 2 to 48 in both directions, and
        // keeps the first hit in global. The scan repeats until a label is found, since the labels
        // may not be laid out at the first attempt.
        ASSERT_TRUE(guitest::waitUntil([&] {
            for (int y = 2; y < 50; y += 2)
                for (int x = 2; x < 50; x += 2)
                    if (onLabel(square + QPoint(x, y))) {
                        global = square + QPoint(x, y);
                        return true;
                    }
            return false;
        })) << "a label lies under the square";
        QTest::qWait(100);
        for (int i = 0; i < 6; ++i) {
            ASSERT_TRUE(guitest::mouseClick(global));
            QTest::qWait(120);
        }
        EXPECT_TRUE(waitForCard(o)) << "date label shown: " << date;
        // Between the date's glyphs a click reaches the view, where it counts as well.
        if (!date) {
            // With no date label, all six clicks must have been taken by the panel; zero releases
            // on the view shows that the count did not come from there.
            EXPECT_EQ(f.window.view->releases, 0) << "the clicks went to the statistics panel";
        }
        guitest::saveScreenshot(date ? "hidden-square-under-date-and-panel" : "hidden-square-under-panel");
        closeCard(o);
        guitest::mouseMove(QPoint(2, 2));
    }
}

// One way of filling in and closing the card, with the outcome expected. When key is set the test
// presses that key and never reads confirm, which then only documents the row.
struct CodeCase {
    const char* what;
    AppConfig config;
    QString typed;
    Qt::Key key;  // closing key; none: the button
    bool confirm; // else Cancel
    int stream;   // setSupportStream(true) emissions expected
    int advanced; // setSupportAdvanceXU(true)
    bool wrongBox;
};

TEST_F(HiddenModeTest, AccessCodes)
{
    const AppConfig both = testConfig("123456", "654321");
    // The entry must match a code exactly: a space before or after it makes it wrong. An unset
    // code never matches, so an empty entry gives the error box instead of unlocking anything.
    // Cancel and Escape discard even a correct code, with neither signal nor box.
    const std::vector<CodeCase> cases = {
        {"multi-stream code", both, "123456", Qt::Key_unknown, true, 1, 0, false},
        {"advanced code", both, "654321", Qt::Key_unknown, true, 0, 1, false},
        {"leading space", both, " 123456", Qt::Key_unknown, true, 0, 0, true},
        {"trailing space", both, "123456 ", Qt::Key_unknown, true, 0, 0, true},
        {"other digits", both, "111111", Qt::Key_unknown, true, 0, 0, true},
        {"right code, Cancel", both, "123456", Qt::Key_unknown, false, 0, 0, false},
        {"unset codes, empty entry", testConfig("", ""), "", Qt::Key_unknown, true, 0, 0, true},
        {"unset multi-stream code, empty entry", testConfig("", "654321"), "", Qt::Key_unknown, true, 0, 0, true},
        {"right code, Enter", both, "123456", Qt::Key_Enter, true, 1, 0, false},
        {"right code, Return", both, "123456", Qt::Key_Return, true, 1, 0, false},
        {"wrong code, Enter", both, "111111", Qt::Key_Enter, true, 0, 0, true},
        {"right code, Escape", both, "123456", Qt::Key_Escape, false, 0, 0, false},
    };
    for (const CodeCase& c : cases) {
        // A new overlay for each row keeps the signal counts and any notice of one row out of the
        // next.
        OverlayOnView f(c.config);
        OverlayWidget* o = f.overlay.get();
        QSignalSpy stream(o, &OverlayWidget::setSupportStream);
        QSignalSpy advanced(o, &OverlayWidget::setSupportAdvanceXU);
        releaseOnView(f.window.view, hotCentre(f.window.view), 6);
        ASSERT_TRUE(waitForCard(o)) << c.what;
        StreamPasswordDialog* card = openCard(o);
        // The look on the screen does not depend on the code typed, so the first row alone checks
        // it.
        if (&c == &cases.front()) {
            // The white card shows over the view (where exactly is the window manager's choice).
            QRect onScreen;
            // Geometry and pixel are read again at each attempt, because the window may be moved
            // or painted only after Qt reports it visible. The sampled pixel is in the middle of
            // the card's width, 10 below its top.
            EXPECT_TRUE(guitest::waitUntil([&] {
                onScreen = guitest::xwininfoGeometry(card->winId());
                return o->geometry().contains(onScreen.center())
                    && guitest::screenPixel(onScreen.topLeft() + QPoint(onScreen.width() / 2, 10)) == Qt::white;
            })) << onScreen.x() << "," << onScreen.y();
            guitest::saveScreenshot("password-card");
        }
        auto* edit = card->findChild<QLineEdit*>("passwordEdit");
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        QTest::keyClicks(edit, c.typed);
        // password() has to return the text untouched, spaces included; trimming here would turn
        // the two rows with spaces into correct codes.
        EXPECT_EQ(card->password(), c.typed);
        if (c.key != Qt::Key_unknown)
            QTest::keyClick(edit, c.key); // from the line edit, where the typing left the focus
        else
            QTest::mouseClick(card->findChild<QPushButton*>(c.confirm ? "confirmButton" : "cancelButton"), Qt::LeftButton);
        EXPECT_TRUE(guitest::waitUntil([&] { return o->findChild<StreamPasswordDialog*>() == nullptr; })) << c.what;
        // Leaves time for a signal or notice that follows the card's closing, so that the zero
        // counts below mean something.
        QTest::qWait(50);
        EXPECT_EQ(stream.count(), c.stream) << c.what;
        EXPECT_EQ(advanced.count(), c.advanced) << c.what;
        // The counts alone would also accept an emission of false, so the argument of each one is
        // checked.
        for (QSignalSpy* spy : {&stream, &advanced})
            for (const QList<QVariant>& args : *spy)
                EXPECT_TRUE(args.at(0).toBool()) << c.what;
        auto* notice = o->findChild<NoticeDialog*>();
        EXPECT_EQ(notice != nullptr && notice->isVisible(), c.wrongBox) << c.what;
        if (notice) {
            // The program's own card: its title, the text and "确定", which closes it.
            EXPECT_EQ(notice->text(), "密码错误，当前不支持多流");
            EXPECT_TRUE(notice->windowFlags() & Qt::FramelessWindowHint);
            QLabel* title = nullptr;
            for (QLabel* label : notice->findChildren<QLabel*>())
                if (label->text() == "提示")
                    title = label;
            EXPECT_NE(title, nullptr);
            auto* ok = notice->findChild<QAbstractButton*>("okButton");
            ASSERT_NE(ok, nullptr);
            EXPECT_EQ(ok->text(), "确定");
            // A QPointer turns null when its object is destroyed, so the wait below proves that
            // the button deletes the notice and does not merely hide it.
            QPointer<NoticeDialog> gone(notice);
            QTest::mouseClick(ok, Qt::LeftButton);
            EXPECT_TRUE(guitest::waitUntil([&] { return gone.isNull(); })) << c.what;
        }
    }
}

// A keyboard stand-in: notes its start and a SIGTERM in files named after its pid.
class KeyboardStub {
public:
    KeyboardStub()
    {
        script_ = dir_.filePath("keyboard-stub");
        QFile file(script_);
        file.open(QIODevice::WriteOnly);
        // $1 is the directory for the notes and $$ the shell's pid. The trap is set before the
        // started file is written, so once that file exists a SIGTERM will be recorded. The shell
        // runs a trap only after the current command ends; the short sleep keeps that delay to
        // about 50 ms.
        file.write("#!/bin/sh\n"
                   "trap 'echo term > \"$1/term.$$\"; exit 0' TERM\n"
                   "echo $$ > \"$1/started.$$\"\n"
                   "while :; do sleep 0.05; done\n");
        // Closing flushes the text, so the script is complete before anything runs it.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Quotes keep each path a single argument in the one-line form. argv() gives the same program
    // and argument as a list, so the two resulting processes differ only by pid.
    QString command() const { return QString("\"%1\" \"%2\"").arg(script_, dir_.path()); }
    std::vector<std::string> argv() const { return {script_.toStdString(), dir_.path().toStdString()}; }
    QStringList started() const { return pids("started."); }
    QStringList terminated() const { return pids("term."); }

private:
    // Takes the pid from the file name: for "started.4711" the prefix has 8 characters and "4711"
    // remains.
    QStringList pids(const QString& prefix) const
    {
        QStringList result;
        for (const QString& name : QDir(dir_.path()).entryList({prefix + "*"}, QDir::Files))
            result << name.mid(prefix.size());
        return result;
    }
    QTemporaryDir dir_;
    QString script_;
};

bool alive(const QString& pid)
{
    // Signal 0 delivers nothing and only checks that the pid exists. A finished child that its
    // parent has not yet collected still exists, so a false result needs that collection as well.
    return ::kill(pid.toInt(), 0) == 0;
}

TEST_F(HiddenModeTest, CardEndsItsOwnKeyboardOnlyWhenItCloses)
{
    for (const bool confirm : {false, true}) {
        // Declared before the processes and the overlay, so it is destroyed after them and its
        // directory outlasts every keyboard that writes into it.
        KeyboardStub stub;
        // A keyboard of the same program that the user started.
        guitest::ChildProcess users;
        ASSERT_TRUE(users.start(stub.argv()));
        // The user's keyboard must have written its pid before the card starts another, or the two
        // could not be told apart.
        ASSERT_TRUE(guitest::waitUntil([&] { return stub.started().size() == 1; }));
        const QString usersPid = stub.started().first();

        OverlayOnView f(testConfig("123456", "654321", stub.command()));
        OverlayWidget* o = f.overlay.get();
        QSignalSpy stream(o, &OverlayWidget::setSupportStream);
        releaseOnView(f.window.view, hotCentre(f.window.view), 6);
        ASSERT_TRUE(waitForCard(o));
        ASSERT_TRUE(guitest::waitUntil([&] { return stub.started().size() == 2; })) << "the card's keyboard starts";
        // Two pids are recorded now; removing the user's leaves the card's.
        QStringList pids = stub.started();
        pids.removeAll(usersPid);
        const QString cardsPid = pids.first();
        EXPECT_TRUE(alive(cardsPid));

        StreamPasswordDialog* card = openCard(o);
        QTest::keyClicks(card->findChild<QLineEdit*>("passwordEdit"), "123456");
        QTest::mouseClick(card->findChild<QPushButton*>(confirm ? "confirmButton" : "cancelButton"), Qt::LeftButton);
        // The term file shows that the keyboard received SIGTERM and was able to react, which a
        // SIGKILL would not allow; the next line checks that the process is gone too.
        EXPECT_TRUE(guitest::waitUntil([&] { return stub.terminated().contains(cardsPid); })) << confirm;
        EXPECT_TRUE(guitest::waitUntil([&] { return !alive(cardsPid); }));
        // Gives a stray signal to the user's keyboard time to arrive and be noted before its
        // survival is checked.
        QTest::qWait(200);
        EXPECT_FALSE(stub.terminated().contains(usersPid));
        EXPECT_TRUE(alive(usersPid)) << "the user's keyboard survives";
        EXPECT_EQ(stream.count(), confirm ? 1 : 0);
        users.stop();
    }
}

// Rejects every password card 30 ms after it is shown.
class CardCloser : public QObject {
public:
    int cards = 0;

protected:
    // Installed on the application object, it sees the events of all widgets and so catches a card
    // the moment it is shown. The card is the timer's context object, so nothing is called if it
    // is deleted within the 30 ms. Returning false lets the event go on to its receiver.
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Show) {
            if (auto* card = qobject_cast<StreamPasswordDialog*>(watched)) {
                ++cards;
                QTimer::singleShot(30, card, &QDialog::reject);
            }
        }
        return false;
    }
};

TEST_F(HiddenModeTest, CardClosedWithin50MsStartsNoKeyboard)
{
    KeyboardStub stub;
    OverlayOnView f(testConfig("123456", "654321", stub.command()));
    OverlayWidget* o = f.overlay.get();
    CardCloser closer;
    // Has to be in place before the clicks, since the card appears as soon as the event loop runs.
    qApp->installEventFilter(&closer);
    releaseOnView(f.window.view, hotCentre(f.window.view), 6);
    EXPECT_TRUE(guitest::waitUntil([&] { return closer.cards == 1; }));
    EXPECT_TRUE(guitest::waitUntil([&] { return o->findChild<StreamPasswordDialog*>() == nullptr; }));
    qApp->removeEventFilter(&closer);
    // Waits far longer than the 50 ms after which a keyboard would start, so a start that was not
    // called off would have left its file by now.
    QTest::qWait(400);
    EXPECT_TRUE(stub.started().isEmpty()) << qPrintable(stub.started().join(","));
}

TEST_F(HiddenModeTest, CardWithoutKeyboardStillWorks)
{
    OverlayOnView f(testConfig("123456", "654321", "/nonexistent/keyboard"));
    OverlayWidget* o = f.overlay.get();
    QSignalSpy advanced(o, &OverlayWidget::setSupportAdvanceXU);
    releaseOnView(f.window.view, hotCentre(f.window.view), 6);
    ASSERT_TRUE(waitForCard(o));
    // Lets the failed start of the keyboard happen before the card is looked up again; it must
    // still be open and accept the code.
    QTest::qWait(200);
    StreamPasswordDialog* card = openCard(o);
    ASSERT_NE(card, nullptr);
    QTest::keyClicks(card->findChild<QLineEdit*>("passwordEdit"), "654321");
    QTest::mouseClick(card->findChild<QPushButton*>("confirmButton"), Qt::LeftButton);
    // wait() only notices emissions made while it waits. If the click already emitted the signal,
    // it times out and the count decides instead.
    EXPECT_TRUE(advanced.wait(2000) || advanced.count() == 1);
}

} // namespace
