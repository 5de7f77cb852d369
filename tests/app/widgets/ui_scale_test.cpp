// The process-wide scale factor: the computation for given work areas, and the one value a
// process keeps, read from the primary screen of Xvfb screens of several sizes (one ctest
// run per size, see CMakeLists.txt).

#include "GuiTest.h"
#include "UiScale.h"
#include "skip_status.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Set when the factor was first asked for before any GUI application existed.
bool g_askedWithoutScreen = false;
double g_factorWithoutScreen = 0.0;

struct AreaCase {
    QSize area;
    double factor;
};

TEST(UiScaleArea, FactorIsTheSmallerRatioClamped)
{
    const AreaCase cases[] = {
        {{1920, 1080}, 1.0},
        {{1440, 810}, 0.75},
        {{1000, 2000}, 0.75},
        {{4000, 3000}, 2.0},
        {{1920, 1040}, 1040.0 / 1080.0},
        {{1280, 680}, 0.75},
        {{3840, 2040}, 2040.0 / 1080.0},
        {{2880, 1620}, 1.5},
    };
    for (const AreaCase& c : cases)
        EXPECT_DOUBLE_EQ(uiScaleFactorForArea(c.area), c.factor) << c.area.width() << "x" << c.area.height();
}

// What a process on a screen of this size must keep, and some scaled sizes.
struct ScreenCase {
    QSize screen;
    double factor;
    std::vector<std::pair<int, int>> scaled; // px -> uiScaled(px)
};

const ScreenCase kScreens[] = {
    {{1920, 1080}, 1.0, {{0, 0}, {1, 1}, {80, 80}, {520, 520}}},
    {{1440, 810}, 0.75, {{0, 0}, {1, 1}, {2, 2}, {80, 60}, {94, 71}}},
    {{4000, 3000}, 2.0, {{1, 2}, {80, 160}}},
    {{1280, 680}, 0.75, {{1, 1}, {80, 60}, {42, 32}}},
    {{3840, 2040}, 2040.0 / 1080.0, {{1, 2}, {40, 76}}},
};

TEST(UiScaleScreen, ProcessKeepsTheFactorOfItsPrimaryScreen)
{
    if (g_askedWithoutScreen)
        GTEST_SKIP() << "this run asked before a screen existed";
    const QSize size = QGuiApplication::primaryScreen()->availableGeometry().size();
    const ScreenCase* row = nullptr;
    for (const ScreenCase& c : kScreens)
        if (c.screen == size)
            row = &c;
    ASSERT_NE(row, nullptr) << "no expectation for a " << size.width() << "x" << size.height() << " screen";
    EXPECT_DOUBLE_EQ(uiScaleFactor(), row->factor);
    for (const auto& [px, expected] : row->scaled)
        EXPECT_EQ(uiScaled(px), expected) << "uiScaled(" << px << ")";

    // Every px and pt length of a style sheet goes through uiScaled; colours and other
    // numbers stay.
    const QString style = uiScaledStyle("QLabel{font-size:40px;margin:-40px 0;border:1px solid #112233;}"
                                        "QSlider{font-size:40pt;background:rgba(0,0,0,0.4);}");
    EXPECT_EQ(style, QString("QLabel{font-size:%1px;margin:-%1px 0;border:%2px solid #112233;}"
                             "QSlider{font-size:%1pt;background:rgba(0,0,0,0.4);}")
                         .arg(uiScaled(40))
                         .arg(uiScaled(1)));
}

TEST(UiScaleScreen, FactorAskedWithoutScreenStaysOne)
{
    if (!g_askedWithoutScreen)
        GTEST_SKIP() << "this run had its screen from the start";
    EXPECT_EQ(g_factorWithoutScreen, 1.0);
    ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
    EXPECT_NE(uiScaleFactorForArea(QGuiApplication::primaryScreen()->availableGeometry().size()), 1.0)
        << "run this case on a screen whose own factor is not 1";
    EXPECT_EQ(uiScaleFactor(), 1.0);
    EXPECT_EQ(uiScaled(80), 80);
}

// A window manager that reserves a 40-pixel strip at the bottom (a panel's strut) shrinks the
// available geometry, and the factor follows that, not the full screen.
TEST(UiScaleWorkArea, FactorComesFromTheAvailableGeometry)
{
    if (g_askedWithoutScreen || !guitest::WindowManager::runningOnDisplay())
        GTEST_SKIP() << "needs a window manager and a fresh factor";
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_EQ(screen->geometry().size(), QSize(1920, 1080));

    QWidget panel;
    panel.setWindowFlag(Qt::FramelessWindowHint);
    panel.setGeometry(0, 1040, 1920, 40);
    ASSERT_TRUE(guitest::showAndWait(&panel));
    ASSERT_TRUE(guitest::runTool("xprop", {"-id", QString::number(panel.winId()), "-f", "_NET_WM_STRUT", "32c",
                                              "-set", "_NET_WM_STRUT", "0, 0, 0, 40"})
                    .ok());
    ASSERT_TRUE(guitest::waitUntil([&] { return screen->availableGeometry().height() == 1040; }))
        << "available height " << screen->availableGeometry().height();

    EXPECT_DOUBLE_EQ(uiScaleFactor(), 1040.0 / 1080.0);
    EXPECT_EQ(uiScaled(100), 96);
}

} // namespace

// With --ask-without-screen the factor is first asked for while only a QCoreApplication exists.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--ask-without-screen") == 0)
            g_askedWithoutScreen = true;
    guitest::TestDisplay display;
    if (!display.setUpFromEnvironment())
        return 1;
    if (g_askedWithoutScreen) {
        QCoreApplication core(argc, argv);
        g_factorWithoutScreen = uiScaleFactor();
    }
    QApplication app(argc, argv);
    return testexit::withSkips(RUN_ALL_TESTS());
}
