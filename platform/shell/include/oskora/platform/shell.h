// Hand-overs to the desktop: opening a folder or an address, and the update package's
// signature check, sealed copy and start.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace oskora::platform::shell {

// Opens a local folder in the file manager / an address with the desktop's handler.
// False when the desktop reports that nothing could open it.
bool OpenFolder(const QString& path);
bool OpenUrl(const QUrl& url);

// An update package is the installer followed by a trailer:
//   product id | version | product id length (uint16) | version length (uint16) |
//   signature (64 bytes) | "OSKSIG02"
// The signature is Ed25519 over the message
//   "OSKSIG02" | SHA-256 of the installer (32 bytes) | installer size (uint64) |
//   product id length (uint16) | product id | version length (uint16) | version
// Integers are big-endian; product id and version are UTF-8 of 1 to 255 bytes. A package
// is thus signed for one product and one version and cannot be offered as another.
constexpr char kPackageMagic[] = "OSKSIG02";  // 8 bytes, no terminator in the file
constexpr int kMaxPackageLabelBytes = 255;

struct PackageIdentity {
  QString productId;
  QString version;
};

enum class PackageStatus {
  Ok,
  Unreadable,    // missing, not a regular file, or a read failed
  SizeMismatch,  // the file is not exactly the expected size
  Unsigned,      // no trailer of this format
  BadSignature,  // the signature does not verify with the key
  NoKey,         // no usable Ed25519 public key was given
  WrongProduct,  // signed for another product
  WrongVersion,  // signed for another version than the one expected
  CopyFailed,    // the verified installer could not be held
};

// The public key as configured: PEM ("-----BEGIN PUBLIC KEY-----"), or base64 of either the
// DER SubjectPublicKeyInfo or the raw 32-byte key. False when it is none of these or is
// not an Ed25519 key.
bool IsUsablePublicKey(const QByteArray& publicKey);

// A folder that only this user can enter, held open: everything in it is reached through
// the open folder, never by a path that could be swapped underneath.
class PrivateFolder {
 public:
  PrivateFolder() = default;
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  // Empties dir and makes it again with mode 0700, then holds it open. Missing parents are
  // made; the parent must be a directory owned by this user (or root) that others cannot
  // write to (unless sticky). Refuses, touching nothing, when dir is a symlink, not a
  // directory or owned by another user. The old contents are walked without following
  // any symlink and removed entry by entry.
  bool Reset(const QString& dir);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  QString Path() const { return path_; }

  // A new file of mode 0600 opened for writing (never through a symlink, never an
  // existing file); -1 on failure. The caller owns the descriptor.
  int CreateFile(const QString& name) const;
  // The named regular file opened for reading, not through a symlink; -1 when none.
  int OpenFile(const QString& name) const;
  bool Exists(const QString& name) const;
  bool Remove(const QString& name) const;

 private:
  int fd_ = -1;
  QString path_;
};

// A real directory (not a symlink), owned by the effective user, with no group or other
// permissions.
bool IsPrivateFolder(const QString& dir);

// Checks that the file is a regular file of exactly expectedSize bytes whose trailer holds
// a valid signature by publicKey for expected's product id and version.
PackageStatus VerifyPackage(const QString& path, qint64 expectedSize, const QByteArray& publicKey,
                            const PackageIdentity& expected);
PackageStatus VerifyPackage(const PrivateFolder& folder, const QString& name, qint64 expectedSize,
                            const QByteArray& publicKey, const PackageIdentity& expected);

// The same check, reading the package once and keeping its installer part in sealed
// memory while hashing it: on Ok *installerFd (owned by the caller) holds exactly the
// bytes whose signature was checked, and nothing can change them.
PackageStatus LoadVerifiedInstaller(const PrivateFolder& folder, const QString& name,
                                    qint64 expectedSize, const QByteArray& publicKey,
                                    const PackageIdentity& expected, int* installerFd);

// Starts the program held by the descriptor detached, with name as its argv[0] and exactly
// args, without a shell: the bytes behind installerFd are what runs. False when it could
// not be started (for example, when the system cannot execute it).
bool StartInstaller(int installerFd, const QString& name, const QStringList& args);

}  // namespace oskora::platform::shell
