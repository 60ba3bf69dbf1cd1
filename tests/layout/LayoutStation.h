/*
 * Builds the running main window that the layout tests look at, on data chosen to strain a layout.
 * SetUp fills the tracks table first, then the settings and the playlist, and opens the form last,
 * so the window starts on finished data. The steps lean on each other: addAir copies titles that
 * nameSongs has already written. QuietFirstRunUi has to be installed before the demo content is
 * made, since it answers where a user would be asked. TearDown goes the other way, window first
 * and application after it.
 */
#pragma once

#include "mainwindow/FakeEngine.h"
#include "support/AppFixture.h"

#include "web/FirstRunUi.h"
#include "mainwindow/MainActivity.h"
#include "mainwindow/WindowCatalog.h"
#include "programme/RotationClocks.h"

#include <QDialog>
#include <QProcess>

// The first-run steps answered by nobody: the demo content is made without questions.
class QuietFirstRunUi : public IFirstRunUi {
public:
    // The answers are fixed and come back at once (-1 from taskDialog, true from generateAir and
    // openUrl), so making the demo content cannot stall on a question.
    bool taskDialogsAvailable() override { return false; }
    int taskDialog(const TTaskDialog&) override { return -1; }
    void message(const QString&) override {}
    void mytoast(const QString&) override {}
    void sanitizeTracks() override {}
    bool generateAir(bool) override { return true; }
    void addTrackFiles() override {}
    void restartTrackChecks(int) override {}
    bool openUrl(const QString&) override { return true; }
    // The dialog is not run: a modal loop would wait for a user who is not there.
    void execModal(QDialog&) override {}
};

// A station as a new owner has it after the first run: the demo library with its schedules,
// songs with real-looking names (one very long), a .wav, and the main window open on it.
class LayoutStation : public AppFixture {
protected:
    // A failed ASSERT leaves SetUp at once and googletest skips the test body, yet TearDown still
    // runs, so it has to cope with a form that was not created.
    void SetUp() override
    {
        AppFixture::SetUp();
        ASSERT_TRUE(waitFor([] { return App->inited.load(); }, 10000));
        WebDataModule->setFirstRunUi(std::make_unique<QuietFirstRunUi>());
        // A fixed seed repeats the choices drawn from this generator from run to run, so a layout
        // fault can be met again.
        WebDataModule->demoRandom.seed(7);
        WebDataModule->demoFolderPath = QStringLiteral(ZRV_DEMO_MP3);
        ASSERT_TRUE(WebDataModule->createDemoTracks(true)) << "the demo tracks are made at build time with sox";
        // Has to precede addWav, because it renames whatever songs the table holds at this moment
        // and the .wav brings a title of its own.
        nameSongs();
        addWav();
        addClocks();
        addAir();
        zwin::sampleMediaPlan = QStringLiteral(ZRV_FIXTURES "/xls/mp_xlwt.xls");
        auto e = std::make_unique<ClockEngine>();
        form = std::make_unique<TMainActivityForm>(nullptr, std::move(e));
        // Set before show(), so code that reaches the window through the global while it starts up
        // finds it. The global only borrows; the form member owns.
        MainActivityForm = form.get();
        form->show();
        ASSERT_TRUE(waitFor([this] { return form->inited; }, 8000));
    }
    void TearDown() override
    {
        // The global is cleared before the window dies so that it does not dangle, and the window
        // goes before AppFixture takes down what it runs on. Resetting an empty pointer is
        // harmless.
        MainActivityForm = nullptr;
        form.reset();
        AppFixture::TearDown();
    }

    std::unique_ptr<TMainActivityForm> form;

private:
    void nameSongs()
    {
        static const char* const names[] = {
            "Александра Пахмутова и Николай Добронравов — Нежность (из кинофильма «Три тополя на Плющихе», "
            "ремастеринг 2024 года, расширенная версия)",
            "Кино — Группа крови", "Земфира — Хочешь?", "Сплин — Выхода нет", "Мумий Тролль — Владивосток 2000",
            "Би-2 — Полковнику никто не пишет", "Ночные снайперы — 31-я весна", "Агата Кристи — Как на войне",
            "ДДТ — Что такое осень", "Наутилус Помпилиус — Прогулки по воде", "Машина времени — Поворот",
            "Алла Пугачёва — Миллион алых роз", "Чайф — Аргентина — Ямайка 5:0", "Ленинград — Экспонат",
            "Звери — Районы-кварталы", "Сплин — Романс", "Мельница — Ночная кобыла",
        };
        auto& db = App->FDConnectionTracks;
        auto ids = db.query(QStringLiteral("select id from tracks where type=1 order by id"));
        // The ids are read to the end first, so the updates below do not change the table while
        // the select is still walking it.
        QList<qint64> songs;
        while (ids.next())
            songs << ids.value(0).toLongLong();
        auto set = db.query(QStringLiteral("update tracks set title=:T where id=:ID"));
        // Names are dealt out in turn and start again after the 17th. Song 17 gets the first, very
        // long name plus " (live 17)", which keeps reused names apart.
        for (int i = 0; i < songs.size(); ++i) {
            set.reset();
            set.bind(QStringLiteral(":T"), QString::fromUtf8(names[size_t(i) % std::size(names)]) +
                                              (i >= int(std::size(names)) ? QStringLiteral(" (live %1)").arg(i) : QString()));
            set.bind(QStringLiteral(":ID"), songs[i]);
            set.exec();
        }
    }
    // The air as the station runs it: a song on air with its announcement ready, then a jingle
    // whose announcement is still being made, an advert and songs; a library song with one too.
    void addAir()
    {
        auto& db = App->FDConnectionTracks;
        // In id order, so the first song row below takes the lowest id. The three song rows use
        // three of these four.
        auto song = db.query(QStringLiteral("select id, title, filename from tracks where type=1 order by id limit 4"));
        const struct {
            int type;
            double minutes;
            int onAir;
            const char* speech;
            int rebuildTTS;
        } rows[] = {{1, -1, 1, "Доброе утро, страна!", 1}, {2, 3, 0, "Сейчас на волне", 0}, {3, 4, 0, "", 0},
                    {1, 5, 0, "", 0}, {1, 9, 0, "", 0}};
        auto add = db.query(QStringLiteral(
            "insert into playlist (originalId,title,filename,type,startdatetime,onAir,duration,deviation,speech,rebuildTTS,format) "
            "values (:O,:T,:F,:Y,:S,:A,2400,1,:P,:R,'ДЖ')"));
        for (const auto& r : rows) {
            QString title = QStringLiteral("Джингл «Позывной»"), file;
            qint64 id = 0;
            // The type is tested first, so only song rows move the query on. Jingle and advert
            // rows keep id 0 and an empty file name, and so does a song row when the library has
            // run out of songs.
            if (r.type == 1 && song.next()) {
                id = song.value(0).toLongLong();
                title = song.value(1).toString();
                file = song.value(2).toString();
            } else if (r.type == 3) {
                title = QStringLiteral("Реклама: Мебельный салон «Уют»");
            }
            add.reset();
            add.bind(QStringLiteral(":O"), id);
            add.bind(QStringLiteral(":T"), title);
            add.bind(QStringLiteral(":F"), file);
            add.bind(QStringLiteral(":Y"), r.type);
            // Start times are in days, hence 1440 minutes to the day: -1 puts the song on air a
            // minute in the past, 9 gives 0.00625 of a day ahead.
            add.bind(QStringLiteral(":S"), zsys::Clock::nowDays() + r.minutes / 1440.0);
            add.bind(QStringLiteral(":A"), r.onAir);
            add.bind(QStringLiteral(":P"), QString::fromUtf8(r.speech));
            add.bind(QStringLiteral(":R"), r.rebuildTTS);
            add.exec();
        }
        // The lowest song id is also the one the first playlist row took, so the library entry of
        // the song on air carries a text too.
        db.exec(QStringLiteral("update tracks set speech='Новинка недели' where id=(select min(id) from tracks where type=1)"));
    }
    // Two rotation clocks with a pattern on every scale, as a station that set up its rotator has.
    void addClocks()
    {
        TformatClocks clocks(2);
        clocks[0].title = QStringLiteral("Утреннее шоу «Доброе утро, страна»");
        // Times are fractions of a day: 6 / 24.0 is 0.25, and the .0 keeps the division from being
        // cut to 0. The two clocks do not overlap, and 11 to 12 o'clock belongs to neither.
        clocks[0].timeFrom = 6 / 24.0;
        clocks[0].timeTo = 11 / 24.0;
        clocks[1].title = QStringLiteral("Вечер");
        clocks[1].timeFrom = 12 / 24.0;
        clocks[1].timeTo = 23 / 24.0;
        // Each scale gets 14 positions that cycle through 0, 1, 2, shifted by one from scale to
        // scale: scale 0 begins 0, 1, 2, 0 and scale 1 begins 1, 2, 0, 1.
        for (auto& c : clocks)
            for (size_t j = 0; j < c.formats.size(); ++j)
                for (int i = 0; i < 14; ++i)
                    c.formats[j].atPosition << qint8((i + int(j)) % 3);
        rotation::saveClocks(*App->Ini, clocks);
    }
    void addWav()
    {
        const QString wav = folder.path() + QStringLiteral("mp3/Жанна Агузарова — Старый отель (студийная запись).wav");
        QDir().mkpath(folder.path() + QStringLiteral("mp3"));
        // Blocks until sox has ended, so the file is written before its row is added. The tone
        // lasts 2 seconds, the same figure the insert below gives as duration.
        QProcess::execute(QStringLiteral("sox"), {QStringLiteral("-q"), QStringLiteral("-n"), QStringLiteral("-r"),
                                                  QStringLiteral("44100"), QStringLiteral("-c"), QStringLiteral("2"), wav,
                                                  QStringLiteral("synth"), QStringLiteral("2"), QStringLiteral("sine"),
                                                  QStringLiteral("330")});
        auto q = App->FDConnectionTracks.query(
            QStringLiteral("insert into tracks (type, filename, title, duration) values (1, :F, :T, 2)"));
        q.bind(QStringLiteral(":F"), wav);
        q.bind(QStringLiteral(":T"), QStringLiteral("Жанна Агузарова — Старый отель (студийная запись)"));
        q.exec();
    }
};
