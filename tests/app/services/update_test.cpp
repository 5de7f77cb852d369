/*
 * Follows an update from version check to installer start, with UpdateManager and UpgradeWidget as
 * the clients. The plain HTTP server answers checks and the HTTPS server serves packages, signed
 * with keys made for each test. Clicks on the confirm button carry a window from the offer (page
 * 0) through the download (page 1) to the install page (page 2), and a failure takes it back to
 * page 0. Most tests keep events moving with waitUntil(); those that expect the program to quit
 * use runLoop(), and deferred deletions need flushDeletes().
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include "CameraController.h"
#include "PhotoShareManager.h"
#include "UpdateManager.h"
#include "UpgradeWidget.h"
#include "service_test_support.h"

using servicetest::TestServer;
using servicetest::waitUntil;

namespace {

// The version taken as installed: dotted parts, then a build number in brackets.
const QString kLocal = "1.0.1(20260320)";

// UpdateManager opens its windows itself, so tests find them among the application's top-level
// widgets. Hidden windows are included.
QList<UpgradeWidget*> upgradeWindows()
{
    QList<UpgradeWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* u = qobject_cast<UpgradeWidget*>(w))
            out << u;
    return out;
}

// processEvents() does not deliver deferred deletions, so objects released with deleteLater()
// would stay alive while a test waits. Sending that event type explicitly destroys them now.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(UpdateVersionTest, CompareVersion)
{
    const struct {
        const char* a;
        const char* b;
        int result;
    } cases[] = {
        {"1.0.2", "1.0.1(20260320)", 1},
        {"1.0.1", "1.0.1(20260320)", 0},
        {"1.0.1(20260320)", "1.0.1(20260320)", 0},
        {"1.0.1.0(20260320)", "1.0.1(20260320)", 0},
        {"1.0.1(20260321)", "1.0.1(20260320)", 1},
        {"1.0.1(20260319)", "1.0.1(20260320)", -1},
        {"1.0(20990101)", "1.0.1(20260320)", -1},
        {"1.0.1a", "1.0.1(20260320)", -1},
        {"1..1", "1.0.1", 0},
        {"", "0", 0},
        {"2", "1.9.9", 1},
        {"1.10", "1.9", 1},
        {"1.0.1(x)", "1.0.1(5)", -1},
        // Only plain digits make a number.
        {" 2", "1", -1},
        {"+2", "1", -1},
        {"2 ", "1", -1},
        {"1.-1", "1.0", 0},
        {"99999999999", "1", -1},
    };
    // Each pair is also compared the other way round, which must give the opposite sign.
    for (const auto& c : cases) {
        EXPECT_EQ(UpdateManager::compareVersion(c.a, c.b), c.result) << c.a << " vs " << c.b;
        EXPECT_EQ(UpdateManager::compareVersion(c.b, c.a), -c.result) << c.b << " vs " << c.a;
    }
    // The upgrade window's own comparison counts the build number as a fourth part.
    EXPECT_EQ(UpgradeWidget::compareVersion("1.0.1", "1.0.1(20260320)"), -1);
    // Here a missing build is 0, so 1.0.1 is older than 1.0.1(20260320), while UpdateManager calls
    // them equal.
    EXPECT_EQ(UpgradeWidget::compareVersion("1.0.1(20260321)", "1.0.1(20260320)"), 1);
    // A leading "v", dashes and the blank before the bracket make no difference.
    EXPECT_EQ(UpgradeWidget::compareVersion("v1-0-1 (20260320)", "1.0.1(20260320)"), 0);
}

// The name is the last path segment after percent-decoding, and empty when it cannot serve as a
// plain file name. Decoding comes first: "..%2Fevil" turns into a path with a slash and "%2E%2E"
// into "..", so both are refused. A slash in the query does not count, and a leading dash is
// refused because a command could read it as an option.
TEST(UpdateVersionTest, PackageFileNames)
{
    const struct {
        const char* url;
        const char* name;
    } cases[] = {
        {"https://h/d/Oskora%20Setup.run", "Oskora Setup.run"},
        {"https://h/d/setup.run?x=/y", "setup.run"},
        {"https://h/d/", ""},
        {"https://h", ""},
        {"https://h/d/..%2Fevil", ""},
        {"https://h/d/..%2f..%2fevil", ""},
        {"https://h/d/%2E%2E", ""},
        {"https://h/d/.", ""},
        {"https://h/d/a%00b", ""},
        {"https://h/d/-rf", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpgradeWidget::packageFileName(QUrl(c.url)), QString::fromUtf8(c.name)) << c.url;
}

// Gives each test its own cache folder, two signing keys and both servers, so that download folder
// and request logs start empty.
class UpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.ok());
        ASSERT_TRUE(https_.ok());
        ASSERT_TRUE(http_.ok());
        // The download folder lies under XDG_CACHE_HOME, so it is redirected before any window is
        // created; TearDown() puts the old value back.
        oldCache_ = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", tmp_.file("cache").toLocal8Bit());
        key_ = testtools::MakeSigningKey(tmp_.path(), "update");
        otherKey_ = testtools::MakeSigningKey(tmp_.path(), "other");
        ASSERT_FALSE(key_.publicBase64.isEmpty());
        marker_ = tmp_.file("marker.txt");
        // A shell script that writes its argument count and then each argument on a line of its
        // own to marker_. The marker's existence therefore proves that a package was started. The
        // exit keeps the shell from running into padding or signature bytes behind it.
        installer_ = ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + marker_ + "'\nexit 0\n").toUtf8();
    }
    void TearDown() override
    {
        // Windows left by a failed test would be counted by the next one that calls
        // upgradeWindows().
        for (UpgradeWidget* w : upgradeWindows())
            delete w;
        qputenv("XDG_CACHE_HOME", oldCache_);
    }

    // The word "default" stands for the public half of key_; any other value, the empty one
    // included, is passed on as it is.
    UpdateService config(const QUrl& updateUrl = {}, const QByteArray& key = "default")
    {
        QProcessEnvironment env;
        env.insert("OSKORA_CONFIG", tmp_.file("none.conf"));
        env.insert("OSKORA_UPDATE_SERVICE_URL", updateUrl.toString());
        env.insert("OSKORA_UPDATE_PUBLIC_KEY", key == "default" ? key_.publicBase64 : key);
        return AppConfig::load(env).updateService();
    }

    // Serves bytes as /pkg/<name> on the HTTPS server and returns its address.
    QString servePackage(const QByteArray& bytes, const QString& name = "Oskora%20Setup.run",
                         QJsonObject extra = {})
    {
        // Each package gets a new file, so serving another under the same name leaves the earlier
        // bytes alone.
        const QString file = tmp_.file("served-" + QString::number(++served_));
        EXPECT_TRUE(testtools::WriteAll(file, bytes));
        extra["body_file"] = file;
        // The route is registered with the decoded path while the returned address keeps its
        // escapes: "/pkg/Oskora Setup.run" against "/pkg/Oskora%20Setup.run".
        https_.setRoute("GET /pkg/" + QUrl::fromPercentEncoding(name.toUtf8()), extra);
        return https_.baseUrl().toString() + "/pkg/" + name;
    }

    QString folder() const { return tmp_.file("cache/Oskora/OskoraUpdates"); }
    // Hidden and system entries are listed too, so a partial file under a dotted name or a
    // dangling link would not go unnoticed.
    QStringList folderEntries() const
    {
        return QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    // Page 0 is the offer, 1 the running download, 2 the finished one waiting to be installed.
    static int page(UpgradeWidget* w) { return w->findChild<QStackedWidget*>("contentStackedWidget")->currentIndex(); }
    static QString message(UpgradeWidget* w) { return w->findChild<QLabel*>("messageLabel")->text(); }
    static QPushButton* confirm(UpgradeWidget* w) { return w->findChild<QPushButton*>("confirmButton"); }
    static QPushButton* cancel(UpgradeWidget* w) { return w->findChild<QPushButton*>("cancelButton"); }

    // A window that has been offered the package, with its download confirmed and run
    // to its end (page 0 on failure, page 2 on success).
    std::unique_ptr<UpgradeWidget> download(const QString& url, qint64 size)
    {
        return downloadWith(config(), url, size, "1.0.2");
    }
    // Returns once the window has left page 1. A download refused at the click never gets there,
    // so the wait ends at once on page 0. Callers must check the page themselves, as both outcomes
    // return a window.
    std::unique_ptr<UpgradeWidget> downloadWith(const UpdateService& service, const QString& url, qint64 size,
                                                const QString& version)
    {
        auto w = std::make_unique<UpgradeWidget>("OskoraWin", kLocal, 2, nullptr, service);
        w->setDownloadInfo(url, size, version);
        w->show();
        confirm(w.get())->click();
        EXPECT_TRUE(waitUntil([&] { return page(w.get()) != 1; }));
        return w;
    }

    // Runs the event loop with action queued; the loop ends by the program's quit (0) or
    // after ms (77).
    static int runLoop(const std::function<void()>& action, int ms)
    {
        // Queued, so that action runs inside exec(): a quit requested before the loop starts would
        // have no effect.
        QTimer::singleShot(0, action);
        QTimer timeout;
        timeout.setSingleShot(true);
        // 77 marks the timeout, so that it cannot be mistaken for the program's own quit with 0.
        QObject::connect(&timeout, &QTimer::timeout, [] { QCoreApplication::exit(77); });
        timeout.start(ms);
        return QCoreApplication::exec();
    }

    testtools::TempFolder tmp_;
    // Serves packages; downloads are accepted from https addresses only.
    TestServer https_{&servicetest::trustedCertificates()};
    // Answers version checks, and stands in as the plain address that downloads must refuse.
    TestServer http_;
    QByteArray oldCache_;
    testtools::SigningKey key_;
    testtools::SigningKey otherKey_;
    QString marker_;
    QByteArray installer_;
    // Numbers the served files within one test.
    int served_ = 0;
};

// A result of -999 means that the answer had no usable version name, while a failed request or bad
// JSON gives signalCheckError and no result. Only a newer version opens a window.
TEST_F(UpdateTest, CheckResultsReachTheController)
{
    const QString newer = R"({"versionName":"1.0.2","urlLocal":"https://127.0.0.1/pkg/x.run","fileSize":10485760})";
    const struct {
        const char* what;
        QJsonObject route;
        QList<int> results;
        // Null expects no error, an empty text accepts any message, and other texts must match
        // exactly.
        const char* error;
        bool window;
    } cases[] = {
        {"HTTP 404", {{"status", 404}}, {}, "", false},
        {"an array", {{"body", "[]"}}, {}, "JSON error", false},
        {"not JSON", {{"body", "<html>"}}, {}, "JSON error", false},
        {"no versionName", {{"body", R"({"urlLocal":"https://x/y","fileSize":1})"}}, {-999}, nullptr, false},
        {"versionName not a string", {{"body", R"({"versionName":102})"}}, {-999}, nullptr, false},
        {"equal", {{"body", R"j({"versionName":"1.0.1(20260320)"})j"}}, {0}, nullptr, false},
        {"no build number", {{"body", R"({"versionName":"1.0.1"})"}}, {0}, nullptr, false},
        {"older", {{"body", R"({"versionName":"1.0.0"})"}}, {-1}, nullptr, false},
        {"newer", {{"body", newer}}, {1}, nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        http_.setRoute("GET /restapi/checkNew", c.route);
        CameraController controller;
        QSignalSpy results(&controller, &CameraController::sigVersionChecked);
        UpdateManager manager("OskoraWin", kLocal, 2, nullptr, nullptr, config(http_.baseUrl()));
        QObject::connect(&manager, &UpdateManager::signalVersionChecked, &controller,
                         &CameraController::slotVersionChecked);
        // Records whether a window existed when the result was signalled; the order is result
        // first, window second.
        bool windowBeforeResult = false;
        QObject::connect(&manager, &UpdateManager::signalVersionChecked,
                         [&] { windowBeforeResult = !upgradeWindows().isEmpty(); });
        QSignalSpy errors(&manager, &UpdateManager::signalCheckError);
        QSignalSpy noNew(&manager, &UpdateManager::signalNoNewVersion);
        manager.checkForUpdate();
        ASSERT_TRUE(waitUntil([&] { return results.count() + errors.count() > 0; }));
        // Gives the window time to open after the result, and a surplus signal time to arrive.
        servicetest::spin(50);

        QList<int> got;
        for (const auto& args : results)
            got << args.at(0).toInt();
        EXPECT_EQ(got, c.results);
        EXPECT_EQ(errors.count(), c.error ? 1 : 0);
        if (c.error && *c.error) {
            EXPECT_EQ(errors.value(0).value(0).toString(), c.error);
        }
        // "No new version" belongs to results 0 and -1, not to -999, where nothing could be
        // compared.
        EXPECT_EQ(noNew.count(), (!c.results.isEmpty() && c.results[0] <= 0 && c.results[0] != -999) ? 1 : 0);
        EXPECT_FALSE(windowBeforeResult);
        const QList<UpgradeWidget*> windows = upgradeWindows();
        ASSERT_EQ(windows.size(), c.window ? 1 : 0);
        if (c.window) {
            EXPECT_TRUE(windows[0]->isVisible());
            EXPECT_TRUE(windows[0]->testAttribute(Qt::WA_DeleteOnClose));
            EXPECT_EQ(page(windows[0]), 0);
            // 10485760 bytes divided by 1048576 give the 10.00 in the text.
            EXPECT_EQ(message(windows[0]), QString::fromUtf8("检测到新版本V1.0.2(10.00MB),是否立即更新?"));
            cancel(windows[0])->click();  // closes and deletes it
            // WA_DeleteOnClose only schedules the deletion, so the window would still be listed
            // without this.
            flushDeletes();
            EXPECT_TRUE(upgradeWindows().isEmpty());
        }
    }
    const QList<QJsonObject> requests = http_.requests();
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests[0]["path"].toString(), "/restapi/checkNew");
    // Decoded before comparing, so the test does not depend on whether the brackets were escaped.
    EXPECT_EQ(QUrl::fromPercentEncoding(requests[0]["query"].toString().toUtf8()),
              "app=OskoraWin&ver=1.0.1(20260320)&scope=2");
}

// The window can also ask the service itself, and reports through one signal with a code: 0 newer,
// 1 nothing new, 3 network, 4 empty body, 5 bad JSON. For code 0 the text is the package address.
TEST_F(UpdateTest, WindowsOwnCheckPath)
{
    const struct {
        const char* what;
        QJsonObject route;
        int code;
        const char* message;
    } cases[] = {
        {"HTTP 404", {{"status", 404}}, 3, "Network error:"},
        {"empty body", {{"body", ""}}, 4, "Server returned empty data"},
        {"an array", {{"body", "[]"}}, 5, "JSON parse error:"},
        {"broken JSON", {{"body", "{"}}, 5, "JSON parse error:"},
        {"same version", {{"body", R"j({"versionName":"1.0.1(20260320)"})j"}}, 1, "No new version"},
        {"newer", {{"body", R"({"versionName":"1.0.2","urlLocal":"https://h/u.run","fileSize":"2097152"})"}}, 0,
         "https://h/u.run"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        http_.setRoute("GET /restapi/checkNew", c.route);
        UpgradeWidget w("OskoraWin", kLocal, 2, nullptr, config(http_.baseUrl()));
        QSignalSpy results(&w, &UpgradeWidget::signalCheckResult);
        w.slotCheckForUpdate();
        ASSERT_TRUE(waitUntil([&] { return results.count() > 0; }));
        EXPECT_EQ(results[0][0].toInt(), c.code);
        EXPECT_TRUE(results[0][1].toString().startsWith(c.message)) << results[0][1].toString().toStdString();
        if (c.code == 0) {
            EXPECT_EQ(page(&w), 0);
            // fileSize came as the string "2097152" in this answer, so both a number and a string
            // are accepted: 2097152 / 1048576 is 2.00.
            EXPECT_EQ(message(&w), QString::fromUtf8("检测到新版本V1.0.2(2.00MB),是否立即更新?"));
        }
    }
    EXPECT_EQ(http_.requests().value(0)["user_agent"].toString(), "YourApp-Updater/1.0");
}

// An empty address must end the check without a result, so there is no signal to wait for; a fixed
// 200 ms stands in for it.
TEST_F(UpdateTest, NoServiceConfiguredRequestsNothing)
{
    UpdateManager manager("OskoraWin", kLocal, 2, nullptr, nullptr, config());
    QSignalSpy results(&manager, &UpdateManager::signalVersionChecked);
    manager.checkForUpdate();
    servicetest::spin(200);
    EXPECT_EQ(results.count(), 0);
    EXPECT_TRUE(http_.requests().isEmpty());
}

// The version text comes from the server. Markup must be shown as typed, and its "%2" must not be
// filled in as a placeholder when the size is inserted. The 209 characters are cut so that the
// whole message stays below 100, with the size (1536 KiB is 1.50MB) still readable at the end.
TEST_F(UpdateTest, NewVersionTextIsPlainAndBounded)
{
    UpgradeWidget w("OskoraWin", kLocal, 2, nullptr, config());
    w.setDownloadInfo("https://h/x.run", 1536 * 1024, "<b>%2</b>" + QString(200, 'x'));
    auto* label = w.findChild<QLabel*>("messageLabel");
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_TRUE(label->text().startsWith(QString::fromUtf8("检测到新版本V<b>%2</b>xxx")));
    EXPECT_TRUE(label->text().endsWith(QString::fromUtf8("x(1.50MB),是否立即更新?")));
    EXPECT_LT(label->text().size(), 100);
}

TEST_F(UpdateTest, VerifiedPackageIsHandedOverAndTheProgramQuits)
{
    // Exactly 10 MiB; the padding is a comment after the script's exit.
    const int trailer = 64 + 8 + 4 + 9 + 5;  // signature, magic, lengths, "OskoraWin", "1.0.2"
    // The trailer is 64 + 8 + 4 + 9 + 5 = 90 bytes, so padding to 10485760 - 90 - 1 and adding a
    // line end leaves exactly the room that signing fills.
    const QByteArray trailerless = (installer_ + "#").leftJustified(10 * 1024 * 1024 - trailer - 1, '#') + "\n";
    const QByteArray package = testtools::SignPackage(trailerless, key_, tmp_.path());
    ASSERT_EQ(package.size(), 10 * 1024 * 1024);
    // A stale download folder is emptied first.
    QDir().mkpath(folder() + "/old");
    testtools::WriteAll(folder() + "/old/stale.run", "old");

    auto w = download(servePackage(package), package.size());
    ASSERT_EQ(page(w.get()), 2) << message(w.get()).toStdString();
    // The "old" folder and its file are gone, and the saved name is the decoded one.
    EXPECT_EQ(folderEntries(), QStringList{"Oskora Setup.run"});
    struct stat st {};
    // lstat() looks at the folder itself and would not follow a link put in its place. Mode 0700
    // keeps other users from exchanging the package between check and start.
    ASSERT_EQ(::lstat(QFile::encodeName(folder()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const QList<QJsonObject> requests = https_.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0]["user_agent"].toString(), "YourApp-Updater/1.0");
    QStringList texts;
    for (QLabel* l : w->findChildren<QLabel*>())
        texts << l->text();
    EXPECT_TRUE(texts.contains("100%"));
    EXPECT_TRUE(texts.contains("10.0/10.0 MB"));

    EXPECT_EQ(runLoop([&] { confirm(w.get())->click(); }, 20000), 0);  // quit
    // The installer outlives the quit, so its output has to be awaited. The shell creates the
    // marker before printf fills it, which is why the wait is for the last line and not for the
    // file.
    ASSERT_TRUE(waitUntil([&] { return testtools::ReadAll(marker_).endsWith("autoupdate\n"); }));
    // Two arguments, "/s" and "/autoupdate", each on its own line after the count.
    EXPECT_EQ(testtools::ReadAll(marker_), "2\n/s\n/autoupdate\n");
}

// Rows differ in where the package fails. A wrong length, or an offer that is not newer than
// kLocal, counts as a failed download; bytes, key, version or app id that do not fit the signature
// count as a failed check with another message. Either way the file must be gone and the script
// never run.
TEST_F(UpdateTest, PackagesThatFailTheirCheckAreRemovedAndNeverStarted)
{
    const QByteArray good = testtools::SignPackage(installer_, key_, tmp_.path());
    QByteArray flipped = good;
    // Byte 20 is the backslash in the script's printf format. One changed bit leaves the length as
    // it was, so only the signature can tell.
    flipped[20] = char(flipped[20] ^ 0x01);
    // Validly signed, but for 1.0.0. Offered as 9.9.9 it passes as newer and must then fail
    // because the signed version differs from the offered one.
    const QByteArray old = testtools::SignPackage(installer_, key_, tmp_.path(), "OskoraWin", "1.0.0");
    const QByteArray other = testtools::SignPackage(installer_, key_, tmp_.path(), "OtherApp", "1.0.2");
    const struct {
        const char* what;
        QByteArray served;
        qint64 announced;
        const char* offered;
        bool checkFailure;  // else a download failure
    } cases[] = {
        {"a flipped byte", flipped, good.size(), "1.0.2", true},
        {"one byte short of fileSize", good, good.size() + 1, "1.0.2", false},
        {"one byte beyond fileSize", good, good.size() - 1, "1.0.2", false},
        {"unsigned", installer_, installer_.size(), "1.0.2", true},
        {"signed with another key", testtools::SignPackage(installer_, otherKey_, tmp_.path()), good.size(), "1.0.2",
         true},
        {"signed for 1.0.0, offered as 9.9.9", old, old.size(), "9.9.9", true},
        {"signed for 1.0.0, offered as such", old, old.size(), "1.0.0", false},
        {"signed for another app id", other, other.size(), "1.0.2", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto w = downloadWith(config(), servePackage(c.served), c.announced, c.offered);
        EXPECT_EQ(page(w.get()), 0);
        EXPECT_EQ(message(w.get()).startsWith("Download failed"), !c.checkFailure) << message(w.get()).toStdString();
        EXPECT_TRUE(folderEntries().isEmpty()) << folderEntries().join(',').toStdString();
        w->installPackage();  // nothing there to start
        EXPECT_EQ(page(w.get()), 0);
    }
    // A script started by mistake would need a moment to write its marker.
    servicetest::spin(200);
    EXPECT_FALSE(QFile::exists(marker_));
}

// The package is checked at download and once more right before it is started, as the file could
// change in between. The test then covers a package that cannot be executed and one that has
// vanished.
TEST_F(UpdateTest, InstallChecksThePackageAgainAndStaysWhenItCannotStart)
{
    const QByteArray good = testtools::SignPackage(installer_, key_, tmp_.path());
    auto w = download(servePackage(good), good.size());
    ASSERT_EQ(page(w.get()), 2);
    // Changed behind the window's back after the download check.
    const QString path = folder() + "/Oskora Setup.run";
    QByteArray changed = testtools::ReadAll(path);
    // Turns "printf" into "printX" and keeps the length.
    changed[15] = 'X';
    ASSERT_TRUE(testtools::WriteAll(path, changed));
    // 77 means that the loop ran its full second without a quit.
    EXPECT_EQ(runLoop([&] { confirm(w.get())->click(); }, 1000), 77);  // no quit
    EXPECT_EQ(page(w.get()), 0);
    EXPECT_TRUE(folderEntries().isEmpty());
    EXPECT_FALSE(QFile::exists(marker_));

    // A signed package the system cannot execute: no quit, back on the first page.
    const QByteArray notExecutable = testtools::SignPackage(QByteArray(4096, '\x01'), key_, tmp_.path());
    w = download(servePackage(notExecutable, "blob.run"), notExecutable.size());
    ASSERT_EQ(page(w.get()), 2);
    EXPECT_EQ(runLoop([&] { confirm(w.get())->click(); }, 1000), 77);
    EXPECT_EQ(page(w.get()), 0);
    EXPECT_EQ(message(w.get()), "The update package could not be started.");

    // A package deleted behind the window's back: confirm does nothing.
    w = download(servePackage(good), good.size());
    ASSERT_EQ(page(w.get()), 2);
    QFile::remove(path);
    // Clicked without a running loop; with the file gone the window stays on the install page.
    confirm(w.get())->click();
    EXPECT_EQ(page(w.get()), 2);
}

// Each address must be turned down before any connection is made, so both request logs stay empty.
TEST_F(UpdateTest, RefusedDownloadsRequestNothing)
{
    const QByteArray good = testtools::SignPackage(installer_, key_, tmp_.path());
    servePackage(good);  // would be served, were it asked for
    const QString port = QString::number(https_.baseUrl().port());
    const QStringList urls = {
        http_.baseUrl().toString() + "/pkg/Oskora%20Setup.run",  // not https
        "https://127.0.0.1:" + port + "/pkg/..%2FOskora%20Setup.run",
        "https://127.0.0.1:" + port + "/pkg/",
        "https://127.0.0.1:" + port + "/pkg/-x",
        "",
    };
    for (const QString& url : urls) {
        SCOPED_TRACE(url.toStdString());
        auto w = download(url, good.size());
        EXPECT_EQ(page(w.get()), 0);
        EXPECT_TRUE(message(w.get()).startsWith("Download failed"));
    }
    EXPECT_TRUE(https_.requests().isEmpty());
    EXPECT_TRUE(http_.requests().isEmpty());
    EXPECT_FALSE(QFile::exists(tmp_.file("Oskora Setup.run")));

    // A redirect to plain http is not followed.
    http_.setRoute("GET /pkg/plain.run", {{"body", "x"}});
    // The plain server has a route for the target and would answer, so its empty log shows that
    // the redirect was dropped.
    https_.setRoute("GET /pkg/moved.run",
                    {{"status", 302}, {"location", http_.baseUrl().toString() + "/pkg/plain.run"}});
    auto w = download(https_.baseUrl().toString() + "/pkg/moved.run", good.size());
    EXPECT_EQ(page(w.get()), 0);
    EXPECT_TRUE(http_.requests().isEmpty());
    EXPECT_TRUE(folderEntries().isEmpty());
}

// Old contents of the download folder are deleted before a download. Through a link, that would
// hit files elsewhere, so the folder is refused and keep.txt has to survive.
TEST_F(UpdateTest, SymlinkedDownloadFolderIsRefused)
{
    const QByteArray good = testtools::SignPackage(installer_, key_, tmp_.path());
    const QString target = tmp_.file("elsewhere");
    QDir().mkpath(target);
    testtools::WriteAll(target + "/keep.txt", "keep");
    // Only the parent is created, which leaves the place of the folder itself free for the link.
    QDir().mkpath(tmp_.file("cache/Oskora"));
    ASSERT_TRUE(QFile::link(target, folder()));
    auto w = download(servePackage(good), good.size());
    EXPECT_EQ(page(w.get()), 0);
    EXPECT_TRUE(message(w.get()).startsWith("Download failed"));
    EXPECT_EQ(QDir(target).entryList(QDir::Files), QStringList{"keep.txt"});
    EXPECT_TRUE(https_.requests().isEmpty());
}

TEST_F(UpdateTest, CancelHalfwayLeavesNothingBehind)
{
    const QByteArray good = testtools::SignPackage(QByteArray(2 * 1024 * 1024, '#'), key_, tmp_.path());
    // Created on the heap because closing deletes it; the QPointer turns null when that happens.
    QPointer<UpgradeWidget> w = new UpgradeWidget("OskoraWin", kLocal, 2, nullptr, config());
    w->setAttribute(Qt::WA_DeleteOnClose);
    // The server stops just past the middle, so the download cannot finish before the click on
    // cancel.
    w->setDownloadInfo(servePackage(good, "big.run", {{"stall_after", good.size() / 2 + 1}}), good.size(), "1.0.2");
    w->show();
    confirm(w)->click();
    EXPECT_EQ(page(w), 1);
    // Progress signals are thinned out by Qt; the bytes on disk tell how far it got.
    const QString partial = folder() + "/big.run";
    // Up to 16 KiB may still be in buffers and not yet in the file, hence the margin.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(partial).size() >= good.size() / 2 - 16384; }));
    EXPECT_EQ(folderEntries(), QStringList{"big.run"});
    cancel(w)->click();
    flushDeletes();
    EXPECT_TRUE(w.isNull());
    EXPECT_TRUE(folderEntries().isEmpty());
}

// Hiding the window must not end the download: a small ring takes its place, and the window
// returns by itself on the install page. The test does not pump events between the two clicks, so
// the second one still finds page 1.
TEST_F(UpdateTest, BackgroundDownloadShowsTheRingThenTheInstallPage)
{
    const QByteArray good = testtools::SignPackage(installer_, key_, tmp_.path());
    UpgradeWidget w("OskoraWin", kLocal, 2, nullptr, config());
    w.setDownloadInfo(servePackage(good), good.size(), "1.0.2");
    w.show();
    confirm(&w)->click();
    confirm(&w)->click();  // page 1: "后台下载"
    EXPECT_FALSE(w.isVisible());
    QPointer<QWidget> ring;
    // The ring is a window of its own, not a child of w, so it is looked up by object name among
    // all top-level widgets.
    for (QWidget* t : QApplication::topLevelWidgets())
        if (t->objectName() == "upgradeProgressRing")
            ring = t;
    ASSERT_FALSE(ring.isNull());
    EXPECT_TRUE(ring->isVisible());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // right() is left() + width - 1, so x comes to width - 130: on a screen 1920 pixels wide, 1919
    // - 129 = 1790.
    EXPECT_EQ(ring->pos(), QPoint(screen.right() - screen.left() - 129, 30));
    EXPECT_TRUE(ring->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    ASSERT_TRUE(waitUntil([&] { return page(&w) == 2; }));
    EXPECT_TRUE(w.isVisible());
    flushDeletes();
    EXPECT_TRUE(ring.isNull());
}

// Uses EXPECT because ASSERT cannot return from a function that has a value to return. The plain
// copy in dir is overwritten by each call.
QByteArray gzipped(const QByteArray& data, const QString& dir)
{
    const QString path = dir + "/plain.bin";
    testtools::WriteAll(path, data);
    const testtools::ToolResult r = testtools::Run("gzip", {"-c", "-n", path});
    EXPECT_EQ(r.exitCode, 0);
    return r.out;
}

// Each body is a valid offer of 1.0.2, so a refusal can only come from its size, its coding or its
// pace. 60 KiB must pass and 200 KiB must not, with or without an announced length. Both check
// paths, the manager's and the window's, are held to the same limits.
TEST_F(UpdateTest, OversizedCompressedAndDrippedAnswersAreRefused)
{
    const QByteArray newer = R"({"versionName":"1.0.2","urlLocal":"https://h/x.run","fileSize":1000,"pad":")";
    const QByteArray big = newer + QByteArray(200 * 1024, 'x') + "\"}";
    const QByteArray fits = newer + QByteArray(60 * 1024, 'x') + "\"}";
    const QByteArray small = newer + "\"}";
    const QString gz = tmp_.file("answer.gz");
    testtools::WriteAll(gz, gzipped(small, tmp_.path()));
    const struct {
        const char* what;
        QJsonObject route;
        bool refused;
    } cases[] = {
        {"60 KiB", {{"body", QString::fromLatin1(fits)}}, false},
        {"200 KiB", {{"body", QString::fromLatin1(big)}}, true},
        {"200 KiB, no length", {{"body", QString::fromLatin1(big)}, {"content_length", QJsonValue()}}, true},
        {"gzip coded", {{"body_file", gz}, {"headers", QJsonObject{{"Content-Encoding", "gzip"}}}}, true},
        {"dripped", {{"body", QString::fromLatin1(small)}, {"drip_ms", 25}}, true},
    };
    UpdateService service = config(http_.baseUrl());
    // A dripped answer keeps making progress, so an idle timeout would not stop it; this limit
    // covers the answer as a whole.
    service.checkDeadlineMs = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        http_.setRoute("GET /restapi/checkNew", c.route);
        UpdateManager manager("OskoraWin", kLocal, 2, nullptr, nullptr, service);
        QSignalSpy results(&manager, &UpdateManager::signalVersionChecked);
        QSignalSpy errors(&manager, &UpdateManager::signalCheckError);
        manager.checkForUpdate();
        ASSERT_TRUE(waitUntil([&] { return results.count() + errors.count() > 0; }));
        servicetest::spin(50);
        EXPECT_EQ(errors.count(), c.refused ? 1 : 0);
        EXPECT_EQ(results.count(), c.refused ? 0 : 1);
        EXPECT_EQ(upgradeWindows().size(), c.refused ? 0 : 1);
        // The accepted row opens a window, which would spoil the count for the next row.
        for (UpgradeWidget* w : upgradeWindows())
            delete w;

        // The window's own check path reads answers the same way.
        UpgradeWidget w("OskoraWin", kLocal, 2, nullptr, service);
        QSignalSpy checks(&w, &UpgradeWidget::signalCheckResult);
        w.slotCheckForUpdate();
        ASSERT_TRUE(waitUntil([&] { return checks.count() > 0; }));
        EXPECT_EQ(checks[0][0].toInt(), c.refused ? 3 : 0);
    }
    for (const QJsonObject& r : http_.requests())
        EXPECT_EQ(r["accept_encoding"].toString(), "identity");
}

// Rows are grouped by the moment of refusal: before a request, on the response headers, or while
// the body arrives. The request count and the server's own record of bytes sent tell these apart,
// and in each case no file may remain.
TEST_F(UpdateTest, DownloadsOutsideTheirLimitsLeaveNothing)
{
    const QByteArray good = testtools::SignPackage(installer_, key_, tmp_.path());
    const qint64 size = good.size();
    UpdateService plain = config();
    UpdateService smallCap = config();
    // One byte below the real size, so the package is just over the cap.
    smallCap.maxPackageSize = size - 1;
    UpdateService noKey = config({}, "");
    UpdateService quick = config();
    quick.downloadDeadlineMs = 1000;
    const QString tooLarge = "The update package is too large.";
    const QString failed = "Download failed, please check network and try again.";
    // The server sends the body only when the client still waits for it after the headers.
    const QJsonObject held{{"hold_body_ms", 5000}};
    const QJsonObject heldGzip{{"hold_body_ms", 5000}, {"headers", QJsonObject{{"Content-Encoding", "gzip"}}}};
    enum Refused { Before, AtHeaders, InBody };
    const struct {
        const char* what;
        UpdateService service;
        QByteArray served;
        qint64 announced;
        QJsonObject route;
        const char* version;
        Refused refused;
        QString shown;
    } cases[] = {
        {"fileSize of 40 GiB", plain, good, qint64(40) << 30, {}, "1.0.2", Before, tooLarge},
        {"fileSize over the configured cap", smallCap, good, size, {}, "1.0.2", Before, tooLarge},
        {"no usable key", noKey, good, size, {}, "1.0.2", Before,
         "The update cannot be verified: no usable update key is configured."},
        {"offered version not newer", plain, good, size, {}, "1.0.1", Before, failed},
        {"Content-Length above fileSize", plain, good + QByteArray(4096, '#'), size, held, "1.0.2", AtHeaders, failed},
        {"Content-Length below fileSize", plain, good.left(int(size) - 1), size, held, "1.0.2", AtHeaders, failed},
        {"gzip coded", plain, gzipped(good, tmp_.path()), size, heldGzip, "1.0.2", AtHeaders, failed},
        {"no length, longer than fileSize", plain, good + QByteArray(1 << 20, '#'), size, {{"content_length", QJsonValue()}}, "1.0.2",
         InBody, failed},
        {"dripped past the deadline", quick, good, size, {{"drip_ms", 20}}, "1.0.2", InBody, failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All rows share https_, so they compare against the counts from before the download.
        const int before = https_.requests().size();
        const int answered = https_.answers().size();
        auto w = downloadWith(c.service, servePackage(c.served, "Oskora%20Setup.run", c.route), c.announced, c.version);
        EXPECT_EQ(page(w.get()), 0);
        EXPECT_EQ(message(w.get()).toStdString(), c.shown.toStdString());
        EXPECT_EQ(https_.requests().size() - before, c.refused == Before ? 0 : 1);
        if (c.refused == AtHeaders) {
            // The client closed the connection on the headers: not one byte of the body went.
            ASSERT_TRUE(waitUntil([&] { return https_.answers().size() > answered; }));
            const QJsonObject answer = https_.answers().last();
            // toInt(-1) turns a null body_sent, written when the connection broke during the
            // write, into -1, so only a true zero passes.
            EXPECT_TRUE(answer["closed_early"].toBool());
            EXPECT_EQ(answer["body_sent"].toInt(-1), 0);
        }
        EXPECT_TRUE(folderEntries().isEmpty()) << folderEntries().join(',').toStdString();
        w->installPackage();
        EXPECT_EQ(page(w.get()), 0);
    }
    servicetest::spin(200);
    EXPECT_FALSE(QFile::exists(marker_));
}

// A total of -1 is what Qt reports for an unknown length, and 0 could not be divided by. In both
// cases labels and bar keep their last values instead of jumping.
TEST_F(UpdateTest, ProgressWithoutALengthKeepsTheLabels)
{
    UpgradeWidget w("OskoraWin", kLocal, 2, nullptr, config());
    auto* bar = w.findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    // Joins the labels that contain a percent sign or "MB" with the bar's value, for instance
    // "50%" and "|50", so one comparison covers them all.
    auto labels = [&] {
        QStringList texts;
        for (QLabel* l : w.findChildren<QLabel*>())
            if (l->text().contains('%') || l->text().contains("MB"))
                texts << l->text();
        return texts.join('|') + "|" + QString::number(bar->value());
    };
    // 1572864 of 3145728 bytes: 50% and 1.5/3.0 MB.
    w.slotDownloadProgress(3 * 1048576 / 2, 3 * 1048576);
    const QString known = labels();
    EXPECT_TRUE(known.contains("50%") && known.contains("1.5/3.0 MB") && known.endsWith("|50")) << known.toStdString();
    w.slotDownloadProgress(2 * 1048576, -1);
    EXPECT_EQ(labels(), known);
    w.slotDownloadProgress(2 * 1048576, 0);
    EXPECT_EQ(labels(), known);
    w.slotDownloadProgress(3 * 1048576, 3 * 1048576);
    EXPECT_TRUE(labels().contains("100%"));
}

TEST_F(UpdateTest, ClickOnTheRingBringsTheWindowBack)
{
    const QByteArray good = testtools::SignPackage(QByteArray(512 * 1024, '#'), key_, tmp_.path());
    UpgradeWidget w("OskoraWin", kLocal, 2, nullptr, config());
    // The server stalls after 1000 bytes, so the download is still running when the ring is
    // clicked.
    w.setDownloadInfo(servePackage(good, "slow.run", {{"stall_after", 1000}}), good.size(), "1.0.2");
    w.show();
    confirm(&w)->click();
    confirm(&w)->click();  // "后台下载"
    ASSERT_FALSE(w.isVisible());
    QPointer<QWidget> ring;
    for (QWidget* t : QApplication::topLevelWidgets())
        if (t->objectName() == "upgradeProgressRing" && t->isVisible())
            ring = t;
    ASSERT_FALSE(ring.isNull());
    QTest::mouseClick(ring, Qt::LeftButton, Qt::NoModifier, QPoint(60, 60));
    EXPECT_TRUE(w.isVisible());
    // Coming back shows the page that was left, not a new offer.
    EXPECT_EQ(page(&w), 1);  // the download goes on
    flushDeletes();
    EXPECT_TRUE(ring.isNull());
    cancel(&w)->click();
    EXPECT_TRUE(folderEntries().isEmpty());
}

// The stack's own 30 s limit on a transfer that makes no progress, for each client with
// its defaults; the whole-answer deadlines are longer.
TEST_F(UpdateTest, StalledTransfersEndAfterThirtySeconds)
{
    // The three clients run side by side against servers that stall, so the test takes about one
    // timeout instead of three.
    TestServer share(&servicetest::trustedCertificates());
    ASSERT_TRUE(share.ok());
    share.setRoute("GET /share/checkmd5", {{"hang", true}});
    http_.setRoute("GET /restapi/checkNew", {{"hang", true}});
    const QByteArray good = testtools::SignPackage(QByteArray(256 * 1024, '#'), key_, tmp_.path());
    const QString url = servePackage(good, "stalled.run", {{"stall_after", 1000}});
    const QString photo = tmp_.file("photo.jpg");
    ASSERT_TRUE(testtools::WriteAll(photo, "jpeg"));

    QElapsedTimer clock;
    clock.start();
    QProcessEnvironment env;
    env.insert("OSKORA_CONFIG", tmp_.file("none.conf"));
    env.insert("OSKORA_SHARE_SERVICE_URL", share.baseUrl().toString());
    PhotoShareManager sharer(nullptr, AppConfig::load(env));
    // -1 means not ended, and fails the lower bound below.
    qint64 shareEnded = -1, checkEnded = -1, downloadEnded = -1;
    QObject::connect(&sharer, &PhotoShareManager::sigError, [&] { shareEnded = clock.elapsed(); });
    sharer.share(photo);
    UpdateManager manager("OskoraWin", kLocal, 2, nullptr, nullptr, config(http_.baseUrl()));
    QObject::connect(&manager, &UpdateManager::signalCheckError, [&] { checkEnded = clock.elapsed(); });
    manager.checkForUpdate();
    UpgradeWidget w("OskoraWin", kLocal, 2, nullptr, config());
    w.setDownloadInfo(url, good.size(), "1.0.2");
    w.show();
    confirm(&w)->click();
    ASSERT_EQ(page(&w), 1);

    // The result is not needed: a client still waiting after 45 seconds keeps its -1. The download
    // has no signal here, so its time is read once the wait is over, which makes it that of the
    // slowest of the three.
    waitUntil([&] { return page(&w) != 1 && shareEnded >= 0 && checkEnded >= 0; }, 45000);
    if (page(&w) != 1)
        downloadEnded = clock.elapsed();
    for (const qint64 ended : {shareEnded, checkEnded, downloadEnded}) {
        // A second below 30 allows for timer rounding, ten above for a slow machine. An end before
        // 29 seconds would mean that something other than the stall limit stopped the transfer.
        EXPECT_GE(ended, 29000);
        EXPECT_LE(ended, 40000);
    }
    EXPECT_TRUE(message(&w).startsWith("Download failed"));
    EXPECT_TRUE(folderEntries().isEmpty());
}

}  // namespace
