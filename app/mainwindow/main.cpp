#include "MainWindow.h"
#include "QuitSignals.h"
#include "UiScale.h"

#include <QApplication>
#include <QIcon>
#include <QStyleFactory>

#include <cstdio>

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

    // From here on SIGTERM, SIGINT and SIGHUP end the program as a close of the window does.
    QuitSignals quitSignals;

    int result = 0;
    {
        MainWindow window;
        quitSignals.setWindow(&window);
        window.show();
        result = QApplication::exec();
    }
    return result;
}
