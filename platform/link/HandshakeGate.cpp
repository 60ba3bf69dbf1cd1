/*
 * Decides when a source's proofs may be judged, holding back sources that have failed. admit()
 * reserves a moment, takeAttempt() applies one window across all sources, and failed() or
 * succeeded() feeds the verdict back. A reserved moment counts as waiting until unwait(), so
 * waitingTotal_ stays the sum of the per-source counts.
 */
#include "platform/link/HandshakeGate.h"

#include <algorithm>

namespace zlink {

HandshakeGate::Source& HandshakeGate::source(const QString& key, qint64 now)
{
    Source& s = sources_[key];
    if (s.failures > 0 && now - s.lastFailure >= limits_.forgetMs && s.waiting == 0)
        s = Source{};
    return s;
}

qint64 HandshakeGate::penaltyMs(int n) const
{
    if (n <= 0)
        return 0;
    qint64 d = limits_.firstDelayMs;
    // With the default limits 1, 2, 5 and 6 failures give 1000, 2000, 16000 and 30000 ms; stopping
    // at the cap keeps a large n from overflowing.
    for (int i = 1; i < n && d < limits_.maxDelayMs; ++i)
        d *= 2;
    return std::min<qint64>(d, limits_.maxDelayMs);
}

qint64 HandshakeGate::admit(const QString& key, qint64 now)
{
    Source& s = source(key, now);
    if (s.failures == 0)
        return now;
    if (s.waiting >= limits_.maxWaitingPerSource || waitingTotal_ >= limits_.maxWaiting)
        return -1;
    // After one failure at 0, proofs arriving at 200 and 300 get 1000 and 2000.
    const qint64 at = std::max(now, s.nextAttempt);
    s.nextAttempt = at + penaltyMs(s.failures);
    if (at > now) {
        ++s.waiting;
        ++waitingTotal_;
    }
    return at;
}

void HandshakeGate::unwait(const QString& key)
{
    auto it = sources_.find(key);
    if (it == sources_.end() || it->waiting == 0)
        return;
    --it->waiting;
    --waitingTotal_;
}

bool HandshakeGate::takeAttempt(qint64 now, qint64* retryAt)
{
    while (!judged_.empty() && now - judged_.front() >= 1000)
        judged_.pop_front();
    if (int(judged_.size()) >= limits_.attemptsPerSecond) {
        if (retryAt)
            *retryAt = judged_.front() + 1000;
        return false;
    }
    judged_.push_back(now);
    return true;
}

void HandshakeGate::failed(const QString& key, qint64 now)
{
    Source& s = source(key, now);
    ++s.failures;
    s.lastFailure = now;
    s.nextAttempt = std::max(s.nextAttempt, now + penaltyMs(s.failures));
}

void HandshakeGate::succeeded(const QString& key)
{
    auto it = sources_.find(key);
    if (it == sources_.end())
        return;
    it->failures = 0;
    it->nextAttempt = 0;
    // An entry with waiting proofs stays, so unwait() can still lower both counters.
    if (it->waiting == 0)
        sources_.erase(it);
}

int HandshakeGate::failures(const QString& key, qint64 now)
{
    return source(key, now).failures;
}

}  // namespace zlink
