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
    if (it->waiting == 0)
        sources_.erase(it);
}

int HandshakeGate::failures(const QString& key, qint64 now)
{
    return source(key, now).failures;
}

QStringList LogThrottle::note(const QString& kind, const QString& line, qint64 now)
{
    QStringList out;
    auto it = windows_.find(kind);
    if (it != windows_.end() && now - it->start < windowMs_) {
        ++it->counted;
        return out;
    }
    if (it != windows_.end() && it->counted > 0)
        out << summary(kind, it->counted);
    windows_[kind] = Window{now, 0};
    out << line;
    return out;
}

QStringList LogThrottle::flush(qint64 now)
{
    QStringList out;
    for (auto it = windows_.begin(); it != windows_.end();) {
        if (now - it->start < windowMs_) {
            ++it;
            continue;
        }
        if (it->counted > 0)
            out << summary(it.key(), it->counted);
        it = windows_.erase(it);
    }
    return out;
}

qint64 LogThrottle::nextSummaryAt() const
{
    qint64 at = -1;
    for (const Window& w : windows_)
        if (w.counted > 0 && (at < 0 || w.start + windowMs_ < at))
            at = w.start + windowMs_;
    return at;
}

QString LogThrottle::summary(const QString& kind, int n) const
{
    return QStringLiteral("%1: ещё %2 за минуту").arg(kind).arg(n);
}

}  // namespace zlink
