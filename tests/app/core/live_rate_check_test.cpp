// The judging of a live frame-rate change by the frames that follow it.
#include <LiveRateCheck.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using Verdict = LiveRateCheck::Verdict;

struct Outcome {
    Verdict verdict = Verdict::Pending;
    int at = -1; // ms from the first frame to the one that gave the verdict; -1: none in 5 s
    int delivered = 0;
};

// Frames every period ms from tick 1000 on, each with the measure at its time (and the rate
// the frames come at on average, where given).
Outcome judge(int from, int to, const std::vector<int>& rates, int period,
              const std::function<double(int)>& measured, const std::function<double(int)>& average = {})
{
    LiveRateCheck check;
    if (from == to)
        check.watch(from, rates);
    else
        check.begin(from, to, rates);
    for (int t = 0; t <= 5000; t += period) {
        const Verdict v =
            check.frame(1000u + static_cast<uint32_t>(t), measured(t), average ? average(t) : 0.0);
        if (v != Verdict::Pending) {
            EXPECT_FALSE(check.pending());
            return {v, t, check.delivered()};
        }
    }
    return {};
}

TEST(LiveRateCheck, VerdictTable)
{
    const std::vector<int> family = {30, 25, 15};
    struct Case {
        const char* what;
        int from, to;
        std::vector<int> rates;
        int period;
        double measured;
        Verdict verdict;
        int at;
        int delivered;
    };
    const Case cases[] = {
        {"a lower rate followed", 30, 25, family, 40, 25.1, Verdict::Followed, 520, 25},
        {"a higher rate not followed", 25, 30, family, 40, 25.0, Verdict::Kept, 520, 25},
        {"a higher rate followed", 15, 25, family, 40, 24.2, Verdict::Followed, 520, 25},
        {"neither rate: back at the one the stream started with", 15, 30, family, 40, 25.2, Verdict::Kept, 520,
         25},
        {"neither rate, none offered near it: the offered rate nearest after two seconds", 30, 25, {30, 25},
         40, 27.6, Verdict::Kept, 2000, 30},
        {"few frames: eight are waited for", 30, 15, family, 100, 14.9, Verdict::Followed, 800, 15},
        {"no measure: the rate in use stays", 30, 25, family, 40, 0.0, Verdict::Kept, 4000, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = judge(c.from, c.to, c.rates, c.period, [&](int) { return c.measured; });
        EXPECT_EQ(o.verdict, c.verdict);
        EXPECT_EQ(o.at, c.at);
        EXPECT_EQ(o.delivered, c.delivered);
    }
}

// A measure that comes near another rate for a moment gives no verdict: it must stay near one
// for a quarter of a second.
TEST(LiveRateCheck, AMomentNearAnotherRateIsNoVerdict)
{
    const Outcome o =
        judge(15, 30, {30, 25, 15}, 40, [](int t) { return t >= 480 && t < 600 ? 25.5 : 29.8; });
    EXPECT_EQ(o.verdict, Verdict::Followed);
    EXPECT_EQ(o.delivered, 30);
    EXPECT_EQ(o.at, 880) << "the first frame a quarter of a second after the measure came back";
}

// Frames come back after a stall past the two seconds, too few yet to tell the camera's rate:
// the verdict waits for them.
TEST(LiveRateCheck, AfterAStallTheVerdictWaitsForAMeasure)
{
    const Outcome o = judge(30, 25, {30, 25, 15}, 40, [](int t) { return t < 2600 ? 0.0 : 25.0; });
    EXPECT_EQ(o.verdict, Verdict::Followed);
    EXPECT_EQ(o.at, 2600);
}

// A busy machine loses frames: they come at 21.5 on average while the camera's intervals show
// 25. No early verdict; after two seconds the offered rate nearest the camera's.
TEST(LiveRateCheck, FramesLostOnABusyMachineAreNoSlowerCamera)
{
    const Outcome o = judge(15, 25, {30, 25, 15}, 40, [](int) { return 25.0; }, [](int) { return 21.5; });
    EXPECT_EQ(o.verdict, Verdict::Followed);
    EXPECT_EQ(o.delivered, 25);
    EXPECT_EQ(o.at, 2000);
}

// Between live changes the stream is watched: another offered rate that its frames show for a
// whole second is the one it runs at (seen, never the applied rate); a moment near one, a rate
// near none, or frames that come slower on average than the camera's intervals tell is not.
TEST(LiveRateCheck, WatchTable)
{
    const std::vector<int> family = {30, 25, 15};
    struct Case {
        const char* what;
        std::function<double(int)> measured, average;
        int at;
        int delivered;
    };
    const Case cases[] = {
        {"the rate it runs at", [](int) { return 29.9; }, {}, -1, 0},
        {"15 from 1 s on", [](int t) { return t >= 1000 ? 15.1 : 29.9; }, {}, 2000, 15},
        {"25 for 960 ms", [](int t) { return t >= 1000 && t < 1960 ? 25.0 : 30.0; }, {}, -1, 0},
        {"near no offered rate", [](int) { return 20.0; }, {}, -1, 0},
        {"frames lost on a busy machine", [](int) { return 25.0; }, [](int) { return 21.5; }, -1, 0},
        {"no measure", [](int) { return 0.0; }, {}, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = judge(30, 30, family, 40, c.measured, c.average);
        EXPECT_EQ(o.at, c.at);
        if (c.at >= 0) {
            EXPECT_EQ(o.verdict, Verdict::Seen);
            EXPECT_EQ(o.delivered, c.delivered);
        }
    }
    // Watched on after a verdict: the rate followed is the applied one.
    LiveRateCheck check;
    check.begin(30, 25, family);
    uint32_t t = 1000;
    Verdict v = Verdict::Pending;
    for (; t < 2000 && v == Verdict::Pending; t += 40)
        v = check.frame(t, 25.0);
    ASSERT_EQ(v, Verdict::Followed);
    for (; t < 4000 && (v = check.frame(t, 15.0)) == Verdict::Pending; t += 40) {
    }
    EXPECT_EQ(v, Verdict::Seen);
    EXPECT_EQ(check.delivered(), 15);
    EXPECT_EQ(check.applied(), 25);
    EXPECT_FALSE(check.pending());
}

// A camera that slows by itself for a while (long exposures in low light) and comes back: the
// applied rate stays, and frames that show it for a second bring it back, though their average
// still holds the slow while. Away from the applied rate, another rate needs both measures.
TEST(LiveRateCheck, AStreamThatSlowedByItselfComesBackToTheAppliedRate)
{
    struct Step {
        const char* what;
        double measured, average;
        Verdict verdict; // within two seconds
        int at;          // ms after the step began
        int delivered;
    };
    const Step steps[] = {
        {"slowed to 15", 15.0, 15.0, Verdict::Seen, 1040, 15},
        {"25 by its intervals, slower on average", 25.0, 20.0, Verdict::Pending, -1, 15},
        {"back at 30 by its intervals, slower on average", 30.0, 21.0, Verdict::Seen, 1040, 30},
    };
    LiveRateCheck check;
    check.watch(30, {30, 25, 15});
    uint32_t tick = 1000;
    check.frame(tick, 30.0, 30.0);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        Outcome o;
        for (int t = 40; t <= 2000 && o.verdict == Verdict::Pending; t += 40) {
            const Verdict v = check.frame(tick += 40, s.measured, s.average);
            if (v != Verdict::Pending)
                o = {v, t, check.delivered()};
        }
        EXPECT_EQ(o.verdict, s.verdict);
        EXPECT_EQ(o.at, s.at);
        EXPECT_EQ(check.delivered(), s.delivered);
        EXPECT_EQ(check.applied(), 30);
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
    EXPECT_EQ(check.guess(), 30) << "nothing shown yet";
    check.clear();
    EXPECT_FALSE(check.pending());
    EXPECT_EQ(check.frame(5000, 25.0), Verdict::Pending);
}

} // namespace
