// The judging of a live frame-rate change by the frames that follow it.
#include <LiveRateCheck.h>

#include <gtest/gtest.h>

namespace {

using Verdict = LiveRateCheck::Verdict;

// Frames every period ms from tick 1000 on, each with the same measure: the verdict and the
// milliseconds from the first frame to the one that gave it (-1: none within five seconds).
std::pair<Verdict, int> judge(int from, int to, int period, double measured)
{
    LiveRateCheck check;
    check.begin(from, to);
    for (int t = 0; t <= 5000; t += period) {
        const Verdict v = check.frame(1000u + static_cast<uint32_t>(t), measured);
        if (v != Verdict::Pending) {
            EXPECT_FALSE(check.pending());
            return {v, t};
        }
    }
    return {Verdict::Pending, -1};
}

TEST(LiveRateCheck, VerdictTable)
{
    struct Case {
        const char* what;
        int from, to, period;
        double measured;
        Verdict verdict;
        int at; // ms after the first frame
    };
    const Case cases[] = {
        {"a lower rate followed", 30, 25, 40, 25.1, Verdict::Followed, 520},
        {"a higher rate not followed", 25, 30, 40, 25.0, Verdict::Kept, 520},
        {"a higher rate followed", 15, 25, 40, 24.2, Verdict::Followed, 520},
        {"few frames: eight are waited for", 30, 15, 100, 14.9, Verdict::Followed, 800},
        {"a measure between the two: the nearer after two seconds", 30, 25, 40, 27.6, Verdict::Kept, 2000},
        {"just nearer the new rate", 30, 25, 40, 27.3, Verdict::Followed, 2000},
        {"no measure: the rate in use stays", 30, 25, 40, 0.0, Verdict::Kept, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto [verdict, at] = judge(c.from, c.to, c.period, c.measured);
        EXPECT_EQ(verdict, c.verdict);
        EXPECT_EQ(at, c.at);
    }
}

TEST(LiveRateCheck, NothingToJudge)
{
    LiveRateCheck check;
    EXPECT_FALSE(check.pending());
    check.begin(25, 25);
    EXPECT_FALSE(check.pending()) << "the rate in use";
    check.begin(0, 25);
    EXPECT_FALSE(check.pending()) << "no rate in use";
    check.begin(30, 25);
    EXPECT_TRUE(check.pending());
    check.clear();
    EXPECT_FALSE(check.pending());
    EXPECT_EQ(check.frame(5000, 25.0), Verdict::Pending);
}

} // namespace
