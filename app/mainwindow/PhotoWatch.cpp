/*
 * Races a folder change against a one-shot timer; whichever settles the outcome goes through
 * finish, where m_done shuts out the other.
 */
#include "PhotoWatch.h"

#include <QDebug>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

#include <utility>
#include "OskoraLog.h"

PhotoWatch::PhotoWatch(const QString& dir, const QString& path, int timeoutMs, std::function<void()> cancel,
                       QObject* parent)
    : QObject(parent), m_path(path), m_cancel(std::move(cancel)), m_watcher(new QFileSystemWatcher(this)),
      m_timer(new QTimer(m_watcher))
{
    // Without a folder only the timeout can end the wait.
    if (!dir.isEmpty())
        m_watcher->addPath(dir);
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &PhotoWatch::onDirectoryChanged);
    connect(m_timer, &QTimer::timeout, this, &PhotoWatch::onTimeout);
    m_timer->start(timeoutMs);
}

void PhotoWatch::onDirectoryChanged()
{
    // Other files in the folder trigger this too; the wait then just goes on.
    if (m_done || !QFileInfo::exists(m_path))
        return;
    finish(true);
}

void PhotoWatch::onTimeout()
{
    if (m_done)
        return;
    // The request ends with its report: a photo written after it would contradict it.
    if (m_cancel)
        m_cancel();
    finish(QFileInfo::exists(m_path));
}

void PhotoWatch::finish(bool ok)
{
    // Set before the emit, so nothing a slot triggers can report again; deleteLater leaves the
    // object alive while the slots run.
    m_done = true;
    m_timer->stop();
    m_watcher->disconnect(this);
    deleteLater();
    emit finished(ok, m_path);
}
