#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <memory>

#include "oskora/platform/shell.h"

namespace oskora::platform::shell {

namespace {

constexpr int kSignatureSize = 64;
constexpr int kMagicSize = 8;
constexpr int kMessageSize = kMagicSize + 32 + 8;

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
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
    if (der.size() == 32) {
      pkey.reset(EVP_PKEY_new_raw_public_key(
          EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(der.constData()), 32));
    } else {
      const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
      pkey.reset(d2i_PUBKEY(nullptr, &p, der.size()));
    }
  }
  if (!pkey || EVP_PKEY_id(pkey.get()) != EVP_PKEY_ED25519) return nullptr;
  return pkey;
}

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

// Reads the package at path once: checks its size and trailer, hashes the installer part
// (writing it to out when out >= 0) and verifies the signature.
PackageStatus CheckPackage(const QString& path, qint64 expectedSize, const QByteArray& publicKey,
                           int out) {
  const Pkey pkey = ParsePublicKey(publicKey);
  if (!pkey) return PackageStatus::NoKey;

  Fd in(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat st {};
  if (in.get() < 0 || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
    return PackageStatus::Unreadable;
  if (expectedSize <= 0 || st.st_size != expectedSize) return PackageStatus::SizeMismatch;
  if (st.st_size < kPackageTrailerSize) return PackageStatus::Unsigned;

  const off_t payloadSize = st.st_size - kPackageTrailerSize;
  char trailer[kPackageTrailerSize];
  if (!ReadFull(in.get(), trailer, sizeof trailer, payloadSize)) return PackageStatus::Unreadable;
  if (std::memcmp(trailer + kSignatureSize, kPackageMagic, kMagicSize) != 0)
    return PackageStatus::Unsigned;

  MdCtx sha(EVP_MD_CTX_new());
  if (!sha || EVP_DigestInit_ex(sha.get(), EVP_sha256(), nullptr) != 1)
    return PackageStatus::Unreadable;
  std::unique_ptr<char[]> buf(new char[1 << 16]);
  for (off_t done = 0; done < payloadSize;) {
    const size_t chunk = size_t(std::min<off_t>(payloadSize - done, 1 << 16));
    if (!ReadFull(in.get(), buf.get(), chunk, done)) return PackageStatus::Unreadable;
    if (EVP_DigestUpdate(sha.get(), buf.get(), chunk) != 1) return PackageStatus::Unreadable;
    if (out >= 0 && !WriteFull(out, buf.get(), chunk)) return PackageStatus::CopyFailed;
    done += off_t(chunk);
  }

  unsigned char message[kMessageSize];
  std::memcpy(message, kPackageMagic, kMagicSize);
  unsigned int digestLen = 0;
  if (EVP_DigestFinal_ex(sha.get(), message + kMagicSize, &digestLen) != 1 || digestLen != 32)
    return PackageStatus::Unreadable;
  const uint64_t size = uint64_t(payloadSize);
  for (int i = 0; i < 8; ++i) message[kMagicSize + 32 + i] = uint8_t(size >> (56 - 8 * i));

  MdCtx verify(EVP_MD_CTX_new());
  if (!verify || EVP_DigestVerifyInit(verify.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
    return PackageStatus::BadSignature;
  const int ok = EVP_DigestVerify(verify.get(), reinterpret_cast<unsigned char*>(trailer),
                                  kSignatureSize, message, sizeof message);
  return ok == 1 ? PackageStatus::Ok : PackageStatus::BadSignature;
}

}  // namespace

bool IsUsablePublicKey(const QByteArray& publicKey) { return ParsePublicKey(publicKey) != nullptr; }

PackageStatus VerifyPackage(const QString& path, qint64 expectedSize, const QByteArray& publicKey) {
  return CheckPackage(path, expectedSize, publicKey, -1);
}

PackageStatus CopyVerifiedInstaller(const QString& path, qint64 expectedSize,
                                    const QByteArray& publicKey, const QString& privateDir,
                                    QString* copyPath) {
  if (!IsPrivateFolder(privateDir)) return PackageStatus::CopyFailed;
  QByteArray name = QFile::encodeName(QDir(privateDir).absoluteFilePath(
      QStringLiteral("installer-XXXXXX")));
  Fd out(::mkostemp(name.data(), O_CLOEXEC));
  if (out.get() < 0) return PackageStatus::CopyFailed;
  PackageStatus status = CheckPackage(path, expectedSize, publicKey, out.get());
  if (status == PackageStatus::Ok && (::fchmod(out.get(), 0700) != 0 || ::fsync(out.get()) != 0))
    status = PackageStatus::CopyFailed;
  out.reset();
  if (status != PackageStatus::Ok) {
    ::unlink(name.constData());
    return status;
  }
  if (copyPath) *copyPath = QFile::decodeName(name);
  return status;
}

bool IsPrivateFolder(const QString& dir) {
  struct stat st {};
  if (::lstat(QFile::encodeName(dir).constData(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

bool ResetPrivateFolder(const QString& dir) {
  if (dir.isEmpty()) return false;
  const QByteArray native = QFile::encodeName(dir);
  struct stat st {};
  if (::lstat(native.constData(), &st) == 0) {
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    // removeRecursively removes symlinks inside without following them.
    if (!QDir(dir).removeRecursively()) return false;
  } else if (errno != ENOENT) {
    return false;
  }
  const QFileInfo info(dir);
  if (!QDir().mkpath(info.absolutePath())) return false;
  if (::mkdir(native.constData(), 0700) != 0) return false;
  return IsPrivateFolder(dir);
}

}  // namespace oskora::platform::shell
