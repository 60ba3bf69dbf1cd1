/*
 * Adds audio files to the tracks table in batches, one transaction each, and creates single rows
 * for live sources, silence and announcements. importTrackFiles checks the list and sets up run_,
 * insertBatch inserts a slice and schedules itself for the next, and finish tears the run down and
 * reports to the UI. A set run_ means an import is under way and blocks a second one. The
 * single-row methods work directly on the database without run_. Two free functions at the end
 * pick recently modified files and map a track type to a folder slot.
 */
#include "air/TrackImport.h"

#include "core/AppUnit.h"
#include "platform/sys/Sqlite.h"

#include <QElapsedTimer>
#include <QHash>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cmath>
#include <sqlite3.h>

// State of one import, alive from importTrackFiles until finish. A lastId of 0 means no row has
// been inserted, and a ticket of 0 means no step is waiting.
struct TTrackImport::Run {
    QStringList files;
    int type = 1;
    int deejayId = 0;
    int next = 0;        // the first file not inserted yet
    qint64 lastId = 0;   // the last row inserted
    QElapsedTimer took;
    int ticket = 0;      // the next batch's step
    std::optional<zsys::SqlQuery> insert;
};

TTrackImport::TTrackImport(ITrackImportUi& ui, IStepScheduler& scheduler, zsys::SqliteDb& db)
    : ui_(ui), scheduler_(scheduler), db_(db)
{
}

TTrackImport::~TTrackImport()
{
    // The waiting step captures this, so it must not outlive the object.
    if (run_ && run_->ticket)
        scheduler_.cancel(run_->ticket);
}

void TTrackImport::report(const QString& prefix, int i, int n)
{
    // Every file of a short list, every tenth of a long one.
    if (n >= 30 && i % 10 != 0)
        return;
    // n is above zero at both callers. For i = 50 of n = 200 the text shows 25% and 150 files are
    // reported as left.
    const QString pct = QString::number(qint64(std::nearbyint(double(i) * 100.0 / n)));
    ui_.importProgress(n - i, n, prefix + pct + QStringLiteral("%"),
                       pct + QStringLiteral("% (") + QString::number(i) + QStringLiteral(" из ") + QString::number(n) +
                           QStringLiteral(")"));
}

bool TTrackImport::importTrackFiles(const QStringList& files, int type, int deejayId)
{
    if (files.isEmpty())
        return false;
    if (run_) {
        ui_.log(QStringLiteral("importTrackFiles: предыдущая загрузка ещё идёт, файлы не приняты"));
        ui_.importMessage(QStringLiteral("Идёт загрузка треков, добавьте файлы после неё."));
        return false;
    }
    const int n = int(files.size());
    ui_.importNotice(true);

    // Files already in the tab, in one query for the whole list. The special tab takes a file again.
    QHash<QString, int> knownId;
    // The whole list travels as one JSON parameter, so its length does not meet SQLite's limit on
    // bound parameters and names need no escaping. Hidden rows do not count as present, so a file
    // whose row is hidden can be added again.
    if (type != 5) {
        auto q = db_.query(QStringLiteral("select id,filename from tracks where type=? and hidden=0 and "
                                          "filename in (select value from json_each(?))"));
        q.bind(1, type).bind(2, QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(files)).toJson(QJsonDocument::Compact)));
        while (q.next()) {
            const QString f = q.textAt(1);
            // Several rows may hold the same filename; the first one returned is kept.
            if (!knownId.contains(f))
                knownId.insert(f, int(q.integerAt(0)));
        }
    }
    QStringList missing, already;
    int firstKnown = 0;
    for (int i = 0; i < n; ++i) {
        report(QStringLiteral("Предзагрузка треков "), i, n);
        const QString& f = files.at(i);
        // Only read: the station's files are never changed here.
        const QFileInfo fi(f);
        // One unreadable file refuses the whole list. Nothing has been inserted at this point, so
        // there is nothing to undo.
        if (!fi.isFile() || !fi.isReadable()) {
            ui_.importNotice(false);
            ui_.importErrorBox(QStringLiteral("Файл не читается! Попробуйте скопировать с другим именем.\n\r") + f,
                               QStringLiteral("Добавление треков"));
            return false;
        }
        if (auto it = knownId.constFind(f); it != knownId.constEnd()) {
            if (already.isEmpty())
                firstKnown = it.value();
            already << fi.fileName();
        } else {
            missing << f;
        }
    }
    // A list imported again (after an import that was cut short) adds what is missing and names
    // what is there already; a list that is all there shows its first file.
    if (!already.isEmpty()) {
        ui_.log(QStringLiteral("importTrackFiles: уже есть ") + QString::number(already.size()) +
                QStringLiteral(", добавляется ") + QString::number(missing.size()));
        if (missing.isEmpty()) {
            ui_.importNotice(false);
            ui_.showTrack(firstKnown);
        }
        ui_.importMessage(QStringLiteral("Такой файл уже есть:\n\r") + already.join(QStringLiteral("\n\r")) +
                          (missing.isEmpty() ? QString()
                                             : QStringLiteral("\n\rОстальные добавляются: ") + QString::number(missing.size())));
        if (missing.isEmpty())
            return false;
    }

    // run_ has to exist before the statement is prepared, because finish takes it over on failure
    // too.
    run_ = std::make_unique<Run>();
    run_->files = missing;
    run_->type = type;
    run_->deejayId = deejayId;
    run_->took.start();
    try {
        run_->insert.emplace(db_, QStringLiteral("insert into tracks (filename,title,type,userId,updated) values (?,?,?,?,now())"));
    } catch (const std::exception& e) {
        finish(false, QString::fromUtf8(e.what()));
        return false;
    }
    // The first batch runs right here, so a short list is finished, with onFinished called, before
    // this method returns. True means the list was accepted; later failures are reported through
    // finish.
    insertBatch();
    return true;
}

void TTrackImport::insertBatch()
{
    if (!run_)
        return;
    Run& r = *run_;
    const int n = int(r.files.size());
    // A batchSize below 1 counts as 1, otherwise next would never advance and the steps would
    // repeat forever. With 25 files and a batchSize of 10 the slices are 0-9, 10-19 and 20-24.
    const int end = std::min(n, r.next + std::max(1, batchSize));
    // The inner try handles a failing row or commit; the outer one handles a failing begin, or a
    // rollback that throws inside the inner handler.
    try {
        db_.begin();
        try {
            for (; r.next < end; ++r.next) {
                report(QStringLiteral("Загрузка треков "), r.next, n);
                const QString& f = r.files.at(r.next);
                // SQLite accepts new bindings only on a statement that has been reset.
                r.insert->reset();
                r.insert->bind(1, f).bind(2, TApp::getTitleFromFilename(f)).bind(3, r.type).bind(4, r.deejayId);
                r.insert->exec();
                r.lastId = db_.lastInsertRowId();
            }
            db_.commit();
        } catch (const std::exception& e) {
            // The rows before the failing one stay, as when each row was its own transaction.
            const QString error = QString::fromUtf8(e.what());
            try {
                // Autocommit is off while the transaction is open. Some errors, such as a full
                // disk, can make SQLite roll back by itself, and then there is nothing left to
                // commit.
                if (db_.handle() && !sqlite3_get_autocommit(db_.handle()))
                    db_.commit();
            } catch (const std::exception&) {
                db_.rollback();
            }
            // finish destroys the Run that r refers to, so nothing may touch r afterwards. The
            // same holds for the other calls to finish here.
            finish(false, error);
            return;
        }
    } catch (const std::exception& e) {
        finish(false, QString::fromUtf8(e.what()));
        return;
    }
    if (r.next >= n) {
        finish(true, QString());
        return;
    }
    // The event loop turns before the next batch: the air's ticks run in between.
    r.ticket = scheduler_.after(0, [this] {
        // Cleared first, since this step is already running and the destructor must not cancel it.
        run_->ticket = 0;
        insertBatch();
    });
}

void TTrackImport::finish(bool ok, const QString& error)
{
    // Emptying run_ before any callback lets a handler called below, onFinished included, start
    // another import.
    std::unique_ptr<Run> r = std::move(run_);
    const int n = int(r->files.size());
    // The prepared statement is released before the UI reloads the table.
    r->insert.reset();
    if (!ok) {
        ui_.hintAtSpinner(QStringLiteral("OpenDialog1: Ошибка 0031. Не загружается. ") + error, 6000);
        ui_.log(QStringLiteral("OpenDialog1: Ошибка 0031. Не загружается. ") + error);
    }
    // Depends on lastId and not on ok: after a failure the rows of earlier batches are still
    // stored and have to appear.
    if (r->lastId > 0) {
        ui_.refreshTracks(QStringLiteral("tracks"));
        ui_.locateTrack(int(r->lastId));
    }
    if (ok) {
        // n counts the files given to this run; those found already in the tab were left out
        // before it began.
        ui_.hintAtTrash(QStringLiteral("Загружено ") + QString::number(n) + QStringLiteral(" трек(ов)"), 3000);
        const qint64 ms = r->took.elapsed();
        if (ms > 10000)
            ui_.log(QStringLiteral("OpenDialog1: на заливку в БД потрачено ") + QString::number(ms / 1000) + QStringLiteral("s"));
    }
    ui_.importNotice(false);
    if (r->lastId > 0)
        ui_.newTracksToCheck(1000);
    if (onFinished)
        onFinished();
}

QString TTrackImport::defaultTitle(Special kind, const QDate& today)
{
    const QString date = QStringLiteral(" ") + today.toString(QStringLiteral("dd.MM.yyyy"));
    switch (kind) {
    case Special::LineIn:
        return QStringLiteral("Трансляция ") + QStringLiteral("с Line In") + date;
    case Special::Stream:
        return QStringLiteral("Трансляция ") + QStringLiteral("интернет-потока") + date;
    case Special::Silence:
        break;
    }
    // Silence lands here, and so would a value outside the enum.
    return QStringLiteral("Тишина") + date;
}

// Returns the message to show, or an empty string when there is no objection. Surrounding spaces
// and letter case do not matter, and only the scheme is tested, not what follows it.
QString TTrackImport::streamProblem(const QString& address)
{
    const QString a = address.trimmed();
    if (a.isEmpty())
        return QStringLiteral("Адрес интернет-трансляции не задан. Укажите его в настройках звука.");
    if (!a.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive) &&
        !a.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive))
        return QStringLiteral("Адрес интернет-трансляции должен начинаться с http:// или https://: ") + a;
    return QString();
}

int TTrackImport::insertSpecialTrack(Special kind, const QString& filename, const QString& title, int type,
                                     double streamLevel)
{
    // Line-in and stream rows both carry lineIn 1. The stream level matters for a stream only;
    // line-in is stored at full volume and silence at 0.
    const int lineIn = kind == Special::Silence ? 0 : 1;
    const double volume = kind == Special::LineIn ? 1.0 : kind == Special::Stream ? streamLevel : 0.0;
    const int duration = kind == Special::Stream ? 360000 : 42000;
    auto q = db_.query(QStringLiteral("insert into tracks (filename,title,type,lineIn,volume,duration,updated) "
                                      "values (?,?,?,?,?,?,now())"));
    q.bind(1, filename).bind(2, title).bind(3, type).bind(4, lineIn).bind(5, volume).bind(6, duration);
    q.exec();
    return int(db_.lastInsertRowId());
}

std::optional<TTrackImport::Template> TTrackImport::announcementTemplate()
{
    // The pick is random among the matching visible rows, so repeated calls may return different
    // templates.
    auto q = db_.query(QStringLiteral("select id,title from tracks where hidden=0 and type=3 and format=? and "
                                      "(speech=? or speech is null) order by RANDOM() limit 1"));
    q.bind(1, QStringLiteral("ОБЪ")).bind(2, QString(""));
    if (!q.next())
        return std::nullopt;
    return Template{int(q.integerAt(0)), q.textAt(1)};
}

// There is no filter, so hidden tracks are counted too.
int TTrackImport::trackCount() { return db_.scalar(QStringLiteral("select count(id) as c from tracks"), 0).toInt(); }

int TTrackImport::createAnnouncement(int templateId, const QString& title, const QString& text)
{
    // Every column but id, as the schema has them (names from the schema, never from data).
    QStringList columns;
    {
        auto info = db_.query(QStringLiteral("pragma table_info(tracks)"));
        while (info.next()) {
            const QString name = info.text(QStringLiteral("name"));
            // Leaving id out makes SQLite assign a new one. Column names cannot be bound as
            // parameters, so each is quoted, with inner quotes doubled.
            if (name.compare(QStringLiteral("id"), Qt::CaseInsensitive) != 0)
                columns << QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
        }
    }
    const QString list = columns.join(QLatin1Char(','));
    // The copy and its new title and text are committed together, so other connections do not see
    // a row still carrying the template's title.
    zsys::SqlTransaction t(db_);
    auto copy = db_.query(QStringLiteral("insert into tracks (") + list + QStringLiteral(") select ") + list +
                          QStringLiteral(" from tracks where id=?"));
    copy.bind(1, templateId);
    copy.exec();
    // No row copied means the template no longer exists; 0 tells the caller so.
    if (db_.changes() < 1)
        return 0;
    const int id = int(db_.lastInsertRowId());
    auto upd = db_.query(QStringLiteral("update tracks set title=?, speech=?, rebuildTTS=0, cutByTTS=1 where id=?"));
    upd.bind(1, title).bind(2, text).bind(3, id);
    upd.exec();
    t.commit();
    return id;
}

namespace zmain {

// Newest first, at most max names; files with equal times keep the order they came in. The list is
// taken by value because it is sorted here.
QStringList recentFiles(std::vector<FileStamp> files, const QDateTime& now, int max)
{
    // 0.08 day: 1 h 55 min 12 s.
    const qint64 window = 6912;
    std::stable_sort(files.begin(), files.end(), [](const FileStamp& a, const FileStamp& b) { return a.modified > b.modified; });
    QStringList out;
    for (const FileStamp& f : files) {
        if (out.size() >= max)
            break;
        // secsTo gives 0 for an invalid time, which would pass below as a file modified this very
        // moment.
        if (!f.modified.isValid())
            continue;
        const qint64 age = f.modified.secsTo(now);
        // An age of 6911 seconds is in and 6912 is out. A time later than now gives a negative age
        // and is skipped.
        if (age >= 0 && age < window)
            out << f.name;
    }
    return out;
}

// Types 1 to 6 give slots 0 to 5 and 7 starts again at 0. Zero and negative types are raised to 1,
// which keeps the remainder from going negative.
int folderSlot(int type) { return (std::max(1, type) - 1) % 6; }

}  // namespace zmain
