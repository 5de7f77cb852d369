// Whether a running stream follows a frame rate its encoder was told while it runs.
#ifndef OSKORA_LIVERATECHECK_H
#define OSKORA_LIVERATECHECK_H

#include <cstdint>

// A camera may take a new encoder rate at once, or keep delivering the rate it streams at
// (an encoder cannot run faster than the frame interval the stream was started with). The
// check watches the stream's frames after the change and compares the rate the engine
// measures over them with both rates: it decides once the frames span half a second and the
// measure lies within 8% of one of them, or after two seconds for the nearer one.
//
// Not thread-safe: its owner serialises the calls.
class LiveRateCheck {
public:
    enum class Verdict { Pending, Followed, Kept };

    static constexpr uint32_t kMinSpanMs = 500;
    static constexpr int kMinFrames = 8;
    static constexpr uint32_t kMaxSpanMs = 2000;

    // The stream was told to rate while it delivered from.
    void begin(int from, int to);
    void clear() { m_pending = false; }
    bool pending() const { return m_pending; }
    int from() const { return m_from; }
    int to() const { return m_to; }

    // One frame of the stream at tick (milliseconds), with the engine's rate over the frames
    // since the change (0 when it has none). Pending until decided; after a verdict the check
    // is no longer pending.
    Verdict frame(uint32_t tick, double measured);

private:
    bool m_pending = false;
    int m_from = 0;
    int m_to = 0;
    bool m_started = false;
    uint32_t m_firstTick = 0;
    int m_frames = 0;
};

#endif
