// Names of photos and recordings in the output folder: the local time of the request as
// "yyyyMMdd_HHmmss" followed by the suffix; a name that is taken gets "_1", "_2", ... before
// the suffix, so an earlier file of the same second is never replaced.
#ifndef OSKORA_CAPTURENAMING_H
#define OSKORA_CAPTURENAMING_H

#include <QDateTime>
#include <QString>

#include <functional>

namespace capturenaming {

// The full path for a file requested at when, with suffix (".jpg", ".mp4") in dir. taken
// says whether a path is in use (a file on disk or a request still pending); it is asked in
// turn for the plain name, then "_1", "_2", ...
QString filePath(const QString& dir, const QDateTime& when, const QString& suffix,
                 const std::function<bool(const QString&)>& taken);

// The local time (to the second) a file of filePath's naming was requested at; invalid for
// another name.
QDateTime timeOf(const QString& path);

} // namespace capturenaming

#endif
