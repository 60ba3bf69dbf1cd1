#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <deque>

namespace zlink {

// Makes password guessing on the link slow. A source (a peer address, or the local socket)
// that gave a wrong proof has its next proofs judged no earlier than a delay that doubles with
// each failure; the delays are reserved per source, so parallel or new connections cannot skip
// them. Over all sources at most attemptsPerSecond proofs are judged per second.
//
// Pure logic on a millisecond clock the caller passes in. Threading: one thread.
class HandshakeGate {
public:
    struct Limits {
        int firstDelayMs = 1000;
        int maxDelayMs = 30000;
        int forgetMs = 10 * 60 * 1000;  // a source without failures for this long starts afresh
        int attemptsPerSecond = 4;
        int maxWaitingPerSource = 16;   // proofs held back per source; more are refused at once
        int maxWaiting = 256;
    };

    HandshakeGate() = default;
    explicit HandshakeGate(const Limits& limits) : limits_(limits) {}

    // When a proof that arrives now from source may be judged (>= now), or -1 when too many of
    // its proofs wait already. A moment later than now is reserved: call unwait() when that
    // proof has been judged or its connection went away.
    qint64 admit(const QString& source, qint64 now);
    void unwait(const QString& source);

    // The global cap: true when a proof may be judged now (and counts it); otherwise
    // *retryAt says when to ask again.
    bool takeAttempt(qint64 now, qint64* retryAt);

    void failed(const QString& source, qint64 now);
    void succeeded(const QString& source);

    int failures(const QString& source, qint64 now);
    int waiting() const { return waitingTotal_; }
    // The delay after n failures.
    qint64 penaltyMs(int n) const;

private:
    struct Source {
        int failures = 0;
        qint64 lastFailure = 0;
        qint64 nextAttempt = 0;
        int waiting = 0;
    };
    Source& source(const QString& key, qint64 now);

    Limits limits_;
    QHash<QString, Source> sources_;
    std::deque<qint64> judged_;  // moments of the proofs judged in the last second
    int waitingTotal_ = 0;
};

}  // namespace zlink
