/*
 * Turns values of the settings file into the texts and button steps of the system page, and writes
 * them back when an update is dropped. updateState() picks one of three steps from the stored
 * address and file, and deleteUpdate() empties those same keys, so the next updateState() falls
 * through to the date of the last check. Dates that do not count get a sentence of their own.
 * backupFolderProblem() stands apart from the settings: it looks only at the file system and
 * returns the text to show.
 */
#include "settings/logic/SystemPageLogic.h"

#include "platform/sys/Clock.h"
#include "platform/sys/IniFile.h"

#include <QDir>
#include <QFileInfo>

namespace zset {

namespace {
const QString kSystem = QStringLiteral("system");

// An absent date, or one not after the start of the day count, means "never".
bool positive(const QDateTime& t) { return t.isValid() && zsys::toDays(t) > 0; }

// The description sits in one settings value, where a line break is written as the two characters
// backslash and n.
QString withBreaks(QString descr) { return descr.replace(QStringLiteral("\\n"), QStringLiteral("\n")); }
}  // namespace

QString SystemPageLogic::shownDateTime(const QDateTime& t) { return t.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")); }

UpdateState SystemPageLogic::updateState() const
{
    const auto sys = [this](const char* key, const QString& def = {}) {
        return ini_.readString(kSystem, QLatin1String(key), def);
    };
    UpdateState s;
    if (!sys("updateUrl").isEmpty()) {
        s.label = QStringLiteral("Есть новая версия ") + sys("updateVersion", QStringLiteral("---")) + QLatin1Char('\n') +
                  withBreaks(sys("updateDescr"));
        s.button = QStringLiteral("Скачать апдейт");
        s.tag = 1;
        s.installNowShown = true;
    } else if (!sys("updateFile").isEmpty()) {
        s.label = QStringLiteral("Готова новая версия ") + sys("updateFileVer", QStringLiteral("---")) +
                  QLatin1Char('\n') + withBreaks(sys("updateDescr"));
        s.button = QStringLiteral("Перезапустить");
        s.tag = 2;
        s.installNowShown = false;
    } else {
        const QDateTime last = ini_.readDateTime(kSystem, QStringLiteral("lastUpdateCheck"), QDateTime());
        s.label = positive(last) ? QStringLiteral("Обновлений нет. Дата проверки ") + shownDateTime(last)
                                 : QStringLiteral("Проверок ещё не было");
        s.button = QStringLiteral("Проверить сейчас");
        s.tag = 0;
        s.installNowShown = true;
    }
    return s;
}

QString SystemPageLogic::backupLabel() const
{
    const QDateTime last = ini_.readDateTime(QStringLiteral("db"), QStringLiteral("lastBackup"), QDateTime());
    return positive(last) ? QStringLiteral("Дата последнего бэкапа: ") + shownDateTime(last)
                          : QStringLiteral("Бэкапов ещё не было");
}

void SystemPageLogic::deleteUpdate(const QDateTime& now)
{
    // updateDescr may stay: updateState() reads it only beside a non-empty updateUrl or
    // updateFile, and both are emptied here.
    for (const char* key : {"updateUrl", "updateFile", "updateFileVer", "updateVersion"})
        ini_.writeString(kSystem, QLatin1String(key), QString());
    ini_.writeDateTime(kSystem, QStringLiteral("lastUpdateCheck"), now);
}

QString SystemPageLogic::backupFolderProblem(const QString& folder)
{
    const QString tail = QStringLiteral(": ночной бэкап не получится");
    const QString path = QDir::fromNativeSeparators(folder.trimmed());
    if (path.isEmpty())
        return QStringLiteral("Папка не указана") + tail;
    if (QDir::isRelativePath(path))
        return QStringLiteral("Нужен полный путь к папке (от /)") + tail;
    const QFileInfo fi(path);
    if (fi.exists()) {
        if (!fi.isDir())
            return QStringLiteral("Это файл, а не папка") + tail;
        if (!fi.isWritable())
            return QStringLiteral("Нет прав на запись в папку") + tail;
        return {};
    }
    // The nearest folder that exists is where the missing ones would be made.
    QString up = QDir::cleanPath(path);
    // With /mnt/a/b wanted and only /mnt present, the loop looks at /mnt/a, then stops at /mnt.
    // cleanPath has dropped a trailing slash, so the first cut takes off a name. A cut at 0 is the
    // root's own slash: up becomes / and the loop ends there at the latest.
    QFileInfo parent;
    do {
        const int cut = up.lastIndexOf(QLatin1Char('/'));
        up = cut > 0 ? up.left(cut) : QStringLiteral("/");
        parent = QFileInfo(up);
    } while (!parent.exists() && up != QLatin1String("/"));
    if (!parent.isDir())
        return QStringLiteral("Папку не создать: ") + QDir::toNativeSeparators(up) + QStringLiteral(" - это файл") + tail;
    if (!parent.isWritable())
        return QStringLiteral("Папку не создать: нет прав на запись в ") + QDir::toNativeSeparators(up) + tail;
    return {};
}

}  // namespace zset
