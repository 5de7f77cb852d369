#include "QuitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

const int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The write end of the pipe of the live QuitSignals, for the handler.
volatile sig_atomic_t g_writeFd = -1;

void onQuitSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    const ssize_t written = write(g_writeFd, &byte, 1);
    (void)written;
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(QObject* parent)
    : QObject(parent)
{
    if (pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_pipe[0] = m_pipe[1] = -1;
        return;
    }
    g_writeFd = m_pipe[1];
    m_notifier = new QSocketNotifier(m_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::onSignal);

    struct sigaction action = {};
    action.sa_handler = &onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i)
        sigaction(kQuitSignals[i], &action, &m_previous[i]);
    m_installed = true;
}

QuitSignals::~QuitSignals()
{
    restore();
    delete m_notifier;
    m_notifier = nullptr;
    g_writeFd = -1;
    for (int fd : m_pipe) {
        if (fd >= 0)
            close(fd);
    }
}

void QuitSignals::restore()
{
    if (!m_installed)
        return;
    for (int i = 0; i < 3; ++i)
        sigaction(kQuitSignals[i], &m_previous[i], nullptr);
    m_installed = false;
}

void QuitSignals::onSignal()
{
    m_notifier->setEnabled(false);
    // A second signal ends the process at once.
    for (int signal : kQuitSignals)
        std::signal(signal, SIG_DFL);
    // Closing ends a recording as the stop button does and stops the preview.
    if (m_window)
        m_window->close();
    QCoreApplication::exit(0);
}
