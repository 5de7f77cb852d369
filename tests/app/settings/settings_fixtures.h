#pragma once

// Small fixtures shared by the settings tests.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

namespace settingstest {

// Collects the Qt messages of its lifetime (and still passes them on).
class MessageLog {
public:
    MessageLog()
    {
        current() = this;
        previous_ = qInstallMessageHandler(&MessageLog::handle);
    }
    ~MessageLog()
    {
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    QStringList lines() const { return lines_; }
    bool contains(const QString& text) const
    {
        for (const QString& line : lines_)
            if (line.contains(text))
                return true;
        return false;
    }

private:
    static MessageLog*& current()
    {
        static MessageLog* log = nullptr;
        return log;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (MessageLog* log = current()) {
            log->lines_.append(message);
            if (log->previous_)
                log->previous_(type, context, message);
        }
    }
    QtMessageHandler previous_ = nullptr;
    QStringList lines_;
};

// A temporary home folder whose user-dirs.dirs names the documents folder, for as long as the
// object lives; the environment is restored afterwards.
class TempHome {
public:
    // documents is written into XDG_DOCUMENTS_DIR after "$HOME/".
    explicit TempHome(const QString& documents)
        : oldHome_(qgetenv("HOME"))
        , hadConfigHome_(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
        , oldConfigHome_(qgetenv("XDG_CONFIG_HOME"))
    {
        QDir(dir_.path()).mkpath(".config");
        QFile dirs(dir_.filePath(".config/user-dirs.dirs"));
        if (dirs.open(QIODevice::WriteOnly))
            dirs.write(QString("XDG_DOCUMENTS_DIR=\"$HOME/%1\"\n").arg(documents).toUtf8());
        qputenv("HOME", QFile::encodeName(dir_.path()));
        qunsetenv("XDG_CONFIG_HOME");
    }
    ~TempHome()
    {
        qputenv("HOME", oldHome_);
        if (hadConfigHome_)
            qputenv("XDG_CONFIG_HOME", oldConfigHome_);
    }
    QString path(const QString& relative = QString()) const
    {
        return relative.isEmpty() ? dir_.path() : dir_.filePath(relative);
    }

private:
    QTemporaryDir dir_;
    QByteArray oldHome_;
    bool hadConfigHome_;
    QByteArray oldConfigHome_;
};

} // namespace settingstest
