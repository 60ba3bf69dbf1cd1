/*
 * Database errors are brought to the main thread, classified by their message and answered with a
 * restart, a rebuild or a restore from backup, depending on the kind of error and on a counter
 * kept in the settings. A rebuild closes both tracks connections, dumps the file with the sqlite3
 * program, loads the dump into a new file and checks it before it takes the old one's place. The
 * connections are then reopened and a restart is requested. dbRepairing_ keeps errors raised
 * during a repair from starting another, and dbSwapMutex_ covers closing and reopening the
 * connections.
 */
#include "core/AppUnit.h"

#include "core/DbDamage.h"
#include "platform/sys/Clock.h"
#include "platform/sys/MainThread.h"
#include "platform/sys/SqliteCopy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <cstdio>

namespace {

// True is written as -1 in the log lines.
QString flag(bool b) { return b ? QStringLiteral("-1") : QStringLiteral("0"); }

// The current date-time as a day number in the regional format (names of set-aside copies).
QString dayNumberText()
{
    // Group separators are left out so that the number stays in one piece within a file name.
    // Eight decimals of a day are steps of about 0.9 ms, so names made at different moments rarely
    // clash.
    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(zsys::toDays(zsys::Clock::now()), 'f', 8);
}

// An unreadable file and an empty one both give an empty string.
QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool writeText(const QString& path, const QString& text)
{
    // The flush brings out a write error, such as a full disk, before the caller relies on the
    // file.
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text.toUtf8()) >= 0 && f.flush();
}

// Moves a file, across file systems too; false leaves the source where it was.
bool moveFile(const QString& from, const QString& to)
{
    // QFile::rename refuses an existing target, so it is removed first and is lost even if the
    // move then fails.
    QFile::remove(to);
    if (QFile::rename(from, to))
        return true;
    if (!QFile::copy(from, to))
        return false;
    // If the copy succeeds but the source cannot be removed, the result is false and both files
    // exist.
    return QFile::remove(from);
}

}  // namespace

void TApp::FDConnectionTracksError(const zsys::SqlError& AException)
{
    // Taken as strings of their own, because the queued call may run after the exception object is
    // gone.
    const QString message = AException.message();
    const QString trace = AException.trace();
    if (zsys::onMainThread()) {
        dbErrorOnMain(message, trace);
        return;
    }
    QPointer<TApp> self(this);
    zsys::runOnMainQueued([self, message, trace] {
        if (self)
            self->dbErrorOnMain(message, trace);
    });
}

void TApp::requestRestart(bool doHalt)
{
    if (health.restart)
        health.restart(doHalt);
    else
        RestartMe(doHalt);
}

void TApp::dbErrorOnMain(const QString& message, const QString& trace)
{
    try {
        Log(QStringLiteral("DB error: ") + message + QStringLiteral(", ") + trace);
        Log(QStringLiteral("lastDBaction: ") + lastDBaction);
        SplashErr(QStringLiteral("Фатальная ошибка DB! ") + message);
        const zapp::DbErrorKind kind = zapp::classifyDbError(message);
        bool restart = false;
        bool repair = false;
        if (kind.damage && Ini) {
            // n is the count before this error. Values 0 and 1 lead to a restart, 2 and 3 to a
            // rebuild, 4 and above to a restore from backup; starting from zero, the third damage
            // error is the first to rebuild.
            const int n = Ini->readInteger(QStringLiteral("db"), QStringLiteral("crashed"), 0);
            Log(QStringLiteral("FDConnectionTracksError: Автоперезапуск. crashed=") + QString::number(n));
            // Stored before anything is done, so the next run carries on the count after a
            // restart.
            Ini->writeInteger(QStringLiteral("db"), QStringLiteral("crashed"), n + 1);
            if (kind.lockOnly) {
                // A lock held too long is no damage: the changes since last night must stay.
                restart = true;
            } else {
                if (n <= 1) {
                    restart = true;
                } else if (n <= 3) {
                    repair = true;
                } else if (!dbRepairing_) {
                    // The restore may raise database errors itself; the flag keeps them from
                    // starting a second restore or a rebuild.
                    dbRepairing_ = true;
                    const bool restored = health.restoreTracks ? health.restoreTracks()
                                                               : backupRestore(QStringLiteral("tracks"), QString());
                    dbRepairing_ = false;
                    if (restored)
                        restart = true;
                    else
                        SplashErr(QStringLiteral("Восстановление из бэкапа невозможно"));
                }
            }
        }
        if (kind.missingField) {
            Log(QStringLiteral("АВТОПЕРЕЗАПУСК 102"));
            restart = true;
        }
        // A malformed file goes to the rebuild at its first error, whatever the counter says.
        if (kind.malformed)
            repair = true;
        // The rebuild's own errors (the connections it closes and reopens) repair nothing.
        if (repair && !dbRepairing_) {
            // A rebuild takes the place of a plain restart here, since repairMe requests one
            // itself once it has tried.
            dbRepairing_ = true;
            if (health.repairTracks)
                health.repairTracks();
            else
                repairMe();
            dbRepairing_ = false;
        } else if (restart)
            requestRestart(false);
        if (health.bugsBadgeInc)
            health.bugsBadgeInc(message);
        markCrashLogForUpload();
    } catch (const std::exception& e) {
        Log(QStringLiteral("FDConnectionTracksError: ") + QString::fromUtf8(e.what()));
    }
}

// Looks in the program folder, then beside the executable, then on the PATH. An empty result means
// not found, and the callers test for it.
QString TApp::sqliteShell() const
{
    // Never from a folder above the program folder: anyone may write there (a temporary folder).
    for (const QString& path : {ZorvanePath + QStringLiteral("sqlite3"),
                                QCoreApplication::applicationDirPath() + QStringLiteral("/sqlite3")}) {
        const QFileInfo fi(path);
        if (fi.isFile() && fi.isExecutable())
            return fi.absoluteFilePath();
    }
    return QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
}

QString TApp::backupFolder() const
{
    QString folder = Ini ? Ini->readString(QStringLiteral("main"), QStringLiteral("backupPath"),
                                           docsDirectory + QStringLiteral("backup/"))
                         : docsDirectory + QStringLiteral("backup/");
    // Callers append file names directly, so the result has to end with a separator; a backslash
    // from the settings is accepted too.
    if (!folder.endsWith(QLatin1Char('/')) && !folder.endsWith(QLatin1Char('\\')))
        folder += QLatin1Char('/');
    return folder;
}

// Runs the program directly with separate arguments, so paths with spaces need no quoting; the <
// and > signs appear only in the log text. It blocks the calling thread until the program ends or
// times out. An empty reason means success, and error, when given, is overwritten either way.
bool TApp::ShellExec(const QString& AFile, const QStringList& AParams, const QString& inputFileName,
                     const QString& outputFileName, QString* error, int timeoutMs)
{
    Log(QStringLiteral("ShellExec: ") + AFile + QLatin1Char(' ') + AParams.join(QLatin1Char(' ')) +
        (inputFileName.isEmpty() ? QString() : QStringLiteral(" < ") + inputFileName) +
        (outputFileName.isEmpty() ? QString() : QStringLiteral(" > ") + outputFileName));
    QString why;
    // The process's current folder may be "/": the error text goes to the logs.
    const QString errorFile = ZorvanePath + QStringLiteral("Logs/ShellExec_error.txt");
    // Otherwise a failed run could report the error text of an earlier one.
    QFile::remove(errorFile);
    QProcess p;
    p.setProgram(AFile);
    p.setArguments(AParams);
    p.setStandardErrorFile(errorFile);
    // With the reason already set, the process is not started at all.
    if (!inputFileName.isEmpty() && !QFile::exists(inputFileName))
        why = QStringLiteral("нет файла ") + inputFileName;
    // The null device gives an immediate end of input, so a program that reads standard input does
    // not wait for it.
    p.setStandardInputFile(inputFileName.isEmpty() ? QProcess::nullDevice() : inputFileName);
    // Removed even when the run cannot start, so an old result is not taken for a new one.
    if (!outputFileName.isEmpty())
        QFile::remove(outputFileName);
    p.setStandardOutputFile(outputFileName.isEmpty() ? QProcess::nullDevice() : outputFileName);
    if (why.isEmpty()) {
        p.start();
        if (!p.waitForStarted(30000)) {
            why = QStringLiteral("не запускается: ") + p.errorString();
        } else if (!p.waitForFinished(timeoutMs)) {
            // The second wait gives the killed process up to five seconds to go; timeoutMs covers
            // just the normal run.
            p.kill();
            p.waitForFinished(5000);
            why = QStringLiteral("не закончилась за %1 с").arg(timeoutMs / 1000);
        } else if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            // A crash has no usable exit code and is shown as -1. The error text is cut to 500
            // characters to keep the log line short.
            why = QStringLiteral("код выхода %1: ").arg(p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1) +
                  readText(errorFile).left(500).trimmed();
        }
    }
    Log(QStringLiteral("ShellExec: done?") + flag(why.isEmpty()) + (why.isEmpty() ? QString() : QStringLiteral(" ") + why));
    if (error)
        *error = why;
    return why.isEmpty();
}

// Needed before the file is replaced: a connection left open would go on using the old file after
// the rename.
void TApp::closeTracksConnections()
{
    QMutexLocker lock(&dbSwapMutex_);
    FDConnectionTracks.close();
    FDConnectionTracks2.close();
}

void TApp::reopenTracksConnections()
{
    const QString path = ZorvanePath + QStringLiteral("tracks.sdb");
    QMutexLocker lock(&dbSwapMutex_);
    for (zsys::SqliteDb* db : {&FDConnectionTracks, &FDConnectionTracks2}) {
        // Each connection has its own try, so a failure of the first does not keep the second
        // closed.
        try {
            db->open(path);
        } catch (const zsys::SqlError& e) {
            Log(QStringLiteral("repairMe: tracks.sdb не открывается: ") + e.message());
        }
    }
}

// Both connections are closed for the whole repair and reopened on either way out. Without the
// sqlite3 program there is no restart, since a new run would meet the same file.
void TApp::repairMe()
{
    Log(QStringLiteral("repairMe: Автопочинка или восстановление из бакапа"));
    SplashErr(QStringLiteral("Фатальная ошибка DB: чиним..."));
    lastDBaction = QStringLiteral("repairMe");
    closeTracksConnections();
    const QString shell = sqliteShell();
    if (shell.isEmpty()) {
        const QString text = QStringLiteral("Автовосстановление невозможно: sqlite3.exe не найден");
        Log(text);
        SplashErr(text);
        if (windowHooks.fatal && zsys::onMainThread())
            windowHooks.fatal(text);
        // The air goes on with what the damaged file still gives.
        reopenTracksConnections();
        return;
    }
    // repairMeFromDump builds this same name from the database name, so the two have to change
    // together.
    const QString dump = ZorvanePath + QStringLiteral("repairMe_tracks.sql");
    QString error;
    // The result of the rebuild is not needed here: the connections are reopened and the restart
    // requested whether or not the file was replaced.
    if (ShellExec(shell, {ZorvanePath + QStringLiteral("tracks.sdb"), QStringLiteral(".dump")}, QString(), dump, &error)) {
        repairMeFromDump(QStringLiteral("tracks"));
    } else {
        Log(QStringLiteral("repairMe: дамп не снят: ") + error);
        // A dump that ended with an error may be incomplete, so it is moved away and not loaded.
        setDumpAside(QStringLiteral("tracks"), backupFolder());
    }
    reopenTracksConnections();
    requestRestart(false);
}

// Has to succeed before a rebuild. The database is copied and stays in place, while its journal is
// moved. A missing database is no error: there is then nothing to copy, and the result can still
// be true.
bool TApp::setDamagedAside(const QString& dbaseName, const QString& folder)
{
    const QString db = ZorvanePath + dbaseName + QStringLiteral(".sdb");
    if (!QDir().mkpath(folder)) {
        Log(QStringLiteral("repairMe: папка бэкапа не создаётся: ") + folder);
        return false;
    }
    const QString aside = folder + dbaseName + QStringLiteral(".sdb_damaged_") + dayNumberText();
    if (QFile::exists(db)) {
        QFile::remove(aside);
        if (!QFile::copy(db, aside)) {
            Log(QStringLiteral("repairMe: копия ") + db + QStringLiteral(" в ") + aside + QStringLiteral(" не сделана"));
            return false;
        }
    }
    // The journal belongs to the damaged file: a new file must never meet it.
    const QString journal = db + QStringLiteral("-journal");
    // The moved journal takes the copy's name plus -journal, the name under which SQLite looks for
    // it, so the pair stays usable together.
    if (QFile::exists(journal) && !moveFile(journal, aside + QStringLiteral("-journal"))) {
        Log(QStringLiteral("repairMe: журнал ") + journal + QStringLiteral(" не убирается"));
        return false;
    }
    Log(QStringLiteral("repairMe: повреждённая копия в ") + aside);
    return true;
}

// Moves the dump out of the program folder; if there is none, nothing happens, and a failed move
// is just logged.
void TApp::setDumpAside(const QString& dbaseName, const QString& folder)
{
    const QString dump = ZorvanePath + QStringLiteral("repairMe_") + dbaseName + QStringLiteral(".sql");
    if (!QFile::exists(dump))
        return;
    QDir().mkpath(folder);
    const QString aside = folder + QStringLiteral("repairMe_") + dbaseName + QStringLiteral(".sql_failed_") + dayNumberText();
    if (moveFile(dump, aside))
        Log(QStringLiteral("repairMe: дамп отложен в ") + aside);
    else
        Log(QStringLiteral("repairMe: дамп ") + dump + QStringLiteral(" не убирается"));
}

// Expects the dump in the program folder and the database's connections closed. The first failure
// fills why, the remaining steps are skipped because of it, and the cleanup below handles it. True
// means the new file is in place.
bool TApp::repairMeFromDump(const QString& dbaseName)
{
    const QString db = ZorvanePath + dbaseName + QStringLiteral(".sdb");
    const QString dump = ZorvanePath + QStringLiteral("repairMe_") + dbaseName + QStringLiteral(".sql");
    const QString folder = backupFolder();
    // Without a copy of the damaged file nothing is replaced, and the dump stays where it is.
    if (!setDamagedAside(dbaseName, folder)) {
        SplashErr(QStringLiteral("Автовосстановление невозможно: нет копии ") + dbaseName + QStringLiteral(".sdb"));
        return false;
    }
    const QString shell = sqliteShell();
    // Built beside the database, so the final rename stays within one file system.
    const QString rebuilt = db + QStringLiteral(".rebuild");
    const QString script = ZorvanePath + QStringLiteral("repairMe_") + dbaseName + QStringLiteral(".load.sql");
    QString why;
    // The whole dump is held in memory, for the loadable script and for counting its rows.
    const QString dumpText = readText(dump);
    // The tables a rebuilt file must have; the first one's rows are counted against the dump.
    const QStringList tables = zapp::tablesOfDatabase(dbaseName);
    const QString mainTable = tables.value(0);
    // Loading into a leftover file would run into tables that already exist, and SQLite could
    // apply a leftover journal to the new file.
    QFile::remove(rebuilt);
    QFile::remove(rebuilt + QStringLiteral("-journal"));
    if (shell.isEmpty())
        why = QStringLiteral("sqlite3 не найден");
    else if (!writeText(script, zapp::loadableDump(dumpText)))
        why = QStringLiteral("не записывается ") + script;
    else
        ShellExec(shell, {rebuilt}, script, QString(), &why);
    // The script has done its work whether or not the load succeeded; the dump itself is kept
    // until the outcome is known.
    QFile::remove(script);
    if (why.isEmpty()) {
        // Only a sound file with every row the dump could read replaces the damaged one.
        const QString check = zsys::integrityCheck(rebuilt);
        // The rows are counted in the dump's text, so the comparison does not depend on the load
        // having gone well. With 1200 rows in the dump, a table of 1199 is refused, and so is one
        // of 1201.
        const int want = zapp::dumpRowCount(dumpText, mainTable);
        if (check != QLatin1String("ok")) {
            why = QStringLiteral("integrity_check: ") + check;
        } else {
            try {
                // Declared inside the try block, so it is gone before the file is renamed.
                zsys::SqliteDb check2;
                check2.open(rebuilt);
                bool tablesThere = true;
                for (const QString& t : tables)
                    tablesThere = tablesThere && check2.tableExists(t);
                if (!tablesThere)
                    why = QStringLiteral("нет таблиц ") + tables.join(QStringLiteral(" и "));
                else if (const int got = check2.scalar(QStringLiteral("select count(*) from ") + mainTable).toInt(); got != want)
                    why = QStringLiteral("в %1 %2 строк из %3").arg(mainTable).arg(got).arg(want);
            } catch (const zsys::SqlError& e) {
                why = e.message();
            }
        }
    }
    // QFile::rename would refuse the existing target. The system call replaces it in one step, so
    // the name leads to either the old file or the complete new one.
    if (why.isEmpty() && ::rename(QFile::encodeName(rebuilt).constData(), QFile::encodeName(db).constData()) != 0)
        why = QStringLiteral("не переименовывается в ") + db;
    if (!why.isEmpty()) {
        Log(QStringLiteral("repairMe: Автопочинка не удалась: ") + why + QStringLiteral(", ") + dbaseName +
            QStringLiteral(".sdb оставлена как была"));
        // The half-built file goes, while the dump is moved to the backup folder beside the
        // damaged copy.
        QFile::remove(rebuilt);
        QFile::remove(rebuilt + QStringLiteral("-journal"));
        setDumpAside(dbaseName, folder);
        SplashErr(QStringLiteral("Автопочинка не удалась: ") + why);
        return false;
    }
    // The dump is deleted only after the new file has taken the database's name.
    QFile::remove(dump);
    Log(QStringLiteral("repairMe: Автопочинка: ") + dbaseName + QStringLiteral(".sdb пересобрана, строк ") + mainTable +
        QLatin1Char(' ') + QString::number(zapp::dumpRowCount(dumpText, mainTable)));
    Log(QStringLiteral("repairMe: Автопочинка: готово."));
    // The request to restart the program is shown for the tracks database alone.
    if (dbaseName == QLatin1String("tracks"))
        SplashErr(QStringLiteral("ПЕРЕЗАПУСТИТЕ СОФТ"));
    return true;
}
