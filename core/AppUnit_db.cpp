/*
 * Brings up five SQLite databases at program start and keeps the user accounts in one of them.
 * openDatabases leads: it finishes interrupted repairs, opens and checks the files, replaces or
 * rebuilds damaged ones, then creates missing tables, upgrades old ones, unlocks the administrator
 * and opens a second connection to tracks.sdb. A failure that leaves no usable database sets
 * stopMe, and the steps after it are skipped. The password methods near the end work on the users
 * connection and need the table and its password column to be ready by then.
 */
#include "core/AppUnit.h"
#include "core/DbDamage.h"
#include "platform/sys/Clock.h"
#include "platform/sys/MainThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <sodium.h>
#include <sqlite3.h>

namespace {

using zsys::SqlError;

// tracks and playlist share one row layout.
const QString kTrackColumns = QStringLiteral(
    "(id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, originalId integer DEFAULT 0, startdatetime DATETIME DEFAULT 0, "
    "deviation DATETIME DEFAULT 1, filename VARCHAR, title VARCHAR, type INTEGER DEFAULT 1, coldCut INTEGER DEFAULT 0, "
    "lineIn INTEGER DEFAULT 0, volume FLOAT DEFAULT 1.0, fadeInPos FLOAT DEFAULT 0, fadeOutPos FLOAT DEFAULT 0, "
    "bpm FLOAT DEFAULT 0, error INTEGER DEFAULT 0, onAir INTEGER DEFAULT 0, scheduleId INTEGER DEFAULT 0, "
    "hidden INTEGER DEFAULT 0, protected INTEGER DEFAULT 0, format VARCHAR DEFAULT '', priority INTEGER DEFAULT 0, "
    "userId INTEGER DEFAULT 0, updated DATETIME, comments TEXT, speech TEXT DEFAULT '', voiceIdx INTEGER DEFAULT 0, "
    "cutByTTS INTEGER DEFAULT 0, rebuildTTS INTEGER DEFAULT 0, unread INTEGER DEFAULT 0, duration INTEGER DEFAULT 0, "
    "talkTime INTEGER DEFAULT 0, decro INTEGER DEFAULT 0)");

// One table that must exist after the start. The entry holds a pointer to member instead of a
// connection, so the list needs no TApp object; createMissingTables joins the two with this->*.
struct TableDef {
    const char* name;
    zsys::SqliteDb TApp::*connection;
    // Run in this order inside one transaction: the table first, then the indexes that refer to
    // it.
    QStringList statements;
};

// These statements have to describe the newest layout. A fresh installation has no stored version,
// is taken as current and gets no upgrade step, so a column added only to upgradeSteps would be
// missing there.
QList<TableDef> tableDefs()
{
    return {
        {"users", &TApp::FDConnectionUsers,
         {QStringLiteral("create table users (id integer primary key autoincrement, username VARCHAR NOT NULL, "
                         "password TEXT, fio VARCHAR, avatar VARCHAR, active INTEGER DEFAULT 1, "
                         "created DATETIME DEFAULT CURRENT_TIMESTAMP, lastSeen DATETIME DEFAULT CURRENT_TIMESTAMP, "
                         "avatara BLOB)")}},
        {"playlist", &TApp::FDConnectionTracks,
         {QStringLiteral("create table playlist ") + kTrackColumns,
          QStringLiteral("create index ind_startdatetime on playlist (startdatetime)")}},
        {"tracks", &TApp::FDConnectionTracks,
         {QStringLiteral("create table tracks ") + kTrackColumns,
          QStringLiteral("create index type_idx on tracks (type)")}},
        {"schedules", &TApp::FDConnectionSchedule,
         {QStringLiteral("create table schedules (id integer primary key autoincrement, "
                         "updated DATETIME DEFAULT CURRENT_TIMESTAMP, Active INTEGER DEFAULT 1, title TEXT)")}},
        {"sheduler_rulez", &TApp::FDConnectionSchedule,
         {QStringLiteral("create table sheduler_rulez (id integer primary key autoincrement, "
                         "scheduleId INTEGER DEFAULT 0, startdatetime DATETIME DEFAULT 0, "
                         "repeatMinutes INTEGER DEFAULT 0, RepeatCount INTEGER DEFAULT 0, Active INTEGER DEFAULT 1)"),
          QStringLiteral("create index scheduleId_idx on sheduler_rulez (scheduleId)"),
          QStringLiteral("create index startdatetime_idx on sheduler_rulez (startdatetime)")}},
        {"airlog", &TApp::FDConnectionLog,
         {QStringLiteral("create table airlog (trackId integer, type INTEGER, "
                         "startdatetime DATETIME DEFAULT CURRENT_TIMESTAMP, title TEXT)"),
          QStringLiteral("create index log_idx on airlog (trackId, startdatetime)")}},
        {"fx", &TApp::FDConnectionFx,
         {QStringLiteral("create table fx (id integer primary key autoincrement, title TEXT, filename TEXT, "
                         "volume FLOAT DEFAULT 1.0, midi TEXT, groups INTEGER DEFAULT 0, active INTEGER DEFAULT 1, "
                         "created DATETIME DEFAULT CURRENT_TIMESTAMP, avatara BLOB)")}},
    };
}

// Changes that bring older files up to one schema version. Steps stand in ascending order of
// version, and tracks and playlist are altered together because they share their columns.
struct UpgradeStep {
    // The step runs when the stored version is smaller than this number. From version 7 the steps
    // 8 and 9 run and 5 and 6 are passed over; from 8 only step 9 runs.
    int below;
    const char* table;  // named in the error line
    QStringList statements;
    zsys::SqliteDb TApp::*connection;
};

QList<UpgradeStep> upgradeSteps()
{
    return {
        {5, "tracks",
         {QStringLiteral("alter table tracks ADD format VARCHAR DEFAULT ''"),
          QStringLiteral("alter table playlist ADD format VARCHAR DEFAULT ''")},
         &TApp::FDConnectionTracks},
        {6, "tracks",
         {QStringLiteral("alter table tracks ADD cutByTTS INTEGER DEFAULT 0"),
          QStringLiteral("alter table playlist ADD cutByTTS INTEGER DEFAULT 0")},
         &TApp::FDConnectionTracks},
        {8, "users", {QStringLiteral("alter table users ADD password TEXT")}, &TApp::FDConnectionUsers},
        {9, "tracks",
         {QStringLiteral("alter table tracks ADD decro INTEGER DEFAULT 0"),
          QStringLiteral("alter table playlist ADD decro INTEGER DEFAULT 0")},
         &TApp::FDConnectionTracks},
    };
}

// Equal to the highest "below" in upgradeSteps. Both must grow together: a step above this number
// would be skipped on stations whose stored version already equals it.
const int kSchemaVersion = 9;

}  // namespace

namespace {

// A file that is no database (garbage, a damaged header, empty or cut short) is set aside under
// its name with the date, never deleted, and replaced by its newest sound nightly copy (tracks,
// schedule, users) or by a new database (log, fx: they have no copies); the start goes on.
bool setAsideAndReplace(TApp& app, const QString& file, const QString& why)
{
    // The connection to this file must be closed by now, since the file is about to be renamed.
    const QString path = app.ZorvanePath + file;
    const QString name = QFileInfo(file).completeBaseName();
    const QString aside =
        path + QStringLiteral("_damaged_") + zsys::Clock::now().toString(QStringLiteral("dd_MM_yyyy_HH_mm_ss"));
    app.Log(QStringLiteral("openDatabases: ") + file + QStringLiteral(" повреждена (") + why + QStringLiteral(")"));
    // On false the damaged file still lies under its own name and no copy has been looked for.
    if (!QFile::rename(path, aside)) {
        app.Log(QStringLiteral("openDatabases: ") + file + QStringLiteral(" не откладывается в ") + aside);
        return false;
    }
    // SQLite pairs these side files with a database by name alone. Left behind, an old journal
    // could be rolled back into the replacement, so they follow the damaged file and keep matching
    // its new name.
    for (const char* extra : {"-journal", "-wal", "-shm"})
        if (QFile::exists(path + QLatin1String(extra)))
            QFile::rename(path + QLatin1String(extra), aside + QLatin1String(extra));
    QString notice;
    const bool hasCopies = name == QLatin1String("tracks") || name == QLatin1String("schedule") || name == QLatin1String("users");
    // An empty result stands both for a database without copies and for a search that found no
    // sound one; either leads to a new database.
    const QString copy = hasCopies ? zapp::newestSoundCopy(app.backupFolder(), name, [&app](const QString& s) { app.Log(s); })
                                   : QString();
    // The copy is written under a temporary name and renamed when complete, so a copy cut short by
    // a power loss never passes for the database. An old leftover is removed first because
    // QFile::copy does not overwrite.
    const QString incoming = path + QStringLiteral(".restore");
    QFile::remove(incoming);
    if (!copy.isEmpty() && QFile::copy(copy, incoming) && QFile::rename(incoming, path)) {
        notice = QStringLiteral("База данных ") + file + QStringLiteral(" повреждена и отложена в ") + QFileInfo(aside).fileName() +
                 QStringLiteral(", восстановлена из копии ") + QFileInfo(copy).fileName();
    } else {
        // A partial or unrenamed copy is dropped. Nothing lies at the database path now, so the
        // next open starts an empty file and createMissingTables fills it.
        QFile::remove(incoming);
        notice = QStringLiteral("База данных ") + file + QStringLiteral(" повреждена и отложена в ") + QFileInfo(aside).fileName() +
                 QStringLiteral(", создана новая");
    }
    app.SplashErr(notice);
    app.markCrashLogForUpload();
    app.notice(notice);
    // True means the damaged file is out of the way, whether a copy took its place or not.
    return true;
}

// users.sdb gone (a new disk, a slip of the hand): its newest sound nightly copy comes back
// before a new file would bring a new administrator.
void restoreLostUsers(TApp& app)
{
    const QString path = app.ZorvanePath + QStringLiteral("users.sdb");
    if (QFile::exists(path))
        return;
    const QString copy =
        zapp::newestSoundCopy(app.backupFolder(), QStringLiteral("users"), [&app](const QString& s) { app.Log(s); });
    if (copy.isEmpty())
        return;
    // Same copy-then-rename as in setAsideAndReplace, so users.sdb appears complete or not at all.
    const QString incoming = path + QStringLiteral(".restore");
    QFile::remove(incoming);
    // A failed restore does not stop the start: the open that follows begins a new users.sdb, and
    // its first administrator is inserted by createMissingTables.
    if (!QFile::copy(copy, incoming) || !QFile::rename(incoming, path)) {
        QFile::remove(incoming);
        app.Log(QStringLiteral("openDatabases: users.sdb не восстановлена из копии ") + copy);
        return;
    }
    app.notice(QStringLiteral("База данных users.sdb не найдена, восстановлена из копии ") + QFileInfo(copy).fileName());
}

}  // namespace

void TApp::openDatabases()
{
    if (stopMe)
        return;
    Splash(QStringLiteral("Открытие баз данных"));

    // A journal left by a crash holds what SQLite needs to roll a half-done transaction back:
    // it is never deleted here; the first connection rolls it back.
    const QString journal = ZorvanePath + QStringLiteral("tracks.sdb-journal");
    if (QFileInfo::exists(journal))
        Log(QStringLiteral("обнаружен ") + journal);

    Log(QStringLiteral("ProcessorCount=") + QString::number(QThread::idealThreadCount()) +
        QStringLiteral(", MaxWorkerThreads=") + QString::number(QThreadPool::globalInstance()->maxThreadCount()) +
        QStringLiteral(", потоков ") + QString::number(GetThreadsCount(QCoreApplication::applicationPid())));

    // Leftovers of a repair or a restore that a restart cut short.
    if (QFile::exists(ZorvanePath + QStringLiteral("repairMe_tracks.sql"))) {
        Splash(QStringLiteral("Обнаружен файл восстановления"));
        // When both leftovers exist, this start uses the dump and does not touch the staged
        // backup. Either one is handled before the loop below opens its connections.
        repairMeFromDump(QStringLiteral("tracks"));
    } else if (const QString staged = ZorvanePath + QStringLiteral("restoreMe_tracks.sdb"); QFile::exists(staged)) {
        Splash(QStringLiteral("Обнаружен файл из бэкапа"));
        backupRestore(QStringLiteral("tracks"), staged);
    }

    const struct {
        zsys::SqliteDb TApp::*connection;
        const char* file;
    } files[] = {{&TApp::FDConnectionUsers, "users.sdb"},
                 {&TApp::FDConnectionTracks, "tracks.sdb"},
                 {&TApp::FDConnectionSchedule, "schedule.sdb"},
                 {&TApp::FDConnectionLog, "log.sdb"},
                 {&TApp::FDConnectionFx, "fx.sdb"}};
    // Must precede the loop: once a connection has created an empty users.sdb, the existence test
    // in restoreLostUsers would pass and the copy would never be used.
    restoreLostUsers(*this);
    for (const auto& f : files) {
        const QString path = ZorvanePath + QString::fromLatin1(f.file);
        if (const QString why = zapp::databaseFileDamage(path); !why.isEmpty())
            setAsideAndReplace(*this, QString::fromLatin1(f.file), why);
        zsys::SqliteDb& db = this->*f.connection;
        const QString file = QString::fromLatin1(f.file);
        // Used up to three times for one file: at first, after a replacement and after a mend. The
        // timer lives inside, so every use gets the full waiting time again.
        auto openChecked = [&] {
            lastDBaction = QStringLiteral("connect ") + path;
            // A lock held by another program at start is waited for, up to a deadline: each try
            // waits the connection's busy time-out.
            QElapsedTimer waited;
            waited.start();
            // Seconds from the settings turned into milliseconds, 30 giving 30000; the cast makes
            // the product 64-bit.
            const qint64 deadlineMs =
                qint64(Ini->readInteger(QStringLiteral("db"), QStringLiteral("lockWaitSec"), 30)) * 1000;
            for (;;) {
                try {
                    db.open(path);
                    // The header is read at the first statement: garbage shows here, not at the open.
                    db.scalar(QStringLiteral("pragma schema_version"));
                    return;
                } catch (const SqlError& e) {
                    // Extended SQLite codes keep the primary code in the low byte.
                    // SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is 5, which is SQLITE_BUSY.
                    // Errors other than a lock go straight to the handlers below.
                    if ((e.code() & 0xff) != SQLITE_BUSY && (e.code() & 0xff) != SQLITE_LOCKED)
                        throw;
                    // Closed before the next try, so open() starts from a clean connection, and
                    // also before giving up.
                    db.close();
                    // Looked at only after a failed try, so the file is tried at least once even
                    // with lockWaitSec=0, and the real wait can exceed the limit by the length of
                    // one try.
                    if (waited.elapsed() >= deadlineMs)
                        throw;
                    Log(QStringLiteral("openDatabases: ") + file + QStringLiteral(" заблокирована, ждём: ") + e.message());
                }
            }
        };
        try {
            try {
                openChecked();
            } catch (const SqlError& e) {
                // Second net behind databaseFileDamage: the file passed that check, but SQLite
                // itself refuses it. Other errors, such as a lock that outlived the deadline, say
                // nothing about the content, so the file is not set aside for them.
                if (!zapp::isNotADatabase(e.message()))
                    throw;
                db.close();
                // If the file cannot be moved away, opening it again would fail the same way; the
                // first error is passed on to the outer handler, which ends the start.
                if (!setAsideAndReplace(*this, file, e.message()))
                    throw;
                openChecked();
            }
            // Damaged pages behind a sound header. The library has its own way (a rebuild on its
            // first error); the others are mended here, before anything reads them.
            if (file != QLatin1String("tracks.sdb")) {
                QString problem;
                try {
                    problem = db.scalar(QStringLiteral("pragma quick_check(1)")).toString();
                } catch (const SqlError& e) {
                    problem = e.message();
                }
                if (problem != QLatin1String("ok")) {
                    // mendAtStart dumps and replaces the file on disk, which needs the connection
                    // closed; it is opened again on whatever file the mend leaves.
                    db.close();
                    mendAtStart(file, problem);
                    openChecked();
                }
            }
        } catch (const SqlError& e) {
            Log(QStringLiteral("openDatabases: ") + path + QStringLiteral(": ") + e.message());
            SplashErr(QStringLiteral("База данных ") + file + QStringLiteral(" не открывается: ") + e.message());
            markCrashLogForUpload();
            stopMe = true;
            // Waiting without air helps nobody: the process ends, so the watchdog starts it again.
            Log(QStringLiteral("openDatabases: старт невозможен, программа завершается"));
            // QCoreApplication::exit has no effect before the event loop runs, so without an
            // exitLoop handler the call is queued instead of made here.
            if (health.exitLoop)
                health.exitLoop();
            else
                zsys::runOnMainQueued([] { QCoreApplication::exit(3); });
            return;
        }
    }
    // After the open: a lock waited for at start is no error of the running library.
    for (zsys::SqliteDb* db : {&FDConnectionTracks, &FDConnectionTracks2})
        db->setErrorHook([this](const SqlError& e) { FDConnectionTracksError(e); });
    // Installed after the checks above, so damage already dealt with in this start does not ask
    // for a restart.
    watchDamage();

    // The order matters: the upgrade alters tables that must exist, and the unlock reads
    // users.password, a column that old files receive only in upgrade step 8.
    createMissingTables();
    if (stopMe)
        return;
    upgradeDatabases();
    if (stopMe)
        return;
    unlockAdminFromSettings();

    try {
        // Opened last, when the tables of tracks.sdb are created and altered, so this connection
        // begins with the finished schema.
        FDConnectionTracks2.open(ZorvanePath + QStringLiteral("tracks.sdb"));
    } catch (const SqlError& e) {
        Log(QStringLiteral("openDatabases: tracks.sdb (2): ") + e.message());
        SplashErr(QStringLiteral("База данных tracks.sdb не открывается: ") + e.message());
        markCrashLogForUpload();
        stopMe = true;
        return;
    }
    // Reached only when all the steps succeeded; an early return leaves the stored value as it
    // was.
    Ini->writeInteger(QStringLiteral("db"), QStringLiteral("crashed"), 0);
    // Needs the log connection open and the airlog table created.
    airLog().takeUpJournal();
}

// Rebuilt from the shell's dump with every row it can read; when that fails, the newest sound
// nightly copy or a new file (setAsideAndReplace). The connection is closed.
void TApp::mendAtStart(const QString& file, const QString& problem)
{
    const QString name = QFileInfo(file).completeBaseName();
    Log(QStringLiteral("openDatabases: ") + file + QStringLiteral(" повреждена внутри: ") + problem);
    const QString shell = sqliteShell();
    // A missing shell fills the text here, which skips the dump and leads to the fallback below.
    QString why = shell.isEmpty() ? QStringLiteral("sqlite3 не найден") : QString();
    // The conditions run left to right: repairMeFromDump is tried only after the shell has written
    // repairMe_<name>.sql, for example repairMe_users.sql for users.sdb.
    if (why.isEmpty() &&
        ShellExec(shell, {ZorvanePath + file, QStringLiteral(".dump")}, QString(),
                  ZorvanePath + QStringLiteral("repairMe_") + name + QStringLiteral(".sql"), &why) &&
        repairMeFromDump(name)) {
        markCrashLogForUpload();
        notice(QStringLiteral("База данных ") + file + QStringLiteral(" была повреждена и пересобрана; повреждённая копия в ") +
               backupFolder());
        return;
    }
    // The dump is moved off before the file is replaced, so it does not stay beside the new
    // database under the name of a pending repair.
    setDumpAside(name, backupFolder());
    setAsideAndReplace(*this, file, problem);
}

// Damaged pages found later, by any statement of users, schedule, log or fx: the start mends them,
// so the program restarts once (the library's connections have their own handler).
void TApp::watchDamage()
{
    const struct {
        zsys::SqliteDb TApp::*connection;
        const char* file;
    } watched[] = {{&TApp::FDConnectionUsers, "users.sdb"},
                   {&TApp::FDConnectionSchedule, "schedule.sdb"},
                   {&TApp::FDConnectionLog, "log.sdb"},
                   {&TApp::FDConnectionFx, "fx.sdb"}};
    // The hooks and their queued calls may outlive this object; QPointer turns null when it is
    // destroyed, and the queued call then does nothing.
    QPointer<TApp> self(this);
    for (const auto& w : watched) {
        const QString file = QString::fromLatin1(w.file);
        (this->*w.connection).setErrorHook([self, file](const SqlError& e) {
            // Ordinary failures such as a constraint or a lock end here; only damage codes lead to
            // a restart.
            if (!zapp::isDamageCode(e.code()))
                return;
            // The hook runs wherever the failing statement ran, while the flag, the notice and the
            // restart are handled on the main thread. The message is copied into the call because
            // the error object is gone by the time it runs.
            zsys::runOnMainQueued([self, file, message = e.message()] {
                if (!self || self->damageRestartAsked_)
                    return;
                // Set before the restart is requested. One damaged page can fail many statements
                // in a row, and those queued after the first find the flag and return, whichever
                // of the four files they concern.
                self->damageRestartAsked_ = true;
                self->markCrashLogForUpload();
                self->notice(QStringLiteral("База данных ") + file + QStringLiteral(" повреждена (") + message +
                             QStringLiteral("): перезапуск, при старте она будет починена"));
                self->requestRestart(false);
            });
        });
    }
}

// Built at first use. call_once lets several threads ask at the same moment and still makes one
// keeper; if the construction throws, the next call tries again. TApp keeps ownership, so the
// reference must not outlive it.
AirLogKeeper& TApp::airLog()
{
    std::call_once(airLogOnce_, [this] {
        airLog_ = std::make_unique<AirLogKeeper>(FDConnectionLog, ZorvanePath + AirLogKeeper::journalFileName(),
                                                 [this](const QString& s) { Log(s); });
    });
    return *airLog_;
}

void TApp::createMissingTables()
{
    for (const TableDef& def : tableDefs()) {
        const QString name = QString::fromLatin1(def.name);
        zsys::SqliteDb& db = this->*def.connection;
        try {
            // This skips the rest of the loop body too, so the administrator below is inserted
            // only in the run that created the users table.
            if (db.tableExists(name))
                continue;
            Splash(QStringLiteral("Создание таблицы ") + name);
            // SQLite rolls back CREATE statements as well. Without the transaction a failed index
            // would leave the table behind, and the next start would find the table and never add
            // the index.
            db.begin();
            try {
                for (const QString& sql : def.statements)
                    db.exec(sql);
                db.commit();
            } catch (...) {
                // Rolled back for any exception, then rethrown so that the outer handler reports
                // it and stops the start.
                db.rollback();
                throw;
            }
        } catch (const SqlError& e) {
            const QString line = QStringLiteral("Ошибка 003. ") + name + QStringLiteral(" не создается: ") + e.message();
            Log(line);
            if (name == QLatin1String("schedules"))
                Splash(line);
            else
                SplashErr(line);
            markCrashLogForUpload();
            stopMe = true;
            return;
        }
        if (name == QLatin1String("users")) {
            // The first administrator. No password is built in: it comes from the settings file, or
            // the administrator stays locked until one is set.
            try {
                const QString hash = adminPasswordFromSettings();
                auto q = db.query(QStringLiteral("insert into users (username, password, fio, active, lastSeen) "
                                                 "values (:USERNAME, :PASSWORD, :FIO, 100, :LASTSEEN)"));
                q.bind(QStringLiteral(":USERNAME"),
                       Ini->readString(QStringLiteral("main"), QStringLiteral("adminLogin"), QStringLiteral("admin")));
                // An empty hash is stored as NULL, the state adminLocked looks for and
                // passwordMatches refuses. The value 100 in active is what marks the row as an
                // administrator for those queries.
                q.bind(QStringLiteral(":PASSWORD"), hash.isEmpty() ? QVariant() : QVariant(hash));
                q.bind(QStringLiteral(":FIO"), QStringLiteral("Администратор"));
                q.bind(QStringLiteral(":LASTSEEN"), QStringLiteral("неизвестно"));
                q.exec();
                // Said on the log and the splash: a new station shows no error for it; the first
                // start asks for the password.
                if (hash.isEmpty())
                    Splash(QStringLiteral("Пароль администратора не задан: администратор заблокирован, пока пароль "
                                          "не задан при старте или в настройках (main/adminPasswordHash)"));
            } catch (const SqlError& e) {
                Log(QStringLiteral("openDatabases: администратор не создан: ") + e.message());
            }
        }
    }
}

void TApp::upgradeDatabases()
{
    // Without a stored number the database counts as current, which suits files just made by
    // createMissingTables.
    const int stored = Ini->readInteger(QStringLiteral("main"), QStringLiteral("dbVer"), kSchemaVersion);
    Splash(QStringLiteral("Версия базы данных ") + QString::number(stored));
    if (stored == kSchemaVersion)
        return;
    Splash(QStringLiteral("Апгрейд базы данных до версии ") + QString::number(kSchemaVersion));
    for (const UpgradeStep& step : upgradeSteps()) {
        if (stored >= step.below)
            continue;
        for (const QString& sql : step.statements) {
            try {
                // Noted before the statement runs, so the last action is known when it fails.
                lastDBaction = sql;
                (this->*step.connection).exec(sql);
            } catch (const SqlError& e) {
                Log(QStringLiteral("Не проапгрейжено: ") + e.message());
                // SQLite reports "duplicate column name" when the column is already there, from an
                // upgrade that was cut short or a table just created with the full layout. The
                // goal is met, so this is not an error.
                if (e.message().contains(QLatin1String("duplicate"), Qt::CaseInsensitive))
                    continue;
                SplashErr(QStringLiteral("Ошибка 004. ") + QString::fromLatin1(step.table) +
                          QStringLiteral(" не апгрейдится: ") + e.message());
                markCrashLogForUpload();
                stopMe = true;
            }
        }
    }
    // The version is raised only when no step failed. Otherwise the next start repeats them from
    // the old number, and those already done pass as duplicates.
    if (!stopMe)
        Ini->writeInteger(QStringLiteral("main"), QStringLiteral("dbVer"), kSchemaVersion);
}

// Returns an Argon2 string that carries its own salt and cost settings. The salt is random, so
// hashing one password twice gives different strings: compare with passwordMatches, never with ==.
// Empty means failure, and callers must check for it.
QString TApp::hashPassword(const QString& password)
{
    // sodium_init gives 0 the first time, 1 when already done and -1 on failure, hence the test
    // for >= 0. The static keeps the first answer for the life of the process.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        return {};
    const QByteArray pw = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    // Fails mainly when the memory that Argon2 needs cannot be allocated.
    if (crypto_pwhash_str(out, pw.constData(), static_cast<unsigned long long>(pw.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return {};
    return QString::fromLatin1(out);
}

// A ready hash wins over a plain password. An entry that does not look like a hash is reported and
// ignored, and the plain one is tried next. Empty means that neither gave a usable hash.
QString TApp::adminPasswordFromSettings()
{
    const QString hash = Ini->readString(QStringLiteral("main"), QStringLiteral("adminPasswordHash"));
    if (isPasswordHash(hash))
        return hash;
    if (!hash.isEmpty())
        Log(QStringLiteral("main/adminPasswordHash не похож на хэш пароля, не используется"));
    const QString plain = Ini->readString(QStringLiteral("main"), QStringLiteral("adminPassword"));
    return plain.isEmpty() ? QString() : hashPassword(plain);
}

// True if at least one administrator row has a NULL or empty password. A failed query is logged
// and answers false, as does a table without administrators.
bool TApp::adminLocked()
{
    try {
        return FDConnectionUsers
                   .scalar(QStringLiteral("select count(*) from users where active=100 and ifnull(password,'')=''"), 0)
                   .toInt() > 0;
    } catch (const SqlError& e) {
        Log(QStringLiteral("adminLocked: ") + e.message());
        return false;
    }
}

namespace {

// Gives the locked administrator rows the hash; a row that has a password keeps it.
bool storeAdminHash(TApp& app, const QString& hash, const QString& where)
{
    // The condition is the one adminLocked counts by, so a successful update leaves no row locked.
    // True means that the statement ran, also when it matched no row.
    try {
        auto q = app.FDConnectionUsers.query(
            QStringLiteral("update users set password=:PASSWORD where active=100 and ifnull(password,'')=''"));
        q.bind(QStringLiteral(":PASSWORD"), hash);
        q.exec();
    } catch (const SqlError& e) {
        app.Log(where + QStringLiteral(": ") + e.message());
        return false;
    }
    return true;
}

}  // namespace

bool TApp::setAdminPassword(const QString& password)
{
    // An empty password is refused before hashing, because Argon2 would accept it and give a valid
    // hash.
    const QString hash = password.isEmpty() ? QString() : hashPassword(password);
    if (hash.isEmpty() || !storeAdminHash(*this, hash, QStringLiteral("setAdminPassword")))
        return false;
    Log(QStringLiteral("Пароль администратора задан"));
    return true;
}

void TApp::unlockAdminFromSettings()
{
    // Tested first because hashing a plain password from the settings is slow on purpose, and an
    // ordinary start does not need it.
    if (!adminLocked())
        return;
    const QString hash = adminPasswordFromSettings();
    if (hash.isEmpty())
        Log(QStringLiteral("Администратор заблокирован: пароль не задан"));
    else if (storeAdminHash(*this, hash, QStringLiteral("unlockAdminFromSettings")))
        Log(QStringLiteral("Пароль администратора взят из настроек"));
}

// The prefix covers both Argon2 variants that libsodium writes, argon2i and argon2id.
bool TApp::isPasswordHash(const QString& stored) { return stored.startsWith(QLatin1String("$argon2")); }

bool TApp::passwordMatches(const QString& stored, const QString& password)
{
    // An empty stored value matches nothing, not even an empty password; this is what keeps a
    // locked account closed.
    if (stored.isEmpty() || sodium_init() < 0)
        return false;
    const QByteArray pw = password.toUtf8();
    if (isPasswordHash(stored)) {
        const QByteArray hash = stored.toLatin1();
        // Salt and cost are read from the stored string, so hashes made with other limits still
        // verify. Zero means a match.
        return crypto_pwhash_str_verify(hash.constData(), pw.constData(), static_cast<unsigned long long>(pw.size())) == 0;
    }
    // Rows written before hashing hold the password itself; compared in constant time.
    const QByteArray plain = stored.toUtf8();
    // The sizes are compared first because sodium_memcmp reads the same number of bytes from both
    // buffers.
    return plain.size() == pw.size() && sodium_memcmp(plain.constData(), pw.constData(), pw.size()) == 0;
}

// Checks a login and moves old rows to hashes on the way. SQL errors are not caught here and reach
// the caller.
bool TApp::checkUserPassword(const QString& username, const QString& password)
{
    if (sodium_init() < 0)
        return false;
    qint64 id = 0;
    QString stored;
    {
        auto q = FDConnectionUsers.query(QStringLiteral("select id, password from users where username=:USERNAME"));
        q.bind(QStringLiteral(":USERNAME"), username);
        if (!q.next())
            return false;
        id = q.integer(QStringLiteral("id"));
        stored = q.text(QStringLiteral("password"));
    }
    if (!passwordMatches(stored, password))
        return false;
    if (isPasswordHash(stored))
        return true;
    // A password written in the clear by an older version: accepted once, then kept as a hash.
    auto u = FDConnectionUsers.query(QStringLiteral("update users set password=:PASSWORD where id=:ID"));
    u.bind(QStringLiteral(":PASSWORD"), hashPassword(password));
    u.bind(QStringLiteral(":ID"), id);
    u.exec();
    return true;
}

// Adds a user when id is zero or negative, otherwise changes the row with that id, and returns the
// id in use. The password is not touched: a new user has none and cannot log in until one is
// stored. SQL errors reach the caller.
qint64 TApp::postUser(qint64 id, const QString& username, const QString& fio, const QVariant& active)
{
    const bool isNew = id <= 0;
    if (isNew)
        Log(QStringLiteral("App.FDTableUsersBeforePost: Добавляется пользователь ") + QString::number(id) +
            QLatin1Char(' ') + username);
    else
        Log(QStringLiteral("App.FDTableUsersBeforePost: Будет изменён пользователь ") + QString::number(id) +
            QLatin1Char(' ') + username);
    // A missing or null value becomes 2, while an explicit 0 stays 0.
    const int activeValue = (active.isValid() && !active.isNull()) ? active.toInt() : 2;
    if (isNew) {
        auto q = FDConnectionUsers.query(
            QStringLiteral("insert into users (username, fio, active) values (:USERNAME, :FIO, :ACTIVE)"));
        // The final name of a nameless user contains the row id, which exists only after the
        // insert; plain "guest" fills the NOT NULL column until the update below.
        q.bind(QStringLiteral(":USERNAME"), username.isEmpty() ? QStringLiteral("guest") : username);
        q.bind(QStringLiteral(":FIO"), fio);
        q.bind(QStringLiteral(":ACTIVE"), active.isValid() && !active.isNull() ? activeValue : 2);
        q.exec();
        id = FDConnectionUsers.lastInsertRowId();
    }
    // With an empty name, row 12 becomes "guest12", for new and for edited users alike.
    QString name = username;
    if (name.isEmpty())
        name = QStringLiteral("guest") + QString::number(std::abs(id));
    // Runs for new rows too; there it replaces the provisional name and writes the other values
    // again.
    auto u = FDConnectionUsers.query(
        QStringLiteral("update users set username=:USERNAME, fio=:FIO, active=:ACTIVE where id=:ID"));
    u.bind(QStringLiteral(":USERNAME"), name);
    u.bind(QStringLiteral(":FIO"), fio);
    u.bind(QStringLiteral(":ACTIVE"), activeValue);
    u.bind(QStringLiteral(":ID"), id);
    u.exec();
    Log(QStringLiteral("App.FDTableUsersBeforePost: Изменён пользователь ") + QString::number(id) + QLatin1Char(' ') +
        name + QStringLiteral(", active=") + QString::number(activeValue));
    return id;
}
