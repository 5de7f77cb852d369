#include "MainWindow.h"
#include "UiScale.h"

#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>
#include <QStyleFactory>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

const int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Written by the signal handler, read by the event loop.
int g_quitPipe[2] = {-1, -1};

void onQuitSignal(int)
{
    const char byte = 1;
    // Nothing more happens here: the event loop reads the byte.
    const ssize_t written = write(g_quitPipe[1], &byte, 1);
    (void)written;
}

// SIGTERM, SIGINT and SIGHUP ask the event loop to quit; false when they keep their default.
bool catchQuitSignals()
{
    if (pipe2(g_quitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = &onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kQuitSignals)
        sigaction(signal, &action, nullptr);
    return true;
}

// After the first quit signal a second one ends the program at once.
void restoreQuitSignals()
{
    for (int signal : kQuitSignals)
        std::signal(signal, SIG_DFL);
}

} // namespace

int main(int argc, char** argv)
{
    // The libraries print to standard output: a pipe or a log file gets each line when it
    // happens, as a terminal does.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);

    // Full screen, the overlay's stacking and the native views rely on X11.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication::setAttribute(Qt::AA_DisableWindowContextHelpButton);
    QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication::setAttribute(Qt::AA_SynthesizeTouchForUnhandledMouseEvents);
    QApplication::setAttribute(Qt::AA_SynthesizeMouseForUnhandledTouchEvents);

    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral("1.0.1(20260320)"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/oskora_logo.png")));
    uiScaleFactor();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    const bool signalsCaught = catchQuitSignals();

    int result = 0;
    {
        MainWindow window;
        QSocketNotifier* quitNotifier = nullptr;
        if (signalsCaught) {
            quitNotifier = new QSocketNotifier(g_quitPipe[0], QSocketNotifier::Read, &window);
            QObject::connect(quitNotifier, &QSocketNotifier::activated, &window, [&window, quitNotifier] {
                quitNotifier->setEnabled(false);
                restoreQuitSignals();
                // Closing ends a recording as the stop button does and stops the preview.
                window.close();
                QCoreApplication::exit(0);
            });
        }
        window.show();
        result = QApplication::exec();
    }
    return result;
}
