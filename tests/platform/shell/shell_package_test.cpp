#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include "oskora/platform/shell.h"
#include "platform/shell/test_tools.h"

namespace shell = oskora::platform::shell;
using shell::PackageStatus;
using testtools::ReadAll;
using testtools::WriteAll;

namespace {

mode_t ModeOf(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

QStringList Entries(const QString& dir) {
  return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

class PackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.ok());
    key_ = testtools::MakeSigningKey(tmp_.path(), "key");
    ASSERT_FALSE(key_.publicBase64.isEmpty());
    private_ = tmp_.file("private");
    ASSERT_TRUE(shell::ResetPrivateFolder(private_));
  }

  testtools::TempFolder tmp_;
  testtools::SigningKey key_;
  QString private_;
};

TEST_F(PackageTest, PublicKeyForms) {
  const QByteArray der = QByteArray::fromBase64(key_.publicBase64);
  ASSERT_EQ(der.size(), 44);
  const QString ecPem = tmp_.file("ec.pem");
  ASSERT_EQ(testtools::Run("openssl", {"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
                                       "-out", ecPem}).exitCode, 0);
  const QByteArray ecPub = testtools::Run("openssl", {"pkey", "-in", ecPem, "-pubout"}).out;

  const struct {
    const char* what;
    QByteArray key;
    bool usable;
  } cases[] = {
      {"PEM", key_.publicPem, true},
      {"base64 DER", key_.publicBase64, true},
      {"base64 raw", der.right(32).toBase64(), true},
      {"base64 DER with spaces around", "  " + key_.publicBase64 + "\n", true},
      {"empty", "", false},
      {"not base64", "not a key!", false},
      {"31 raw bytes", der.right(31).toBase64(), false},
      {"an EC key", ecPub, false},
  };
  const QByteArray package = testtools::SignPackage("installer", key_, tmp_.path());
  ASSERT_TRUE(WriteAll(tmp_.file("p.bin"), package));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shell::IsUsablePublicKey(c.key), c.usable);
    EXPECT_EQ(shell::VerifyPackage(tmp_.file("p.bin"), package.size(), c.key),
              c.usable ? PackageStatus::Ok : PackageStatus::NoKey);
  }
}

TEST_F(PackageTest, CopyIsExactlyTheSignedInstaller) {
  QByteArray installer("#!/bin/sh\nexit 0\n");
  installer += QByteArray(100000, '\x5a');  // spans several read chunks
  const QByteArray package = testtools::SignPackage(installer, key_, tmp_.path());
  ASSERT_FALSE(package.isEmpty());
  const QString path = tmp_.file("update.bin");
  ASSERT_TRUE(WriteAll(path, package));

  QString copy;
  ASSERT_EQ(shell::CopyVerifiedInstaller(path, package.size(), key_.publicPem, private_, &copy), PackageStatus::Ok);
  EXPECT_EQ(QFileInfo(copy).absolutePath(), QFileInfo(private_).absoluteFilePath());
  EXPECT_EQ(ReadAll(copy), installer);
  EXPECT_EQ(ModeOf(copy), mode_t(0700));

  // A second copy is a fresh file.
  QString second;
  ASSERT_EQ(shell::CopyVerifiedInstaller(path, package.size(), key_.publicPem, private_, &second), PackageStatus::Ok);
  EXPECT_NE(second, copy);
}

TEST_F(PackageTest, FailedChecksLeaveNoCopy) {
  const QByteArray installer("#!/bin/sh\nexit 0\n");
  const QByteArray package = testtools::SignPackage(installer, key_, tmp_.path());
  const struct {
    const char* what;
    QByteArray bytes;
    PackageStatus status;
  } cases[] = {
      {"shorter than a trailer", "OSKSIG01", PackageStatus::Unsigned},
      {"empty", "", PackageStatus::SizeMismatch},
      {"trailer magic damaged", package.left(package.size() - 1) + "2", PackageStatus::Unsigned},
      {"signature byte flipped", [&] { QByteArray b = package; b[installer.size() + 3] = char(b[installer.size() + 3] ^ 1); return b; }(),
       PackageStatus::BadSignature},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = tmp_.file("case.bin");
    ASSERT_TRUE(WriteAll(path, c.bytes));
    QString copy;
    EXPECT_EQ(shell::CopyVerifiedInstaller(path, c.bytes.size(), key_.publicBase64, private_, &copy), c.status);
    EXPECT_TRUE(copy.isEmpty());
    EXPECT_TRUE(Entries(private_).isEmpty());
  }
  EXPECT_EQ(shell::VerifyPackage(tmp_.file("none.bin"), 10, key_.publicBase64), PackageStatus::Unreadable);
  EXPECT_EQ(shell::VerifyPackage(tmp_.path(), 10, key_.publicBase64), PackageStatus::Unreadable);

  // Only into a private folder.
  const QString open = tmp_.file("open");
  ASSERT_TRUE(QDir().mkpath(open));
  ::chmod(QFile::encodeName(open).constData(), 0755);
  ASSERT_TRUE(WriteAll(tmp_.file("good.bin"), package));
  QString copy;
  EXPECT_EQ(shell::CopyVerifiedInstaller(tmp_.file("good.bin"), package.size(), key_.publicBase64, open, &copy),
            PackageStatus::CopyFailed);
  EXPECT_TRUE(Entries(open).isEmpty());
}

TEST_F(PackageTest, PrivateFolderRules) {
  // Stale contents go, including a symlink, whose target stays.
  const QString outside = tmp_.file("outside.txt");
  ASSERT_TRUE(WriteAll(outside, "keep"));
  ASSERT_TRUE(QDir().mkpath(private_ + "/old/deeper"));
  ASSERT_TRUE(WriteAll(private_ + "/old/deeper/f", "x"));
  ASSERT_TRUE(QFile::link(outside, private_ + "/link"));
  ::chmod(QFile::encodeName(private_).constData(), 0755);
  EXPECT_FALSE(shell::IsPrivateFolder(private_));
  ASSERT_TRUE(shell::ResetPrivateFolder(private_));
  EXPECT_TRUE(Entries(private_).isEmpty());
  EXPECT_EQ(ModeOf(private_), mode_t(0700));
  EXPECT_EQ(ReadAll(outside), "keep");

  // Missing parents are made.
  EXPECT_TRUE(shell::ResetPrivateFolder(tmp_.file("a/b/c")));
  EXPECT_TRUE(shell::IsPrivateFolder(tmp_.file("a/b/c")));

  // A symlinked folder is refused and its target untouched.
  const QString target = tmp_.file("target");
  ASSERT_TRUE(QDir().mkpath(target));
  ASSERT_TRUE(WriteAll(target + "/precious", "data"));
  ASSERT_TRUE(QFile::link(target, tmp_.file("linked")));
  EXPECT_FALSE(shell::ResetPrivateFolder(tmp_.file("linked")));
  EXPECT_FALSE(shell::IsPrivateFolder(tmp_.file("linked")));
  EXPECT_EQ(ReadAll(target + "/precious"), "data");

  // A file in the way is refused too.
  ASSERT_TRUE(WriteAll(tmp_.file("plain"), "f"));
  EXPECT_FALSE(shell::ResetPrivateFolder(tmp_.file("plain")));
}

TEST_F(PackageTest, InstallerStartNeedsAnAbsoluteExecutable) {
  const QString mark = tmp_.file("args.txt");
  const QString script = tmp_.file("installer.sh");
  ASSERT_TRUE(WriteAll(script, ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + mark + "'\n").toUtf8()));
  EXPECT_FALSE(shell::StartInstaller(script, {"/s"}));  // not executable
  ::chmod(QFile::encodeName(script).constData(), 0700);
  EXPECT_FALSE(shell::StartInstaller("installer.sh", {"/s"}));
  EXPECT_FALSE(shell::StartInstaller(tmp_.file("missing.sh"), {"/s"}));
  ASSERT_TRUE(shell::StartInstaller(script, {"/s", "a b;$(x)"}));
  for (int i = 0; i < 500 && !ReadAll(mark).endsWith('\n'); ++i) QThread::msleep(10);
  EXPECT_EQ(ReadAll(mark), "2\n/s\na b;$(x)\n");
}

}  // namespace
