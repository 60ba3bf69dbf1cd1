/*
 * Keeps table fx in step with the *.mp3 files of the effect folder and turns MIDI messages into
 * played effects. startUp decides whether the table is rebuilt, topped up or left alone, and new
 * rows go in through insertFx. MidiKeyRouter knows no database: it makes a text code from two
 * bytes and gets the file through its lookUp port. FxLibrary::lookUp matches that text exactly, so
 * codes given to bind must have the same form.
 */
#include "settings/FxLibrary.h"

#include "platform/sys/Sqlite.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace zset {

FxLibrary::FxLibrary(zsys::SqliteDb& db, QString programFolder, QImage logo, std::function<void(const QString&)> log)
    : db_(db), programFolder_(std::move(programFolder)), logo_(std::move(logo)), log_(std::move(log))
{
    // The paths are joined as plain text, so "/opt/z" must become "/opt/z/". An empty folder stays
    // empty, or it would turn into the root.
    if (!programFolder_.isEmpty() && !programFolder_.endsWith(QLatin1Char('/')))
        programFolder_ += QLatin1Char('/');
}

QString FxLibrary::effectFolder() const
{
    // The station's own effects; never a folder above the station folder.
    const QString folder = QDir::cleanPath(programFolder_ + QStringLiteral("mp3/fx"));
    // Checked on each call; an empty result makes effectFiles return an empty list.
    return QFileInfo(folder).isDir() ? folder : QString();
}

QStringList FxLibrary::effectFiles() const
{
    const QString folder = effectFolder();
    if (folder.isEmpty())
        return {};
    QDir dir(folder);
    QStringList files;
    // Name order, so that row ids follow the names; links are followed to what they name.
    for (const QFileInfo& info : dir.entryInfoList({QStringLiteral("*.mp3")}, QDir::Files | QDir::Hidden | QDir::System,
                                                   QDir::Name | QDir::IgnoreCase))
        if (info.isFile())
            files << info.fileName();
    return files;
}

// For "a.mp3x.mp3" the extension is ".mp3", first found at 1, so the title is "a". A name without
// a dot is returned whole.
QString FxLibrary::titleOf(const QString& fileName)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return fileName;
    const int first = fileName.indexOf(fileName.mid(dot));
    return fileName.left(first);
}

QByteArray FxLibrary::logoBlob() const
{
    if (logo_.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    logo_.save(&buffer, "BMP");
    return bytes;
}

// active and midi are not named, so a new row takes the table's defaults for them. Without a logo
// the picture is stored as NULL.
void FxLibrary::insertFx(const QString& folder, const QString& fileName)
{
    auto q = db_.query(QStringLiteral("insert into fx (title,filename,avatara)  VALUES (:TITLE,:FILENAME,:AVATARA)"));
    q.bind(QStringLiteral(":TITLE"), titleOf(fileName));
    q.bind(QStringLiteral(":FILENAME"), folder + QLatin1Char('/') + fileName);
    const QByteArray logo = logoBlob();
    q.bind(QStringLiteral(":AVATARA"), logo.isEmpty() ? QVariant() : QVariant(logo));
    q.exec();
}

// Delete and inserts are committed together. With no effect folder the table ends up empty.
void FxLibrary::recreateAllFx()
{
    const QString folder = effectFolder();
    const QStringList files = effectFiles();
    zsys::SqlTransaction tx(db_);
    db_.exec(QStringLiteral(" delete from fx"));
    for (const QString& f : files)
        insertFx(folder, f);
    tx.commit();
    if (log_)
        log_(QStringLiteral("MidiForm.recreateAllFx done"));
}

// With 5 rows of which 2 are active nothing happens. With 5 rows, none active, and 7 files of
// which 5 are known, 2 rows are added.
void FxLibrary::startUp()
{
    const qint64 rows = db_.scalar(QStringLiteral("select count(*) from fx"), 0).toLongLong();
    if (rows == 0) {
        recreateAllFx();
        return;
    }
    if (db_.scalar(QStringLiteral("select count(*) from fx where active=1"), 0).toLongLong() > 0)
        return;
    // Switched-off rows are the operator's: keep them, add only the files the table lacks.
    const QString folder = effectFolder();
    QSet<QString> known;
    {
        // Both sides of the comparison go through cleanPath, so "fx//a.mp3" and "fx/a.mp3" count
        // as one file. The block ends the query before the table is written.
        auto q = db_.query(QStringLiteral("select filename from fx"));
        while (q.next())
            known.insert(QDir::cleanPath(q.textAt(0)));
    }
    int added = 0;
    zsys::SqlTransaction tx(db_);
    for (const QString& f : effectFiles()) {
        if (known.contains(QDir::cleanPath(folder + QLatin1Char('/') + f)))
            continue;
        insertFx(folder, f);
        ++added;
    }
    tx.commit();
    if (log_)
        log_(QStringLiteral("MidiForm: нет включённых эффектов, добавлено новых файлов: %1").arg(added));
}

QString FxLibrary::lookUp(const QString& code)
{
    auto q = db_.query(QStringLiteral("select filename from fx where active=1 and midi=:MIDI"));
    q.bind(QStringLiteral(":MIDI"), code);
    return q.next() ? q.textAt(0) : QString();
}

// Other rows with the same code keep it. SQLite counts matched rows, so binding the same code
// again still returns true.
bool FxLibrary::bind(qint64 id, const QString& code)
{
    auto q = db_.query(QStringLiteral("update fx set midi=:MIDI where id=:ID"));
    q.bind(QStringLiteral(":MIDI"), code);
    q.bind(QStringLiteral(":ID"), id);
    q.exec();
    return db_.changes() > 0;
}

// ---- keys ----

QString MidiKeyRouter::code(uint8_t status, uint8_t data1)
{
    // Lower-case hex: 0x90 and 0x3C give "90 3c".
    return QString::asprintf("%.2x %.2x", unsigned(status), unsigned(data1));
}

bool MidiKeyRouter::ignored(uint8_t status)
{
    // Realtime bytes (0xF8..0xFF: clock 24 per beat, sensing) would cost a query each.
    return status >= 0xF8 || status == 0xE0 || status == 0xB0;
}

// An ignored message leaves lastCode and lastFile as they were; an unbound key returns true with
// lastFile empty. The ports play and setVolume are called unchecked and must be set, while lookUp,
// fxVolume and log may be empty.
bool MidiKeyRouter::route(uint8_t status, uint8_t data1, bool preListen)
{
    if (ignored(status))
        return false;
    lastCode = code(status, data1);
    lastFile = ports_.lookUp ? ports_.lookUp(lastCode) : QString();
    if (!lastFile.isEmpty()) {
        if (preListen) {
            ports_.play(kPreviewPlayer, lastFile);
        } else {
            ports_.play(kFxPlayer, lastFile);
            ports_.setVolume(kFxPlayer, ports_.fxVolume ? ports_.fxVolume() : 0.8f);
        }
    }
    if (ports_.log)
        ports_.log(QStringLiteral("DoMidiInData: ") + lastCode + QStringLiteral(", fx filename=") + lastFile);
    return true;
}

}  // namespace zset
