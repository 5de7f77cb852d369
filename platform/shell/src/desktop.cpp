/*
 * Rejects an empty path or an invalid URL, hands anything else to QDesktopServices and returns its
 * verdict.
 */
#include <QDesktopServices>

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

}  // namespace oskora::platform::shell
