// The terminal of a whole session of the built program with the virtual camera, as a user
// starts it (no logging rules): clicks through the settings panel with an Apply, a photo and
// a ten-second recording, then the exit button. The program's own diagnostics stay off;
// what remains are warnings a user can act on and the libraries' documented lines.

#include "GuiTest.h"
#include "program_driver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>

namespace {

const int kBarCentreY = 1000;
const QPoint kSettingsButton(20 + 60, kBarCentreY);
const QPoint kPhotoButton(850 + 60, kBarCentreY);
const QPoint kRecordButton(970 + 60, kBarCentreY);
const QPoint kStopButton(960, kBarCentreY);
const QPoint kExitButton(1800 + 60, kBarCentreY);
// The panel's three tab buttons along its bottom, and the first tab's Apply button.
const QPoint kTabs[] = {{94, 1051}, {284, 1051}, {474, 1051}};
const QPoint kApply(284, 752);

// The lines the renderer and the recorder print by design: render names, the encoder's and
// writer's steps of a recording, and its full-queue refusals on a slow machine.
bool documentedLibraryLine(const QString& line)
{
    static const QRegularExpression documented(
        "^(createRender render-\\d+ |releaseRender key:render-\\d+ |H26x编码器 :.*|AAC编码器 :.*"
        "|create new (video|audio) stream index \\d+\\.|copy par from context\\.|EncoderFFmpeg pthread_create !"
        "|EncoderFFmpeg call stop|flush_encoder  avcodec_receive_packet ret -?\\d+"
        "|EncoderFFmpeg::flush_encoder\\(\\) (audio|video) -?\\d+|EncoderFFmpeg::stop\\(\\) (muxer *|end)"
        "|EncoderFFmpeg writeData (video|audio) queue is large, please wait and try again)$");
    return documented.match(line).hasMatch();
}

bool waitForFile(const QString& folder, const QString& pattern)
{
    return guitest::waitUntil([&] { return !QDir(folder).entryList({pattern}, QDir::Files).isEmpty(); }, 15000);
}

TEST(ProgramQuietE2E, ASessionPrintsNoDebugLines)
{
    QProcessEnvironment env;
    env.insert("OSKORA_KEYBOARD_COMMAND", "true");
    env.insert("QT_LOGGING_RULES", ""); // as a user starts it
    e2e::Program program("quiet-session");
    ASSERT_TRUE(program.start(env));
    ASSERT_TRUE(program.waitForMainWindow()) << qPrintable(program.output());
    ASSERT_TRUE(e2e::waitForPicture(program)) << "the view stays black";

    ASSERT_TRUE(program.click(kSettingsButton));
    QTest::qWait(1500);
    program.screenshot("panel");
    for (const QPoint& tab : kTabs) {
        ASSERT_TRUE(program.click(tab));
        QTest::qWait(700);
    }
    ASSERT_TRUE(program.click(kTabs[0]));
    QTest::qWait(500);
    ASSERT_TRUE(program.click(kApply));
    QTest::qWait(3000);
    ASSERT_TRUE(program.click({1700, 500})); // outside the panel: it closes
    ASSERT_TRUE(e2e::waitForPicture(program)) << "no picture after the Apply";

    const QString folder = program.home() + "/Documents/Oskora";
    ASSERT_TRUE(program.click(kPhotoButton));
    ASSERT_TRUE(waitForFile(folder, "*.jpg")) << "no photo";
    QTest::qWait(2000);

    ASSERT_TRUE(program.click(kRecordButton));
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(10000);
    ASSERT_TRUE(program.click(kStopButton));
    ASSERT_TRUE(waitForFile(folder, "*.mp4")) << "no recording";
    QTest::qWait(3000);

    ASSERT_TRUE(program.click(kExitButton));
    ASSERT_TRUE(program.waitFinished(20000)) << "still running after the exit button";

    const QStringList lines = program.output().split('\n', Qt::SkipEmptyParts);
    QStringList others;
    for (const QString& line : lines)
        if (!documentedLibraryLine(line))
            others << line;
    std::cout << lines.size() << " lines on the terminal, " << others.size()
              << " of them not the libraries' documented lines:\n"
              << qPrintable(others.join('\n')) << "\n";
    EXPECT_LT(others.size(), 10);
    // Debug lines name their class and method, or carry markers.
    for (const QString& line : others) {
        EXPECT_FALSE(line.contains("::") || line.contains("***") || line.contains("Clicked on"))
            << "a debug line: " << qPrintable(line);
    }
}

} // namespace
