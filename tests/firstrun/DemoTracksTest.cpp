/*
 * Checks how a station gets its demo content: which question is asked, which rows, schedules and
 * settings are made, and which texts are spoken. demoFiles() supplies the files,
 * createDemoTracks() turns them into tracks and schedules, and spellDemoTracks() then writes the
 * speech, so it has to run after the rows exist. Phrases that name the station also need profile()
 * first. The ui object hands out prepared answers and records questions and calls, so the tests
 * compare these records with the two databases, App->Ini and the log.
 */
#include "FirstRunFixture.h"

#include "programme/ScheduleRules.h"

#include <QRegularExpression>
#include <cmath>

namespace {

using zsys::kSecond;

// The argument false is the first-run call: one row in the library is enough for it to return
// false before asking, even with a demo file waiting. With true the call goes on despite existing
// rows, as TracksOutsideTheDemoFolderAreNeverTouched relies on.
TEST_F(FirstRunTest, ALibraryWithARowIsLeftAloneWithoutAQuestion)
{
    demoFiles({QStringLiteral("Zorvane - format_stub.mp3")});
    addTrack(QStringLiteral("/music/one.mp3"));
    EXPECT_FALSE(WebDataModule->createDemoTracks(false));
    EXPECT_TRUE(ui->asked.isEmpty());
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(App->FDConnectionSchedule.scalar(QStringLiteral("select count(*) from schedules")).toInt(), 0);
}

TEST_F(FirstRunTest, NotNowChangesNothing)
{
    demoFiles({QStringLiteral("Zorvane - format_stub.mp3")});
    // Answers are indexes into the buttons checked below: 0 creates the demo, 1 declines, 2 turns
    // to the user's own files. -1 stands for Esc.
    ui->answers = {1};
    EXPECT_FALSE(WebDataModule->createDemoTracks(false));
    ASSERT_EQ(ui->asked.size(), 1);
    const TTaskDialog& d = ui->asked[0];
    EXPECT_EQ(d.caption, QStringLiteral("Начало использования"));
    EXPECT_EQ(d.title, QStringLiteral("Спасибо за выбор Зорвейн! для вашего радио"));
    EXPECT_EQ(d.buttons, (QStringList{QStringLiteral("Да, создать"), QStringLiteral("Не надо"), QStringLiteral("Я загружу свои")}));
    EXPECT_EQ(d.expanderCaption, QStringLiteral("Что за треки?"));
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(App->FDConnectionSchedule.scalar(QStringLiteral("select count(*) from schedules")).toInt(), 0);
    // A refusal has to leave the settings alone too: this key would hold the id of the hour
    // signal's schedule.
    EXPECT_FALSE(App->Ini->valueExists(QStringLiteral("schedule"), QStringLiteral("formatЧАС")));
    EXPECT_TRUE(ui->calls.isEmpty());
}

TEST_F(FirstRunTest, MyOwnFilesOpensTheAddFileDialogInstead)
{
    demoFiles({QStringLiteral("Zorvane - format_stub.mp3")});
    ui->answers = {2};
    EXPECT_FALSE(WebDataModule->createDemoTracks(false));
    EXPECT_EQ(ui->calls, QStringList{QStringLiteral("addTrackFiles")});
    EXPECT_EQ(count(), 0);
}

TEST_F(FirstRunTest, AStopDuringTheQuestionEndsItUnansweredWithoutADemoStation)
{
    demoFiles({QStringLiteral("Zorvane - format_stub.mp3"), QStringLiteral("Джингл часовой длинный.mp3")});
    // The stop closes the question as Esc would.
    ui->whileAsked = [] { App->stopMe = true; };
    // Esc alone would create the demo, as DemoWithoutAnswer shows, so the stop flag has to be
    // looked at after the question returns and before anything is written.
    EXPECT_FALSE(WebDataModule->createDemoTracks(false));
    App->stopMe = false;
    EXPECT_EQ(ui->asked.size(), 1);
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(App->FDConnectionSchedule.scalar(QStringLiteral("select count(*) from schedules")).toInt(), 0);
    EXPECT_TRUE(ui->calls.isEmpty());
    EXPECT_TRUE(logText().contains(QStringLiteral("программа завершается, демо-треки не созданы")));
}

struct AskCase {
    const char* name;
    bool dialogs;
};

// Both cases have to end with the same content: Esc on the first-run question counts as consent,
// just like a run without dialogs.
class DemoWithoutAnswer : public FirstRunTest, public ::testing::WithParamInterface<AskCase> {};

TEST_P(DemoWithoutAnswer, MakesTheDemoContent)
{
    ui->dialogs = GetParam().dialogs;  // Esc on the question, or no one to ask
    demoFiles({QStringLiteral("Zorvane - format_stub.mp3"), QStringLiteral("Джингл часовой длинный.mp3"),
               QStringLiteral("Спецтрек - Тишина.mp3"), QStringLiteral("readme.mp3")});
    EXPECT_TRUE(WebDataModule->createDemoTracks(false));
    EXPECT_EQ(ui->asked.size(), GetParam().dialogs ? 1 : 0);
    // The stub gives 51 rows, the hour jingle and the silence track one each, and readme.mp3 none:
    // 51 + 1 + 1 = 53.
    EXPECT_EQ(count(), 51 + 1 + 1);
    // The whole list is compared, so the order counts: the toast comes before sanitizeTracks, and
    // generateAir comes last.
    EXPECT_EQ(ui->calls, (QStringList{QStringLiteral("toast:Добавляем 53 демо-треков"), QStringLiteral("sanitizeTracks"),
                                      QStringLiteral("generateAir:1")}));
    EXPECT_TRUE(logText().contains(QStringLiteral("WebDataModule.createDemoTracks 53 added")));
    EXPECT_EQ(count(QStringLiteral(" where comments='демо-трек'")), 53);

    // The silence row plays nothing for seventy minutes and is protected.
    EXPECT_EQ(cell(QStringLiteral("select filename||'|'||type||'|'||protected||'|'||volume||'|'||duration from tracks "
                                  "where title='Спецтрек - Тишина'")).toString(),
              QStringLiteral("silence|5|1|0.0|42000"));

    // The hour signal and the advert block schedules, their ids in the settings.
    auto& sdb = App->FDConnectionSchedule;
    // The ids are looked up by title and then compared with the settings: the key named after a
    // format tag has to hold the id of that very schedule.
    const int hour = sdb.scalar(QStringLiteral("select id from schedules where title='Часовой джингл (формат ЧАС)'")).toInt();
    const int adverts = sdb.scalar(QStringLiteral("select id from schedules where title='Рекламный блок (формат РЕК)'")).toInt();
    ASSERT_GT(hour, 0);
    ASSERT_GT(adverts, 0);
    EXPECT_EQ(App->Ini->readInteger(QStringLiteral("schedule"), QStringLiteral("formatЧАС"), 0), hour);
    EXPECT_EQ(App->Ini->readInteger(QStringLiteral("schedule"), QStringLiteral("formatРЕК"), 0), adverts);
    // count(*) gives one row in any case, so q.next() needs no check and a schedule without rules
    // reads as 0.
    auto rules = [&](int id) {
        auto q = sdb.query(QStringLiteral("select count(*) from sheduler_rulez where scheduleId=:S"));
        q.bind(QStringLiteral(":S"), id);
        q.next();
        return q.value(0).toInt();
    };
    EXPECT_EQ(rules(hour), 1);
    EXPECT_EQ(rules(adverts), 28);
}

INSTANTIATE_TEST_SUITE_P(Answers, DemoWithoutAnswer,
                         ::testing::Values(AskCase{"Esc", true}, AskCase{"Headless", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FirstRunTest, TheFormatStubGivesFiftyOneSongsWithCodesOfZeroToTwo)
{
    demoFiles({QStringLiteral("Zorvane - format_stub.mp3")});
    ui->dialogs = false;
    EXPECT_TRUE(WebDataModule->createDemoTracks(false));
    const auto rows = rowsOf(QStringLiteral("Zorvane - format_stub.mp3"), QStringLiteral("type, format, title, deviation"));
    ASSERT_EQ(rows.size(), 51);
    QSet<QString> codes;
    const QRegularExpression sixDigits(QStringLiteral("^[012]{6}$"));
    for (const auto& r : rows) {
        EXPECT_EQ(r[0].toInt(), 1);
        EXPECT_TRUE(sixDigits.match(r[1].toString()).hasMatch()) << r[1].toString().toStdString();
        EXPECT_EQ(r[2].toString(), QStringLiteral("Zorvane - format_stub"));
        EXPECT_EQ(r[3].toDouble(), 1.0);
        codes << r[1].toString();
    }
    // Six digits of three values give 3^6 = 729 codes, so 51 random draws yield about 49 distinct
    // ones. The bound of 40 leaves room for chance repeats and still catches one code shared by
    // all rows.
    EXPECT_GT(codes.size(), 40);  // each row draws its own code
}

TEST_F(FirstRunTest, AnAnnouncementGivesSixRowsFiveOfThemScheduled)
{
    demoFiles({QStringLiteral("Объявление 1.mp3")});
    ui->dialogs = false;
    WebDataModule->createDemoTracks(false);
    const auto rows = rowsOf(QStringLiteral("Объявление 1.mp3"),
                             QStringLiteral("type, coldCut, volume, talkTime, format, scheduleId, title"));
    ASSERT_EQ(rows.size(), 6);
    // The first row is the plain announcement: its schedule id is 0 and its title is the file's
    // name. Rows 1 to 5 each carry a schedule.
    EXPECT_EQ(rows[0][5].toInt(), 0);
    EXPECT_EQ(rows[0][6].toString(), QStringLiteral("Объявление 1"));
    const QDate today = zsys::Clock::now().date();
    // Rows run from the latest hour to the earliest while the schedule numbers count down: row 1
    // is Демо 5 at 18:19, row 5 is Демо 1 at 10:19.
    const int hours[] = {18, 16, 14, 12, 10};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(rows[i][0].toInt(), 3);
        EXPECT_EQ(rows[i][1].toInt(), 1);
        EXPECT_NEAR(rows[i][2].toDouble(), 0.44, 1e-6);
        EXPECT_EQ(rows[i][3].toInt(), 25);
        EXPECT_EQ(rows[i][4].toString(), QStringLiteral("ОБЪ"));
        if (i == 0)
            continue;
        EXPECT_EQ(rows[i][6].toString(), QStringLiteral("Объявление 1 Демо"));
        const int schedule = rows[i][5].toInt();
        auto q = App->FDConnectionSchedule.query(QStringLiteral(
            "select s.title, r.startdatetime, r.repeatMinutes, r.RepeatCount, r.Active from schedules s "
            "join sheduler_rulez r on r.scheduleId=s.id where s.id=:S"));
        q.bind(QStringLiteral(":S"), schedule);
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), QStringLiteral("Объявление Демо ") + QString::number(6 - i));
        // Times are stored as a floating count of days, so they are compared within half a second
        // instead of exactly.
        EXPECT_NEAR(q.value(1).toDouble(), zsys::toDays(QDateTime(today, QTime(hours[i - 1], 19))), 0.5 * kSecond);
        EXPECT_EQ(q.value(2).toInt(), 600);
        EXPECT_EQ(q.value(3).toInt(), 9999);
        EXPECT_EQ(q.value(4).toInt(), 1);
        // The join gives one line per rule; a second line would mean that the schedule was given
        // two rules.
        EXPECT_FALSE(q.next());
    }
}

TEST_F(FirstRunTest, JinglesGetTheirCutsTagsAndSpokenPhrases)
{
    demoFiles({QStringLiteral("Джингл часовой длинный.mp3"), QStringLiteral("Джингл свипер 2.mp3"),
               QStringLiteral("Джингл рекламная отбивка.mp3"), QStringLiteral("добивка 1.mp3")});
    ui->dialogs = false;
    WebDataModule->createDemoTracks(false);
    const QString cols = QStringLiteral("type, coldCut, deviation, decro, format, priority");
    auto hour = rowsOf(QStringLiteral("Джингл часовой длинный.mp3"), cols);
    ASSERT_EQ(hour.size(), 1);
    EXPECT_EQ(hour[0][0].toInt(), 2);
    EXPECT_EQ(hour[0][1].toInt(), 1);
    // For jingles deviation is a length of time in days, so 45 seconds is 45 * kSecond.
    EXPECT_NEAR(hour[0][2].toDouble(), 45 * kSecond, 1e-9);
    EXPECT_EQ(hour[0][3].toInt(), 1);
    EXPECT_EQ(hour[0][4].toString(), QStringLiteral("ЧАС"));
    auto sweeper = rowsOf(QStringLiteral("Джингл свипер 2.mp3"), cols);
    ASSERT_EQ(sweeper.size(), 1);
    EXPECT_EQ(sweeper[0][1].toInt(), 0);
    auto opener = rowsOf(QStringLiteral("Джингл рекламная отбивка.mp3"), cols);
    EXPECT_NEAR(opener[0][2].toDouble(), 90 * kSecond, 1e-9);
    EXPECT_EQ(opener[0][4].toString(), QStringLiteral("РЕК"));
    EXPECT_EQ(opener[0][5].toInt(), 2);
    EXPECT_EQ(rowsOf(QStringLiteral("добивка 1.mp3"), cols)[0][4].toString(), QStringLiteral("ДОБ"));

    // These phrases are built from the station's profile, so it has to be filled in before
    // spellDemoTracks() runs.
    profile();
    ui->calls.clear();
    WebDataModule->spellDemoTracks();
    const QString spoken = QStringLiteral("speech, talkTime, cutByTTS, rebuildTTS");
    hour = rowsOf(QStringLiteral("Джингл часовой длинный.mp3"), spoken);
    EXPECT_EQ(hour[0][0].toString(), QStringLiteral("На Радио Волна <clock>"));
    EXPECT_EQ(hour[0][1].toInt(), 75);
    sweeper = rowsOf(QStringLiteral("Джингл свипер 2.mp3"), spoken);
    EXPECT_EQ(sweeper[0][0].toString(), QStringLiteral("101.5 - FM"));
    EXPECT_EQ(sweeper[0][1].toInt(), 40);
    EXPECT_EQ(rowsOf(QStringLiteral("добивка 1.mp3"), spoken)[0][0].toString(), QStringLiteral("Радио Волна"));
    EXPECT_EQ(ui->calls, QStringList{QStringLiteral("trackChecks:1500")});
    // The count covers all four files of this test, including the advert opener, whose text is not
    // checked above.
    EXPECT_TRUE(logText().contains(QStringLiteral("spellDemoTracks: вписан TTS в треков 4")));
}

TEST_F(FirstRunTest, TheAnnouncementsGetNumberedTextsAndTheirPlaylistCopiesFollow)
{
    demoFiles({QStringLiteral("Объявление 1.mp3")});
    ui->dialogs = false;
    WebDataModule->createDemoTracks(false);
    const qint64 second = rowsOf(QStringLiteral("Объявление 1.mp3"), QStringLiteral("id"))[1][0].toLongLong();
    auto copy = App->FDConnectionTracks.query(
        QStringLiteral("insert into playlist (originalId, title, filename) values (:O, 'x', 'x')"));
    copy.bind(QStringLiteral(":O"), second);
    copy.exec();
    WebDataModule->spellDemoTracks();
    const auto rows = rowsOf(QStringLiteral("Объявление 1.mp3"), QStringLiteral("title, speech, cutByTTS"));
    EXPECT_EQ(rows[0][0].toString(), QStringLiteral("Объявление 1"));
    // The unscheduled row gets no text and keeps its title. A null and an empty QString compare
    // equal, so either passes.
    EXPECT_EQ(rows[0][1].toString(), QString());
    // One lower than the number in the schedule's title: row 1 belongs to Объявление Демо 5 and
    // speaks number 4, row 5 speaks number 0.
    const int numbers[] = {4, 3, 2, 1, 0};
    for (int i = 1; i < 6; ++i) {
        EXPECT_EQ(rows[i][0].toString(), QStringLiteral("Объявление - Демо Номер ") + QString::number(numbers[i - 1]));
        EXPECT_TRUE(rows[i][1].toString().startsWith(QStringLiteral("Это рекламное объявление номер ") +
                                                     QString::number(numbers[i - 1]) + QStringLiteral(". Спешите")));
        EXPECT_EQ(rows[i][2].toInt(), 1);
    }
    // The playlist row was inserted with the title x, so this text shows that spellDemoTracks()
    // carried the new title over to the copy that points at the track by originalId.
    EXPECT_EQ(cell(QStringLiteral("select title from playlist")).toString(), QStringLiteral("Объявление - Демо Номер 4"));
}

TEST_F(FirstRunTest, TracksOutsideTheDemoFolderAreNeverTouched)
{
    demoFiles({QStringLiteral("Джингл часовой длинный.mp3")});
    // A sibling folder, a name where "_" and "%" would be wildcards, and another letter case.
    const QString base = folder.path();
    // The strings are joined without a separator, so folder.path() is taken to end in a slash.
    // Each path differs from the demo folder's only in the folder name and uses the demo file's
    // own name, so matching by file name alone would hit all three.
    const QList<qint64> others = {addTrack(base + QStringLiteral("mp3_old/Джингл часовой длинный.mp3"), QStringLiteral("Старый"), QStringLiteral("старая речь")),
                                  addTrack(base + QStringLiteral("mp3%x/Джингл часовой длинный.mp3")),
                                  addTrack(base + QStringLiteral("MP3/Джингл часовой длинный.mp3"))};
    ui->dialogs = false;
    EXPECT_TRUE(WebDataModule->createDemoTracks(true));
    EXPECT_TRUE(WebDataModule->createDemoTracks(true));  // a second run replaces its own rows only
    // Three foreign rows and one demo row; a second run that added its jingle again would give 5.
    EXPECT_EQ(count(), 4);
    profile();
    WebDataModule->spellDemoTracks();
    for (qint64 id : others) {
        auto q = App->FDConnectionTracks.query(QStringLiteral("select title, speech, talkTime from tracks where id=:I"));
        q.bind(QStringLiteral(":I"), id);
        ASSERT_TRUE(q.next());
        EXPECT_NE(q.value(1).toString(), QStringLiteral("На Радио Волна <clock>"));
        // The spoken hour jingle gets a talkTime of 75, so 0 shows that this row was left out of
        // the update.
        EXPECT_EQ(q.value(2).toInt(), 0);
    }
    EXPECT_EQ(cell(QStringLiteral("select speech from tracks where title='Старый'")).toString(), QStringLiteral("старая речь"));
    EXPECT_EQ(rowsOf(QStringLiteral("Джингл часовой длинный.mp3"), QStringLiteral("speech"))[0][0].toString(),
              QStringLiteral("На Радио Волна <clock>"));
}

// "Загрузить демо-треки" on a station that has the demo: a question first, then only the missing
// files; the rows already there keep their ids (the playlist points at them) and what they say.
TEST_F(FirstRunTest, ReloadingTheDemoAsksAndAddsOnlyWhatIsMissing)
{
    demoFiles({QStringLiteral("Джингл часовой длинный.mp3"), QStringLiteral("Объявление 1.mp3")});
    ui->dialogs = false;
    ASSERT_TRUE(WebDataModule->createDemoTracks(false));
    profile();
    WebDataModule->spellDemoTracks();
    const qint64 hourId = rowsOf(QStringLiteral("Джингл часовой длинный.mp3"), QStringLiteral("id"))[0][0].toLongLong();
    // Stands for a text changed by the user: a reload that spelled existing rows again would put
    // the station's phrase back.
    App->FDConnectionTracks.exec(QStringLiteral("update tracks set speech='Своя начитка' where id=") + QString::number(hourId));
    auto copy = App->FDConnectionTracks.query(
        QStringLiteral("insert into playlist (originalId, title, filename) values (:O, 'x', 'x')"));
    copy.bind(QStringLiteral(":O"), hourId);
    copy.exec();
    const int hourSchedule = App->Ini->readInteger(QStringLiteral("schedule"), QStringLiteral("formatЧАС"), 0);
    // Taken before the new file is added: 1 jingle and 6 announcement rows make 7.
    const qint64 before = count();
    const qint64 schedules = App->FDConnectionSchedule.scalar(QStringLiteral("select count(*) from schedules")).toLongLong();
    demoFiles({QStringLiteral("Джингл свипер 2.mp3")});
    ui->dialogs = true;

    struct Step {
        int answer;
        bool result;
        // Counted from before, not from the previous step: the last step adds nothing, yet its
        // total is still 1.
        qint64 added;
        const char* call;
    } steps[] = {{1, false, 0, nullptr},
                 {-1, false, 0, nullptr},
                 {0, true, 1, "toast:Добавляем 1 демо-треков"},
                 {0, true, 1, "toast:Все демо-треки уже в библиотеке"}};
    // The steps share one library and their order matters: both refusals have to come while a file
    // is still missing, and the last step needs the third to have added it. Here Esc counts as a
    // refusal, unlike on the first-run question.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.answer);
        ui->asked.clear();
        ui->calls.clear();
        ui->answers = {step.answer};
        EXPECT_EQ(WebDataModule->createDemoTracks(true), step.result);
        ASSERT_EQ(ui->asked.size(), 1);
        EXPECT_EQ(ui->asked[0].title, QStringLiteral("Демо-треки уже в библиотеке"));
        EXPECT_EQ(ui->asked[0].buttons, (QStringList{QStringLiteral("Добавить недостающие"), QStringLiteral("Не надо")}));
        EXPECT_EQ(count(), before + step.added);
        if (step.call)
            EXPECT_EQ(ui->calls.value(0), QString::fromUtf8(step.call));
        else
            EXPECT_TRUE(ui->calls.isEmpty()) << ui->calls.join(QLatin1Char(',')).toStdString();
        // Nothing that was there is gone or changed.
        EXPECT_EQ(cell(QStringLiteral("select count(*) from playlist p join tracks t on t.id=p.originalId")).toInt(), 1);
        EXPECT_EQ(cell(QStringLiteral("select speech from tracks where id=") + QString::number(hourId)).toString(),
                  QStringLiteral("Своя начитка"));
        EXPECT_EQ(rowsOf(QStringLiteral("Объявление 1.mp3"), QStringLiteral("id")).size(), 6);
        EXPECT_EQ(App->Ini->readInteger(QStringLiteral("schedule"), QStringLiteral("formatЧАС"), 0), hourSchedule);
    }
    // The added jingle speaks the station's name as the others do; no schedule was added twice.
    EXPECT_EQ(rowsOf(QStringLiteral("Джингл свипер 2.mp3"), QStringLiteral("speech"))[0][0].toString(),
              QStringLiteral("101.5 - FM"));
    EXPECT_EQ(App->FDConnectionSchedule.scalar(QStringLiteral("select count(*) from schedules")).toLongLong(), schedules);
    EXPECT_FALSE(logText().contains(QStringLiteral("Нет демо-треков")));
}

TEST_F(FirstRunTest, NoDemoFolderOffersTheArchive)
{
    WebDataModule->demoFolderPath = folder.path() + QStringLiteral("no-such-folder");
    // Esc accepts the demo, which then finds no folder and leads to the second question; there 0
    // is the only button.
    ui->answers = {-1, 0};  // Esc on the first question, "Скачать" on the second
    EXPECT_FALSE(WebDataModule->createDemoTracks(false));
    ASSERT_EQ(ui->asked.size(), 2);
    EXPECT_EQ(ui->asked[1].title, QStringLiteral("Нет демо-треков в папке mp3"));
    EXPECT_EQ(ui->asked[1].buttons, QStringList{QStringLiteral("Скачать")});
    EXPECT_TRUE(ui->asked[1].closeButton);
    // The footer names the usual mp3 folder, not the missing path set in demoFolderPath.
    EXPECT_EQ(ui->asked[1].footer, QStringLiteral("Папка: ") + folder.path() + QStringLiteral("mp3"));
    ASSERT_EQ(ui->calls.size(), 1);
    // Only the scheme and the end of the address are checked, so its host can change without
    // breaking the test.
    EXPECT_TRUE(ui->calls[0].startsWith(QStringLiteral("open:https://"))) << ui->calls[0].toStdString();
    EXPECT_TRUE(ui->calls[0].endsWith(QStringLiteral("/ZRV/mp3.zip")));
    EXPECT_EQ(count(), 0);

    ui->asked.clear();
    ui->calls.clear();
    // Without dialogs there is no question to carry the download button, so a plain message is
    // left and nothing is opened.
    ui->dialogs = false;
    EXPECT_FALSE(WebDataModule->createDemoTracks(false));
    EXPECT_EQ(ui->calls, QStringList{QStringLiteral("message:Нет демо-треков в папке mp3! ")});
}

TEST_F(FirstRunTest, TheArchiveAddressMustBeAWebAddress)
{
    // The address comes from a setting, so its scheme has to be checked before use: a file:
    // address is refused with a log line and never reaches ui.
    App->Ini->writeString(QStringLiteral("system"), QStringLiteral("demoArchiveUrl"), QStringLiteral("file:///bin/sh"));
    WebDataModule->openDemoArchiveUrl();
    EXPECT_TRUE(ui->calls.isEmpty());
    EXPECT_TRUE(logText().contains(QStringLiteral("WebDataModule.openDemoArchiveUrl: не адрес в сети")));
}

TEST_F(FirstRunTest, SpeechPhrasesOfTheProfile)
{
    profile();
    // Blanks around the name must not be spoken: none of the phrases below contains them.
    App->Ini->writeString("main", "stationName", QStringLiteral("  Радио Волна "));
    const struct {
        // Numbers 20 to 43 are the hours of the day, 20 + hour: 20 is midnight, 32 noon and 43
        // eleven at night. 44 is the start of an hour without naming it. Numbers past the phrases,
        // such as 46 and 99, and the negative -1 give an empty string.
        int casse;
        const char* text;
    } table[] = {{0, "Радио Волна."}, {1, "101.5"}, {2, "Тверь"}, {3, "8 900 000 00 00"}, {4, "Радиоканал Волна"},
                 {5, "На Радио Волна <clock>"}, {6, "Радио Волна"}, {7, "Радио Волна"}, {9, "Радио Волна"},
                 {10, "Радио Волна"}, {11, "Радио Волна"}, {8, "101.5 - FM"}, {12, "101.5 - FM"},
                 {13, "Радио Волна. Телефон рекламной службы - 8 900 000 00 00."}, {14, "Радио Волна. - Новости"},
                 {15, "Новости"}, {16, "Радиоканал Волна"}, {17, "реклама"}, {18, ""}, {19, ""},
                 {20, "На Радио Волна - полночь"}, {32, "На Радио Волна - полдень"},
                 {43, "На Радио Волна - одиннадцать ночи"}, {44, "На Радио Волна - начало часа"},
                 {45, "Радиоканал - Радио Волна"}, {46, ""}, {99, ""}, {-1, ""}};
    for (const auto& c : table)
        EXPECT_EQ(TWebDataModule::getSpeech(c.casse), QString::fromUtf8(c.text)) << "phrase " << c.casse;
    // An empty profile speaks nothing but its fixed words.
    for (const char* key : {"stationName", "stationFreq", "stationNameTime"})
        App->Ini->deleteKey("main", key);
    EXPECT_EQ(TWebDataModule::getSpeech(6), QString());
    // The name falls away together with the blank before the dash, so the phrase does not start
    // with a space.
    EXPECT_EQ(TWebDataModule::getSpeech(20), QStringLiteral("- полночь"));
}

TEST_F(FirstRunTest, TheVoiceQuestionIsRemembered)
{
    EXPECT_TRUE(WebDataModule->isntallRHVoice(true));
    EXPECT_TRUE(App->Ini->readBool(QStringLiteral("tts"), QStringLiteral("RHVoiceAsked"), false));
}

}  // namespace
