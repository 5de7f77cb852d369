/*
 * Verifies a signed update package, copies its installer into memory that can no longer change,
 * and starts it detached. PrivateFolder keeps a directory descriptor and reaches entries relative
 * to it; its OpenFile feeds the folder-based checks. CheckPackage does the work for both
 * VerifyPackage forms and for LoadVerifiedInstaller, which also passes a memfd to be filled in the
 * same pass as the hash. That descriptor then goes to StartInstaller, which executes the
 * descriptor itself, not a path.
 */
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "oskora/platform/shell.h"

extern char** environ;

namespace oskora::platform::shell {

namespace {

constexpr int kSignatureSize = 64;
constexpr int kMagicSize = 8;
// 2 + 2 + 64 + 8 = 76 bytes at the very end of the file. They are read first, because they give
// the lengths of the labels in front of them.
constexpr int kFixedTrailerSize = 2 + 2 + kSignatureSize + kMagicSize;
// Bounds the recursion of RemoveEntry, where each level keeps a directory open; a directory found
// at depth 32 makes the removal fail.
constexpr int kMaxTreeDepth = 32;

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// Sole owner of a descriptor, closed on destruction; -1 means none. After release the caller has
// to close it.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

Pkey ParsePublicKey(const QByteArray& text) {
  const QByteArray key = text.trimmed();
  if (key.isEmpty()) return nullptr;
  Pkey pkey;
  if (key.startsWith("-----BEGIN")) {
    BIO* bio = BIO_new_mem_buf(key.constData(), key.size());
    if (!bio) return nullptr;
    pkey.reset(PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
  } else {
    const auto decoded =
        QByteArray::fromBase64Encoding(key, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return nullptr;
    const QByteArray& der = *decoded;
    // The decoded length tells the forms apart: 32 bytes is the raw key, whereas an Ed25519 key in
    // DER form takes 44.
    if (der.size() == 32) {
      pkey.reset(EVP_PKEY_new_raw_public_key(
          EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(der.constData()), 32));
    } else {
      const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
      pkey.reset(d2i_PUBKEY(nullptr, &p, der.size()));
    }
  }
  // PEM and DER can also carry RSA and other key types, which are refused here.
  if (!pkey || EVP_PKEY_id(pkey.get()) != EVP_PKEY_ED25519) return nullptr;
  return pkey;
}

// Reads at an explicit offset and leaves the file position alone. Reaching the end before len
// bytes is a failure, so a file cut short during the check is noticed.
bool ReadFull(int fd, char* buf, size_t len, off_t offset) {
  while (len > 0) {
    const ssize_t n = ::pread(fd, buf, len, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buf += n;
    len -= size_t(n);
    offset += n;
  }
  return true;
}

bool WriteFull(int fd, const char* buf, size_t len) {
  while (len > 0) {
    const ssize_t n = ::write(fd, buf, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buf += n;
    len -= size_t(n);
  }
  return true;
}

// A slash or ".." would lead out of the folder, and a NUL would cut the name short once it is
// passed as a C string.
bool IsPlainName(const QString& name) {
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// The big-endian length in front keeps label boundaries in the signed message: "ab" + "c" and "a"
// + "bc" give different bytes. "1.2.3" becomes 00 05 and its five characters. Callers keep labels
// within 255 bytes.
void AppendLabel(QByteArray* message, const QByteArray& label) {
  message->append(char(label.size() >> 8));
  message->append(char(label.size() & 0xff));
  message->append(label);
}

// Reads the package open on in once: checks its size and trailer, hashes the installer
// part (writing it to out when out >= 0) and verifies the signature and what it was made for.
PackageStatus CheckPackage(int in, qint64 expectedSize, const QByteArray& publicKey,
                           const PackageIdentity& expected, int out) {
  const Pkey pkey = ParsePublicKey(publicKey);
  if (!pkey) return PackageStatus::NoKey;

  struct stat st {};
  // Checked on the open descriptor, so the answer is about the very file that is read below.
  if (in < 0 || ::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) return PackageStatus::Unreadable;
  if (expectedSize <= 0 || st.st_size != expectedSize) return PackageStatus::SizeMismatch;
  if (st.st_size < kFixedTrailerSize) return PackageStatus::Unsigned;

  char fixed[kFixedTrailerSize];
  if (!ReadFull(in, fixed, sizeof fixed, st.st_size - kFixedTrailerSize))
    return PackageStatus::Unreadable;
  if (std::memcmp(fixed + 4 + kSignatureSize, kPackageMagic, kMagicSize) != 0)
    return PackageStatus::Unsigned;
  // The casts matter where char is signed: a byte of 0x80 or more would otherwise turn negative
  // and spoil the length.
  const int productLen = (uint8_t(fixed[0]) << 8) | uint8_t(fixed[1]);
  const int versionLen = (uint8_t(fixed[2]) << 8) | uint8_t(fixed[3]);
  if (productLen < 1 || productLen > kMaxPackageLabelBytes || versionLen < 1 ||
      versionLen > kMaxPackageLabelBytes)
    return PackageStatus::Unsigned;
  // For a 1000-byte file with a 6-byte product id and a 5-byte version, the trailer is 76 + 11 =
  // 87 bytes: the installer is bytes 0 to 912, the labels start at 913 and the fixed part at 924.
  const off_t trailerSize = kFixedTrailerSize + productLen + versionLen;
  if (st.st_size < trailerSize) return PackageStatus::Unsigned;
  const off_t payloadSize = st.st_size - trailerSize;
  QByteArray labels(productLen + versionLen, '\0');
  if (!ReadFull(in, labels.data(), size_t(labels.size()), payloadSize))
    return PackageStatus::Unreadable;
  const QByteArray product = labels.left(productLen);
  const QByteArray version = labels.mid(productLen);

  MdCtx sha(EVP_MD_CTX_new());
  if (!sha || EVP_DigestInit_ex(sha.get(), EVP_sha256(), nullptr) != 1)
    return PackageStatus::Unreadable;
  std::unique_ptr<char[]> buf(new char[1 << 16]);
  for (off_t done = 0; done < payloadSize;) {
    const size_t chunk = size_t(std::min<off_t>(payloadSize - done, 1 << 16));
    if (!ReadFull(in, buf.get(), chunk, done)) return PackageStatus::Unreadable;
    if (EVP_DigestUpdate(sha.get(), buf.get(), chunk) != 1) return PackageStatus::Unreadable;
    // Writes the same buffer that was just hashed; reading the file a second time could yield
    // other bytes than the signature covers.
    if (out >= 0 && !WriteFull(out, buf.get(), chunk)) return PackageStatus::CopyFailed;
    done += off_t(chunk);
  }

  QByteArray message(kPackageMagic, kMagicSize);
  unsigned char digest[32];
  unsigned int digestLen = 0;
  if (EVP_DigestFinal_ex(sha.get(), digest, &digestLen) != 1 || digestLen != 32)
    return PackageStatus::Unreadable;
  message.append(reinterpret_cast<const char*>(digest), 32);
  const uint64_t size = uint64_t(payloadSize);
  // Most significant byte first: 913 (0x391) is appended as six zero bytes, then 03 91.
  for (int i = 0; i < 8; ++i) message.append(char(uint8_t(size >> (56 - 8 * i))));
  AppendLabel(&message, product);
  AppendLabel(&message, version);

  MdCtx verify(EVP_MD_CTX_new());
  // No digest is named because Ed25519 hashes internally; OpenSSL accepts it only through the
  // one-shot EVP_DigestVerify, with the whole message in memory.
  if (!verify || EVP_DigestVerifyInit(verify.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
    return PackageStatus::BadSignature;
  const int ok = EVP_DigestVerify(verify.get(), reinterpret_cast<unsigned char*>(fixed + 4),
                                  kSignatureSize,
                                  reinterpret_cast<const unsigned char*>(message.constData()),
                                  size_t(message.size()));
  // 0 means a mismatch and a negative value an error; both count as not signed by this key.
  if (ok != 1) return PackageStatus::BadSignature;
  // Only now is what the trailer names worth reading.
  if (product != expected.productId.toUtf8()) return PackageStatus::WrongProduct;
  if (version != expected.version.toUtf8()) return PackageStatus::WrongVersion;
  return PackageStatus::Ok;
}

// Removes the entry name of the folder open on dirFd, a directory with everything in it,
// without following symlinks.
bool RemoveEntry(int dirFd, const char* name, int depth) {
  struct stat st {};
  // An entry that is already gone counts as removed.
  if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(dirFd, name, 0) == 0 || errno == ENOENT;
  if (depth >= kMaxTreeDepth) return false;
  // O_NOFOLLOW makes the open fail if the directory was replaced by a symlink after the fstatat
  // above.
  const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // On success the stream owns fd and closedir closes it; it needs its own close only when
  // fdopendir fails.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return false;
  }
  // Names are collected first, since deleting entries while readdir is walking the directory can
  // disturb the listing.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  }
  bool ok = true;
  // The call stands before "&& ok" so that the remaining children are still removed after one has
  // failed.
  for (const std::string& child : names) ok = RemoveEntry(::dirfd(dir), child.c_str(), depth + 1) && ok;
  ::closedir(dir);
  return ok && ::unlinkat(dirFd, name, AT_REMOVEDIR) == 0;
}

bool IsPrivateStat(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

bool IsUsablePublicKey(const QByteArray& publicKey) { return ParsePublicKey(publicKey) != nullptr; }

PrivateFolder::~PrivateFolder() { Close(); }

void PrivateFolder::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_.clear();
}

bool PrivateFolder::Reset(const QString& dir) {
  // A folder held from before is let go first, so a failed Reset leaves the object closed.
  Close();
  const QFileInfo info(dir);
  const QString name = info.fileName();
  // A path ending in a slash has an empty fileName and is refused here.
  if (dir.isEmpty() || !IsPlainName(name)) return false;
  const QString parentPath = info.absolutePath();
  if (!QDir().mkpath(parentPath)) return false;
  Fd parent(::open(QFile::encodeName(parentPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (parent.get() < 0 || ::fstat(parent.get(), &st) != 0) return false;
  // Others who can write to the parent could rename or replace the folder. The sticky bit prevents
  // that for entries they do not own, so mode 1777 passes while 0775 does not.
  if ((st.st_uid != ::geteuid() && st.st_uid != 0) ||
      ((st.st_mode & 022) != 0 && (st.st_mode & S_ISVTX) == 0))
    return false;

  const QByteArray native = QFile::encodeName(name);
  if (::fstatat(parent.get(), native.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    if (!RemoveEntry(parent.get(), native.constData(), 0)) return false;
  } else if (errno != ENOENT) {
    return false;
  }
  // mkdirat fails if the name has reappeared since the removal, so a directory made by someone
  // else is not adopted.
  if (::mkdirat(parent.get(), native.constData(), 0700) != 0) return false;
  Fd folder(::openat(parent.get(), native.constData(),
                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0 || ::fstat(folder.get(), &st) != 0 || !IsPrivateStat(st)) return false;
  // Both members are set only after the last check, so an open fd_ comes with its path.
  fd_ = folder.release();
  path_ = QDir(parentPath).filePath(name);
  return true;
}

int PrivateFolder::CreateFile(const QString& name) const {
  if (fd_ < 0 || !IsPlainName(name)) return -1;
  return ::openat(fd_, QFile::encodeName(name).constData(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

int PrivateFolder::OpenFile(const QString& name) const {
  if (fd_ < 0 || !IsPlainName(name)) return -1;
  // Without O_NONBLOCK, opening a FIFO would hang until a writer came, before the regular-file
  // check could reject it.
  Fd fd(::openat(fd_, QFile::encodeName(name).constData(),
                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return fd.release();
}

bool PrivateFolder::Exists(const QString& name) const {
  // Follows OpenFile's rules: a directory, a symlink or a file that cannot be read counts as
  // absent.
  Fd fd(OpenFile(name));
  return fd.get() >= 0;
}

bool PrivateFolder::Remove(const QString& name) const {
  if (fd_ < 0 || !IsPlainName(name)) return false;
  return RemoveEntry(fd_, QFile::encodeName(name).constData(), 0);
}

bool IsPrivateFolder(const QString& dir) {
  struct stat st {};
  return ::lstat(QFile::encodeName(dir).constData(), &st) == 0 && IsPrivateStat(st);
}

PackageStatus VerifyPackage(const QString& path, qint64 expectedSize, const QByteArray& publicKey,
                            const PackageIdentity& expected) {
  if (!IsUsablePublicKey(publicKey)) return PackageStatus::NoKey;
  Fd in(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
  return CheckPackage(in.get(), expectedSize, publicKey, expected, -1);
}

PackageStatus VerifyPackage(const PrivateFolder& folder, const QString& name, qint64 expectedSize,
                            const QByteArray& publicKey, const PackageIdentity& expected) {
  if (!IsUsablePublicKey(publicKey)) return PackageStatus::NoKey;
  Fd in(folder.OpenFile(name));
  return CheckPackage(in.get(), expectedSize, publicKey, expected, -1);
}

PackageStatus LoadVerifiedInstaller(const PrivateFolder& folder, const QString& name,
                                    qint64 expectedSize, const QByteArray& publicKey,
                                    const PackageIdentity& expected, int* installerFd) {
  if (installerFd) *installerFd = -1;
  // Tested before the file is opened, so an unusable key gives NoKey even when the package is
  // missing.
  if (!IsUsablePublicKey(publicKey)) return PackageStatus::NoKey;
  Fd in(folder.OpenFile(name));
  if (in.get() < 0) return PackageStatus::Unreadable;
  Fd out(::memfd_create("oskora-installer", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (out.get() < 0) return PackageStatus::CopyFailed;
  const PackageStatus status = CheckPackage(in.get(), expectedSize, publicKey, expected, out.get());
  if (status != PackageStatus::Ok) return status;
  // Sealing has to wait until the copy is complete, as F_SEAL_WRITE would block WriteFull. It
  // works only because the memfd was created with MFD_ALLOW_SEALING; F_SEAL_SEAL then fixes the
  // set of seals. Mode 0500 makes the file executable.
  if (::fchmod(out.get(), 0500) != 0 ||
      ::fcntl(out.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
    return PackageStatus::CopyFailed;
  if (installerFd) *installerFd = out.release();
  return PackageStatus::Ok;
}

bool StartInstaller(int installerFd, const QString& name, const QStringList& args) {
  struct stat st {};
  if (installerFd < 0 || ::fstat(installerFd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Everything the child needs is made before the fork: after it, only calls that are
  // safe in a forked copy of a threaded process.
  std::vector<QByteArray> strings;
  strings.push_back(QFile::encodeName(name.isEmpty() ? QStringLiteral("installer") : name));
  for (const QString& a : args) strings.push_back(a.toLocal8Bit());
  std::vector<char*> argv;
  // argv points into strings, which therefore must be complete here and stay alive until the exec.
  for (QByteArray& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  // Carries the outcome of the start: a successful exec closes the write end through O_CLOEXEC and
  // the parent reads end of file, while a failure sends errno.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return false;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return false;
  }
  if (child == 0) {
    ::close(report[0]);
    ::setsid();
    // The second fork lets the middle process exit at once, so the installer is adopted by another
    // process and this one never has to reap it.
    const pid_t grandchild = ::fork();
    if (grandchild != 0) {
      if (grandchild < 0) {
        const int e = errno;
        (void)!::write(report[1], &e, sizeof e);
      }
      ::_exit(0);
    }
    // Blocked signals and an ignored SIGPIPE survive an exec, so the installer would inherit them
    // from this process.
    sigset_t all;
    ::sigemptyset(&all);
    ::sigprocmask(SIG_SETMASK, &all, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    // A script's interpreter opens the program through /dev/fd, so the descriptor must
    // stay open across the exec.
    const int flags = ::fcntl(installerFd, F_GETFD);
    // Changes only the forked copy's descriptor flag; the caller's descriptor stays close-on-exec.
    if (flags >= 0) ::fcntl(installerFd, F_SETFD, flags & ~FD_CLOEXEC);
    ::fexecve(installerFd, argv.data(), environ);
    const int e = errno;
    (void)!::write(report[1], &e, sizeof e);
    ::_exit(127);
  }
  ::close(report[1]);
  int status = 0;
  // Reaps the middle process, which exits right after its fork, so this wait is short.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  // Zero bytes means the exec went through; a received errno or a failed read gives false.
  return n == 0;
}

}  // namespace oskora::platform::shell
