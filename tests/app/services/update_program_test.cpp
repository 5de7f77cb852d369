// The built program's update check against a hostile loopback server: its peak memory
// stays where a plain answer leaves it.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include "service_test_support.h"

using servicetest::TestServer;
using servicetest::waitUntil;

namespace {

// The process's peak resident size in KiB, or -1.
qint64 peakKiB(qint64 pid)
{
    const QByteArray status = testtools::ReadAll(QStringLiteral("/proc/%1/status").arg(pid));
    for (const QByteArray& line : status.split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Starts the program with its update check pointed at server, answered by route; returns
// its peak memory a few seconds after the check was asked, the program still running.
qint64 peakWithAnswer(TestServer& server, const QJsonObject& route)
{
    server.setRoute("GET /restapi/checkNew", route);
    const int before = server.requests().size();
    testtools::TempFolder home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    for (const char* name : {"OSKORA_CONFIG", "OSKORA_VIRTUAL_CAMERAS", "OSKORA_VIRTUAL_MICROPHONES"})
        env.remove(name);
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.file("config"));
    env.insert("XDG_CACHE_HOME", home.file("cache"));
    env.insert("XDG_DATA_HOME", home.file("data"));
    env.insert("OSKORA_UPDATE_SERVICE_URL", server.baseUrl().toString());
    // No session bus: one autolaunched for the display can hang the program's start.
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/oskora-test-bus");
    QProcess program;
    program.setProcessEnvironment(env);
    program.setStandardOutputFile(home.file("program.log"));
    program.setStandardErrorFile(home.file("program.log"), QIODevice::Append);
    program.start(OSKORA_PROGRAM, QStringList());
    EXPECT_TRUE(program.waitForStarted(10000));
    const bool asked = waitUntil([&] { return server.requests().size() > before; }, 60000);
    EXPECT_TRUE(asked) << "the program never asked for updates: " << testtools::ReadAll(home.file("program.log")).toStdString();
    servicetest::spin(4000);  // long enough to inflate a good part of a bomb
    const qint64 peak = peakKiB(program.processId());
    EXPECT_EQ(program.state(), QProcess::Running) << testtools::ReadAll(home.file("program.log")).toStdString();
    program.terminate();
    const bool ended = program.waitForFinished(20000);
    if (!ended) {
        program.kill();
        program.waitForFinished(5000);
    }
    // Asked to quit, it ends cleanly; under a sanitizer its own reports (also those at its
    // exit) fail the test.
    const QString log = QString::fromUtf8(testtools::ReadAll(home.file("program.log")));
    EXPECT_TRUE(ended && program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0)
        << "exit code " << program.exitCode() << ":\n" << log.right(3000).toStdString();
    const QString report = testtools::SanitizerReport(log);
    EXPECT_TRUE(report.isEmpty()) << report.toStdString();
    return peak;
}

TEST(UpdateProgramTest, HostileAnswersLeaveThePeakMemoryAlone)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        FAIL() << "the program needs an X display (run under xvfb-run, as scripts/test does)";
    TestServer server;
    ASSERT_TRUE(server.ok());
    const qint64 baseline = peakWithAnswer(server, {{"body", R"j({"versionName":"1.0.1(20260320)"})j"}});
    ASSERT_GT(baseline, 0);
    const QString newer = R"({"versionName":"1.0.2","urlLocal":"https://127.0.0.1/x.run","fileSize":1000,"pad":")";
    const struct {
        const char* what;
        QJsonObject route;
    } cases[] = {
        {"200 KiB of JSON", {{"body", newer + QString(200 * 1024, 'x') + "\"}"}}},
        {"a 2 MiB gzip stream of 2 GiB", {{"gzip_zeros", 2048}, {"headers", QJsonObject{{"Content-Encoding", "gzip"}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const qint64 peak = peakWithAnswer(server, c.route);
        EXPECT_LT(peak - baseline, 20 * 1024) << "baseline " << baseline << " KiB, peak " << peak << " KiB";
    }
}

}  // namespace
