/*
 * Finds a resource in the program folder or beside the executable. The search itself only tests
 * paths and records them; the wrapper supplies the running program's folders and logs a failed
 * search once.
 */
#include "core/Resources.h"

#include "core/AppUnit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

namespace zrv {

ResourceLookup findResource(const QString& name, const QString& programFolder, const QString& executableFolder)
{
    ResourceLookup r;
    const QString program = QDir(programFolder).absolutePath();
    const QString candidates[] = {program + QLatin1Char('/') + name,
                                  QDir(executableFolder).absolutePath() + QLatin1Char('/') + name};
    for (const QString& c : candidates) {
        const QString path = QDir::cleanPath(c);
        // With both folders the same, the cleaned paths are equal and the disk is asked once.
        if (r.searched.contains(path))
            continue;
        r.searched << path;
        if (QFileInfo::exists(path)) {
            r.path = path;
            break;
        }
    }
    return r;
}

}  // namespace zrv

QString zorvaneResource(const QString& name)
{
    TApp* app = App;
    // Before the core exists or knows its folder, the program folder is worked out directly.
    const QString program = app && !app->ZorvanePath.isEmpty() ? app->ZorvanePath : zorvaneProgramFolder();
    const zrv::ResourceLookup r = zrv::findResource(name, program, QCoreApplication::applicationDirPath());
    if (!r.path.isEmpty())
        return r.path;

    // Callers ask again on every beep or request: one line is enough to see what is missing.
    static QMutex mutex;
    // Holds whole log lines, so the same name missing from other folders is reported again.
    static QSet<QString> reported;
    const QString line = QStringLiteral("zorvaneResource: не найден ") + name + QStringLiteral(", искали: ") +
                         r.searched.join(QStringLiteral("; "));
    {
        // Held only for the set; logging runs after it is released.
        QMutexLocker lock(&mutex);
        if (reported.contains(line))
            return {};
        reported.insert(line);
    }
    if (app)
        app->Log(line);
    else
        qWarning("%s", qUtf8Printable(line));
    return {};
}
