/*
 * Builds capture file names from a time and reads the time back from such a name. Both directions
 * use the same 15-character stamp pattern, so a change to one must be made in the other.
 */
#include "CaptureNaming.h"

#include <QDir>
#include <QFileInfo>

namespace capturenaming {

QString filePath(const QString& dir, const QDateTime& when, const QString& suffix,
                 const std::function<bool(const QString&)>& taken)
{
    const QString stem = when.toString(QStringLiteral("yyyyMMdd_HHmmss"));
    const QDir folder(dir);
    QString path = folder.filePath(stem + suffix);
    // An empty taken ends the search at the plain name.
    for (int n = 1; taken && taken(path); ++n)
        path = folder.filePath(QStringLiteral("%1_%2%3").arg(stem).arg(n).arg(suffix));
    return path;
}

QDateTime timeOf(const QString& path)
{
    static const QString format = QStringLiteral("yyyyMMdd_HHmmss");
    const QString name = QFileInfo(path).completeBaseName();
    if (name.size() < format.size())
        return QDateTime();
    const QString rest = name.mid(format.size());
    // Accepts "_12" but rejects "_", "_0" and "_x", since toUInt gives 0 for text that is no
    // number.
    if (!rest.isEmpty() && !(rest.size() > 1 && rest[0] == QLatin1Char('_') && rest.midRef(1).toUInt() > 0))
        return QDateTime();
    return QDateTime::fromString(name.left(format.size()), format);
}

} // namespace capturenaming
