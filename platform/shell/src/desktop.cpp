#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>

#include "oskora/platform/shell.h"

namespace oskora::platform::shell {

bool OpenFolder(const QString& path) {
  if (path.isEmpty()) return false;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool OpenUrl(const QUrl& url) {
  if (!url.isValid()) return false;
  return QDesktopServices::openUrl(url);
}

bool StartInstaller(const QString& program, const QStringList& args) {
  QFileInfo info(program);
  if (!info.isAbsolute() || !info.isFile() || !info.isExecutable()) return false;
  return QProcess::startDetached(program, args, info.absolutePath());
}

}  // namespace oskora::platform::shell
