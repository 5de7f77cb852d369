// The main of the GUI test binaries: the display the environment asks for, one QApplication,
// and a screenshot of the screen for every failing test.

#include "GuiTest.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

// The screen at a test's first failure, while its widgets still exist.
class FailureScreenshots : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo& info) override
    {
        name_ = QString("%1.%2-failed").arg(info.test_suite_name(), info.name());
        shot_ = false;
    }
    void OnTestPartResult(const testing::TestPartResult& result) override
    {
        if (!result.failed() || shot_)
            return;
        shot_ = true;
        const QString path = guitest::saveScreenshot(name_);
        if (!path.isEmpty())
            std::fprintf(stderr, "screenshot of the failure: %s\n", qPrintable(path));
    }
    QString name_ = "failed";
    bool shot_ = false;
};

} // namespace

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
        testing::UnitTest::GetInstance()->listeners().Append(new FailureScreenshots);
        rc = RUN_ALL_TESTS();
    }
    return rc;
}
