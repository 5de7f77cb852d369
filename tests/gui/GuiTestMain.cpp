// The main of the GUI test binaries: the display the environment asks for, one QApplication,
// and a screenshot of the screen for every failing test.

#include "GuiTest.h"
#include "skip_status.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    guitest::TestDisplay display;
    if (!display.setUpFromEnvironment())
        return 1;
    // The program's debug lines are on: some tests read them.
    if (!qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        qputenv("QT_LOGGING_RULES", "oskora.*.debug=true");
    int rc = 0;
    {
        QApplication app(argc, argv);
        guitest::screenshotFailures();
        rc = testexit::withSkips(RUN_ALL_TESTS());
    }
    return rc;
}
