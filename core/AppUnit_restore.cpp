/*
 * Puts a backup copy in place of a database file, and writes online copies of the live databases
 * on a pool thread. A restore checks or picks the copy, closes the track connections if they are
 * open, moves the old file aside, installs the new one and reopens. A backup starts once the
 * previous one has ended; its future marks the end, and backupStop_ is handed to each copy.
 */
#include "core/AppUnit.h"

#include "core/DbDamage.h"
#include "platform/sys/Clock.h"
#include "platform/sys/MainThread.h"
#include "platform/sys/SqliteCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <algorithm>
#include <cstdio>

// With an empty bestFileName the given dbaseName is ignored and a copy of tracks is looked up; a
// named file must pass the integrity check instead. Only the lookup sets time, which later decides
// whether the source is kept.
bool TApp::backupRestore(const QString& dbaseName, const QString& bestFileName)
{
    QString name = dbaseName;
    const QString folder = backupFolder();
    QString file = bestFileName;
    QDateTime time;
    if (file.isEmpty()) {
        name = QStringLiteral("tracks");
        if (!QDir(folder).exists()) {
            Log(QStringLiteral("backupRestore: нет папки ") + folder);
            return false;
        }
        file = zapp::newestSoundCopy(folder, name, [this](const QString& s) { Log(s); });
        if (!file.isEmpty()) {
            file = folder + QFileInfo(file).fileName();
            time = QFileInfo(file).lastModified();
        }
        if (file.isEmpty()) {
            Log(QStringLiteral("backupRestore: нет годного бэкапа в ") + folder);
            return false;
        }
    } else if (const QString check = zsys::integrityCheck(file); check != QLatin1String("ok")) {
        Log(QStringLiteral("backupRestore: ") + file + QStringLiteral(" не годится: ") + check);
        return false;
    }
    Log(QStringLiteral("backupRestore: bestFileName ") + file + QStringLiteral(" at ") +
        (time.isValid() ? time.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) : QStringLiteral("0")));

    const QString db = ZorvanePath + name + QStringLiteral(".sdb");
    const bool wasOpen = FDConnectionTracks.isOpen() || FDConnectionTracks2.isOpen();
    // Linux lets an open file be replaced under its connections: they are closed first.
    if (wasOpen)
        closeTracksConnections();
    bool result = false;
    // The old file has to be out of the way before anything is copied; if it cannot be moved, the
    // result stays false.
    if (!setDamagedAside(name, folder)) {
        Log(QStringLiteral("backupRestore: старый ") + name + QStringLiteral(" не отложен, не восстанавливаем"));
    } else {
        const QString incoming = db + QStringLiteral(".restore");
        // QFile::copy refuses an existing target, so a leftover goes first. Copying to a side name
        // in the same folder and renaming keeps a half-written file from appearing under the
        // database name.
        QFile::remove(incoming);
        if (QFile::copy(file, incoming) &&
            ::rename(QFile::encodeName(incoming).constData(), QFile::encodeName(db).constData()) == 0) {
            Log(QStringLiteral("backupRestore: старый уделён, копируем ") + file + QStringLiteral(" в ") + name +
                QStringLiteral(".sdb"));
            // Only a file named by the caller is used up; a copy found in the backup folder stays
            // there.
            if (!time.isValid()) {
                Log(QStringLiteral("backupRestore: удаляем ") + file);
                QFile::remove(file);
            }
            result = true;
        } else {
            QFile::remove(incoming);
            Log(QStringLiteral("backupRestore: старый ") + name + QStringLiteral(" не удаляется, оставим напотом"));
            const QString staged = ZorvanePath + QStringLiteral("restoreMe_") + name + QStringLiteral(".sdb");
            // A copy from the backup folder is staged under the restoreMe_ name, and true then
            // means staged, not yet in use. A file named by the caller stays where it is and gives
            // false.
            if (time.isValid()) {
                Log(QStringLiteral("backupRestore: достаем из бакапа ") + file + QStringLiteral(", оставим напотом"));
                QFile::remove(staged);
                result = QFile::copy(file, staged);
            }
        }
    }
    if (wasOpen)
        reopenTracksConnections();
    return result;
}

void TApp::startBackup(const QString& folder, const QString& suffix)
{
    waitForBackup();
    // Cleared after the wait: done sooner, it would cancel a stop meant for the backup still
    // running.
    backupStop_ = false;
    auto done = std::make_shared<std::promise<void>>();
    backupTask_ = done->get_future();
    QThreadPool::globalInstance()->start([this, folder, suffix, done] {
        zapp::guardedCall("backup", [&] { backupDatabases(folder, suffix); });
        done->set_value();
    });
}

void TApp::waitForBackup()
{
    // The future is invalid until a first backup starts, and waiting on it then is undefined.
    // wait() does not consume it, so repeated calls work.
    if (backupTask_.valid())
        backupTask_.wait();
}

void TApp::backupDatabases(const QString& folder, const QString& suffix)
{
    const struct {
        zsys::SqliteDb TApp::*connection;
        const char* file;
    } files[] = {{&TApp::FDConnectionUsers, "users.sdb"},
                 {&TApp::FDConnectionSchedule, "schedule.sdb"},
                 {&TApp::FDConnectionTracks, "tracks.sdb"}};
    QString error;
    if (!QDir().mkpath(folder))
        error = QStringLiteral("папка ") + folder + QStringLiteral(" не создаётся");
    for (const auto& f : files) {
        if (!error.isEmpty())
            break;
        const QString target = folder + QString::fromLatin1(f.file) + suffix;
        // The copy goes through the connection in use, a few pages at a time, so the air's
        // writes wait one step at most and reach the copy.
        zsys::OnlineCopyOptions options;
        options.stop = &backupStop_;
        // Taken per file, so another holder of the mutex can get in between two copies.
        QMutexLocker lock(&dbSwapMutex_);
        if (zsys::onlineCopy((this->*f.connection).handle(), target, &error, options))
            Log(QStringLiteral("backup: BackupFile=") + target);
        else
            error = QString::fromLatin1(f.file) + QStringLiteral(": ") + error;
    }
    if (error.isEmpty())
        return;
    Log(QStringLiteral("backup: бэкап не сделан: ") + error);
    QPointer<TApp> self(this);
    zsys::runOnMainQueued([self, error] {
        if (self && self->health.bugsBadgeInc)
            self->health.bugsBadgeInc(QStringLiteral("Бэкап не сделан: ") + error);
    });
}
