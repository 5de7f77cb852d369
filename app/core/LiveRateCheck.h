// The rate a running stream delivers: after its encoder was told a new one while it runs, and
// from then on.
#ifndef OSKORA_LIVERATECHECK_H
#define OSKORA_LIVERATECHECK_H

#include <cstdint>
#include <vector>

// A camera may take a new encoder rate at once, keep the rate it streams at, or go to yet
// another one (an encoder cannot run faster than the frame interval the stream was started
// with, whatever it was told before), and it may change its rate by itself later.
//
// The stream's rate is always one its format offers. After a live change the check judges the
// frames that follow: it decides once they span half a second and the measure has lain within
// 8% of one offered rate for a quarter of a second; after two seconds it takes the offered rate
// nearest the measure (after four without one, the rate before). Between changes it watches:
// frames that show another offered rate for a whole second make that the rate the stream runs
// at, and frames that show the applied rate (the one it was started or last changed to) for a
// second bring that back. What the watch sees is never the applied rate.
//
// The measure is the camera's rate by its frame intervals (the frames it made); the rate they
// come at on average must agree with it for a rate to be taken early, and for the watch to take
// a rate other than the applied one.
//
// Not thread-safe: its owner serialises the calls.
class LiveRateCheck {
public:
    // Followed: the stream delivers the rate asked for; Kept: another one (delivered()). Seen:
    // between live changes the stream came to run at delivered() by itself, or back at the
    // applied rate.
    enum class Verdict { Pending, Followed, Kept, Seen };

    static constexpr uint32_t kMinSpanMs = 500;
    static constexpr int kMinFrames = 8;
    static constexpr uint32_t kSteadyMs = 250;
    static constexpr uint32_t kMaxSpanMs = 2000;
    static constexpr uint32_t kGiveUpMs = 4000;
    static constexpr uint32_t kWatchSteadyMs = 1000;

    // The stream runs at rate, one of rates (those its format offers), applied: watched from
    // now on.
    void watch(int rate, const std::vector<int>& rates);
    // The stream was told to rate to while it delivered from; rates: those its format offers.
    void begin(int from, int to, const std::vector<int>& rates = {});
    // Neither judged nor watched.
    void clear();
    bool pending() const { return m_pending; }
    int from() const { return m_from; }
    int to() const { return m_to; }
    // The rate the stream was started or last changed to.
    int applied() const { return m_applied; }
    // After a verdict: the rate the stream delivers.
    int delivered() const { return m_delivered; }
    // While pending: the rate the frames so far come nearest to, else the rate before.
    int guess() const { return m_candidate > 0 ? m_candidate : m_from; }

    // One frame of the stream at tick (milliseconds), with the camera's rate by its frame
    // intervals and the rate the frames came at on average (0 where unknown). After a verdict
    // the check watches the rate delivered.
    Verdict frame(uint32_t tick, double measured, double average = 0.0);

private:
    // The offered rate within 8% of measured (and of average, where it is known and asked
    // for); 0 when none is.
    int nearestKnown(double measured, double average) const;
    int nearestOffered(double measured) const;
    Verdict decide(int rate);

    bool m_pending = false;
    bool m_watching = false;
    int m_from = 0;
    int m_to = 0;
    int m_delivered = 0;
    int m_applied = 0;
    std::vector<int> m_known;
    bool m_started = false;
    uint32_t m_firstTick = 0;
    int m_frames = 0;
    int m_candidate = 0;
    uint32_t m_candidateTick = 0;
};

#endif
