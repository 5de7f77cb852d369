// PhotoWatch: waits for one photo file. It watches the folder the photo goes to and reports
// finished(true) at the first change of the folder after which the file exists at its path.
// When timeoutMs pass first (also when the folder cannot be watched), it calls cancel, after
// which no file may appear at the path, and reports whether the file is there then.
// It reports exactly once, then deletes itself; a change that comes after the timeout
// reports nothing.
#ifndef OSKORA_PHOTOWATCH_H
#define OSKORA_PHOTOWATCH_H

#include <QObject>
#include <QString>

#include <functional>

class QFileSystemWatcher;
class QTimer;

class PhotoWatch : public QObject {
    Q_OBJECT
public:
    // Starts watching at once: arm it before the photo is requested.
    PhotoWatch(const QString& dir, const QString& path, int timeoutMs, std::function<void()> cancel,
               QObject* parent);

    QString path() const { return m_path; }

signals:
    void finished(bool ok, const QString& path);

private:
    void onDirectoryChanged();
    void onTimeout();
    void finish(bool ok);

    const QString m_path;
    const std::function<void()> m_cancel;
    QFileSystemWatcher* m_watcher;
    QTimer* m_timer;
    bool m_done = false;
};

#endif
