// The rate a running stream delivers after its encoder was told a new one while it runs.
#ifndef OSKORA_LIVERATECHECK_H
#define OSKORA_LIVERATECHECK_H

#include <cstdint>
#include <vector>

// A camera may take a new encoder rate at once, keep the rate it streams at, or go to yet
// another one (an encoder cannot run faster than the frame interval the stream was started
// with, whatever it was told before). The check watches the stream's frames after the change:
// the stream's rate is the one the engine measures over them. It decides once the frames span
// half a second and the measure has lain within 8% of one rate (the format's rates, the rate
// before, the rate asked for) for a quarter of a second; after two seconds it takes the
// measure as it is.
//
// Not thread-safe: its owner serialises the calls.
class LiveRateCheck {
public:
    // Followed: the stream delivers the rate asked for; Kept: another one (delivered()).
    enum class Verdict { Pending, Followed, Kept };

    static constexpr uint32_t kMinSpanMs = 500;
    static constexpr int kMinFrames = 8;
    static constexpr uint32_t kSteadyMs = 250;
    static constexpr uint32_t kMaxSpanMs = 2000;

    // The stream was told to rate while it delivered from; rates: those its format offers.
    void begin(int from, int to, const std::vector<int>& rates = {});
    void clear() { m_pending = false; }
    bool pending() const { return m_pending; }
    int from() const { return m_from; }
    int to() const { return m_to; }
    // After a verdict: the rate the stream delivers.
    int delivered() const { return m_delivered; }
    // While pending: the rate the frames so far come nearest to, else the rate before.
    int guess() const { return m_candidate > 0 ? m_candidate : m_from; }

    // One frame of the stream at tick (milliseconds), with the engine's rate over the frames
    // since the change (0 when it has none). Pending until decided; after a verdict the check
    // is no longer pending.
    Verdict frame(uint32_t tick, double measured);

private:
    // The known rate within 8% of measured, 0 when none is.
    int nearestKnown(double measured) const;
    Verdict decide(int rate);

    bool m_pending = false;
    int m_from = 0;
    int m_to = 0;
    int m_delivered = 0;
    std::vector<int> m_known;
    bool m_started = false;
    uint32_t m_firstTick = 0;
    int m_frames = 0;
    int m_candidate = 0;
    uint32_t m_candidateTick = 0;
};

#endif
