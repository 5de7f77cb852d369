#include "CaptureNaming.h"

#include <QDir>

namespace capturenaming {

QString filePath(const QString& dir, const QDateTime& when, const QString& suffix,
                 const std::function<bool(const QString&)>& taken)
{
    const QString stem = when.toString(QStringLiteral("yyyyMMdd_HHmmss"));
    const QDir folder(dir);
    QString path = folder.filePath(stem + suffix);
    for (int n = 1; taken && taken(path); ++n)
        path = folder.filePath(QStringLiteral("%1_%2%3").arg(stem).arg(n).arg(suffix));
    return path;
}

} // namespace capturenaming
