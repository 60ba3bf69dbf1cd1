#pragma once

#include <QDateTime>
#include <QString>
#include <functional>
#include <mutex>
#include <vector>

namespace zsys {
class SqliteDb;
}

// The air log is the stations's proof of airing: a play that cannot be written to log.sdb (full
// disk, a locked or damaged file) is kept, in memory and in a small journal beside the
// databases when that can be written, and written later in the order it aired. The journal of a
// run that ended before it could write its plays is taken up at the next start.
// Threads: any; one lock around everything. The connection is used on the calling thread.
class AirLogKeeper {
public:
    struct Airing {
        qint64 trackId = 0;
        int type = 0;
        QString title;
        QDateTime startUtc;  // when it aired
    };

    AirLogKeeper(zsys::SqliteDb& db, QString journalPath, std::function<void(const QString&)> log);

    // Writes the play (after any kept before it); false when it had to be kept.
    bool write(const Airing& airing);
    // Writes what is kept; true when nothing is left.
    bool retry();
    // Takes up the journal a previous run left; plays already in the log are not written twice.
    void takeUpJournal();
    size_t kept() const;

    static QString journalFileName() { return QStringLiteral("airlog.journal"); }

private:
    bool writeKeptLocked();
    void saveJournalLocked();
    void insert(const Airing& a);

    zsys::SqliteDb& db_;
    QString journal_;
    std::function<void(const QString&)> log_;
    mutable std::mutex mutex_;
    std::vector<Airing> kept_;
    bool failing_ = false;
};
