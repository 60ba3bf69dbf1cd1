/*
 * Runs the jingle core without a window, with time moved by hand. SetUp joins TFxCore to the air
 * core by callbacks in both directions, and every step of the air fixture's time also moves the
 * sound and the jingle clock. A test first stores settings and adds tracks, then calls create(),
 * which reads them, and checks what the core reported to RecordingFxUi.
 */
#pragma once
// The jingle machine's logic over the real air logic and the audio library's null device with
// its manual clock; the window's side records what it is shown.
#include "mainwindow/AirHarness.h"
#include "air/AppAirEngine.h"
#include "air/FxCore.h"
#include "platform/audio/AudioLib.h"

// Keeps only the newest display state, but collects hints, errors and property requests in order
// over the whole test, so a check on a list also covers calls that should not have happened.
class RecordingFxUi : public IFxUi {
public:
    FxDisplay last;
    // The area the tiles are computed from: four pads in 400 by 200 get tiles of 200 by 100.
    QSize area{400, 200};
    QStringList hints, padHints, errors, props;

    void fxChanged(const FxDisplay& d) override { last = d; }
    QSize padArea() override { return area; }
    void hint(const QString& text) override { hints << text; }
    void padHint(int pad, const QString& text) override { padHints << QString::number(pad) + ": " + text; }
    void errorBox(const QString& text, const QString& caption) override { errors << caption + ": " + text; }
    void openTrackProperties(int id, const QString& table) override { props << table + ":" + QString::number(id); }
};

class FxFixture : public AirFixture {
protected:
    void SetUp() override
    {
        // Switched on before the base fixture and the engines are set up, so nothing starts on the
        // real clock.
        zaudio::AudioLib::instance().useManualClock(true);
        AirFixture::SetUp();
        airEngine = createAppAirEngine();
        makeCore(*airEngine);
        fxEngine = createAppFxEngine();
        // The callbacks look up core each time they are called, so they keep working if the air
        // core is replaced.
        fx = std::make_unique<TFxCore>(fxUi, *fxEngine, scheduler,
                                       FxAir{[this] { return core->currentPlayerNo; }, [this] { return core->playedOnce; }});
        ui.onStartBedPlayer = [this] {
            fx->startBedFromAir();
            return true;
        };
        // Sound moves first and its events are delivered, so the clock sees the new state. The
        // remainder is carried over: a step of 500 ms gives two ticks and leaves 100 for the next.
        onStep = [this](int ms) {
            zaudio::AudioLib::instance().advance(ms);
            QCoreApplication::processEvents();
            // The window's 5 Hz clock.
            for (sinceFxTick += ms; sinceFxTick >= 200; sinceFxTick -= 200)
                fx->TLClockGenRelaxedClock();
        };
    }
    void TearDown() override
    {
        fx.reset();
        AirFixture::TearDown();
        zaudio::AudioLib::instance().useManualClock(false);
    }

    // A bed (or other) track in the library; file names are made in the program folder's audio/.
    int track(const QString& title, const QString& file, int type = 8, double volume = 1.0, int userId = 0)
    {
        auto q = App->FDConnectionTracks.query(
            QStringLiteral("insert into tracks (filename,title,type,volume,userId) values (:F,:T,:TY,:V,:U)"));
        q.bind(QStringLiteral(":F"), path(file));
        q.bind(QStringLiteral(":T"), title);
        q.bind(QStringLiteral(":TY"), type);
        q.bind(QStringLiteral(":V"), volume);
        q.bind(QStringLiteral(":U"), userId);
        q.exec();
        return int(App->FDConnectionTracks.lastInsertRowId());
    }
    // Gives -1 when there is no such row.
    int trackType(int id)
    {
        auto q = App->FDConnectionTracks.query(QStringLiteral("select type from tracks where id=:ID"));
        q.bind(QStringLiteral(":ID"), id);
        return q.next() ? int(q.integer(QStringLiteral("type"))) : -1;
    }
    // Returns the bare name, since track() adds the folder itself.
    QString tone(const QString& name, double lengthSec, int hz = 440)
    {
        EXPECT_TRUE(makeTone(path(name), lengthSec, hz));
        return name;
    }
    // Playlist rows: a silence placeholder and a song.
    int silenceRow(double startSec, double lengthSec)
    {
        Row r;
        r.title = QStringLiteral("ТИШИНА");
        r.file = QStringLiteral("silence");
        r.startSec = startSec;
        r.lengthSec = lengthSec;
        r.type = 5;
        r.volume = 0;
        return addRow(r);
    }
    int songRow(const QString& title, double startSec, double lengthSec)
    {
        Row r;
        r.title = title;
        r.file = tone(title + ".mp3", lengthSec, 880);
        r.startSec = startSec;
        r.lengthSec = lengthSec;
        return addRow(r);
    }
    // Reads the settings as the window does when it is created.
    void create() { fx->FormCreate(); }
    bool requireSox() { return haveSoxMp3(); }
    // Fails if the row is filtered out of the list.
    void chooseInList(int id) { ASSERT_TRUE(fx->bedSource.Locate(id)); }
    bool bedPlays() { return App->bassIsPlay(6); }

    std::unique_ptr<IAirEngine> airEngine;
    std::unique_ptr<IFxEngine> fxEngine;
    RecordingFxUi fxUi;
    // Declared after the engine and the recorder it refers to, so it is destroyed before them.
    std::unique_ptr<TFxCore> fx;
    int sinceFxTick = 0;
};
