// The nightly backup and the rebuild of a damaged library on a station-sized tracks.sdb;
// prints `name: value unit` lines.
#include "bench/common/BenchStation.h"
#include "core/AppUnit.h"
#include "web/WebUnit.h"
#include "platform/sys/Clock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

// Times a backup and a database repair on a temporary station filled with 20,000 tracks. The
// backup runs while timers on the main thread write playlist rows and record how late that thread
// gets; a third timer watches for the finished file. Then both track connections are closed, one
// page of the file is overwritten, the connections are reopened and the repair is timed. The order
// matters: the page to damage is looked up through the open connection, and the file is changed
// only while both are closed.
void print(const char* name, double value, const char* unit)
{
    std::printf("%s: %g %s\n", name, value, unit);
    std::fflush(stdout);
}

// 20,000 tracks and a 24-hour playlist of four-minute rows.
void fillTracks(zsys::SqliteDb& db)
{
    // One transaction spans both loops; without it SQLite would commit each of the 20,360 inserts
    // separately.
    zsys::SqlTransaction t(db);
    auto q = db.query("insert into tracks (title, filename, type, duration, format, comments) values (?, ?, ?, ?, ?, ?)");
    for (int i = 0; i < 20000; ++i) {
        q.reset();
        q.bind(1, QStringLiteral("Исполнитель %1 — Песня номер %2").arg(i % 900).arg(i))
            .bind(2, QStringLiteral("/srv/музыка/папка %1/файл %2.mp3").arg(i % 40).arg(i))
            .bind(3, i % 7)
            .bind(4, 180000 + i % 90000)
            .bind(5, QStringLiteral("A%1").arg(i % 5))
            .bind(6, QStringLiteral("заметка %1").arg(i));
        q.exec();
    }
    auto p = db.query("insert into playlist (title, filename, startdatetime, duration) values (?, ?, ?, ?)");
    const double start = zsys::Clock::nowDays();
    for (int i = 0; i < 360; ++i) {
        p.reset();
        p.bind(1, QStringLiteral("Песня %1").arg(i)).bind(2, QStringLiteral("/srv/%1.mp3").arg(i));
        // Start times are counted in days, so each row begins 240/86400 of a day after the one
        // before: 360 rows of four minutes make 1440 minutes.
        p.bind(3, start + i * 240.0 / 86400.0).bind(4, 240000);
        p.exec();
    }
    t.commit();
}

}  // namespace

int main(int argc, char** argv)
{
    bench::headless();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("ZORVANE_DIR", (dir.path() + QStringLiteral("/prog/")).toUtf8());
    qputenv("HOME", dir.path().toUtf8());
    // The backup file awaited below carries this time in its name: 2 December 2026, 03:05:20
    // becomes 02_12_2026_03_05_20.
    zsys::Clock::setFixed(QDateTime(QDate(2026, 12, 2), QTime(3, 5, 20)));
    // The restart hook does nothing here, so a restart asked for through it cannot end the run.
    bench::BenchCore core(true, [](TApp& app) { app.health.restart = [](bool) {}; });
    App->Ini->writeString(QStringLiteral("main"), QStringLiteral("backupPath"), dir.path() + QStringLiteral("/backup"));
    fillTracks(App->FDConnectionTracks);

    // One nightly run while the main thread writes a playlist row every 150 ms; a 10 ms timer
    // measures how late the main thread gets.
    qint64 stall = 0;
    QElapsedTimer tick;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        // The first timeout only starts the clock. After that, two timeouts 37 ms apart count as a
        // stall of 27 ms, and the largest is kept.
        if (tick.isValid())
            stall = std::max(stall, tick.elapsed() - 10);
        tick.restart();
    });
    QTimer writer;
    writer.setInterval(150);
    int n = 0;
    QObject::connect(&writer, &QTimer::timeout, [&] {
        App->FDConnectionTracks.query("insert into playlist (title) values (?)").bind(1, QString::number(++n)).exec();
    });
    probe.start();
    writer.start();
    // Let the timers settle before the run.
    for (QElapsedTimer t; !t.isValid() || t.elapsed() < 300;) {
        if (!t.isValid())
            t.start();
        app.processEvents(QEventLoop::AllEvents, 5);
    }
    // Drops the lateness gathered while the timers settled.
    stall = 0;
    QElapsedTimer run;
    run.start();
    WebDataModule->backup();
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    // The 120,000 ms limit ends the wait if the file never appears. Polling every 5 ms also sets
    // how finely backup_ms can be read.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QFile::exists(dir.path() + QStringLiteral("/backup/tracks.sdb_02_12_2026_03_05_20")) || run.elapsed() > 120000)
            loop.quit();
    });
    poll.start();
    loop.exec();
    const qint64 backupMs = run.elapsed();
    App->waitForBackup();
    probe.stop();
    writer.stop();
    print("backup_ms", double(backupMs), "ms");
    print("backup_main_stall_ms", double(stall), "ms");

    // The rebuild of that file with one damaged page.
    const QString db = App->ZorvanePath + QStringLiteral("tracks.sdb");
    // Both numbers must be read before the close. SQLite counts pages from 1, hence page - 1
    // below: page 5 of 4096 bytes starts at offset 16384.
    const qint64 pageSize = App->FDConnectionTracks.scalar(QStringLiteral("pragma page_size")).toLongLong();
    const qint64 page = App->FDConnectionTracks.scalar(
        QStringLiteral("select pageno from dbstat where name = 'tracks' and pagetype = 'leaf' limit 1 offset 100")).toLongLong();
    App->FDConnectionTracks.close();
    App->FDConnectionTracks2.close();
    {
        // The block closes the file, and so flushes the write, before SQLite opens it again.
        QFile f(db);
        f.open(QIODevice::ReadWrite);
        f.seek((page - 1) * pageSize);
        f.write(QByteArray(int(pageSize), '\x5A'));
    }
    App->FDConnectionTracks.open(db);
    App->FDConnectionTracks2.open(db);
    QElapsedTimer repair;
    repair.start();
    App->repairMe();
    print("repair_ms", double(repair.elapsed()), "ms");
    print("repair_rows", App->FDConnectionTracks.scalar(QStringLiteral("select count(*) from tracks")).toDouble(), "rows");

    return 0;
}
