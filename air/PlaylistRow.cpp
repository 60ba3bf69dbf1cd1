/*
 * Fills a playlist row from a query by column name and works out how long it plays. The query must
 * already stand on a row and carry every column named in read.
 */
#include "air/PlaylistRow.h"

#include "platform/sys/Sqlite.h"

TPlaylistRow TPlaylistRow::read(const zsys::SqlQuery& q)
{
    TPlaylistRow r;
    r.id = int(q.integer(QStringLiteral("id")));
    r.originalId = int(q.integer(QStringLiteral("originalId")));
    r.title = q.text(QStringLiteral("title"));
    r.type = int(q.integer(QStringLiteral("type")));
    r.format = q.text(QStringLiteral("format"));
    r.startdatetime = zsys::sqlDays(q.value(QStringLiteral("startdatetime")));
    r.deviation = q.real(QStringLiteral("deviation"));
    r.duration = q.integer(QStringLiteral("duration"));
    r.fadeInPos = q.real(QStringLiteral("fadeInPos"));
    r.fadeOutPos = q.real(QStringLiteral("fadeOutPos"));
    r.volume = q.real(QStringLiteral("volume"));
    r.lineIn = int(q.integer(QStringLiteral("lineIn")));
    r.hidden = int(q.integer(QStringLiteral("hidden")));
    r.protectedState = int(q.integer(QStringLiteral("protected")));
    r.onAir = int(q.integer(QStringLiteral("onAir")));
    r.updated = zsys::sqlDays(q.value(QStringLiteral("updated")));
    return r;
}

// Fade points are seconds and duration is tenths of a second, hence the two divisors. With
// duration 1800, fadeInPos 5 and fadeOutPos 170 the result is 165 s as a part of a day; without
// fade points it is 180 s.
double TPlaylistRow::playable() const
{
    double L = fadeOutPos > 0 ? fadeOutPos / 86400.0 : duration / 864000.0;
    if (fadeInPos > 0)
        L -= fadeInPos / 86400.0;
    return L;
}
