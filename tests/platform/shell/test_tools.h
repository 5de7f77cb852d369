// Running command-line tools from tests, and Ed25519 signing of update packages with the
// openssl command.
#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace testtools {

struct ToolResult {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};

inline ToolResult Run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  ToolResult r;
  if (!p.waitForStarted(10000) || !p.waitForFinished(60000)) return r;
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = p.readAllStandardOutput();
  r.err = p.readAllStandardError();
  return r;
}

inline QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool WriteAll(const QString& path, const QByteArray& data) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// A sanitizer's report in a program's output, from the line it starts on, or empty.
// "LeakSanitizer" also catches a leak check that could not run ("LeakSanitizer has
// encountered a fatal error").
inline QString SanitizerReport(const QString& output) {
  static const char* const kMarkers[] = {"WARNING: ThreadSanitizer:", "ERROR: AddressSanitizer:", "LeakSanitizer",
                                         "runtime error:"};
  int at = -1;
  for (const char* marker : kMarkers) {
    const int i = output.indexOf(QLatin1String(marker));
    if (i >= 0 && (at < 0 || i < at)) at = i;
  }
  if (at < 0) return QString();
  return output.mid(output.lastIndexOf('\n', at) + 1, 6000);
}

// A fresh folder under TMPDIR, removed with everything in it at the end of the test.
class TempFolder {
 public:
  TempFolder() : dir_(QDir::tempPath() + QStringLiteral("/oskora-test-XXXXXX")) {}
  bool ok() const { return dir_.isValid(); }
  QString path() const { return dir_.path(); }
  QString file(const QString& name) const { return dir_.filePath(name); }

 private:
  QTemporaryDir dir_;
};

// An Ed25519 key pair made by openssl; publicBase64 is the DER public key in base64
// (the body of the PEM file).
struct SigningKey {
  QString privatePem;
  QByteArray publicPem;
  QByteArray publicBase64;
};

inline SigningKey MakeSigningKey(const QString& dir, const QString& name) {
  SigningKey key;
  key.privatePem = dir + QLatin1Char('/') + name + QStringLiteral(".pem");
  const QString pub = dir + QLatin1Char('/') + name + QStringLiteral("-pub.pem");
  if (Run(QStringLiteral("openssl"), {"genpkey", "-algorithm", "ed25519", "-out", key.privatePem}).exitCode != 0 ||
      Run(QStringLiteral("openssl"), {"pkey", "-in", key.privatePem, "-pubout", "-out", pub}).exitCode != 0)
    return {};
  key.publicPem = ReadAll(pub);
  for (const QByteArray& line : key.publicPem.split('\n'))
    if (!line.startsWith("-----")) key.publicBase64 += line.trimmed();
  return key;
}

// installer followed by its signature trailer for productId and version, the signature
// made by `openssl pkeyutl`.
inline QByteArray SignPackage(const QByteArray& installer, const SigningKey& key, const QString& dir,
                              const QByteArray& productId = "OskoraWin", const QByteArray& version = "1.0.2") {
  auto label = [](const QByteArray& text) {
    return QByteArray(1, char(text.size() >> 8)) + char(text.size() & 0xff) + text;
  };
  QByteArray message("OSKSIG02");
  message += QCryptographicHash::hash(installer, QCryptographicHash::Sha256);
  const quint64 size = quint64(installer.size());
  for (int i = 7; i >= 0; --i) message += char((size >> (8 * i)) & 0xff);
  message += label(productId) + label(version);
  const QString msgPath = dir + QStringLiteral("/message.bin");
  const QString sigPath = dir + QStringLiteral("/signature.bin");
  if (!WriteAll(msgPath, message)) return {};
  const ToolResult r = Run(QStringLiteral("openssl"), {"pkeyutl", "-sign", "-rawin", "-inkey", key.privatePem,
                                                      "-in", msgPath, "-out", sigPath});
  const QByteArray signature = ReadAll(sigPath);
  QFile::remove(msgPath);
  QFile::remove(sigPath);
  if (r.exitCode != 0 || signature.size() != 64) return {};
  return installer + productId + version + label(productId).left(2) + label(version).left(2) + signature +
         QByteArray("OSKSIG02");
}

}  // namespace testtools
