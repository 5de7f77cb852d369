// QuitSignals: SIGTERM, SIGINT and SIGHUP end the program through the event loop the way a
// close of its window does. The handler only writes to a pipe; the event loop reads it, closes
// the window (which ends a recording and stops the preview while the views' native windows
// still exist) and then quits. After the first signal a second one ends the process at once.
// One object at a time; GUI thread.
#ifndef OSKORA_QUITSIGNALS_H
#define OSKORA_QUITSIGNALS_H

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <csignal>

class QSocketNotifier;

class QuitSignals : public QObject {
    Q_OBJECT
public:
    // Catches the signals from here on (when no pipe can be made they keep their default
    // action); a signal that comes before setWindow is handled once the event loop runs.
    explicit QuitSignals(QObject* parent = nullptr);
    // Gives back the handlers the signals had before.
    ~QuitSignals() override;

    // The window a signal closes.
    void setWindow(QWidget* window) { m_window = window; }

private:
    void onSignal();
    void restore();

    QPointer<QWidget> m_window;
    QSocketNotifier* m_notifier = nullptr;
    int m_pipe[2] = {-1, -1};
    struct sigaction m_previous[3] = {};
    bool m_installed = false;
};

#endif
