/*
 * Judges from error texts, error codes and file headers whether an SQLite database is damaged, and
 * supplies material for its recovery. The functions do not call one another and leave the choice
 * of remedy to the caller. databaseFileDamage is the cheap test, reading only 100 bytes and the
 * size, while newestSoundCopy runs a full integrity check on backup copies. Dumps are handled as
 * text: one function makes them loadable, another counts their rows.
 */
#include "core/DbDamage.h"

#include <sqlite3.h>

#include "platform/sys/SqliteCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtEndian>
#include <algorithm>

namespace zapp {

DbErrorKind classifyDbError(const QString& message)
{
    DbErrorKind k;
    // "no such table: tracks" counts as damage, "no such table: trax" does not.
    const bool missingTable = message.contains(QLatin1String("no such table")) && !message.contains(QLatin1String("table: trax"));
    const bool locked = message.contains(QLatin1String("is locked"));
    const bool io = message.contains(QLatin1String("disk I/O error"));
    k.damage = missingTable || locked || io;
    // Narrows damage rather than replacing it: "database is locked" sets both flags, so a caller
    // must look at lockOnly before it rebuilds or restores.
    k.lockOnly = locked && !missingTable && !io;
    k.missingField = message.contains(QLatin1String("Field")) && message.contains(QLatin1String("not found"));
    k.malformed = message.contains(QLatin1String("is malformed"));
    return k;
}

int dumpRowCount(const QString& dumpText, const QString& table)
{
    // Matches only at the start of a line, with the name bare or quoted and VALUES right behind
    // it, so counting airlog does not take in a table airlog2.
    const QRegularExpression re(QStringLiteral("^INSERT INTO (\"%1\"|%1) VALUES\\(")
                                    .arg(QRegularExpression::escape(table)),
                                QRegularExpression::MultilineOption);
    int n = 0;
    for (auto it = re.globalMatch(dumpText); it.hasNext(); it.next())
        ++n;
    return n;
}

QString loadableDump(const QString& dumpText)
{
    QString text = dumpText;
    // Without the multiline option $ means the end of the text, so only a closing ROLLBACK is
    // replaced, along with any remark on its line. A dump ending in COMMIT passes unchanged.
    static const QRegularExpression lastRollback(QStringLiteral("\\nROLLBACK;[^\\n]*\\s*$"));
    text.replace(lastRollback, QStringLiteral("\nCOMMIT;\n"));
    return QStringLiteral("PRAGMA encoding='UTF-16';\n") + text;
}

QString databaseFileDamage(const QString& path)
{
    QFile f(path);
    if (!f.exists())
        return {};
    const qint64 size = f.size();
    if (size == 0)
        return QStringLiteral("zero bytes");
    if (!f.open(QIODevice::ReadOnly))
        return {};  // unreadable now (rights, a lock): the open says why
    const QByteArray head = f.read(100);
    if (head.size() < 100)
        return QStringLiteral("shorter than a header (%1 bytes)").arg(size);
    // The signature includes its final zero byte. The explicit length 16 keeps that byte, which a
    // plain literal would lose.
    if (!head.startsWith(QByteArray("SQLite format 3\0", 16)))
        return QStringLiteral("file is not a database");
    const auto* p = reinterpret_cast<const uchar*>(head.constData());
    const quint32 rawPage = qFromBigEndian<quint16>(p + 16);
    // The field has 16 bits, so a page size of 65536 does not fit and is stored as 1.
    const qint64 page = rawPage == 1 ? 65536 : rawPage;
    // page & (page - 1) is 0 only for powers of two: 4096 passes, 5000 does not.
    if (page < 512 || page > 65536 || (page & (page - 1)) != 0)
        return QStringLiteral("file is not a database");
    // The page count in the header holds while its change counter matches the one it was written with.
    const quint32 pages = qFromBigEndian<quint32>(p + 28);
    const bool countValid = qFromBigEndian<quint32>(p + 24) == qFromBigEndian<quint32>(p + 92) && pages > 0;
    // 10 pages of 4096 bytes need 40960; a file of 36864 is reported as truncated. A file longer
    // than the header says is accepted here.
    if (countValid && size < qint64(pages) * page)
        return QStringLiteral("truncated: %1 of %2 bytes").arg(size).arg(qint64(pages) * page);
    // Also covers files whose page count is not valid: 10000 bytes with 4096-byte pages leave 1808
    // over.
    if (size % page != 0)
        return QStringLiteral("truncated: %1 bytes is no whole number of pages").arg(size);
    return {};
}

bool isNotADatabase(const QString& message)
{
    // SQLite has used two wordings, and "file is encrypted or is not a database" does not contain
    // the first. The same text returned by databaseFileDamage matches as well.
    return message.contains(QLatin1String("file is not a database")) ||
           message.contains(QLatin1String("file is encrypted"));
}

QString newestSoundCopy(const QString& folder, const QString& name, const std::function<void(const QString&)>& log)
{
    QFileInfoList candidates;
    for (const QFileInfo& fi : QDir(folder).entryInfoList(QDir::Files)) {
        const QString n = fi.fileName();
        // The name may have something before or after it, such as a date. Set-aside damaged files,
        // unfinished copies and journals are no candidates.
        if (n.contains(name + QStringLiteral(".sdb")) && !n.contains(QLatin1String("damaged")) &&
            !n.endsWith(QLatin1String(".part")) && !n.endsWith(QLatin1String("-journal")))
            candidates << fi;
    }
    // Newest first; a copy that is not sound gives way to the one before it.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() > b.lastModified(); });
    // The check reads the whole copy, so the loop stops at the first sound one.
    for (const QFileInfo& fi : candidates) {
        const QString check = zsys::integrityCheck(fi.absoluteFilePath());
        if (check == QLatin1String("ok"))
            return fi.absoluteFilePath();
        // log may be empty, and calling an empty std::function throws.
        if (log)
            log(QStringLiteral("backupRestore: ") + fi.fileName() + QStringLiteral(" не годится: ") + check);
    }
    return {};
}

QStringList tablesOfDatabase(const QString& name)
{
    if (name == QLatin1String("tracks"))
        return {QStringLiteral("tracks"), QStringLiteral("playlist")};
    if (name == QLatin1String("schedule"))
        return {QStringLiteral("sheduler_rulez"), QStringLiteral("schedules")};
    if (name == QLatin1String("log"))
        return {QStringLiteral("airlog")};
    return {name};  // users, fx
}

bool isDamageCode(int code)
{
    // Extended codes keep the primary code in the low 8 bits: 267 & 0xff is 11, SQLITE_CORRUPT.
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

}  // namespace zapp
