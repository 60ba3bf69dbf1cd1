#pragma once

#include <QString>

namespace zsys {
class SqlQuery;
}

// One playlist (or library) row as the keeper and the inserter read it. Times are day numbers.
struct TPlaylistRow {
    int id = 0;
    int originalId = 0;
    QString title;
    int type = 1;
    QString format;
    double startdatetime = 0;
    double deviation = 1;
    qint64 duration = 0;  // tenths of a second
    double fadeInPos = 0, fadeOutPos = 0;
    double volume = 1;
    int lineIn = 0;
    int hidden = 0;
    int protectedState = 0;  // column "protected": 1 marker or program row, 2 the user's, 10 aired
    int onAir = 0;
    double updated = 0;

    static TPlaylistRow read(const zsys::SqlQuery& q);

    bool isFixed() const { return deviation < 1; }
    bool isAired() const { return protectedState == 10; }
    // Silence and bed items: open-ended, they count as a nominal length.
    bool isSpecial() const { return type == 5 && (volume == 0 || format == QStringLiteral("ПОД")); }
    bool isLineIn() const { return type == 5 && lineIn == 1; }
    // What the program may delete or hide on its own: never the row on air, an aired row or one the user protected.
    bool mayRemove() const { return onAir == 0 && protectedState != 2 && protectedState != 10; }
    // Playable length in days, from the fade points when they are set.
    double playable() const;
};
