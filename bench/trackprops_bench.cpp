// The track properties window offscreen on a three-hour waveform: opening, cursor moves and zoom
// steps; prints `name: value unit` lines. Leaves its station in ZORVANE_DIR when that is set.
#include "bench/common/BenchStation.h"
#include "core/AppUnit.h"
#include "core/WaveCache.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Sqlite.h"
#include "programming/TrackPropertiesWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Marks the rows this benchmark owns; fillStation() deletes by this title, so it must not match a
// real programme in a kept station.
const QString kTitle = QStringLiteral("Бенч программа");

void print(const char* name, double value, const char* unit)
{
    std::printf("%s: %g %s\n", name, value, unit);
    std::fflush(stdout);
}

// Takes the upper middle value of an even count, and 0 when there are no samples, for instance if
// no zoom step changed anything.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Covers only what f does before it returns. Work left for the event loop isn't counted, which is
// why the callers force painting with repaint().
double elapsedMs(const std::function<void()>& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e6;
}

// Ten seconds of a 440 Hz tone, 44.1 kHz stereo 16-bit.
bool writeWav(const QString& path)
{
    // 441,000 frames at 44,100 per second are ten seconds; at 4 bytes a frame the data takes
    // 1,764,000 bytes.
    const int frames = 441000;
    QByteArray data(frames * 4, Qt::Uninitialized);
    for (int i = 0; i < frames; ++i) {
        const auto v = int16_t(std::lround(12000 * std::sin(2 * M_PI * 440 * i / 44100.0)));
        // Both channels get the same sample, low byte first as WAV requires, whatever the byte
        // order of the machine.
        for (int c = 0; c < 2; ++c) {
            data[i * 4 + c * 2] = char(v & 0xff);
            data[i * 4 + c * 2 + 1] = char((v >> 8) & 0xff);
        }
    }
    auto le32 = [](QByteArray& b, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.append(char((v >> (8 * i)) & 0xff));
    };
    auto le16 = [](QByteArray& b, uint16_t v) {
        b.append(char(v & 0xff));
        b.append(char(v >> 8));
    };
    QByteArray h("RIFF");
    // The 36 covers the header after the size field itself, so the value is 1,764,036.
    le32(h, uint32_t(36 + data.size()));
    h += "WAVEfmt ";
    le32(h, 16);
    le16(h, 1);
    le16(h, 2);
    le32(h, 44100);
    // Bytes per second: 44,100 frames of 4 bytes make 176,400.
    le32(h, 44100 * 4);
    le16(h, 4);
    le16(h, 16);
    h += "data";
    le32(h, uint32_t(data.size()));
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(h) == h.size() && f.write(data) == data.size();
}

// The date must stay the day the clock is fixed to in run(), or the copies would no longer lie
// around the current time.
double at(int h, int m) { return zsys::toDays(QDateTime(QDate(2026, 3, 10), QTime(h, m))); }

int fillStation(zsys::SqliteDb& db, const QString& wav)
{
    zsys::SqlTransaction tr(db);
    // A second run in the same folder starts over.
    auto clean = db.query(QStringLiteral("delete from playlist where title=:T or type=-1"));
    // The query also drops rows of type -1, the kind inserted at the end of this function, so
    // repeated runs don't pile them up.
    clean.bind(QStringLiteral(":T"), kTitle);
    clean.exec();
    auto cleanTracks = db.query(QStringLiteral("delete from tracks where title=:T"));
    cleanTracks.bind(QStringLiteral(":T"), kTitle);
    cleanTracks.exec();
    auto t = db.query(QStringLiteral("insert into tracks (title,filename,type,duration,volume) values (:T,:F,4,100,1)"));
    t.bind(QStringLiteral(":T"), kTitle).bind(QStringLiteral(":F"), wav);
    t.exec();
    // Read at once, because the playlist inserts below replace the connection's last row id.
    const int track = int(db.lastInsertRowId());
    auto p = db.query(QStringLiteral("insert into playlist (originalId,title,filename,type,duration,startdatetime,deviation,protected) "
                                     "values (:O,:T,:F,4,100,:S,1,:P)"));
    // Adds one playlist copy of the track. The statement is reused, so it is reset before new
    // values are bound.
    auto copy = [&](double start, int prot) {
        p.reset();
        p.bind(QStringLiteral(":O"), track).bind(QStringLiteral(":T"), kTitle).bind(QStringLiteral(":F"), wav);
        p.bind(QStringLiteral(":S"), start).bind(QStringLiteral(":P"), prot);
        p.exec();
        return int(db.lastInsertRowId());
    };
    // Ten minutes before the fixed clock's 10:00, so this copy lies in the past; it alone has a
    // non-zero protected value.
    copy(at(9, 50), 10);
    // Copies at 10:10, 10:14 and so on to 10:46, all still ahead of the fixed clock.
    for (int i = 0; i < 10; ++i)
        copy(at(10, 10 + 4 * i), 0);
    db.exec(QStringLiteral("insert into playlist (title,startdatetime,hidden,protected,type) values "
                           "('... синтезировать плейлист далее',DATE('now','+365 days'),1,1,-1)"));
    tr.commit();
    return track;
}

// shots: a folder for pictures of the window (to look at it), empty for none.
int run(const QString& shots)
{
    zsys::Clock::setFixed(QDateTime(QDate(2026, 3, 10), QTime(10, 0)));
    const bench::BenchFolder folder;
    // The wave cache goes with the station, not into the system's temporary folder.
    if (qEnvironmentVariableIsEmpty("TEMP")) {
        QDir().mkpath(folder.path() + QStringLiteral("temp"));
        // Set before the wave cache is written, and for this process only. A TEMP that already has
        // a value is left alone.
        qputenv("TEMP", (folder.path() + QStringLiteral("temp")).toUtf8());
    }
    bench::BenchCore core;
    if (!core.opened())
        return 1;
    const QString wav = App->ZorvanePath + QStringLiteral("trackprops_bench.wav");
    if (!writeWav(wav)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(wav));
        return 1;
    }
    const int track = fillStation(App->FDConnectionTracks, wav);
    // The cache is filled with made-up curves of 381,024 blocks a channel, so the long waveform
    // needs no long recording; the sound file itself lasts ten seconds. The same number is checked
    // after opening.
    std::vector<uint16_t> left(381024), right(381024);
    for (size_t i = 0; i < left.size(); ++i) {
        // Stays between 2000 and 30000, so the conversion to an unsigned 16-bit value can't wrap.
        left[i] = uint16_t(16000 + 14000 * std::sin(double(i) / 900));
        right[i] = uint16_t(16000 + 14000 * std::cos(double(i) / 700));
    }
    QString why;
    if (!zwave::writeWaveCache(wav, left, right, &why)) {
        std::fprintf(stderr, "cannot write the wave cache: %s\n", qPrintable(why));
        return 1;
    }

    {  // the 10:10 copy gets 10:15:00 in its time picker
        // Comparing floating-point times for equality works because at(10, 10) yields the same
        // value here as when the row was inserted.
        auto q = App->FDConnectionTracks.query(QStringLiteral("select id from playlist where originalId=:O and startdatetime=:S"));
        q.bind(QStringLiteral(":O"), track).bind(QStringLiteral(":S"), at(10, 10));
        if (!q.next()) {
            std::fprintf(stderr, "no 10:10 copy\n");
            return 1;
        }
        const int copyId = int(q.integerAt(0));
        TTrackPropertiesWindowForm w;
        w.show();
        w.fillData(copyId, QStringLiteral("playlist"));
        // The field gets the focus before its time is set, as it would when a user edits it.
        w.datetimeTimePicker->setFocus();
        w.datetimeTimePicker->setTime(QTime(10, 15, 0));
        w.close();
    }

    auto* w = new TTrackPropertiesWindowForm();
    w->show();
    QTest::qWait(50);
    // fillData() and a forced repaint are timed together, so the figure includes drawing the
    // waveform. show() and the first events are left outside it.
    const double open = elapsedMs([&] {
        w->fillData(track, QStringLiteral("tracks"));
        w->PaintBoxMain->repaint();
    });
    // Guards the figures: without the cached blocks the window would have drawn something else,
    // and the times would mean nothing.
    if (w->waveMessageShown || w->wave.waveTotalLen != 381024) {
        std::fprintf(stderr, "the waveform was not drawn from the cache (%lld blocks)\n", (long long)w->wave.waveTotalLen);
        return 1;
    }
    print("props_open_ms", open, "ms");

    if (!shots.isEmpty()) {
        QTest::qWait(100);
        w->grab().save(shots + QStringLiteral("/trackprops_open.png"));
    }
    QWidget* box = w->PaintBoxMain;
    // Offscreen no pointer enters the box, so the enter event is made by hand before the moves.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), box->mapToGlobal(QPointF(10, 10)));
    QApplication::sendEvent(box, &enter);
    std::vector<double> moves;
    for (int i = 0; i < 200; ++i) {
        // Steps of 7 pixels wrap at the box's width: in a box 1000 wide, move 142 is at 994 and
        // move 143 at 1.
        const QPointF pos((i * 7) % box->width(), box->height() / 2);
        moves.push_back(elapsedMs([&] {
            QMouseEvent ev(QEvent::MouseMove, pos, box->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            // sendEvent() runs the handler before returning, and repaint() draws at once, so each
            // sample is one complete cursor move.
            QApplication::sendEvent(box, &ev);
            box->repaint();
        }));
    }
    print("wave_cursor_ms", median(moves), "ms");

    std::vector<double> zooms;
    const QPointF mid(box->width() / 2.0, box->height() / 2.0);
    // 120 is one notch of a common wheel, in eighths of a degree. The steps go one way first and
    // then back, up to 30 each way.
    for (int dir : {120, -120}) {
        for (int i = 0; i < 30; ++i) {
            w->fBufferBitmapMainLockTime = 0;  // the 0.1 s pace between steps is not what is measured
            const double zoomBefore = w->wave.waveZoom;
            const double ms = elapsedMs([&] {
                QWheelEvent ev(mid, box->mapToGlobal(mid), QPoint(), QPoint(0, dir), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(box, &ev);
                box->repaint();
            });
            // An unchanged zoom means the limit is reached. That step did no zooming, so its time
            // is dropped and this direction ends.
            if (w->wave.waveZoom == zoomBefore)
                break;
            zooms.push_back(ms);
        }
    }
    print("wave_zoom_ms", median(zooms), "ms");
    if (!shots.isEmpty()) {
        w->grab().save(shots + QStringLiteral("/trackprops_zoomed.png"));
        w->panelHeads[2]->setChecked(true);
        QTest::qWait(100);
        w->grab().save(shots + QStringLiteral("/trackprops_speech.png"));
    }
    w->close();
    // Deleted here, while the core declared above still exists.
    delete w;
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    bench::headless();
    QApplication app(argc, argv);
    // Pictures are saved only when --shots is the first argument and a folder follows it;
    // otherwise the empty string turns them off.
    return run(argc > 2 && qstrcmp(argv[1], "--shots") == 0 ? QString::fromLocal8Bit(argv[2]) : QString());
}
