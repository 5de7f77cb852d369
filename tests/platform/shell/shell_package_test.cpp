/*
 * Checks signed installer packages and the private folder that holds them, with a new key and
 * folder for each test. SignPackage builds a package, Put stores it, and LoadVerifiedInstaller
 * checks it and hands back a sealed descriptor with the installer bytes, which StartInstaller then
 * runs; VerifyPackage gives the verdict alone. Because the descriptor and not the path is what
 * runs, changing the file after the check has no effect. The folder rules are tried with real
 * symlinks, renames and modes on disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

// lstat reports on a symlink itself, not its target. A failed call gives 0, which matches none of
// the modes expected here.
mode_t ModeOf(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Hidden and system entries are included so that dot files and broken symlinks also count as
// leftovers.
QStringList Entries(const QString& dir) {
  return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The product and version a package must carry. SignPackage called without a product and version
// makes packages that pass for this identity.
const shell::PackageIdentity kFor{"OskoraWin", "1.0.2"};

class PackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.ok());
    key_ = testtools::MakeSigningKey(tmp_.path(), "key");
    ASSERT_FALSE(key_.publicBase64.isEmpty());
    private_ = tmp_.file("private");
    ASSERT_TRUE(folder_.Reset(private_));
  }

  // Writes bytes as name into the private folder.
  void Put(const QString& name, const QByteArray& bytes) {
    // A failed ASSERT in a helper returns only from the helper, so the calling test still goes on.
    ASSERT_TRUE(WriteAll(private_ + "/" + name, bytes));
  }

  // Declared first so that it is destroyed last, after folder_, which is opened on a path inside
  // it.
  testtools::TempFolder tmp_;
  testtools::SigningKey key_;
  QString private_;
  shell::PrivateFolder folder_;
};

// pread takes its own offset and leaves the descriptor's position alone, so the same descriptor
// can be read again from the start. An error ends the loop like the end of file and returns what
// was read so far.
QByteArray ReadFd(int fd) {
  QByteArray out;
  char buf[4096];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n <= 0) return out;
    out.append(buf, int(n));
    at += n;
  }
}

TEST_F(PackageTest, PublicKeyForms) {
  // The raw key is the last 32 of these 44 bytes, which is how the raw cases below are cut from
  // it.
  const QByteArray der = QByteArray::fromBase64(key_.publicBase64);
  ASSERT_EQ(der.size(), 44);
  const QString ecPem = tmp_.file("ec.pem");
  ASSERT_EQ(testtools::Run("openssl", {"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
                                       "-out", ecPem}).exitCode, 0);
  // A well-formed PEM public key of another algorithm, so it must be turned down for its kind and
  // not for its syntax.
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
    // The package is the same good one each time, so only the key decides: an unusable key reports
    // NoKey, not BadSignature.
    EXPECT_EQ(shell::VerifyPackage(tmp_.file("p.bin"), package.size(), c.key, kFor),
              c.usable ? PackageStatus::Ok : PackageStatus::NoKey);
  }
}

TEST_F(PackageTest, LoadedInstallerIsExactlyTheSignedBytesAndSealed) {
  QByteArray installer("#!/bin/sh\nexit 0\n");
  installer += QByteArray(100000, '\x5a');  // spans several read chunks
  const QByteArray package = testtools::SignPackage(installer, key_, tmp_.path());
  ASSERT_FALSE(package.isEmpty());
  Put("update.bin", package);

  int fd = -1;
  ASSERT_EQ(shell::LoadVerifiedInstaller(folder_, "update.bin", package.size(), key_.publicPem, kFor, &fd),
            PackageStatus::Ok);
  ASSERT_GE(fd, 0);
  // The trailer is cut off: only the 17 script bytes and the 100000 filler bytes come back.
  EXPECT_EQ(ReadFd(fd), installer);
  EXPECT_LT(::pwrite(fd, "X", 1, 0), 0);  // sealed
  EXPECT_NE(::ftruncate(fd, 1), 0);
  // Reading again shows that the refused write and truncation left the content whole.
  EXPECT_EQ(ReadFd(fd), installer);
  EXPECT_EQ(Entries(private_), QStringList{"update.bin"});  // nothing else written
  ::close(fd);
}

TEST_F(PackageTest, FailedChecks) {
  const QByteArray installer("#!/bin/sh\nexit 0\n");
  const QByteArray package = testtools::SignPackage(installer, key_, tmp_.path());
  QByteArray flipped = package;
  // Counted from the end, the magic takes 8 bytes and the version's length sits at 73, so 20 falls
  // inside the signature between them.
  flipped[package.size() - 20] = char(flipped[package.size() - 20] ^ 1);
  QByteArray longer = package;
  // The true length is 5, for "1.0.2". The expected status is BadSignature, so the length byte is
  // covered by the signature.
  longer[package.size() - 73] = char(3);  // the version's length
  const struct {
    const char* what;
    QByteArray bytes;
    PackageStatus status;
  } cases[] = {
      {"shorter than a trailer", "OSKSIG02", PackageStatus::Unsigned},
      {"empty", "", PackageStatus::SizeMismatch},
      {"trailer magic damaged", package.left(package.size() - 1) + "3", PackageStatus::Unsigned},
      {"the old trailer", installer + QByteArray(64, 'x') + "OSKSIG01", PackageStatus::Unsigned},
      {"signature byte flipped", flipped, PackageStatus::BadSignature},
      {"version length changed", longer, PackageStatus::BadSignature},
      {"another product", testtools::SignPackage(installer, key_, tmp_.path(), "OtherApp", "1.0.2"),
       PackageStatus::WrongProduct},
      {"another version", testtools::SignPackage(installer, key_, tmp_.path(), "OskoraWin", "1.0.0"),
       PackageStatus::WrongVersion},
      {"a longer version", testtools::SignPackage(installer, key_, tmp_.path(), "OskoraWin", "1.0.2.1"),
       PackageStatus::WrongVersion},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Put("case.bin", c.bytes);
    // Any value other than -1 will do: it shows that a failed load sets the descriptor to -1
    // itself.
    int fd = 77;
    EXPECT_EQ(shell::LoadVerifiedInstaller(folder_, "case.bin", c.bytes.size(), key_.publicBase64, kFor, &fd),
              c.status);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(shell::VerifyPackage(folder_, "case.bin", c.bytes.size(), key_.publicBase64, kFor), c.status);
  }
  EXPECT_EQ(shell::VerifyPackage(folder_, "none.bin", 10, key_.publicBase64, kFor), PackageStatus::Unreadable);
  // Not through a symlink, even to a good package.
  ASSERT_TRUE(WriteAll(tmp_.file("good.bin"), package));
  ASSERT_TRUE(QFile::link(tmp_.file("good.bin"), private_ + "/link.bin"));
  EXPECT_EQ(shell::VerifyPackage(folder_, "link.bin", package.size(), key_.publicBase64, kFor),
            PackageStatus::Unreadable);
  // The path names a folder, not a file.
  EXPECT_EQ(shell::VerifyPackage(tmp_.path(), 10, key_.publicBase64, kFor), PackageStatus::Unreadable);
}

TEST_F(PackageTest, PrivateFolderRules) {
  // Stale contents go, including a symlink, whose target stays, and a symlinked folder,
  // whose contents stay.
  const QString outside = tmp_.file("outside.txt");
  ASSERT_TRUE(WriteAll(outside, "keep"));
  const QString outsideDir = tmp_.file("outside-dir");
  ASSERT_TRUE(QDir().mkpath(outsideDir));
  ASSERT_TRUE(WriteAll(outsideDir + "/f", "keep"));
  ASSERT_TRUE(QDir().mkpath(private_ + "/old/deeper"));
  ASSERT_TRUE(WriteAll(private_ + "/old/deeper/f", "x"));
  ASSERT_TRUE(QFile::link(outside, private_ + "/link"));
  ASSERT_TRUE(QFile::link(outsideDir, private_ + "/old/dirlink"));
  ::chmod(QFile::encodeName(private_).constData(), 0755);
  EXPECT_FALSE(shell::IsPrivateFolder(private_));
  shell::PrivateFolder folder;
  // Reset takes over an existing folder that is too open: it empties it and tightens 0755 to 0700.
  ASSERT_TRUE(folder.Reset(private_));
  EXPECT_TRUE(folder.IsOpen());
  EXPECT_TRUE(Entries(private_).isEmpty());
  EXPECT_EQ(ModeOf(private_), mode_t(0700));
  EXPECT_EQ(ReadAll(outside), "keep");
  EXPECT_EQ(ReadAll(outsideDir + "/f"), "keep");

  // Files are made new, private, and never through a symlink.
  const int fd = folder.CreateFile("pkg.run");
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(ModeOf(private_ + "/pkg.run"), mode_t(0600));
  // Creation is exclusive, so a name already in use fails and the existing file is not reopened.
  EXPECT_LT(folder.CreateFile("pkg.run"), 0);
  ASSERT_TRUE(QFile::link(outside, private_ + "/to-outside"));
  EXPECT_LT(folder.CreateFile("to-outside"), 0);
  // The link's target exists, but a symlink does not count as a file of the folder.
  EXPECT_FALSE(folder.Exists("to-outside"));
  EXPECT_LT(folder.CreateFile("../escape"), 0);
  EXPECT_TRUE(folder.Exists("pkg.run"));
  EXPECT_TRUE(folder.Remove("pkg.run"));
  EXPECT_FALSE(folder.Exists("pkg.run"));
  EXPECT_EQ(ReadAll(outside), "keep");

  // The folder is held open: swapping its path for a symlink sends nothing elsewhere.
  const QString moved = tmp_.file("moved");
  ASSERT_EQ(::rename(QFile::encodeName(private_).constData(), QFile::encodeName(moved).constData()), 0);
  ASSERT_TRUE(QFile::link(outsideDir, private_));
  // The name is resolved against the held folder, now called "moved", and not against the path,
  // which leads to outsideDir.
  const int fd2 = folder.CreateFile("later.run");
  ASSERT_GE(fd2, 0);
  ::close(fd2);
  EXPECT_TRUE(QFile::exists(moved + "/later.run"));
  EXPECT_FALSE(QFile::exists(outsideDir + "/later.run"));
  // Removes the symlink only; outsideDir stays.
  QFile::remove(private_);

  // Missing parents are made.
  EXPECT_TRUE(shell::PrivateFolder().Reset(tmp_.file("a/b/c")));
  EXPECT_TRUE(shell::IsPrivateFolder(tmp_.file("a/b/c")));

  // A symlinked folder is refused and its target untouched.
  const QString target = tmp_.file("target");
  ASSERT_TRUE(QDir().mkpath(target));
  ASSERT_TRUE(WriteAll(target + "/precious", "data"));
  ASSERT_TRUE(QFile::link(target, tmp_.file("linked")));
  EXPECT_FALSE(shell::PrivateFolder().Reset(tmp_.file("linked")));
  EXPECT_FALSE(shell::IsPrivateFolder(tmp_.file("linked")));
  EXPECT_EQ(ReadAll(target + "/precious"), "data");

  // A file in the way is refused too, and so is a parent that others may write to.
  ASSERT_TRUE(WriteAll(tmp_.file("plain"), "f"));
  EXPECT_FALSE(shell::PrivateFolder().Reset(tmp_.file("plain")));
  ASSERT_TRUE(QDir().mkpath(tmp_.file("shared")));
  ::chmod(QFile::encodeName(tmp_.file("shared")).constData(), 0777);
  EXPECT_FALSE(shell::PrivateFolder().Reset(tmp_.file("shared/updates")));
  // The refusal comes before anything is created under the shared parent.
  EXPECT_FALSE(QFile::exists(tmp_.file("shared/updates")));
}

TEST_F(PackageTest, StartRunsExactlyTheVerifiedBytes) {
  const QString mark = tmp_.file("args.txt");
  // The script writes its argument count and then each argument on its own line, so splitting or
  // expansion on the way would show.
  const QByteArray script = ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + mark + "'\n").toUtf8();
  const QByteArray package = testtools::SignPackage(script, key_, tmp_.path());
  Put("setup.run", package);
  int fd = -1;
  ASSERT_EQ(shell::LoadVerifiedInstaller(folder_, "setup.run", package.size(), key_.publicBase64, kFor, &fd),
            PackageStatus::Ok);
  // Replaced after the check: what runs is still what was checked.
  Put("setup.run", "#!/bin/sh\necho replaced > '" + mark.toUtf8() + "'\n");
  ASSERT_TRUE(shell::StartInstaller(fd, "setup.run", {"/s", "a b;$(x)"}));
  ::close(fd);
  // The installer runs on its own after StartInstaller returns, so its output is polled for up to
  // about 5 seconds.
  for (int i = 0; i < 500 && !ReadAll(mark).endsWith('\n'); ++i) QThread::msleep(10);
  // Two arguments arrive, and "a b;$(x)" is still one of them, with its space and shell characters
  // untouched.
  EXPECT_EQ(ReadAll(mark), "2\n/s\na b;$(x)\n");

  // Bytes the system cannot execute.
  const QByteArray junk = testtools::SignPackage(QByteArray(4096, '\x01'), key_, tmp_.path());
  Put("junk.run", junk);
  ASSERT_EQ(shell::LoadVerifiedInstaller(folder_, "junk.run", junk.size(), key_.publicBase64, kFor, &fd),
            PackageStatus::Ok);
  EXPECT_FALSE(shell::StartInstaller(fd, "junk.run", {"/s"}));
  ::close(fd);
  EXPECT_FALSE(shell::StartInstaller(-1, "none", {"/s"}));
}

}  // namespace
