/*
 * Prepares one track and its playlist copies in a real database under a stopped clock, so that
 * tests can name a row by its state, such as aired or onAirRow. SetUp starts the core through
 * AppFixture, fixes the clock, joins logic to the recording host and then inserts the rows. The
 * helpers write and read rows with direct SQL through db(), so expected values do not pass through
 * the code under test.
 */
#pragma once

#include "support/AppFixture.h"

#include "programming/logic/TrackPropertiesWindow_logic.h"

#include <QFile>

// Records what the window asks of the main window.
class RecordingHost : public TTrackPropsHost {
public:
    // Requests in order of arrival, as name and argument, for example "locate:5". The sanitize
    // entry has no argument, and blink leaves out its flag.
    QStringList calls;
    int deck = 1;
    void refreshTracks(const QString& t) override { calls << QStringLiteral("refresh:") + t; }
    void sanitizePlaylist() override { calls << QStringLiteral("sanitize"); }
    // The comma operator logs the request first and then yields true, whatever the id.
    bool searchInTracks(int id) override { return calls << QStringLiteral("search:") + QString::number(id), true; }
    void locatePlaylistRow(int id) override { calls << QStringLiteral("locate:") + QString::number(id); }
    void blinkCurrentRow(const QString& t, bool) override { calls << QStringLiteral("blink:") + t; }
    int currentPlayerNo() override { return deck; }
};

// The core in a temporary program folder on a real tracks.sdb; the clock stands at 10.03.2026 10:00.
// One track (with a real file) and its playlist copies: free, read-only, aired and on air, and the
// keeper's marker row far ahead.
class TrackPropsTest : public AppFixture {
protected:
    void prepareFolder() override
    {
        // The file closes when the function is left, so the settings are on disk by the time it
        // returns.
        QFile ini(folder.file(QStringLiteral("zorvane.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[air]\r\nfxEnabled=0\r\n");
    }
    void SetUp() override
    {
        AppFixture::SetUp();
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs on
        // a core that is stopping.
        ASSERT_FALSE(App->stopMe);
        zsys::Clock::setFixed(QDateTime(QDate(2026, 3, 10), QTime(10, 0)));
        logic.setHost(&host);
        trackFile = folder.file(QStringLiteral("song.mp3"));
        QFile f(trackFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        // The track goes in first, since addCopy stores its id as originalId.
        track = addRow("tracks", {{"title", "Песня"}, {"filename", trackFile}, {"type", 1}, {"duration", 1800}});
        // Two copies start before the fixed 10:00 and three after it, the latter four minutes
        // apart. The second argument goes to protected, the third to onAir.
        aired = addCopy(at(9, 50), 10, 0);
        onAirRow = addCopy(at(9, 57), 0, 1);
        free1 = addCopy(at(10, 10), 0, 0);
        kept = addCopy(at(10, 14), 2, 0);
        free2 = addCopy(at(10, 18), 0, 0);
        // SQLite takes 'now' from the machine and not from the fixed clock, so the marker's date
        // shifts with the day of the run.
        db().exec(QStringLiteral("insert into playlist (title,startdatetime,hidden,protected,type) values "
                                 "('... синтезировать плейлист далее',DATE('now','+365 days'),1,1,-1)"));
        marker = int(db().lastInsertRowId());
    }

    static double at(int h, int m, int s = 0) { return zsys::toDays(QDateTime(QDate(2026, 3, 10), QTime(h, m, s))); }
    zsys::SqliteDb& db() { return App->FDConnectionTracks; }

    int addRow(const char* table, const QList<QPair<QString, QVariant>>& values)
    {
        // For title and type this builds "insert into playlist (title,type) values
        // (:title,:type)". Names are pasted into the SQL while values are bound, so the names must
        // be plain column names.
        QStringList cols, params;
        for (const auto& v : values) {
            cols << v.first;
            params << QStringLiteral(":") + v.first;
        }
        auto q = db().query(QStringLiteral("insert into ") + QLatin1String(table) + QStringLiteral(" (") + cols.join(',') +
                            QStringLiteral(") values (") + params.join(',') + QStringLiteral(")"));
        for (const auto& v : values)
            q.bind(QStringLiteral(":") + v.first, v.second);
        q.exec();
        // Read right after the insert, because another insert on the same connection would replace
        // it.
        return int(db().lastInsertRowId());
    }
    int addCopy(double start, int prot, int onAir)
    {
        return addRow("playlist", {{"originalId", track},
                                   {"title", "Песня"},
                                   {"filename", trackFile},
                                   {"type", 1},
                                   {"startdatetime", start},
                                   {"deviation", 1.0},
                                   {"protected", prot},
                                   {"onAir", onAir},
                                   {"duration", 1800}});
    }
    QVariant column(const char* table, int id, const char* col)
    {
        auto q = db().query(QStringLiteral("select ") + QLatin1String(col) + QStringLiteral(" from ") + QLatin1String(table) +
                            QStringLiteral(" where id=:ID"));
        q.bind(QStringLiteral(":ID"), id);
        // A missing row gives an invalid QVariant, which is what exists() tests for.
        return q.next() ? q.value(0) : QVariant();
    }
    bool exists(const char* table, int id) { return column(table, id, "id").isValid(); }

    // Declared before logic, which is given its address, and therefore destroyed after it.
    RecordingHost host;
    TTrackPropsLogic logic;
    QString trackFile;
    int track = 0, aired = 0, onAirRow = 0, free1 = 0, kept = 0, free2 = 0, marker = 0;
};
