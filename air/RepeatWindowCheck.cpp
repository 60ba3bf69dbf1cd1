#include "air/RepeatWindowCheck.h"

#include "core/AppUnit.h"
#include "platform/sys/Clock.h"
#include "platform/sys/IniFile.h"
#include "platform/sys/Sqlite.h"
#include "programme/GeneratorTime.h"

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>

RepeatWindowCheck::RepeatWindowCheck()
    : windows_(rotation::RepeatWindows::read(*App->Ini)), nowMs_(gentime::wallMs(zsys::Clock::nowDays()))
{
}

int RepeatWindowCheck::pulledInto(const TPlaylistRow& r, double to)
{
    if (r.type != 1 || r.hidden || r.originalId <= 0)
        return -1;
    const int level = rotation::formatLevels(r.format)[0];
    // Spans on the wall clock's own axis, as the rotation counts them (a day with a clock change
    // included); a move later never brings a song inside, since the window only ever lets go.
    const qint64 toMs = gentime::wallMs(to);
    // Plays on the log are past: a row further ahead than its window cannot be inside it.
    if (toMs - nowMs_ > (windows_.limitMinutes(level) + 1) * qint64(60000))
        return -1;
    const qint64 last = lastPlayMs(r.originalId);
    if (last == 0)
        return -1;
    const int before = gentime::minutesHalfEven(gentime::wallMs(r.startdatetime) - last);
    const int after = gentime::minutesHalfEven(toMs - last);
    return windows_.allows(level, before) && !windows_.allows(level, after) ? after : -1;
}

qint64 RepeatWindowCheck::lastPlayMs(int trackId)
{
    const auto it = lastPlays_.constFind(trackId);
    if (it != lastPlays_.constEnd())
        return *it;
    auto q = App->FDConnectionLog.query(QStringLiteral(
        "select startdatetime from airlog where trackId=:ID and type=1 order by startdatetime desc limit 1"));
    q.bind(QStringLiteral(":ID"), trackId);
    qint64 at = 0;
    if (q.next()) {
        // The program's rows hold SQLite's UTC text: read as it is, a play in the hour the clock
        // repeats keeps its pass (a local day number there names two moments).
        const QVariant v = q.value(0);
        QDateTime utc = v.typeId() == QMetaType::QString
                            ? QDateTime::fromString(v.toString().left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                            : QDateTime();
        if (utc.isValid()) {
            utc.setTimeZone(QTimeZone::utc());
            at = utc.toMSecsSinceEpoch();
        } else {
            at = gentime::wallMs(zsys::sqlDays(v));
        }
    }
    lastPlays_.insert(trackId, at);
    return at;
}
