/*
 * backupIfDue decides whether the alarm needs a run and hands over to backup, which stores the
 * start time that the next decision reads.
 */
#include "web/WebUnit.h"

#include "core/AppUnit.h"
#include "platform/sys/Clock.h"

void TWebDataModule::backupIfDue()
{
    if (!App || !App->Ini)
        return;
    if (!App->Ini->readBool(QStringLiteral("main"), QStringLiteral("backup"), true))
        return;
    const QDateTime now = zsys::Clock::now();
    // Without a stored time the default is a day back, 1440 minutes against the limit of 72, so a
    // run is due.
    const QDateTime last = App->Ini->readDateTime(QStringLiteral("db"), QStringLiteral("lastBackup"), now.addDays(-1));
    // 0.05 day: a backup made by hand shortly before the night's is enough.
    if (last.msecsTo(now) > qint64(0.05 * 86400000.0))
        App->Log(backup());
}

QString TWebDataModule::backup()
{
    const QDateTime now = zsys::Clock::now();
    App->Ini->writeDateTime(QStringLiteral("db"), QStringLiteral("lastBackup"), now);
    const QString folder = App->backupFolder();
    App->startBackup(folder, QStringLiteral("_") + now.toString(QStringLiteral("dd_MM_yyyy_HH_mm_ss")));
    return QStringLiteral("Бэкап в ") + folder;
}
