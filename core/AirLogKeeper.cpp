/*
 * Passes each play through kept_ on its way to the database and empties kept_ only after the
 * inserts succeed, so a failure keeps both the plays and their order. The public methods take
 * mutex_ and then call the Locked helpers, which rely on it being held and must not lock it again.
 * While the database refuses, write mirrors kept_ to the journal file. takeUpJournal has to run
 * before the first write, because a write replaces or removes the journal without reading it.
 */
#include "core/AirLogKeeper.h"

#include "platform/sys/FileReplace.h"
#include "platform/sys/Sqlite.h"

#include <QFile>

namespace {

const QString kUtcFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Tab and line feed separate the journal's fields and rows, so a title must not carry them:
// "A<tab>B" is stored as "A B".
QString oneLine(QString s)
{
    s.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    return s.replace(QLatin1Char('\n'), QLatin1Char(' '));
}

}  // namespace

AirLogKeeper::AirLogKeeper(zsys::SqliteDb& db, QString journalPath, std::function<void(const QString&)> log)
    : db_(db), journal_(std::move(journalPath)), log_(std::move(log))
{
}

void AirLogKeeper::insert(const Airing& a)
{
    // The moment of the play, as the column's default would have written it then (UTC).
    auto q = db_.query(QStringLiteral("insert into airlog (trackId,type,startdatetime,title) values(:ID,:TYPE,:S,:TITLE)"));
    q.bind(QStringLiteral(":ID"), a.trackId);
    q.bind(QStringLiteral(":TYPE"), a.type);
    q.bind(QStringLiteral(":S"), a.startUtc.toUTC().toString(kUtcFormat));
    q.bind(QStringLiteral(":TITLE"), a.title);
    q.exec();
}

bool AirLogKeeper::write(const Airing& airing)
{
    std::lock_guard lock(mutex_);
    kept_.push_back(airing);
    if (writeKeptLocked())
        return true;
    saveJournalLocked();
    return false;
}

bool AirLogKeeper::retry()
{
    std::lock_guard lock(mutex_);
    if (kept_.empty())
        return true;
    return writeKeptLocked();
}

size_t AirLogKeeper::kept() const
{
    std::lock_guard lock(mutex_);
    return kept_.size();
}

bool AirLogKeeper::writeKeptLocked()
{
    try {
        if (!db_.isOpen())
            throw zsys::SqlError(QStringLiteral("log.sdb is not open"), 0);
        if (kept_.size() == 1) {
            insert(kept_.front());
        } else {
            // The commit comes after the last insert, so a batch that throws midway is not
            // committed and kept_ stays whole for the next try.
            zsys::SqlTransaction tx(db_);
            for (const Airing& a : kept_)
                insert(a);
            tx.commit();
        }
    } catch (const std::exception& e) {
        // One line per outage: failing_ stays set until a write succeeds.
        if (!failing_ && log_)
            log_(QStringLiteral("Журнал эфира не записывается, запуски сохраняются до записи: ") +
                 QString::fromUtf8(e.what()));
        failing_ = true;
        return false;
    }
    if (kept_.size() > 1 && log_)
        log_(QStringLiteral("Журнал эфира: дописано запусков: %1").arg(kept_.size()));
    // Taken before failing_ is reset. The file test also finds a journal left by an earlier run,
    // when nothing has failed in this one.
    const bool hadJournal = failing_ || QFile::exists(journal_);
    kept_.clear();
    failing_ = false;
    if (hadJournal)
        QFile::remove(journal_);
    return true;
}

// Rewrites the whole journal from kept_ rather than appending, so the file matches what is still
// unwritten. Expects mutex_ to be held.
void AirLogKeeper::saveJournalLocked()
{
    QString text;
    for (const Airing& a : kept_)
        text += a.startUtc.toUTC().toString(Qt::ISODateWithMs) + QLatin1Char('\t') + QString::number(a.trackId) +
                QLatin1Char('\t') + QString::number(a.type) + QLatin1Char('\t') + oneLine(a.title) + QLatin1Char('\n');
    QString why;
    // A failed save is logged only while a single play is kept, so a long outage does not repeat
    // the message for every play.
    if (!zsys::replaceFile(journal_, text.toUtf8(), &why) && kept_.size() == 1 && log_)
        log_(QStringLiteral("Журнал эфира: запасной файл не записан: ") + why);
}

void AirLogKeeper::takeUpJournal()
{
    QFile f(journal_);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QStringList rows = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    f.close();
    std::lock_guard lock(mutex_);
    std::vector<Airing> earlier;
    for (const QString& row : rows) {
        const QStringList p = row.split(QLatin1Char('\t'));
        // A row cut short has fewer than four fields and is dropped; the other rows still count.
        if (p.size() < 4)
            continue;
        Airing a;
        a.startUtc = QDateTime::fromString(p[0], Qt::ISODateWithMs);
        a.trackId = p[1].toLongLong();
        a.type = p[2].toInt();
        a.title = p.mid(3).join(QLatin1Char(' '));
        if (!a.startUtc.isValid())
            continue;
        // Written already when the last run ended between the write and the journal's removal.
        try {
            auto q = db_.query(QStringLiteral(
                "select count(*) from airlog where startdatetime = :S and trackId = :ID and title = :T"));
            // The log stores whole seconds, so the journal's 12:00:05.730 is looked up as
            // 12:00:05.
            q.bind(QStringLiteral(":S"), a.startUtc.toUTC().toString(kUtcFormat));
            q.bind(QStringLiteral(":ID"), a.trackId);
            q.bind(QStringLiteral(":T"), a.title);
            if (q.next() && q.value(0).toLongLong() > 0)
                continue;
        } catch (const std::exception&) {
        }
        earlier.push_back(a);
    }
    // The earlier run's plays go in front, which keeps the order of airing.
    kept_.insert(kept_.begin(), earlier.begin(), earlier.end());
    if (log_)
        log_(QStringLiteral("Журнал эфира: из запасного файла запусков: %1").arg(earlier.size()));
    if (kept_.empty()) {
        QFile::remove(journal_);
        return;
    }
    if (!writeKeptLocked())
        saveJournalLocked();
}
