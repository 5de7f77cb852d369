/*
 * Runs OnScreenKeyboard against a script that poses as the keyboard program and logs to a mark
 * file, so starts and SIGTERMs can be read back as lines of text. PATH leads to the script by
 * name, and signal 0 tells whether a process is left. Waiting goes through WaitUntil, which keeps
 * Qt's event loop turning so that process state stays current.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <cerrno>
#include <functional>

#include "oskora/platform/keyboard.h"
#include "platform/shell/test_tools.h"

using oskora::platform::shell::OnScreenKeyboard;
using testtools::ReadAll;

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // QCoreApplication keeps references to argc and argv, so they must outlive SetUp.
    static int argc = 1;
    static char name[] = "shell_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  }
};
::testing::Environment* const g_qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// The condition is tested before the time limit, and events are processed between tests so that
// QProcess can notice starts and exits.
bool WaitUntil(const std::function<bool()>& pred, int ms = 10000) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
  return true;
}

// An exited child that was not yet reaped still answers signal 0, so true also means it was waited
// for. Zero is excluded because kill would then address the caller's own process group.
bool Gone(qint64 pid) { return pid > 0 && ::kill(pid_t(pid), 0) == -1 && errno == ESRCH; }

// A keyboard stand-in named "onboard" on a PATH of the test's own: it notes its start and
// a SIGTERM in the file given as its argument.
class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.ok());
    QDir().mkpath(tmp_.file("bin"));
    stub_ = tmp_.file("bin/onboard");
    // The handler is in place before "started" is written, so a test that has seen that line can
    // count on SIGTERM being noted as "term".
    ASSERT_TRUE(testtools::WriteAll(stub_, QByteArray("#!" OSKORA_TEST_PYTHON "\n") + R"(
import os, signal, sys, time
mark = sys.argv[1]
def term(*_):
    with open(mark, "a") as f: f.write("term\n")
    sys.exit(0)
signal.signal(signal.SIGTERM, term)
with open(mark, "a") as f: f.write("started\n")
while True: time.sleep(1)
)"));
    QFile::setPermissions(stub_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    oldPath_ = qgetenv("PATH");
    qputenv("PATH", tmp_.file("bin").toLocal8Bit() + ":" + oldPath_);
  }
  void TearDown() override { qputenv("PATH", oldPath_); }

  testtools::TempFolder tmp_;
  QString stub_;
  QByteArray oldPath_;
};

TEST_F(KeyboardTest, StopEndsOnlyTheProcessItStarted) {
  EXPECT_EQ(OnScreenKeyboard::defaultCommand(), QStringList{"onboard"});

  // The user's own keyboard of the same name.
  const QString userMark = tmp_.file("user.mark");
  // Runs the same file, so a stop that matched programs by name would end this one as well.
  QProcess user;
  user.start(stub_, {userMark});
  ASSERT_TRUE(WaitUntil([&] { return ReadAll(userMark).contains("started"); }));

  const QString mark = tmp_.file("keyboard.mark");
  OnScreenKeyboard keyboard({"onboard", mark});
  keyboard.start();
  ASSERT_TRUE(keyboard.isRunning());
  ASSERT_TRUE(WaitUntil([&] { return ReadAll(mark).contains("started"); }));
  keyboard.start();  // already running: no second process
  const qint64 pid = keyboard.processId();

  keyboard.stop();
  EXPECT_FALSE(keyboard.isRunning());
  EXPECT_EQ(ReadAll(mark), "started\nterm\n");
  EXPECT_TRUE(Gone(pid));

  EXPECT_EQ(user.state(), QProcess::Running);
  EXPECT_FALSE(ReadAll(userMark).contains("term"));
  user.kill();
  user.waitForFinished(5000);
}

// Nothing waits for "started" here, so the stop may arrive before the script has set its handler;
// the mark file is therefore not checked.
TEST_F(KeyboardTest, StopRightAfterStartLeavesNothingRunning) {
  OnScreenKeyboard keyboard({"onboard", tmp_.file("keyboard.mark")});
  keyboard.start();
  const qint64 pid = keyboard.processId();
  ASSERT_GT(pid, 0);
  keyboard.stop();
  EXPECT_FALSE(keyboard.isRunning());
  EXPECT_TRUE(Gone(pid));

  // It can be started again after a stop, and the destructor stops it too.
  qint64 again = 0;
  {
    OnScreenKeyboard second({"onboard", tmp_.file("second.mark")});
    second.start();
    again = second.processId();
    ASSERT_GT(again, 0);
  }
  EXPECT_TRUE(Gone(again));
}

TEST_F(KeyboardTest, ProgramThatCannotStartIsAbsent) {
  const QList<QStringList> commands = {{}, {"no-such-keyboard-program"}, {tmp_.file("missing/kbd")}};
  for (const QStringList& command : commands) {
    SCOPED_TRACE(command.join(' ').toStdString());
    OnScreenKeyboard keyboard(command);
    keyboard.start();
    EXPECT_TRUE(WaitUntil([&] { return !keyboard.isRunning(); }));
    keyboard.stop();
  }
  // This folder is never made, so a search of PATH finds nothing; TearDown restores the old value.
  qputenv("PATH", tmp_.file("empty").toLocal8Bit());
  EXPECT_TRUE(OnScreenKeyboard::defaultCommand().isEmpty());
}

}  // namespace
