// The terminal of a whole session of the built program with the virtual camera, as a user
// starts it (no logging rules): clicks through the settings panel with an Apply, a photo and
// a ten-second recording, then the exit button. The program's own diagnostics stay off;
// what remains are warnings a user can act on and the libraries' documented lines. The
// output goes to a file, and the recorder's lines are there while it records.

#include "GuiTest.h"
#include "program_driver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>

namespace {

// The panel's three tab buttons along its bottom.
const QPoint kTabs[] = {{94, 1051}, {284, 1051}, {474, 1051}};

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

// Every message of Qt's logging starts with this and its level and category.
const char kMessagePattern[] = "qt-message %{type} %{category}: %{message}";
const QRegularExpression kQtMessage("^qt-message (\\w+) (\\S+): ");

bool waitForFile(const QString& folder, const QString& pattern)
{
    return guitest::waitUntil([&] { return !QDir(folder).entryList({pattern}, QDir::Files).isEmpty(); }, 15000);
}

TEST(ProgramQuietE2E, ASessionPrintsNoDebugLines)
{
    QProcessEnvironment env;
    env.insert("OSKORA_KEYBOARD_COMMAND", "true");
    env.insert("QT_LOGGING_RULES", ""); // as a user starts it
    env.insert("QT_MESSAGE_PATTERN", kMessagePattern);
    e2e::Program program("quiet-session");
    ASSERT_TRUE(program.start(env));
    ASSERT_TRUE(program.waitForMainWindow()) << qPrintable(program.output());
    ASSERT_TRUE(e2e::waitForPicture(program)) << "the view stays black";
    const e2e::Screen screen;
    e2e::ControlBar bar(screen);

    ASSERT_TRUE(bar.press(e2e::ControlBar::Settings)) << "no settings button";
    ASSERT_TRUE(guitest::waitUntil([&] { return e2e::columnShown(guitest::grabScreen(), screen); }, 10000))
        << "no settings panel";
    QTest::qWait(1500);
    program.screenshot("panel");
    for (const QPoint& tab : kTabs) {
        ASSERT_TRUE(program.click(tab));
        QTest::qWait(700);
    }
    ASSERT_TRUE(program.click(kTabs[0]));
    // The first tab's Apply button.
    const QRect apply = e2e::waitForApplyButton(screen);
    ASSERT_FALSE(apply.isEmpty()) << "no Apply button";
    ASSERT_TRUE(program.click(apply.center()));
    QTest::qWait(3000);
    ASSERT_TRUE(program.click({1700, 500})); // outside the panel: it closes
    ASSERT_TRUE(e2e::waitForPicture(program)) << "no picture after the Apply";

    const QString folder = program.home() + "/Documents/Oskora";
    ASSERT_TRUE(bar.press(e2e::ControlBar::Photo)) << "no photo button";
    ASSERT_TRUE(waitForFile(folder, "*.jpg")) << "no photo";
    QTest::qWait(2000);

    ASSERT_TRUE(bar.press(e2e::ControlBar::Record)) << "no record button";
    QElapsedTimer clock;
    clock.start();
    // The writer's first line reaches the file while the recording runs, not at the exit.
    EXPECT_TRUE(program.waitForOutput("create new video stream index", 8000))
        << "the recorder's start line is not in the output file yet";
    QTest::qWait(qMax<qint64>(0, 10000 - clock.elapsed()));
    ASSERT_TRUE(bar.press(e2e::ControlBar::Stop)) << "no stop button";
    ASSERT_TRUE(waitForFile(folder, "*.mp4")) << "no recording";
    QTest::qWait(3000);

    ASSERT_TRUE(bar.press(e2e::ControlBar::Exit)) << "no exit button";
    ASSERT_TRUE(program.waitFinished(20000)) << "still running after the exit button";

    const QStringList lines = program.output().split('\n', Qt::SkipEmptyParts);
    QStringList others;
    int qtMessages = 0;
    for (const QString& line : lines) {
        if (documentedLibraryLine(line))
            continue;
        others << line;
        // Of Qt's logging only warnings and worse reach the terminal by default.
        const QRegularExpressionMatch m = kQtMessage.match(line);
        if (m.hasMatch()) {
            ++qtMessages;
            const QString level = m.captured(1);
            EXPECT_TRUE(level == "warning" || level == "critical" || level == "fatal")
                << "a " << qPrintable(level) << " line of " << qPrintable(m.captured(2)) << ": " << qPrintable(line);
        }
    }
    std::cout << lines.size() << " lines on the terminal, " << others.size()
              << " of them not the libraries' documented lines, " << qtMessages << " of Qt's logging:\n"
              << qPrintable(others.join('\n')) << "\n";
    EXPECT_LT(others.size(), 10);
}

} // namespace
