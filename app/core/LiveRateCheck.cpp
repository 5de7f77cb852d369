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

void LiveRateCheck::begin(int from, int to, const std::vector<int>& rates)
{
    m_pending = from > 0 && to > 0 && from != to;
    m_from = from;
    m_to = to;
    m_delivered = from;
    m_known.clear();
    for (int r : rates)
        if (r > 0)
            m_known.push_back(r);
    m_known.push_back(from);
    m_known.push_back(to);
    m_started = false;
    m_firstTick = 0;
    m_frames = 0;
    m_candidate = 0;
    m_candidateTick = 0;
}

int LiveRateCheck::nearestKnown(double measured) const
{
    if (!(measured >= 1.0))
        return 0;
    int best = 0;
    for (int r : m_known)
        if (best == 0 || distance(measured, r) < distance(measured, best))
            best = r;
    return best > 0 && distance(measured, best) <= std::log(1.08) ? best : 0;
}

LiveRateCheck::Verdict LiveRateCheck::decide(int rate)
{
    m_pending = false;
    m_delivered = rate;
    return rate == m_to ? Verdict::Followed : Verdict::Kept;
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
    const int near = nearestKnown(measured);
    if (near != m_candidate) {
        m_candidate = near;
        m_candidateTick = tick;
    }
    const uint32_t span = tick - m_firstTick;
    if (span < kMinSpanMs || m_frames < kMinFrames)
        return Verdict::Pending;
    const bool late = span >= kMaxSpanMs;
    if (near > 0 && (late || tick - m_candidateTick >= kSteadyMs))
        return decide(near);
    if (!late)
        return Verdict::Pending;
    // Frames come and nothing shows that they changed: the rate before stands.
    if (!(measured >= 1.0))
        return decide(m_from);
    return decide(static_cast<int>(std::lround(measured)));
}
