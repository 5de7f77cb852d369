// Hand-overs to the desktop: opening a folder or an address, and the update package's
// signature check, private copy and start.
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

// An update package is the installer followed by a 72-byte trailer:
//   signature (64 bytes) | "OSKSIG01"
// The signature is Ed25519 over the 48-byte message
//   "OSKSIG01" | SHA-256 of the installer (32 bytes) | installer size (uint64, big-endian).
constexpr int kPackageTrailerSize = 72;
constexpr char kPackageMagic[] = "OSKSIG01";  // 8 bytes, no terminator in the file

enum class PackageStatus {
  Ok,
  Unreadable,    // missing, not a regular file, or a read failed
  SizeMismatch,  // the file is not exactly the expected size
  Unsigned,      // no trailer
  BadSignature,  // the signature does not verify with the key
  NoKey,         // no usable Ed25519 public key was given
  CopyFailed,    // the private copy could not be written
};

// The public key as configured: PEM ("-----BEGIN PUBLIC KEY-----"), or base64 of either the
// DER SubjectPublicKeyInfo or the raw 32-byte key. False when it is none of these or is
// not an Ed25519 key.
bool IsUsablePublicKey(const QByteArray& publicKey);

// Checks that path is a regular file of exactly expectedSize bytes whose trailer holds a
// valid signature by publicKey.
PackageStatus VerifyPackage(const QString& path, qint64 expectedSize, const QByteArray& publicKey);

// The same check, writing the installer part (without the trailer) to a fresh file of
// mode 0700 in privateDir while hashing it, so that the copy is exactly the bytes whose
// signature was checked. privateDir must pass IsPrivateFolder. On Ok *copyPath names the
// copy; on any failure no copy remains.
PackageStatus CopyVerifiedInstaller(const QString& path, qint64 expectedSize,
                                    const QByteArray& publicKey, const QString& privateDir,
                                    QString* copyPath);

// A folder that only this user can enter: a real directory (not a symlink), owned by the
// effective user, with no group or other permissions.
bool IsPrivateFolder(const QString& dir);

// Empties dir and makes it again as a private folder (creating missing parents). Refuses,
// touching nothing, when dir is a symlink or is owned by another user.
bool ResetPrivateFolder(const QString& dir);

// Starts program (an absolute path) detached with exactly args, without a shell.
// False when program is not absolute or could not be started.
bool StartInstaller(const QString& program, const QStringList& args);

}  // namespace oskora::platform::shell
