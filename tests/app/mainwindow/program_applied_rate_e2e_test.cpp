// The Oskora program on the virtual camera and microphone at 1920x1080: the frame rate the user
// applied stays while the camera's frames are lost for a while (one in two, one in three, never
// handed out by the driver) and while the camera slows by itself, and comes back with the
// frames. Judged by the files (ffprobe, a full decode), the screen, the program's log and what
// the camera says it was told (its trace).

#include "program_session.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {

class ProgramAppliedRate : public programsession::ProgramSession {
protected:
    ProgramAppliedRate() : ProgramSession(QStringLiteral("applied-rate"), true)
    {
        extraEnv.insert("OSKORA_DEBUG_TRACE", "1");
    }

    QString since(int from) { return program.output().mid(from); }
    // The rates the camera's main encoder was told in text, in order.
    static QList<int> encoderTold(const QString& text)
    {
        QList<int> rates;
        auto it = QRegularExpression("virtual camera: main encoder told (\\d+) fps").globalMatch(text);
        while (it.hasNext())
            rates << it.next().captured(1).toInt();
        return rates;
    }
    // The model's verdicts on stream 0's rate in text ("delivers 25 asked 25", "runs at 15
    // applied 30").
    static QStringList verdicts(const QString& text)
    {
        QStringList found;
        auto it = QRegularExpression("stream 0 measured at [^\\n]*\\) ((?:delivers|runs at) \\d+ (?:asked|applied) \\d+)")
                      .globalMatch(text);
        while (it.hasNext())
            found << it.next().captured(1);
        return found;
    }
    bool waitForVerdict(int from, const QString& verdict, int timeoutMs)
    {
        return guitest::waitUntil([&] { return verdicts(since(from)).contains(verdict); }, timeoutMs);
    }
    // A whole file declared at rate whose pictures come at it (within 8%).
    void expectMadeAt(const Recording& r, int rate)
    {
        ASSERT_FALSE(r.path.isEmpty()) << "no recording";
        EXPECT_TRUE(r.reportedOk) << "not reported a success";
        const e2e::MediaInfo info = e2e::probe(r.path);
        EXPECT_NEAR(info.regularRate, rate, 0.01) << qPrintable(r.path);
        EXPECT_NEAR(e2e::pictureRate(r.path), rate, rate * 0.08) << qPrintable(r.path);
        EXPECT_EQ(e2e::decodeErrors(r.path), QString()) << qPrintable(r.path);
        if (HasFailure())
            QFile::copy(r.path, guitest::outputDir() + "/" + QFileInfo(r.path).fileName());
    }
    // The camera's frames are lost as command says for lossMs: no verdict moves stream 0 off the
    // rate it runs at and the encoder is told nothing; three seconds after the loss a recording
    // is made at that rate and the statistics show it.
    void lossLeavesTheRate(const QString& what, const QString& command, int lossMs, int rate,
                           const QList<QImage>& cells)
    {
        SCOPED_TRACE(qPrintable(what));
        const int from = program.output().size();
        ASSERT_TRUE(control.command(command));
        QTest::qWait(lossMs + 3000);
        const Recording r = record(what, 4000);
        EXPECT_TRUE(verdicts(since(from)).isEmpty()) << qPrintable(verdicts(since(from)).join(", "));
        EXPECT_TRUE(encoderTold(since(from)).isEmpty()) << "the encoder was told a rate";
        expectMadeAt(r, rate);
        EXPECT_TRUE(statisticsShow(cells, 3000)) << "the statistics show another rate";
    }
};

// H.264 1920x1080 at 30 applied: one frame in two and then one in three lost for five seconds
// change nothing, and the files and the statistics say 30. The camera then slows to 15 by itself
// for eight seconds: the statistics and a recording say 15 meanwhile, and within two seconds of
// its end 30 again, with the encoder told nothing and the panel showing 30. 15 and
// then 25 picked live, 25 while one frame in two is lost: the camera follows 25 and the verdict
// says so. Then one frame in two lost on stream 0 of three.
TEST_F(ProgramAppliedRate, FramesLostOrACameraSlowedByItselfNeverChangeTheAppliedRate)
{
    ASSERT_EQ(screen.width, 1920);
    QList<QImage> at15; // the statistics' cell reading 15
    ASSERT_NO_FATAL_FAILURE(applyAndReadRate("h264-at-15", 2, 2, &at15));
    QList<QImage> at30;
    ASSERT_NO_FATAL_FAILURE(applyAndReadRate("h264-at-30", -1, 0, &at30));
    const QImage showing30 = panelNow("panel-30");

    lossLeavesTheRate("one-in-two-lost", "lost-frames 0 150 2", 5000, 30, at30);
    lossLeavesTheRate("one-in-three-lost", "lost-frames 0 150 3", 5000, 30, at30);

    {
        SCOPED_TRACE("slowed by itself");
        const int from = program.output().size();
        ASSERT_TRUE(control.command("slow-frames 0 120 15"));
        QElapsedTimer slowed;
        slowed.start();
        EXPECT_TRUE(waitForVerdict(from, "runs at 15 applied 30", 5000))
            << qPrintable(verdicts(since(from)).join(", "));
        EXPECT_TRUE(statisticsShow(at15, 3000)) << "the statistics do not show 15";
        const qint64 shown15 = slowed.elapsed();
        const Recording during = record("slowed", 2500);
        EXPECT_LT(shown15 + during.pressedSeconds * 1000, 7800) << "recorded past the slow while";
        expectMadeAt(during, 15);
        QTest::qWait(static_cast<int>(std::max<qint64>(0, 8000 - slowed.elapsed())));
        QElapsedTimer back;
        back.start();
        EXPECT_TRUE(statisticsShow(at30, 2000)) << "the statistics do not show 30 again";
        const qint64 shown30 = back.elapsed();
        EXPECT_TRUE(waitForVerdict(from, "runs at 30 applied 30", std::max(0, 2000 - static_cast<int>(back.elapsed()))))
            << qPrintable(verdicts(since(from)).join(", "));
        std::printf("slowed: the statistics showed 15 %lld ms after the command; 30 %lld ms and the rate 30 %lld ms "
                    "after its end\n",
                    static_cast<long long>(shown15), static_cast<long long>(shown30),
                    static_cast<long long>(back.elapsed()));
        const Recording after = record("back-at-30", 4000);
        expectMadeAt(after, 30);
        EXPECT_TRUE(encoderTold(since(from)).isEmpty()) << "the encoder was told a rate";
        const QImage now = panelNow("panel-after-slow");
        EXPECT_LT(e2e::changedPixels(showing30, now, fpsButton(now)), screen.s(20)) << "the panel does not show 30";
    }

    {
        // A stream started at 30 can run at 25; one started at 15 cannot (its encoder never runs
        // faster than the interval it started with).
        SCOPED_TRACE("15 then 25 picked, 25 while frames are lost");
        openPanel();
        const int from = program.output().size();
        pick(3, 2, "pick-15");
        EXPECT_TRUE(waitForVerdict(from, "delivers 15 asked 15", 5000))
            << qPrintable(verdicts(since(from)).join(", "));
        pick(3, 1, "pick-25", true);
        ASSERT_TRUE(control.command("lost-frames 0 100 2"));
        QElapsedTimer lost;
        lost.start();
        closePanel();
        // While one frame in two is lost, only key pictures reach the program.
        EXPECT_TRUE(waitForVerdict(from, "delivers 25 asked 25", 10000))
            << qPrintable(verdicts(since(from)).join(", "));
        QTest::qWait(static_cast<int>(std::max<qint64>(0, 5000 - lost.elapsed()))); // the loss ends
        const Recording r = record("picked-25", 4000);
        EXPECT_EQ(encoderTold(since(from)), (QList<int>{15, 25}));
        expectMadeAt(r, 25);
    }

    ASSERT_NO_FATAL_FAILURE(enterMultiStream());
    QList<QImage> threeAt30;
    ASSERT_NO_FATAL_FAILURE(applyAndReadRate("stream0-of-three-at-30", -1, 0, &threeAt30));
    lossLeavesTheRate("stream0-of-three-one-in-two-lost", "lost-frames 0 150 2", 5000, 30, threeAt30);
}

} // namespace
