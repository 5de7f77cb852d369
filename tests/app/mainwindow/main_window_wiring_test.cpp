// The main window's connections and handlers over a presenter that logs every call: each
// connection by its effect and when it runs, applied stream settings, stream counts, camera
// state, photos and recordings, and the AI feature states between camera, panel and icon.

#include "CameraController.h"
#include "CameraSettingImagePage.h"
#include "CameraSettingsPanel.h"
#include "GuiTest.h"
#include "InfoRow.h"
#include "MainWindow.h"
#include "OverlayWidget.h"
#include "PhotoShareManager.h"
#include "SidePopupSelector.h"
#include "SubVideoHintOverlay.h"
#include "SwitchButton.h"
#include "SwitchRow.h"
#include "UpdateManager.h"
#include "VideoWidget.h"
#include "fake_presenter.h"
#include "main_window_fixtures.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMetaMethod>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVariant>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace {

using Entries = std::vector<std::string>;

// Every Qt message of the process, so tests can read log lines and catch Qt's complaints
// about connections ("Cannot queue arguments", a failed connect).
class Messages {
public:
    // One shared object, because Qt's message handler is a plain function pointer and cannot carry
    // a this: handle() finds the stored lines through here. Being a local static, it is built on
    // first use, and it outlives each fixture, so lines stay until clear().
    static Messages& instance()
    {
        static Messages m;
        return m;
    }
    // Keeps the handler it replaces, for handle() to forward to and for uninstall() to put back.
    // Pair each install with an uninstall: a second install in a row would store handle itself as
    // the previous one, and a forwarded message would then call itself.
    void install() { m_previous = qInstallMessageHandler(&Messages::handle); }
    // Puts back the handler that was there before but keeps the collected lines, which is why the
    // fixture's SetUp clears right after it installs.
    void uninstall() { qInstallMessageHandler(m_previous); }
    void clear()
    {
        // The handler runs in whichever thread logs, so every access to the lines takes this lock.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
    }
    QStringList lines() const
    {
        // Hands out a copy made under the lock; callers can walk it while other threads go on
        // logging.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    // The codes the overlay's feature icon was given, in order.
    std::vector<int> iconCodes() const
    {
        // Reads the codes back out of the overlay's own log lines: a line of the prefix followed
        // by 302 gives 302. The wording of that line is therefore part of what these tests rely
        // on; if the prefix changes there, this list stays empty and the icon checks fail.
        std::vector<int> codes;
        const QString prefix = QStringLiteral("OverlayWidget::setimageControlIcon: ");
        for (const QString& line : lines()) {
            if (line.startsWith(prefix))
                codes.push_back(line.mid(prefix.size()).toInt());
        }
        return codes;
    }
    QStringList complaints() const
    {
        // Picks the two kinds of text Qt logs when a connection cannot work: an argument type it
        // cannot queue, and a connect call that failed. Neither stops the program, so TearDown
        // turns them into test failures.
        QStringList bad;
        for (const QString& line : lines()) {
            if (line.contains("Cannot queue arguments") || line.contains("QObject::connect"))
                bad << line;
        }
        return bad;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        // A static function has no object of its own; it goes through the shared one.
        Messages& m = instance();
        {
            // The lock covers the append alone and ends with this block. The mutex is not
            // recursive, so a previous handler that logged while it was held would block on
            // itself.
            std::lock_guard<std::mutex> lock(m.m_mutex);
            m.m_lines << text;
        }
        // Debug, info and warning messages are kept but not printed, since the tests cause many on
        // purpose. Critical and fatal ones still go on to the previous handler, so they show in
        // the run's output.
        if (m.m_previous && type != QtDebugMsg && type != QtInfoMsg && type != QtWarningMsg)
            m.m_previous(type, context, text);
    }
    // Mutable, so that the const readers can lock it.
    mutable std::mutex m_mutex;
    QStringList m_lines;
    // Null until install() has run; handle() checks it before forwarding.
    QtMessageHandler m_previous = nullptr;
};

// The real window over a FakePresenter, with the log of its calls as the main evidence. A test
// notes log->size(), emits a signal, lets the event loop turn with settle() or waitUntil, and
// compares what callsFrom() finds after that index. SetUp returns after the first preview start,
// so a test begins with a window whose camera has been started.
class WiringTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Before the window is built, because its constructor makes the connections whose
        // complaints TearDown looks for.
        Messages::instance().install();
        Messages::instance().clear();
        log = std::make_shared<CallLog>();
        // The factory has to be in place before the window creates its main view. It holds a
        // reference to the member fake and writes the new presenter there, so TearDown must take
        // it away before this fixture goes.
        mainwindowtest::useFakePresenters(log, fake);
        // A fatal failure here skips the rest of SetUp and the test body, but TearDown still runs;
        // window is then still null, and deleting null does nothing.
        ASSERT_TRUE(out.isValid());
        // Started just ahead of the constructor, so the time measured since then is never shorter
        // than the window's own age. The update check test needs that for its lower bound.
        created.start();
        window = new MainWindow;
        // Photos and recordings go to the temporary folder, whose path the tests also use to build
        // the file names they expect.
        window->controller()->setRecordOutputDir(out.path());
        // the first preview start has run
        ASSERT_TRUE(guitest::waitUntil([&] { return log->contains("StartPreview()"); }, 10000));
        // The log entry shows that the start was called, not that what follows it has been
        // handled. A little more of the event loop lets such queued work run, so that it does not
        // land behind the log index a test takes first.
        QTest::qWait(50);
    }
    void TearDown() override
    {
        // Deleted here and not left to the fixture's destructor: the messages logged while the
        // window goes must be in before the complaints are read, and the factory must stay until
        // no view is left.
        delete window;
        VideoWidget::setPresenterFactory(nullptr);
        // Copied out before the handler is taken off, and judged after it, so that the failure
        // text is printed with the normal handler back in place.
        const QStringList complaints = Messages::instance().complaints();
        Messages::instance().uninstall();
        EXPECT_TRUE(complaints.isEmpty()) << complaints.join('\n').toStdString();
    }
    // Index 0 is the main view, 1 and 2 are the sub-stream views.
    VideoWidget* view(int i) const { return window->videoWidget(i); }
    // Counts the UpdateManager objects anywhere below the window, which stands for the number of
    // checks begun: 0 before the first one, 1 after it.
    int updateChecks() const { return window->findChildren<UpdateManager*>().size(); }
    CameraSettingsPanel* panel() const { return window->settingsPanelWidget(); }
    OverlayWidget* overlay() const { return window->overlayWidget(); }
    // The log entries from index from on that name is a prefix of.
    Entries callsFrom(size_t from, const std::vector<std::string>& names = {}) const
    {
        // Works on a copy of the log, since the presenter can be called from another thread while
        // this loop runs. An index at or past the end gives an empty result.
        Entries all = log->entries(), picked;
        for (size_t i = from; i < all.size(); ++i) {
            // With no names given, every entry from the index on is kept; tests use this to show
            // that nothing at all was called.
            bool keep = names.empty();
            // rfind with position 0 matches at the start of the entry alone. A short name thus
            // takes in a family: "Set" keeps SetFps(0,3) as well as SetGop(0,50), while "SetFps"
            // keeps just the first.
            for (const std::string& n : names)
                keep = keep || all[i].rfind(n, 0) == 0;
            if (keep)
                picked.push_back(all[i]);
        }
        return picked;
    }
    // Long enough for queued connections to be delivered, but not for work that waits on a longer
    // timer, such as the start after an apply; tests of that use waitUntil.
    static void settle() { QTest::qWait(30); }

    // Removed with its files when the fixture is destroyed, which is after TearDown has deleted
    // the window that writes there.
    QTemporaryDir out;
    std::shared_ptr<CallLog> log;
    // Set by the factory and not owned here: the presenter goes with the window, so the pointer
    // must not be used after TearDown deletes it. Tests use it to choose what the next calls
    // answer, as with recordResult.
    FakePresenter* fake = nullptr;
    // Owned by the fixture through TearDown, which needs to choose the moment it is deleted.
    MainWindow* window = nullptr;
    QElapsedTimer created;
};

// ---- connections ----------------------------------------------------------------------------

TEST_F(WiringTest, ViewsOneAndTwoHaveNoConnectedSignal)
{
    // Walks the signals by meta-object instead of by a list of names, so a signal added to the
    // class later is covered too. Starting at methodOffset() leaves out those inherited from
    // QWidget, which Qt itself may connect.
    const QMetaObject& meta = VideoWidget::staticMetaObject;
    int signalCount = 0;
    for (int m = meta.methodOffset(); m < meta.methodCount(); ++m) {
        const QMetaMethod signal = meta.method(m);
        if (signal.methodType() != QMetaMethod::Signal)
            continue;
        // Counted for the check at the end: without it, a loop that found no signals would pass.
        ++signalCount;
        // A disconnect with no receiver and no method removes whatever is connected to the signal
        // and returns true if there was something. False therefore means that the signal had no
        // connection.
        for (int v : {1, 2})
            EXPECT_FALSE(QObject::disconnect(view(v), signal, nullptr, QMetaMethod()))
                << "view " << v << " " << signal.methodSignature().toStdString();
    }
    // A lower bound, so that new signals do not break the test while a sudden loss of them does.
    EXPECT_GE(signalCount, 52);
}

// ---- stream settings -------------------------------------------------------------------------

StreamSettings stream(int id, int media, int res, int fps, int bitrate, int gop)
{
    // The arguments follow the order of the presenter calls they lead to. stream(0, 1, 2, 3, 4000,
    // 50) becomes SetMediaType(0,1), SetResolution(0,2), SetFps(0,3), SetBps(0,4000) and
    // SetGop(0,50). All six are plain ints, so the compiler will not notice two that are swapped.
    StreamSettings s;
    s.streamId = id;
    s.mediaIndex = media;
    s.resolutionIndex = res;
    s.fpsIndex = fps;
    s.bitrate = bitrate;
    s.gop = gop;
    return s;
}

// ---- every connection, by its effect -------------------------------------------------------

// The receivers' state the connections change, read from the widgets and the presenter.
class Probe {
public:
    // Each reader below turns one part of the window into a short text, so that a row of the
    // connection table can compare its state before and after a signal as strings. The window must
    // outlive the probe, which keeps a bare pointer to it.
    Probe(MainWindow* window, std::shared_ptr<CallLog> log)
        : m_window(window)
        , m_log(std::move(log))
    {
        // The controller's reports to the camera dialogs, by signal.
        const QMetaObject* meta = window->controller()->metaObject();
        // One spy for each signal the controller declares itself, found by name. Overloads of one
        // name would share an entry, with the last one made staying in the map. A spy records
        // inside the emit, so it shows whether a report came at once or after the event loop
        // turned.
        for (int m = meta->methodOffset(); m < meta->methodCount(); ++m) {
            const QMetaMethod signal = meta->method(m);
            if (signal.methodType() == QMetaMethod::Signal)
                m_spies[signal.name().toStdString()] = std::make_unique<QSignalSpy>(window->controller(), signal);
        }
    }

    CameraSettingsPanel* panel() const { return m_window->settingsPanelWidget(); }
    CameraSettingImagePage* page() const { return panel()->imagePage(); }
    OverlayWidget* overlay() const { return m_window->overlayWidget(); }

    // The last presenter call named name ("" before any), and how many there were.
    QString lastCall(const std::string& name) const
    {
        // The bracket added to the name keeps a longer call that starts the same way from
        // matching. After SetBps(0,100) and SetBps(1,100) the answer for "SetBps" is
        // "SetBps(1,100) #2"; with no such call it is " #0". The count runs from the last clearing
        // of the log.
        std::string last;
        int n = 0;
        for (const std::string& e : m_log->entries())
            if (e.rfind(name + "(", 0) == 0) {
                last = e;
                ++n;
            }
        return QString("%1 #%2").arg(QString::fromStdString(last)).arg(n);
    }
    // The arguments of the controller signal's last emission, and how many there were.
    QString controllerSaid(const std::string& signal) const
    {
        // at() throws for a name the controller has no signal for, so a misspelt row fails instead
        // of reading as a signal that was not sent.
        QSignalSpy& spy = *m_spies.at(signal);
        QStringList args;
        // A list is joined with bars and the arguments with commas: ({"Mic 1", "Mic 2"}, 1) reads
        // "Mic 1|Mic 2,1 #1". The type is compared as well as the conversion, because Qt can also
        // turn a plain string into a string list. Before any emission the text is " #0".
        if (!spy.isEmpty())
            for (const QVariant& v : spy.last())
                args << (v.canConvert<QStringList>() && v.userType() == QMetaType::QStringList
                             ? v.toStringList().join('|')
                             : v.toString());
        return QString("%1 #%2").arg(args.join(',')).arg(spy.size());
    }
    // "shown"/"hidden" and "on"/"off" of the image page's row with that text.
    QString row(const QString& text) const
    {
        // isHidden() tells the row's own setting. isVisible() would also be false whenever the
        // panel or its page is closed, which many rows of the table leave as it is.
        for (SwitchRow* r : page()->findChildren<SwitchRow*>())
            if (r->findChild<QLabel*>()->text() == text)
                return QString("%1 %2").arg(r->isHidden() ? "hidden" : "shown",
                                            r->switchButton()->isChecked() ? "on" : "off");
        // A text no row expects, so a renamed row shows up in the failure message by name instead
        // of crashing the run.
        return "<no row " + text + ">";
    }
    QString selector(QWidget* root, const QString& name) const
    {
        // Looked up by object name below root, so the same function serves the panel's selectors
        // and the image page's.
        auto* s = root->findChild<SidePopupSelector*>(name);
        if (!s)
            return "<no selector " + name + ">";
        // The rows of its list as its popup shows them, in order.
        QStringList items;
        // The list is read from the popup, so the popup is opened for the moment of reading. It is
        // a top-level window and not a child of the selector, hence the search through all
        // top-level widgets for a visible scroll area.
        s->showPopup();
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* list = qobject_cast<QScrollArea*>(top);
            if (!list || !list->isVisible() || !list->widget())
                continue;
            // The layout may be missing, which the loop condition covers. Items that are not
            // buttons, such as spacers, are passed over.
            QLayout* rows = list->widget()->layout();
            for (int i = 0; rows && i < rows->count(); ++i)
                if (auto* b = qobject_cast<QPushButton*>(rows->itemAt(i)->widget()))
                    items << b->text().replace("&&", "&");
        }
        // Closed again before returning; a popup left open would be found by the next read, and
        // its rows would be mixed into that one's.
        s->hidePopup();
        // The rows and the current index: {"M1", "M2"} with the second chosen gives "M1|M2 @1",
        // and an empty list without a choice gives " @-1".
        return QString("%1 @%2").arg(items.join('|')).arg(s->currentIndex());
    }
    QString angle() const
    {
        // isVisibleTo(page) asks whether the selector would show if the page did, so containers
        // hidden in between count while a closed panel does not. The index read here starts at 0,
        // whereas the camera's sensor numbers start at 1: setCurrentSensor(3) reads "@2", and a
        // panel choice of 0 reaches the presenter as SetSensor(1).
        auto* s = page()->findChild<SidePopupSelector*>();
        return QString("%1 %2").arg(s->isVisibleTo(page()) ? "shown" : "hidden", selector(page(), s->objectName()));
    }
    // The device page's value in the row named name.
    QString info(const QString& name) const
    {
        // A row's first label is its name and its second the value. Names are compared exactly,
        // including trailing spaces, which is why the table below asks for "MID     ".
        for (InfoRow* r : panel()->findChildren<InfoRow*>()) {
            const QList<QLabel*> labels = r->findChildren<QLabel*>();
            if (labels.size() >= 2 && labels[0]->text() == name)
                return labels[1]->text();
        }
        return "<no row " + name + ">";
    }
    QString shown(QWidget* root, const QString& name) const
    {
        // Reads the widget's own hidden flag, so a child of a closed panel can still be "shown". A
        // name that is not found gives a text of its own and no null access.
        auto* w = root->findChild<QWidget*>(name);
        return w ? (w->isHidden() ? "hidden" : "shown") : "<no " + name + ">";
    }
    // The hint of a view: shown or not, spinning or not, and its message.
    QString hint(int stream) const
    {
        // The three parts are joined by single spaces, and the message part is empty while its
        // label is hidden. A visible hint with neither spinner nor message thus reads "shown
        // hidden " with a space at the end, which accounts for the double spaces in the expected
        // texts.
        SubVideoHintOverlay* h = m_window->hintOverlay(stream);
        auto* message = h->findChild<QLabel*>("hintMessage");
        return QString("%1 %2 %3").arg(h->isHidden() ? "hidden" : "shown", shown(h, "hintLoader"),
                                       message->isHidden() ? QString() : message->text());
    }
    // The statistics rows the overlay shows: one per stream.
    int statisticsRows() const
    {
        // Goes down the first column, value_0_0, value_1_0 and so on, and stops at the first label
        // that is hidden or does not exist. It relies on the shown rows being the first ones. With
        // three streams shown it counts 3.
        int rows = 0;
        while (auto* l = overlay()->findChild<QLabel*>(QString("value_%1_0").arg(rows)))
            if (l->isHidden())
                break;
            else
                ++rows;
        return rows;
    }
    QString statistics(int stream) const
    {
        // Joins the cells of one row with dots until a column does not exist. As the report is
        // sent in the same dotted form, a report of seven numbers must come back unchanged if each
        // landed in its own cell.
        QStringList values;
        for (int c = 0;; ++c) {
            auto* l = overlay()->findChild<QLabel*>(QString("value_%1_%2").arg(stream).arg(c));
            if (!l)
                break;
            values << l->text();
        }
        return values.join('.');
    }

private:
    MainWindow* m_window;
    std::shared_ptr<CallLog> m_log;
    std::map<std::string, std::unique_ptr<QSignalSpy>> m_spies;

public:
    void clearSpies()
    {
        // Empties the spies but leaves them connected. Each table row starts this way, so "#1"
        // means one emission caused by that row.
        for (auto& [name, spy] : m_spies)
            spy->clear();
    }
};

// Opens folders for the test: the desktop's handler would launch a program.
class FolderOpener : public QObject {
    Q_OBJECT
public:
    // In the order they were opened, so a test can check both which folder was opened and that it
    // happened once.
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this by its name as a string, so it has to stay a slot called open
    // that takes a QUrl. That is also why the class needs Q_OBJECT and this source includes its
    // moc output at the end.
    void open(const QUrl& url) { opened << url; }
};

// Each signal of view 0, the panel, the overlay and the controller the window connects, sent
// with a value of its own: the receiver's state changes as the connection promises, within the
// emit for the rows that run at once, only after the event loop turned for the queued ones.
TEST_F(WiringTest, EachConnectionReachesItsReceiver)
{
    // Made ahead of every emit below, since its spies record from their construction on.
    Probe p(window, log);
    VideoWidget* v = view(0);
    CameraController* c = window->controller();
    FolderOpener opener;
    // While this is set, file addresses go to the opener. It lives on this function's stack, so
    // the handler is taken off again at the end of the test.
    QDesktopServices::setUrlHandler("file", &opener, "open");
    const QString photo = QDir(out.path()).filePath("shared.jpg");
    {
        // A real JPEG on disk for the scan-capture row, which passes its path to the overlay as a
        // finished photo.
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::gray);
        ASSERT_TRUE(picture.save(photo, "JPG"));
    }
    auto* share = overlay()->findChild<PhotoShareManager*>();
    ASSERT_NE(share, nullptr);
    // Both spies live outside the table because its lambdas capture them by reference and read
    // them several times for a row.
    QSignalSpy shareErrors(share, &PhotoShareManager::sigError);
    QSignalSpy photoRequests(overlay(), &OverlayWidget::sigCapture);
    auto* capture = overlay()->findChild<QAbstractButton*>("captureButton");
    ASSERT_NE(capture, nullptr);

    // One connection. state is read before the send, right after it and once the event loop has
    // turned; after must differ from the first reading and equal the last. The fields with
    // defaults say what to expect right after the send, so a row that names none of them is a
    // queued one.
    struct Wire {
        const char* signal;
        std::function<void()> prepare; // may be empty
        std::function<void()> send;
        std::function<QString()> state;
        QString after;
        bool atOnce = false;       // an automatic row: the state changes within the emit
        QString within = QString(); // for a row that changes part of it within the emit
        int waitMs = 0;             // for a row whose receiver finishes on a timer
    };
    const auto none = std::function<void()>();
    const QString kNoCamera = "没有检查到设备，请重新连接...";
    // The rows run in this order on one window and build on each other. setCurrentSensor finds the
    // list that getSensorList brought, and sigCheckPip turns on the row that sigEnablePip made
    // visible. A row that is moved, removed or given another value can change what a later one
    // starts from, and its prepare step may then have to restore it.
    const Wire wires[] = {
        // view 0
        {"sigCameraState(0)", none, [&] { emit v->sigCameraState(0); },
         [&] { return p.hint(0) + " / panel " + p.shown(p.panel(), "contentWidget"); },
         "shown shown " + kNoCamera + " / panel hidden"},
        {"sigCameraState(2)", none, [&] { emit v->sigCameraState(2); }, [&] { return p.hint(0); },
         "shown shown 开启设备中..."},
        {"sigVideoInfo", [&] { c->setShowOverlayInfo(true); },
         [&] { emit v->sigVideoInfo(0, "11.12.13.14.15.16.17"); }, [&] { return p.statistics(0); },
         "11.12.13.14.15.16.17"},
        {"sigCameraListReady", none, [&] { emit v->sigCameraListReady({"Cam L1", "Cam L2"}); },
         [&] {
             // The first row ended with the panel's content hidden, so the panel is told to show
             // its controls before the selector is read.
             p.panel()->showUI();
             return p.selector(p.panel(), "cameraSelector");
         },
         "Cam L1|Cam L2 @0"},
        {"sigMediaTypeListReady", none, [&] { emit v->sigMediaTypeListReady(1, {"M1", "M2"}, 1); },
         [&] { return p.selector(p.panel(), "formatSelector1"); }, "M1|M2 @1"},
        {"sigResolutionListReady", none, [&] { emit v->sigResolutionListReady(2, {"R1", "R2", "R3"}, 2); },
         [&] { return p.selector(p.panel(), "resolutionSelector2"); }, "R1|R2|R3 @2"},
        {"sigFPSListReady", none, [&] { emit v->sigFPSListReady(0, {"F1", "F2"}, 1); },
         [&] { return p.selector(p.panel(), "fpsSelector0"); }, "F1|F2 @1"},
        {"sigEnableBps", none, [&] { emit v->sigEnableBps(1, true); },
         [&] { return p.shown(p.panel(), "bitrateRow1"); }, "shown"},
        {"sigEnableGop", none, [&] { emit v->sigEnableGop(2, false); },
         [&] { return p.shown(p.panel(), "gopRow2"); }, "hidden"},
        {"sensorSupportChanged", none, [&] { emit v->sensorSupportChanged(false); }, [&] { return p.angle(); },
         "hidden  @-1"},
        {"getSensorList", none, [&] { emit v->getSensorList({"S1", "S2", "S3"}); }, [&] { return p.angle(); },
         "hidden S1|S2|S3 @-1"},
        {"setCurrentSensor", none, [&] { emit v->setCurrentSensor(3); }, [&] { return p.angle(); },
         "hidden S1|S2|S3 @2"},
        {"enableHideMode", none, [&] { emit v->enableHideMode(false); }, [&] { return p.row("隐私保护模式"); },
         "hidden off"},
        {"sigCheckHideMode", none, [&] { emit v->sigCheckHideMode(true); }, [&] { return p.row("隐私保护模式"); },
         "hidden on"},
        {"sigEnableFaceTracking", none, [&] { emit v->sigEnableFaceTracking(false); },
         [&] { return p.row("人脸跟踪"); }, "hidden off"},
        {"sigCheckFaceTracking", none, [&] { emit v->sigCheckFaceTracking(true); }, [&] { return p.row("人脸跟踪"); },
         "hidden on"},
        {"sigEnableSoundTracking", none, [&] { emit v->sigEnableSoundTracking(false); },
         [&] { return p.row("声音跟踪"); }, "hidden off"},
        {"sigCheckSoundTracking", none, [&] { emit v->sigCheckSoundTracking(true); },
         [&] { return p.row("声音跟踪"); }, "hidden on"},
        {"sigEnableNonStitching", none, [&] { emit v->sigEnableNonStitching(false); },
         [&] { return p.row("非融合模式"); }, "hidden off", true},
        {"sigCheckNonStitching", none, [&] { emit v->sigCheckNonStitching(true); }, [&] { return p.row("非融合模式"); },
         "hidden on"},
        // the masks show their rows in the advanced mode the overlay's hidden entry turns on
        {"setSupportAdvanceXU", [&] { p.page()->setHandGestureMask({1}); },
         [&] { emit overlay()->setSupportAdvanceXU(true); }, [&] { return p.row("手势操控云台"); }, "shown off"},
        {"sigEnableHandGesture", none, [&] { emit v->sigEnableHandGesture({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}); },
         [&] { return p.row("AI美颜") + " / " + p.row("手势操控云台"); }, "shown off / hidden off"},
        {"sigEnableCanvas", none, [&] { emit v->sigEnableCanvas({0, 0, 1}); },
         [&] { return p.row("圆桌模式") + " / " + p.row("画廊模式"); }, "shown off / hidden off"},
        {"sigEnableMosaic", [&] { p.page()->setMosaicMask({0}); }, [&] { emit v->sigEnableMosaic({1}); },
         [&] { return p.row("人脸马赛克"); }, "shown off"},
        {"sigEnablePip", none, [&] { emit v->sigEnablePip(true); }, [&] { return p.row("画中画模式"); }, "shown off"},
        {"sigCheckPip", none, [&] { emit v->sigCheckPip(true); }, [&] { return p.row("画中画模式"); }, "shown on"},
        {"checkedHandGesture", none, [&] { emit v->checkedHandGesture(13); }, [&] { return p.row("AI美颜"); },
         "shown on"},
        {"sigCheckedCanvas", none, [&] { emit v->sigCheckedCanvas(3); }, [&] { return p.row("圆桌模式"); }, "shown on"},
        {"sigCheckMosaic", none, [&] { emit v->sigCheckMosaic(1); }, [&] { return p.row("人脸马赛克"); }, "shown on"},
        {"sigCheckSub1Ai", none, [&] { emit v->sigCheckSub1Ai(2); },
         [&] {
             // The messages are cleared at the start of every row, so the last code found is one
             // this row caused. Sub-stream AI choice 2 gives icon 302; before the signal there is
             // no icon line at all.
             const std::vector<int> codes = Messages::instance().iconCodes();
             return codes.empty() ? QString("no icon") : QString("icon %1").arg(codes.back());
         },
         "icon 302"},
        {"sigDeviceName", none, [&] { emit v->sigDeviceName("D-name"); }, [&] { return p.info("设备名称"); }, "D-name"},
        {"sigDeviceMan", none, [&] { emit v->sigDeviceMan("D-vendor"); }, [&] { return p.info("设备厂商"); },
         "D-vendor"},
        {"sigDevicePIDVID", none, [&] { emit v->sigDevicePIDVID("D-vidpid"); }, [&] { return p.info("VID/PID "); },
         "D-vidpid"},
        {"sigDeviceMID", none, [&] { emit v->sigDeviceMID("D-mid"); }, [&] { return p.info("MID     "); }, "D-mid"},
        {"sigDeviceFWVersion", none, [&] { emit v->sigDeviceFWVersion("D-fw"); }, [&] { return p.info("固件版本"); },
         "D-fw"},
        {"sigDeviceXuVersion", none, [&] { emit v->sigDeviceXuVersion("D-xu"); }, [&] { return p.info("XU版本"); },
         "D-xu"},
        {"sigDeviceSDKVersion", none, [&] { emit v->sigDeviceSDKVersion("D-sdk"); }, [&] { return p.info("SDK版本 "); },
         "D-sdk"},
        {"sigEnableFrequency", none, [&] { emit v->sigEnableFrequency(true); },
         [&] { return p.controllerSaid("sigEnableFrequency"); }, "true #1"},
        {"sigSetFrequency", none, [&] { emit v->sigSetFrequency(2); }, [&] { return p.controllerSaid("sigSetFrequency"); },
         "2 #1"},
        {"sigEnableAudioMode", none, [&] { emit v->sigEnableAudioMode(true, false); },
         [&] { return p.controllerSaid("sigEnableAudioMode"); }, "true,false #1"},
        {"sigAcousticBaffle", none, [&] { emit v->sigAcousticBaffle({"B1", "B2"}); },
         [&] { return p.controllerSaid("sigAcousticBaffle"); }, "B1|B2 #1"},
        {"sigSetAudioMode", none, [&] { emit v->sigSetAudioMode(1, 0, 7); },
         [&] { return p.controllerSaid("sigSetAudioMode"); }, "1,0,7 #1"},
        {"sigPuCtPropertyList", none, [&] { emit v->sigPuCtPropertyList({"P1", "P2"}); },
         [&] { return p.controllerSaid("sigPuCtPropertyList"); }, "P1|P2 #1"},
        {"sigInitSlider", [&] { c->onSetPuCtPropertyType(4); },
         [&] { emit v->sigInitSlider(4, true, 1, 90, 3, 45, true, false); },
         [&] { return p.controllerSaid("sigInitSlider"); }, "4,true,1,90,3,45,true,false #1", true},
        {"sigSetSliderPos", none, [&] { emit v->sigSetSliderPos(33); },
         [&] { return p.controllerSaid("sigSetSliderPos"); }, "33 #1", true},
        {"sigAudioList", none, [&] { emit v->sigAudioList({"Mic 1", "Mic 2"}, 1); },
         [&] { return p.controllerSaid("sigAudioList"); }, "Mic 1|Mic 2,1 #1", true},
        {"sigEnableFlip", none, [&] { emit v->sigEnableFlip(true); },
         [&] { return p.controllerSaid("sigUpdateEnableFlip"); }, "true #1"},
        {"sigSetFlip", none, [&] { emit v->sigSetFlip(true); }, [&] { return p.controllerSaid("sigUpdateSetFlip"); },
         "true #1"},
        {"sigEnableMirror", none, [&] { emit v->sigEnableMirror(true); },
         [&] { return p.controllerSaid("sigUpdateEnableMirror"); }, "true #1"},
        {"sigSetMirror", none, [&] { emit v->sigSetMirror(true); }, [&] { return p.controllerSaid("sigUpdateSetMirror"); },
         "true #1"},
        {"sigUpdateCameraList", none,
         [&] { emit v->sigUpdateCameraList({"Cam U1", "Cam U2", "Cam U3"}, false, 2, false); },
         [&] { return p.selector(p.panel(), "cameraSelector"); }, "Cam U1|Cam U2|Cam U3 @2"},
        {"sigRecordSoundChanged",
         [&] {
             // The recording has to start with its sound mark on, or its disappearance could not
             // be seen. So sound is reported as present while the start is handled, and as absent
             // afterwards; the signal under test is what makes the overlay take up the new answer.
             fake->soundResult = true;
             overlay()->setRecordState(OverlayWidget::Starting);
             emit overlay()->sigGetRecordParam();
             // The request is queued: soundResult must stay true until it has been handled.
             settle();
             fake->soundResult = false;
         },
         [&] { emit v->sigRecordSoundChanged(); },
         [&] {
             // The mark is looked for as the child of the clock that is not the time label. Direct
             // children are enough, and isVisibleTo(clock) leaves out whether the clock itself
             // shows.
             auto* clock = overlay()->findChild<QWidget*>("recordTimeWidget");
             auto* time = overlay()->findChild<QLabel*>("recordTimeLabel");
             for (QWidget* child : clock->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
                 if (child != time)
                     return QString(child->isVisibleTo(clock) ? "mark" : "no mark");
             }
             return QString("none");
         },
         "no mark"},
        {"sigStreamRateKept", none, [&] { emit v->sigStreamRateKept(1); },
         [&] { return p.lastCall("SettleStreamRate"); }, "SettleStreamRate(1) #1"},
        {"sigRecordFailed", [&] { overlay()->setRecordState(OverlayWidget::Recording); },
         [&] { emit v->sigRecordFailed("failed"); },
         [&] { return QString("%1 %2").arg(overlay()->recordState()).arg(p.lastCall("StopRecord")); },
         "0 StopRecord() #1"},
        // the panel
        {"deviceSelected", none, [&] { emit panel()->deviceSelected(1); }, [&] { return p.lastCall("OpenCamera"); },
         "OpenCamera(1) #1"},
        {"mediaChanged", none, [&] { emit panel()->mediaChanged(1, 2); }, [&] { return p.lastCall("SetMediaType"); },
         "SetMediaType(1,2) #1"},
        {"resolutionChanged", none, [&] { emit panel()->resolutionChanged(2, 3); },
         [&] { return p.lastCall("SetResolution"); }, "SetResolution(2,3) #1"},
        {"fpsChanged", none, [&] { emit panel()->fpsChanged(0, 1); }, [&] { return p.lastCall("SetFps"); },
         "SetFps(0,1) #1"},
        {"sensorChanged", none, [&] { emit panel()->sensorChanged(0); }, [&] { return p.lastCall("SetSensor"); },
         "SetSensor(1) #1"},
        {"hideChanged", none, [&] { emit panel()->hideChanged(true); }, [&] { return p.lastCall("SetHideMode"); },
         "SetHideMode(1) #1"},
        {"setCanvas", none, [&] { emit panel()->setCanvas(2); }, [&] { return p.lastCall("SetCanvas"); },
         "SetCanvas(2) #1"},
        {"setMoasic", none, [&] { emit panel()->setMoasic(1); }, [&] { return p.lastCall("SetMosaic"); },
         "SetMosaic(1) #1"},
        {"setSub1Ai", none, [&] { emit panel()->setSub1Ai(3); }, [&] { return p.lastCall("SetSub1Ai"); },
         "SetSub1Ai(3) #1", true},
        {"faceTracking", none, [&] { emit panel()->faceTracking(true); }, [&] { return p.lastCall("SetFaceTracking"); },
         "SetFaceTracking(1) #1"},
        {"soundTracking", none, [&] { emit panel()->soundTracking(true); },
         [&] { return p.lastCall("SetSoundTracking"); }, "SetSoundTracking(1) #1"},
        {"setGesture", none, [&] { emit panel()->setGesture(4); }, [&] { return p.lastCall("SetHandGesture"); },
         "SetHandGesture(4) #1"},
        {"setPip", none, [&] { emit panel()->setPip(true); }, [&] { return p.lastCall("SetPip"); }, "SetPip(1) #1"},
        // the overlay
        {"settingsClicked", [&] { panel()->hide(); }, [&] { emit overlay()->settingsClicked(); },
         [&] { return QString(panel()->isVisible() ? "shown" : "hidden"); }, "shown", true},
        {"setSupportStream", none, [&] { emit overlay()->setSupportStream(true); },
         [&] { return p.shown(p.panel(), "streamButton1") + " " + p.lastCall("SetMaxStreamIndex"); },
         "shown SetMaxStreamIndex(2) #1"},
        {"changeStreamCount", none, [&] { emit panel()->changeStreamCount(2); },
         [&] { return p.lastCall("SetMaxStreamIndex"); }, "SetMaxStreamIndex(1) #1"},
        {"settingsApplied",
         [&] {
             // Both hints start hidden and with their spinner on, the reverse of what the apply
             // must leave, so the reading before the signal cannot already match the one after it.
             for (int i : {1, 2}) {
                 window->hintOverlay(i)->hide();
                 window->hintOverlay(i)->setLoading(true);
             }
         },
         [&] { emit panel()->settingsApplied({stream(0, 1, 1, 1, 100, 10), stream(1, 1, 1, 1, 100, 10)}, 3); },
         [&] {
             // The signal carries two records but a count of 3. Both sub-stream hints and three
             // statistics rows follow the count, while SetBps is called once per record, so it
             // ends as "SetBps(1,100) #2".
             return QString("%1 / %2 / %3 rows / %4").arg(p.hint(1), p.hint(2)).arg(p.statisticsRows())
                 .arg(p.lastCall("SetBps"));
         },
         "shown hidden  / shown hidden  / 3 rows / SetBps(1,100) #2", false, QString(), 3000},
        {"sigGetRecordParam", [&] { overlay()->setRecordState(OverlayWidget::Starting); },
         [&] { emit overlay()->sigGetRecordParam(); },
         [&] { return p.lastCall("StartRecord").startsWith("StartRecord(" + out.path()) ? "started" : "not started"; },
         "started"},
        {"sigStopRecord", none, [&] { emit overlay()->sigStopRecord(); }, [&] { return p.lastCall("StopRecord"); },
         "StopRecord() #1", true},
        {"sigCapture", none, [&] { emit overlay()->sigCapture(); },
         [&] { return p.lastCall("GrabFrame").startsWith("GrabFrame(" + out.path()) ? "grabbed" : "not grabbed"; },
         "grabbed"},
        {"sigOpenFile", none, [&] { emit overlay()->sigOpenFile(); },
         [&] { return opener.opened.isEmpty() ? QString() : opener.opened.last().toLocalFile(); },
         QDir(out.path()).absolutePath()},
        // the controller
        {"sigPuCtPropertyTypeChanged", none, [&] { emit c->sigPuCtPropertyTypeChanged(6); },
         [&] { return p.lastCall("InitSlider"); }, "InitSlider(6) #1"},
        {"sigUpdateVideoWidgetProperty", none, [&] { emit c->sigUpdateVideoWidgetProperty(3, 42); },
         [&] { return p.lastCall("SetPuCtPropertyValue"); }, "SetPuCtPropertyValue(3,42) #1", true},
        {"sigUpdateVideoWidgetPropertyAuto", none, [&] { emit c->sigUpdateVideoWidgetPropertyAuto(3, true); },
         [&] { return p.lastCall("SetPuCtPropertyAuto"); }, "SetPuCtPropertyAuto(3,1) #1", true},
        {"sigResetVideoWidgetProperty", none, [&] { emit c->sigResetVideoWidgetProperty(4); },
         [&] { return p.lastCall("ResetPuCtProperty"); }, "ResetPuCtProperty(4) #1", true},
        {"sigUpdateFrequency", none, [&] { emit c->sigUpdateFrequency(2); },
         [&] { return p.lastCall("SetFrequency"); }, "SetFrequency(2) #1", true},
        {"sigShowOverlayInfo", none, [&] { emit c->sigShowOverlayInfo(false); },
         [&] { return p.shown(overlay(), "infoPanel"); }, "hidden", true},
        {"sigShowDataWater", none, [&] { emit c->sigShowDataWater(true); },
         [&] { return p.shown(overlay(), "dateTimeLabel"); }, "shown", true},
        {"sigShowDelayCapture", none, [&] { emit c->sigShowDelayCapture(true); },
         [&] {
             // A photo with the delay on waits for its countdown.
             photoRequests.clear();
             // Reading this state clicks the button. Before the signal the click asks for a photo
             // straight away, which reads "at once". With the delay on the click starts the
             // countdown instead, and no request has come by the time the spy is read.
             capture->click();
             return QString(photoRequests.isEmpty() ? "delayed" : "at once");
         },
         "delayed", true},
        {"sigShowScanCapture", none, [&] { emit c->sigShowScanCapture(true); },
         [&] {
             // A photo with scanning on is shared: here without a service, an error.
             emit overlay()->sigCaptureFinished(true, photo);
             // Each reading reports another finished photo. Without sharing there is no error to
             // see, so the first reading takes the full wait. The spy is not cleared between
             // readings: once an error has come, later ones return at once.
             guitest::waitUntil([&] { return !shareErrors.isEmpty(); }, 1500);
             return QString(shareErrors.isEmpty() ? "not shared" : "shared");
         },
         "shared", true},
        {"sigChangeMirror", none, [&] { emit c->sigChangeMirror(true); }, [&] { return p.lastCall("SetMirror"); },
         "SetMirror(1) #1"},
        {"sigChangeFlip", none, [&] { emit c->sigChangeFlip(true); }, [&] { return p.lastCall("SetFlip"); },
         "SetFlip(1) #1"},
        // video ready after an Apply: hints hidden, the panel takes lists again, the control
        // names are sent again
        {"sigVideoReady",
         [&] {
             // Shown first, so that its hiding can be seen.
             window->hintOverlay(0)->show();
             v->SetPuCtPropertyList({"Pu_Brightness"});
             settle();
             // The click must put the panel into its state after an Apply without starting one.
             // With the panel's signals blocked, settingsApplied does not reach the window; the
             // button's own signal still reaches the panel. The block ends with this lambda.
             const QSignalBlocker quiet(panel());
             panel()->findChild<QAbstractButton*>("applyButton")->click();
         },
         [&] { emit v->sigVideoReady(); },
         [&] {
             // Offering a list is the test of whether the panel takes lists again. Of the names
             // only the part before the count is compared. Hint and list are right within the
             // emit, while the names come after the event loop has turned, hence the two expected
             // texts of this row.
             panel()->setResolutionList(0, {"after ready"}, 0);
             return QString("%1 / %2 / names: %3")
                 .arg(p.hint(0), p.selector(p.panel(), "resolutionSelector0"),
                      p.controllerSaid("sigPuCtPropertyList").section(' ', 0, 0));
         },
         "hidden shown 开启设备中... / after ready @0 / names: Pu_Brightness", true,
         "hidden shown 开启设备中... / after ready @0 / names: "},
    };
    for (const Wire& w : wires) {
        SCOPED_TRACE(w.signal);
        if (w.prepare)
            w.prepare();
        // Lets what prepare queued run out before the log, the messages and the spies are emptied;
        // otherwise its calls would be counted as the row's own.
        settle();
        Messages::instance().clear();
        log->clear();
        p.clearSpies();
        const std::string before = w.state().toStdString(), after = w.after.toStdString();
        // If both were equal, the checks after the send would pass without any connection at work.
        EXPECT_NE(before, after) << "the value sent must be new to the receiver";
        w.send();
        const std::string within = w.state().toStdString();
        // The partial text comes first, since the one row that has it is also marked as running at
        // once.
        if (!w.within.isEmpty())
            EXPECT_EQ(within, w.within.toStdString()) << "within the emit";
        else if (w.atOnce)
            EXPECT_EQ(within, after) << "an automatic row must run within the emit";
        else
            EXPECT_EQ(within, before) << "a queued row must wait for the event loop";
        // The queued receivers run here. Rows that finish on a timer get their longer wait next,
        // and the comparison after it is made in either case, so a timeout shows the state that
        // was reached.
        settle();
        if (w.waitMs > 0)
            guitest::waitUntil([&] { return w.state().toStdString() == after; }, w.waitMs);
        EXPECT_EQ(w.state().toStdString(), after);
    }
    // Before the opener goes out of scope, as Qt would otherwise keep calling an object that is
    // gone.
    QDesktopServices::unsetUrlHandler("file");
}

// The rows whose receiver only keeps what it gets for later: connected (a disconnect finds them).
TEST_F(WiringTest, StoredReportsAreConnected)
{
    // Nothing visible changes when these two signals arrive, so the connection itself is checked:
    // the disconnect returns true if it removed one. It really is removed, so nothing that needs
    // it may follow in this test.
    for (const QMetaMethod& signal : {QMetaMethod::fromSignal(&VideoWidget::sigStreamCountReady),
                                      QMetaMethod::fromSignal(&VideoWidget::sigEnableSub1Ai)})
        EXPECT_TRUE(QObject::disconnect(view(0), signal, nullptr, QMetaMethod())) << signal.name().toStdString();
}

// Each case sends one Apply and compares the whole run of calls: one stop, then the settings of
// each stream in a fixed order, then one start. The views and hints shown are checked apart from
// that, because they follow the count and the multi-stream mode, not the records.
TEST_F(WiringTest, ApplyingStreamSettings)
{
    struct Case {
        bool multiStream;
        QVector<StreamSettings> settings;
        int count;
        Entries streamCalls; // Set* calls between the stop and the start
        bool view1, view2, hint1, hint2;
    };
    // These three lists are what s0, s1 and s2 below must turn into, each value going to its own
    // call.
    const Entries stream0 = {"SetMediaType(0,1)", "SetResolution(0,2)", "SetFps(0,3)", "SetBps(0,4000)", "SetGop(0,50)"};
    const Entries stream1 = {"SetMediaType(1,0)", "SetResolution(1,1)", "SetFps(1,2)", "SetBps(1,1000)", "SetGop(1,25)"};
    const Entries stream2 = {"SetMediaType(2,0)", "SetResolution(2,0)", "SetFps(2,0)", "SetBps(2,0)", "SetGop(2,0)"};
    auto join = [](std::initializer_list<Entries> parts) {
        Entries all;
        for (const Entries& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const StreamSettings s0 = stream(0, 1, 2, 3, 4000, 50), s1 = stream(1, 0, 1, 2, 1000, 25), s2 = stream(2, 0, 0, 0, 0, 0);
    // The mode is switched on once and not off again, so the cases without it come first. The case
    // of count 3 with two records shows the two rules side by side: ten settings calls, but both
    // sub-stream views visible.
    const Case cases[] = {
        {false, {s0}, 1, stream0, false, false, false, false},
        // multi-stream mode off: no sub-stream view, whatever the count
        {false, {s0, s1}, 2, join({stream0, stream1}), false, false, true, false},
        {true, {s0}, 1, stream0, false, false, false, false},
        {true, {s0, s1}, 2, join({stream0, stream1}), true, false, true, false},
        {true, {s0, s1, s2}, 3, join({stream0, stream1, stream2}), true, true, true, true},
        // a count beyond the list reads only the records there are
        {true, {s0, s1}, 3, join({stream0, stream1}), true, true, true, true},
        // a stream id outside 0-2 is skipped
        {true, {s0, stream(5, 1, 1, 1, 1, 1)}, 2, stream0, true, false, true, false},
    };
    bool multiStream = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "multi-stream " << c.multiStream << ", " << c.settings.size()
                                        << " records, count " << c.count);
        if (c.multiStream && !multiStream) {
            // Sent just once, when the first multi-stream case is reached. It causes calls of its
            // own, which settle() lets pass before the log index for the case is taken.
            emit overlay()->setSupportStream(true);
            settle();
            multiStream = true;
        }
        ASSERT_EQ(multiStream, c.multiStream) << "cases with the mode off come first";
        const size_t from = log->size();
        emit panel()->settingsApplied(c.settings, c.count);
        EXPECT_TRUE(callsFrom(from).empty()) << "queued: nothing within the emit";
        // The start comes last and after a pause, so once it is in the log the calls before it are
        // there as well.
        ASSERT_TRUE(guitest::waitUntil([&] { return !callsFrom(from, {"StartPreview"}).empty(); }));
        // "Set" takes in every setter, not just the five expected for each stream, so an extra
        // setting sent during the apply fails the comparison too.
        const Entries calls = callsFrom(from, {"StopPreview", "Set", "StartPreview"});
        Entries expected = {"StopPreview()"};
        expected.insert(expected.end(), c.streamCalls.begin(), c.streamCalls.end());
        expected.push_back("StartPreview()");
        EXPECT_EQ(calls, expected);
        EXPECT_EQ(view(1)->isVisible(), c.view1);
        EXPECT_EQ(view(2)->isVisible(), c.view2);
        // Asked relative to the view, as the hint is its child. In the second case the hint of
        // view 1 counts as shown although the view itself is hidden.
        EXPECT_EQ(window->hintOverlay(1)->isVisibleTo(view(1)), c.hint1);
        EXPECT_EQ(window->hintOverlay(2)->isVisibleTo(view(2)), c.hint2);
        // Hidden again, so that the next case must show them itself.
        for (int i : {1, 2})
            window->hintOverlay(i)->hide();
    }
}

// A second request within an apply's pause replaces it: the preview starts once, as the last
// request says. A camera that goes meanwhile gets no start at all.
TEST_F(WiringTest, OverlappingAppliesAndRestartsStartThePreviewOnceAsTheLastOneSays)
{
    // State 2 means a camera is there; the cases below put it back each time, so each starts an
    // apply that would be carried out if nothing came in between.
    emit view(0)->sigCameraState(2);
    settle();
    // The two differ in every setting, so a single call left over from the first request can be
    // told from those of the last.
    const StreamSettings first = stream(0, 1, 1, 1, 100, 10), last = stream(0, 2, 0, 3, 300, 30);
    const Entries lastCalls = {"SetMediaType(0,2)", "SetResolution(0,0)", "SetFps(0,3)", "SetBps(0,300)",
                               "SetGop(0,30)"};
    const struct {
        const char* what;
        std::function<void()> then;
        Entries expected; // Open, Set and Start calls after the first apply
    } cases[] = {
        {"apply again", [&] { emit panel()->settingsApplied({last}, 1); },
         [&] {
             Entries e = lastCalls;
             e.push_back("StartPreview()");
             return e;
         }()},
        {"choose a camera", [&] { emit panel()->deviceSelected(0); }, {"OpenCamera(0)", "StartPreview()"}},
        {"camera gone", [&] { emit view(0)->sigCameraState(0); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        emit view(0)->sigCameraState(2);
        settle();
        const size_t from = log->size();
        emit panel()->settingsApplied({first}, 1);
        // Long enough for the first request to be handled, short enough that its start is still
        // waiting. The second event falls into that gap.
        QTest::qWait(150);
        c.then();
        // Well past both pauses.
        QTest::qWait(1500);
        // None of the first request's settings may appear, not merely no second start. Stops are
        // left out of the comparison, since this test is about what is opened, set and started.
        EXPECT_EQ(callsFrom(from, {"OpenCamera", "Set", "StartPreview"}), c.expected);
    }
}

TEST_F(WiringTest, StreamCountsSetTheMaximumStreamIndexOnlyInMultiStreamMode)
{
    // Kept through the next step too: the check after switching the mode on looks at both, and
    // shows that the earlier count of 3 was dropped and not sent late.
    size_t from = log->size();
    emit panel()->changeStreamCount(3);
    settle();
    EXPECT_TRUE(callsFrom(from, {"SetMaxStreamIndex"}).empty());

    emit overlay()->setSupportStream(true);
    settle();
    EXPECT_EQ(callsFrom(from, {"SetMaxStreamIndex"}), Entries{"SetMaxStreamIndex(2)"});
    EXPECT_TRUE(panel()->isVisible());

    // The index is the count less one, so 1, 2 and 3 give 0, 1 and 2. Counts of 0 and 4 lie
    // outside the range and cause no call.
    const std::pair<int, Entries> cases[] = {
        {1, {"SetMaxStreamIndex(0)"}}, {2, {"SetMaxStreamIndex(1)"}}, {3, {"SetMaxStreamIndex(2)"}}, {0, {}}, {4, {}}};
    for (const auto& c : cases) {
        from = log->size();
        emit panel()->changeStreamCount(c.first);
        settle();
        EXPECT_EQ(callsFrom(from, {"SetMaxStreamIndex"}), c.second) << "count " << c.first;
    }
}

TEST_F(WiringTest, StreamChoicesGoToTheViewOfTheirStreamAndIgnoreOthers)
{
    const size_t from = log->size();
    emit panel()->mediaChanged(1, 2);
    emit panel()->resolutionChanged(2, 3);
    emit panel()->fpsChanged(0, 1);
    // Streams 3 and -1 have no view. They are sent among valid choices so that the check below
    // shows them skipped while the others still arrive, in the order they were made.
    emit panel()->fpsChanged(3, 1);
    emit panel()->mediaChanged(-1, 1);
    EXPECT_TRUE(callsFrom(from).empty());
    settle();
    EXPECT_EQ(callsFrom(from, {"Set"}), (Entries{"SetMediaType(1,2)", "SetResolution(2,3)", "SetFps(0,1)"}));
    EXPECT_TRUE(callsFrom(from, {"StopPreview", "StartPreview"}).empty()) << "no restart";
}

// ---- camera state ------------------------------------------------------------------------------

TEST_F(WiringTest, AReplugAfterACameraChoiceShowsThePanelAgain)
{
    // Checked with isVisibleTo(panel()) throughout, as the panel itself need not be open in this
    // test.
    QWidget* content = panel()->findChild<QWidget*>("contentWidget");
    ASSERT_TRUE(content);
    ASSERT_TRUE(guitest::waitUntil([&] { return content->isVisibleTo(panel()); })) << "first video ready";

    // The user picks a camera: the preview restarts on it.
    size_t from = log->size();
    emit panel()->deviceSelected(0);
    settle();
    // The start is waited for because the restart does not end within settle(). The unplugging
    // below must come after it, or it would cancel that start.
    ASSERT_TRUE(guitest::waitUntil([&] { return !callsFrom(from, {"StartPreview"}).empty(); }));
    EXPECT_EQ(callsFrom(from, {"StopPreview", "OpenCamera", "StartPreview"}),
              (Entries{"StopPreview()", "OpenCamera(0)", "StartPreview()"}));

    // Unplugged: the hint says so and the panel shows its loader.
    emit view(0)->sigCameraState(0);
    settle();
    EXPECT_TRUE(window->hintOverlay(0)->isVisibleTo(view(0)));
    EXPECT_FALSE(content->isVisibleTo(panel()));

    // Plugged in again: camera state 2, then the preview runs.
    emit view(0)->sigCameraState(2);
    // The camera state is queued but video ready is handled within its emit. Without this wait the
    // window would still take the camera for missing when the video is ready and would ignore it.
    settle();
    emit view(0)->sigVideoReady();
    // No event loop turn in between: the panel and the hint have to change within the emit.
    EXPECT_TRUE(content->isVisibleTo(panel()));
    EXPECT_FALSE(window->hintOverlay(0)->isVisibleTo(view(0)));
}

TEST_F(WiringTest, VideoReadyChangesNothingWithoutACamera)
{
    emit view(0)->sigCameraState(0);
    // The missing camera must have been taken in before video ready is sent, for the same reason
    // of order.
    settle();
    const size_t from = log->size();
    emit view(0)->sigVideoReady();
    EXPECT_TRUE(window->hintOverlay(0)->isVisibleTo(view(0)));
    EXPECT_TRUE(callsFrom(from).empty());
}

TEST_F(WiringTest, ACameraListChangeRestartsOnlyWhenTold)
{
    // The second argument asks for the restart. The first list passes false and leaves the preview
    // alone; the second passes true, with -1 as the index, and the window then opens camera 0 of
    // the new list. The index is taken once, so the second check also covers the first change.
    size_t from = log->size();
    emit view(0)->sigUpdateCameraList({"Cam A", "Cam B"}, false, 0, false);
    settle();
    EXPECT_TRUE(callsFrom(from, {"StopPreview", "OpenCamera", "StartPreview"}).empty());
    emit view(0)->sigUpdateCameraList({"Cam B"}, true, -1, true);
    settle();
    ASSERT_TRUE(guitest::waitUntil([&] { return !callsFrom(from, {"StartPreview"}).empty(); }));
    EXPECT_EQ(callsFrom(from, {"StopPreview", "OpenCamera", "StartPreview"}),
              (Entries{"StopPreview()", "OpenCamera(0)", "StartPreview()"}));
}

// ---- photos and recordings ---------------------------------------------------------------------

TEST_F(WiringTest, TwoPhotosInOneSecondKeepBothFilesAndReportTheirOwnResults)
{
    // A fixed clock puts both photos in the same second and makes their names predictable.
    window->setCaptureClock([] { return QDateTime(QDate(2027, 1, 2), QTime(3, 4, 5)); });
    const QDir dir(out.path());
    {
        // The plain name for that second is taken already, so the first new photo has to go to _1,
        // and this content must still be there afterwards.
        QFile earlier(dir.filePath("20270102_030405.jpg"));
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
    }
    QSignalSpy results(overlay(), &OverlayWidget::sigCaptureFinished);
    const size_t from = log->size();
    emit overlay()->sigCapture();
    // Sent before the event loop turns, so the second request is handled while the first has no
    // file yet. It still gets _2: names already given out count, not just files found on disk.
    emit overlay()->sigCapture();
    settle();
    const std::string first = dir.filePath("20270102_030405_1.jpg").toStdString();
    const std::string second = dir.filePath("20270102_030405_2.jpg").toStdString();
    EXPECT_EQ(callsFrom(from, {"GrabFrame"}), (Entries{"GrabFrame(" + first + ")", "GrabFrame(" + second + ")"}));
    QFile earlier(dir.filePath("20270102_030405.jpg"));
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), QByteArray("earlier"));

    // The second photo's file appears: only its watch reports success; the first fails later.
    QTimer::singleShot(100, [&] {
        // Only the second photo's file is written. The first one's watch has to run out and report
        // failure under its own name, without picking up the other's success.
        QFile f(QString::fromStdString(second));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("jpeg");
    });
    // Two results, the success first. The strings the timer's lambda refers to live in this
    // function, which waits here well past the moment it fires.
    ASSERT_TRUE(guitest::waitUntil([&] { return results.size() == 2; }, 4000));
    EXPECT_EQ(results[0][0].toBool(), true);
    EXPECT_EQ(results[0][1].toString().toStdString(), second);
    EXPECT_EQ(results[1][0].toBool(), false);
    EXPECT_EQ(results[1][1].toString().toStdString(), first);
    // Time for a surplus report to show itself; each photo may be reported once.
    QTest::qWait(300);
    EXPECT_EQ(results.size(), 2);
}

TEST_F(WiringTest, ARecordingIsNamedAfterTheTimeAndAFailedStartIsReported)
{
    window->setCaptureClock([] { return QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)); });
    const QString path = QDir(out.path()).filePath("20261231_235959.mp4");
    size_t from = log->size();
    // Puts the overlay where a click on record leaves it, waiting for the start it has asked for.
    overlay()->setRecordState(OverlayWidget::Starting);
    emit overlay()->sigGetRecordParam();
    settle();
    EXPECT_EQ(callsFrom(from, {"StartRecord"}), Entries{"StartRecord(" + path.toStdString() + ")"});

    // The same second again: the name of the earlier recording is not reused.
    fake->recordResult = false;
    // A fresh index, so that the first recording's call does not count again. The clock still
    // shows the same second, which forces the _1 name.
    from = log->size();
    Messages::instance().clear();
    overlay()->setRecordState(OverlayWidget::Starting);
    emit overlay()->sigGetRecordParam();
    settle();
    const QString second = QDir(out.path()).filePath("20261231_235959_1.mp4");
    EXPECT_EQ(callsFrom(from, {"StartRecord"}), Entries{"StartRecord(" + second.toStdString() + ")"});
    // The result is read from the window's log line. The comparison is with the whole line, so its
    // wording and the quotes round the path are fixed by this test.
    EXPECT_TRUE(Messages::instance().lines().contains("MainWindow: startRecord \"" + second + "\" ok: false"))
        << Messages::instance().lines().join('\n').toStdString();
}

// A restart handled between the record click and the start it asked for (its request came
// first): the start is made and stopped before the preview stops, and reported with its own
// file; nothing is recorded behind the idle controls afterwards.
TEST_F(WiringTest, ARestartBeforeTheStartRequestIsHandledEndsTheStart)
{
    window->setCaptureClock([] { return QDateTime(QDate(2027, 3, 4), QTime(5, 6, 7)); });
    const QString path = QDir(out.path()).filePath("20270304_050607.mp4");
    auto* record = overlay()->findChild<QAbstractButton*>("recordButton");
    ASSERT_TRUE(record);
    // Makes the stop report that the file was not finished, which is what leads to the failure
    // message checked at the end.
    fake->stopResult = false; // no picture came: the file is not completed
    const size_t from = log->size();
    // Both this and the click queue a request for the window. Emitted first, the restart is
    // handled first, and so it meets an overlay that is already starting while the start request
    // itself still waits.
    emit view(0)->sigUpdateCameraList({"Cam B"}, true, -1, true);
    record->click();
    EXPECT_EQ(overlay()->recordState(), OverlayWidget::Starting);
    settle();
    EXPECT_EQ(overlay()->recordState(), OverlayWidget::Idle);
    ASSERT_TRUE(guitest::waitUntil([&] { return !callsFrom(from, {"StartPreview"}).empty(); }));
    // The recording is started and stopped ahead of StopPreview(), and just once each: the request
    // still in the queue must not start another when its turn comes.
    EXPECT_EQ(callsFrom(from, {"StartRecord", "StopRecord", "StopPreview"}),
              (Entries{"StartRecord(" + path.toStdString() + ")", "StopRecord()", "StopPreview()"}));
    const auto* toast = overlay()->findChild<QLabel*>("toast");
    ASSERT_TRUE(toast);
    // The message names the file that was asked for, so the user can tell which recording failed.
    EXPECT_EQ(toast->text(), QString::fromUtf8("录像失败：%1").arg(path));
}

// A device change that asks for a restart while the camera in use stays (none was open to the
// view's knowledge) waits for what the user started: the recording runs to its stop, the
// countdown to its photo, a photo to its result; then the restart is made. A later change that
// finds the camera in use open wants it no more.
TEST_F(WiringTest, ARestartWaitsForWhatTheUserStarted)
{
    auto* capture = overlay()->findChild<QAbstractButton*>("captureButton");
    auto* countdown = overlay()->findChild<QLabel*>("countdownLabel");
    ASSERT_TRUE(capture && countdown);
    const Entries restartCalls = {"StopPreview()", "OpenCamera(0)", "StartPreview()"};
    // The photo the camera was asked for appears, as the model would write it.
    const auto writePhoto = [&](size_t from) {
        const Entries grabs = callsFrom(from, {"GrabFrame("});
        ASSERT_EQ(grabs.size(), 1u);
        // Cuts the path out of the log entry: "GrabFrame(" is 10 characters and the closing
        // bracket 1. For "GrabFrame(/a.jpg)", 17 characters long, that is 6 from position 10,
        // "/a.jpg".
        const std::string path = grabs[0].substr(10, grabs[0].size() - 11);
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("jpeg");
    };
    // Brings a recording up in the order the window sees it: starting, the request handled, then
    // recording. The last state is set by hand.
    const auto startRecording = [&] {
        overlay()->setRecordState(OverlayWidget::Starting);
        emit overlay()->sigGetRecordParam();
        settle();
        overlay()->setRecordState(OverlayWidget::Recording);
    };
    struct Case {
        // begin starts the user's work and runs tells whether it is still going after the device
        // change. end finishes it; it is given the log index of the case, because a photo's path
        // has to be looked up among the calls made since then.
        const char* what;
        std::function<void()> begin;
        std::function<bool()> runs;
        std::function<void(size_t)> end;
        Entries calls; // of the user's work and the restart, from the device change on
        // A later change, before the end, that finds the camera in use open.
        bool foundOpen = false;
    };
    const Case cases[] = {
        {"recording",
         startRecording,
         [&] { return overlay()->recordState() == OverlayWidget::Recording; },
         [&](size_t) { overlay()->setRecordState(OverlayWidget::Stopping); },
         {"StopRecord()", "StopPreview()", "OpenCamera(0)", "StartPreview()"}},
        {"countdown",
         [&] {
             overlay()->setShowDelayCapture(true);
             capture->click();
         },
         [&] { return countdown->isVisible(); },
         [&](size_t from) {
             // The ticks are called directly, so the countdown runs out without its seconds
             // passing. The photo is then requested through a queued signal, hence the settle()
             // before its path is looked up.
             for (int i = 0; i < 10; ++i)
                 overlay()->onCountdownTick();
             settle();
             writePhoto(from);
         },
         {"GrabFrame", "StopPreview()", "OpenCamera(0)", "StartPreview()"}},
        {"photo",
         [&] {
             // The case before left the delay on; without it the click takes the photo at once.
             overlay()->setShowDelayCapture(false);
             capture->click();
         },
         [&] { return true; },
         [&](size_t from) { writePhoto(from); },
         {"GrabFrame", "StopPreview()", "OpenCamera(0)", "StartPreview()"}},
        {"recording, the camera in use found open later",
         startRecording,
         [&] { return overlay()->recordState() == OverlayWidget::Recording; },
         [&](size_t) { overlay()->setRecordState(OverlayWidget::Stopping); },
         {"StopRecord()"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // File names carry the time to the second, so waiting past it keeps the cases from getting
        // numbered names because of each other.
        QTest::qWait(1100); // a new second: new file names
        const size_t from = log->size();
        c.begin();
        settle();
        // The restart is asked for by the second argument, while the last one is false, so it may
        // wait. In the test above the last one is true, and there the restart ended the recording
        // at once.
        emit view(0)->sigUpdateCameraList({"Cam A", "Cam B"}, true, -1, false);
        settle();
        // GrabFrame is left out here because the photo case has already made that call; its
        // restart waits for the result.
        EXPECT_TRUE(callsFrom(from, {"StopRecord", "StopPreview", "OpenCamera", "StartPreview"}).empty())
            << "the restart did not wait";
        EXPECT_TRUE(c.runs()) << "what the user started ended";
        if (c.foundOpen) {
            // The same list without a restart and with an index for the camera in use. It must
            // withdraw the waiting request, not just add nothing to it.
            emit view(0)->sigUpdateCameraList({"Cam A", "Cam B"}, false, 1, false);
            settle();
        }
        c.end(from);
        if (!c.foundOpen) {
            ASSERT_TRUE(guitest::waitUntil([&] { return !callsFrom(from, {"StartPreview"}).empty(); }, 5000))
                << "no restart after the end";
        } else {
            // There is no start to wait for in this case, so it allows some time in which a wrong
            // one would show up.
            QTest::qWait(300);
        }
        Entries calls = callsFrom(from, {"StopRecord", "GrabFrame", "StopPreview", "OpenCamera", "StartPreview"});
        for (std::string& e : calls) {
            // The path holds the time of day, so just the name of the call is compared.
            if (e.rfind("GrabFrame", 0) == 0)
                e = "GrabFrame";
        }
        EXPECT_EQ(calls, c.calls);
        // The next case needs the controls free again before it begins its own work.
        ASSERT_TRUE(guitest::waitUntil([&] { return overlay()->recordState() == OverlayWidget::Idle; }));
    }
}

// A recording takes the record dialog's choices: keep the audio or not, and the microphone.
TEST_F(WiringTest, ARecordingStartsWithTheChosenMicrophoneAndAudioSetting)
{
    CameraController* controller = window->controller();
    // The list comes with microphone 0 as the choice, so the pick of 1 on the next line can be
    // told from the default. Turning the audio off below serves the same end.
    controller->SetAudioList({"Mic A", "Mic B"}, 0);
    controller->selectAudio(1);
    controller->setRecordKeepAudio(false);
    const size_t from = log->size();
    overlay()->setRecordState(OverlayWidget::Starting);
    emit overlay()->sigGetRecordParam();
    settle();
    const Entries calls = callsFrom(from, {"SetRecordKeepAudio", "SelectAudioInput", "StartRecord"});
    // Both choices must reach the presenter before StartRecord, so the order counts as much as the
    // values. Of the last call only the name is compared, since its path depends on the clock.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], "SetRecordKeepAudio(0)");
    EXPECT_EQ(calls[1], "SelectAudioInput(1)");
    EXPECT_EQ(calls[2].rfind("StartRecord(", 0), 0u);
}

// The model ended the recording by itself: the program stops it as the stop button would, so
// the file and the microphone are released and the next recording can start.
TEST_F(WiringTest, ARecordingThatEndedByItselfIsStoppedOnce)
{
    // Set directly, as this test needs the overlay's state and not a start.
    overlay()->setRecordState(OverlayWidget::Recording);
    fake->recordResult = false;
    size_t from = log->size();
    emit view(0)->sigRecordFailed(QStringLiteral("录像失败：写入文件出错，录像已停止"));
    EXPECT_TRUE(callsFrom(from, {"StopRecord"}).empty()) << "the report is queued";
    settle();
    EXPECT_EQ(callsFrom(from, {"StopRecord"}), Entries{"StopRecord()"});
    EXPECT_EQ(overlay()->recordState(), OverlayWidget::Idle);

    // A report after a stop (the stop's own message) stops nothing more.
    from = log->size();
    // The overlay is idle by now, and that is what must keep a late report from stopping anything
    // again.
    emit view(0)->sigRecordFailed(QStringLiteral("录像失败：没有收到视频关键帧"));
    settle();
    EXPECT_TRUE(callsFrom(from, {"StopRecord"}).empty());
}

// The update check starts one second after the window, once.
TEST_F(WiringTest, TheUpdateCheckStartsOneSecondAfterStart)
{
    // SetUp already waits for the first preview start. On a slow machine that alone can take the
    // second, so this check is made only while there is clearly time left.
    if (created.elapsed() < 900) {
        EXPECT_EQ(updateChecks(), 0) << "started early";
    }
    ASSERT_TRUE(guitest::waitUntil([&] { return updateChecks() > 0; }, 5000));
    // The clock began just before the constructor, so a full second after the window was built is
    // at least 1000 ms here.
    EXPECT_GE(created.elapsed(), 1000);
    // Longer than the first delay, so a repeating timer would have brought a second check.
    QTest::qWait(1500);
    EXPECT_EQ(updateChecks(), 1);
}

// The open-folder button opens the output folder with the desktop's handler, and nothing
// when the folder is missing.
TEST_F(WiringTest, TheOpenFolderButtonOpensTheOutputFolder)
{
    FolderOpener opener;
    QDesktopServices::setUrlHandler("file", &opener, "open");
    emit overlay()->sigOpenFile();
    settle();
    // Compares the whole list: the right folder, and opened once.
    EXPECT_EQ(opener.opened, QList<QUrl>{QUrl::fromLocalFile(QDir(out.path()).absolutePath())});

    opener.opened.clear();
    // A path below the temporary folder that was not created.
    window->controller()->setRecordOutputDir(QDir(out.path()).filePath("missing"));
    emit overlay()->sigOpenFile();
    settle();
    EXPECT_TRUE(opener.opened.isEmpty());
    QDesktopServices::unsetUrlHandler("file");
}

// ---- AI feature states -------------------------------------------------------------------------

TEST_F(WiringTest, AiFeatureStatesReachTheIconTheCameraAndThePanel)
{
    // One event, the icon codes it must log and the commands it must send to the camera. Both
    // lists are compared whole, so an empty one says that nothing of the kind may happen.
    struct Step {
        std::function<void()> act;
        std::vector<int> icons;
        Entries commands;
    };
    // The steps share one window, and some depend on what came before. A report from the camera
    // changes the icon but sends no command back, while a choice in the panel sends its command
    // even when the icon stays. Gesture codes are used as they are, canvas 2 gives 102, mosaic 1
    // gives 201, sub-stream AI 2 gives 302, and either kind of tracking works with 20 and 0.
    const Step steps[] = {
        {[&] { emit view(0)->checkedHandGesture(0); }, {}, {}},
        {[&] { emit view(0)->checkedHandGesture(5); }, {5}, {}},
        {[&] { emit panel()->setGesture(0); }, {0}, {"SetHandGesture(0)"}},
        {[&] { emit view(0)->sigCheckFaceTracking(true); }, {20}, {}},
        {[&] { emit view(0)->sigCheckSoundTracking(false); }, {}, {}},
        {[&] { emit view(0)->sigCheckFaceTracking(false); }, {0}, {}},
        {[&] { emit view(0)->sigCheckSoundTracking(false); }, {0}, {}},
        {[&] { emit panel()->setCanvas(0); }, {}, {"SetCanvas(0)"}},
        {[&] { emit panel()->setCanvas(2); }, {102}, {"SetCanvas(2)"}},
        {[&] { emit view(0)->sigCheckedCanvas(3); }, {103}, {}},
        {[&] { emit panel()->setMoasic(5); }, {}, {"SetMosaic(5)"}},
        {[&] { emit panel()->setMoasic(1); }, {201}, {"SetMosaic(1)"}},
        {[&] { emit view(0)->sigCheckSub1Ai(2); }, {302}, {}},
        {[&] { emit panel()->faceTracking(true); }, {20}, {"SetFaceTracking(1)"}},
        {[&] { emit panel()->soundTracking(false); }, {0}, {"SetSoundTracking(0)"}},
    };
    // Limits the comparison to the feature commands, so other presenter calls that happen to fall
    // into a step do not matter.
    const std::vector<std::string> commands = {"SetHandGesture", "SetCanvas", "SetMosaic", "SetSub1Ai",
                                               "SetFaceTracking", "SetSoundTracking"};
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "step " << n++);
        Messages::instance().clear();
        const size_t from = log->size();
        step.act();
        // The icon and the commands are both checked after this one wait, as the signals in the
        // steps are handled through the event loop.
        settle();
        EXPECT_EQ(Messages::instance().iconCodes(), step.icons);
        EXPECT_EQ(callsFrom(from, commands), step.commands);
    }
    // The sub-stream AI choice runs at once.
    const size_t from = log->size();
    emit panel()->setSub1Ai(1);
    EXPECT_EQ(callsFrom(from, commands), Entries{"SetSub1Ai(1)"});

    // The camera's reports reach the image page's rows.
    CameraSettingImagePage* page = panel()->imagePage();
    ASSERT_NE(page, nullptr);
    // Reads the switch itself, which works whether or not the page is shown. A row that is not
    // found is reported as a failure, so the false returned then cannot pass for a switch that is
    // off.
    const auto rowOn = [&](const QString& text) {
        for (SwitchRow* row : page->findChildren<SwitchRow*>())
            if (row->findChild<QLabel*>()->text() == text)
                return row->switchButton()->isChecked();
        ADD_FAILURE() << "no row " << text.toStdString();
        return false;
    };
    // Each feature is reported on and then off. The off report follows an on one, so it has to
    // change the switch and cannot pass on the state the row started with.
    const struct {
        std::function<void()> report;
        const char* row;
        bool on;
    } reports[] = {
        {[&] { emit view(0)->sigCheckFaceTracking(true); }, "人脸跟踪", true},
        {[&] { emit view(0)->sigCheckFaceTracking(false); }, "人脸跟踪", false},
        {[&] { emit view(0)->sigCheckSoundTracking(true); }, "声音跟踪", true},
        {[&] { emit view(0)->sigCheckSoundTracking(false); }, "声音跟踪", false},
    };
    for (const auto& r : reports) {
        SCOPED_TRACE(testing::Message() << r.row << " " << r.on);
        r.report();
        settle();
        EXPECT_EQ(rowOn(QString::fromUtf8(r.row)), r.on);
    }
}

} // namespace

#include "main_window_wiring_test.moc"
