#include "LiveRateCheck.h"

#include <algorithm>
#include <cmath>

namespace {

// How far apart two rates are, as a ratio: 25 is as far from 30 as 30 from 36.
double distance(double a, double b)
{
    return std::abs(std::log(a / b));
}

const double kNear = std::log(1.08);

} // namespace

void LiveRateCheck::watch(int rate, const std::vector<int>& rates)
{
    begin(rate, rate, rates);
    m_watching = rate > 0;
    m_applied = rate;
}

void LiveRateCheck::begin(int from, int to, const std::vector<int>& rates)
{
    m_pending = from > 0 && to > 0 && from != to;
    m_watching = false;
    m_from = from;
    m_to = to;
    m_delivered = from;
    m_known.clear();
    for (int r : rates)
        if (r > 0)
            m_known.push_back(r);
    for (int r : {from, to})
        if (r > 0 && std::find(m_known.begin(), m_known.end(), r) == m_known.end())
            m_known.push_back(r);
    m_started = false;
    m_firstTick = 0;
    m_frames = 0;
    m_candidate = 0;
    m_candidateTick = 0;
}

void LiveRateCheck::clear()
{
    m_pending = false;
    m_watching = false;
}

int LiveRateCheck::nearestOffered(double measured) const
{
    int best = 0;
    for (int r : m_known)
        if (best == 0 || distance(measured, r) < distance(measured, best))
            best = r;
    return best;
}

int LiveRateCheck::nearestKnown(double measured, double average) const
{
    if (!(measured >= 1.0))
        return 0;
    const int best = nearestOffered(measured);
    if (best <= 0 || distance(measured, best) > kNear)
        return 0;
    if (average > 0.0 && distance(average, best) > kNear)
        return 0;
    return best;
}

LiveRateCheck::Verdict LiveRateCheck::decide(int rate)
{
    const int asked = m_to;
    watch(rate, std::vector<int>(m_known));
    m_to = asked;
    return rate == asked ? Verdict::Followed : Verdict::Kept;
}

LiveRateCheck::Verdict LiveRateCheck::frame(uint32_t tick, double measured, double average)
{
    if (!m_pending && !m_watching)
        return Verdict::Pending;
    if (!m_started) {
        m_started = true;
        m_firstTick = tick;
        return Verdict::Pending;
    }
    ++m_frames;
    int near = nearestKnown(measured, average);
    // Away from the applied rate, the camera's rate alone tells when it is back: the average
    // still holds the slower time.
    if (m_watching && near == 0 && m_from != m_applied && nearestKnown(measured, 0.0) == m_applied)
        near = m_applied;
    if (near != m_candidate) {
        m_candidate = near;
        m_candidateTick = tick;
    }
    if (m_watching) {
        // Another offered rate shown for a whole second is the one the stream runs at now.
        if (near > 0 && near != m_from && tick - m_candidateTick >= kWatchSteadyMs) {
            const int applied = m_applied;
            watch(near, std::vector<int>(m_known));
            m_applied = applied;
            m_to = applied;
            return Verdict::Seen;
        }
        return Verdict::Pending;
    }
    const uint32_t span = tick - m_firstTick;
    if (span < kMinSpanMs || m_frames < kMinFrames)
        return Verdict::Pending;
    const bool late = span >= kMaxSpanMs;
    if (near > 0 && (late || tick - m_candidateTick >= kSteadyMs))
        return decide(near);
    if (!late)
        return Verdict::Pending;
    // Nothing steady came: the offered rate nearest the camera's rate; without one yet (frames
    // just back after a stall), the rate before once waiting longer shows nothing either.
    if (measured >= 1.0)
        return decide(nearestOffered(measured));
    return span >= kGiveUpMs ? decide(m_from) : Verdict::Pending;
}
