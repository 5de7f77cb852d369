#include "LiveRateCheck.h"

#include <algorithm>
#include <cmath>

namespace {

// How far apart two rates are, as a ratio: 25 is as far from 30 as 30 from 36.
double distance(double a, double b)
{
    return std::abs(std::log(a / b));
}

} // namespace

void LiveRateCheck::begin(int from, int to)
{
    m_pending = from > 0 && to > 0 && from != to;
    m_from = from;
    m_to = to;
    m_started = false;
    m_firstTick = 0;
    m_frames = 0;
}

LiveRateCheck::Verdict LiveRateCheck::frame(uint32_t tick, double measured)
{
    if (!m_pending)
        return Verdict::Pending;
    if (!m_started) {
        m_started = true;
        m_firstTick = tick;
        return Verdict::Pending;
    }
    ++m_frames;
    const uint32_t span = tick - m_firstTick;
    if (span < kMinSpanMs || m_frames < kMinFrames)
        return Verdict::Pending;
    const bool late = span >= kMaxSpanMs;
    if (!(measured > 0.0)) {
        if (!late)
            return Verdict::Pending;
        // Frames come and nothing shows that they changed.
        m_pending = false;
        return Verdict::Kept;
    }
    const double toNew = distance(measured, m_to);
    const double toOld = distance(measured, m_from);
    const bool followed = toNew < toOld;
    if (!late && std::min(toNew, toOld) > std::log(1.08))
        return Verdict::Pending;
    m_pending = false;
    return followed ? Verdict::Followed : Verdict::Kept;
}
