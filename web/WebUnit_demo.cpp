/*
 * Fills the library with demo tracks from a folder and gives them texts to speak, with the file
 * names deciding nearly everything. createDemoTracks turns each name into a row through classify,
 * adds schedules and format tags, then asks the UI to build the air. spellDemoTracks matches the
 * same names to phrase numbers, and getSpeech builds those phrases from the station's settings.
 * Both track methods find the demo rows by the folder at the start of their filename, so the way
 * that path is written must not change between them. Dialogs go through one IFirstRunUi, made on
 * first use.
 */
#include "web/WebUnit.h"
#include "web/WebUnitCommon.h"

#include "core/AppUnit.h"
#include "web/FirstRunUi.h"
#include "web/QuestionnareUnit.h"
#include "core/Resources.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Sqlite.h"
#include "programme/ScheduleRules.h"
#include "programme/ScheduleStore.h"
#include "programming/ScheduleWelcome.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <cmath>

using zweb::logLine;

namespace {

const QString kMain = QStringLiteral("main");

bool starts(const QString& name, const char* text)
{
    return name.startsWith(QString::fromUtf8(text), Qt::CaseInsensitive);
}

bool has(const QString& name, const char* text) { return name.contains(QString::fromUtf8(text), Qt::CaseInsensitive); }

// A demo file's row as it goes into the library.
struct DemoRow {
    int type = 0;
    int lineIn = 0;
    int decro = 0;
    // In tenths of a second: the 42000 that classify sets for seventy minutes is 70 * 60 * 10.
    // Rows that play a file of the folder are inserted with 0.
    int duration = 0;
    int coldCut = 0;
    double deviation = 1.0;
    double volume = 1.0;
    int talkTime = 0;
    int scheduleId = 0;
    int protect = 0;
    // Starts as the path on disk; classify replaces it for line-in, stream and silence rows, which
    // do not play the demo file itself.
    QString filename;
    QString title;
};

// The row kind a file name gives; false when the file makes no row.
bool classify(const QString& name, DemoRow& r, const QString& mp3Stream)
{
    constexpr int kSeventyMinutes = 42000;
    // The start of the name picks the kind, and the first match ends the chain; words further on
    // only refine it. "Джингл часовой короткий.mp3" gives type 2, coldCut 1, decro 1 and a
    // deviation of 45 * kSecond.
    if (starts(name, "Zorvane")) {
        r.type = 1;
    } else if (starts(name, "Джингл")) {
        r.type = 2;
        // Sweepers and slow jingles keep coldCut at 0. The test is for the stem "медлен", so it
        // holds for different endings of the word.
        if (!has(name, "свипер") && !has(name, "медлен"))
            r.coldCut = 1;
        if (has(name, "часовой")) {
            r.deviation = 45 * zsys::kSecond;
            r.decro = 1;
        }
        // Comes after the hourly test, so a name with both phrases ends with 90 and not 45.
        if (has(name, "рекламная отбивка")) {
            r.deviation = 90 * zsys::kSecond;
            r.decro = 1;
        }
    } else if (starts(name, "добивка")) {
        r.type = 2;
    } else if (starts(name, "Реклама")) {
        r.type = 3;
        r.coldCut = 1;
    } else if (starts(name, "Объявление")) {
        r.type = 3;
        r.coldCut = 1;
        r.volume = 0.44;
        r.talkTime = 25;
    } else if (starts(name, "Программа") || starts(name, "Передача")) {
        r.type = 4;
        r.coldCut = 1;
    } else if (starts(name, "Подложка")) {
        r.type = 8;
    } else if (starts(name, "Трансляция")) {
        r.type = 5;
        r.lineIn = 1;
        r.duration = kSeventyMinutes;
        r.filename = QStringLiteral("linein");
    } else if (starts(name, "Интернет-поток")) {
        r.type = 5;
        r.lineIn = 1;
        r.duration = kSeventyMinutes;
        r.filename = mp3Stream;
    } else if (starts(name, "Новости") || starts(name, "Спецтрек")) {
        r.type = 5;
        // Only the silence track becomes a protected row with volume 0 and a fixed length; the
        // other names of this branch keep their file and the default values.
        if (has(name, "Тишина")) {
            r.protect = 1;
            r.volume = 0;
            r.duration = kSeventyMinutes;
            r.filename = QStringLiteral("silence");
        }
    } else {
        return false;
    }
    return true;
}

bool scheduleExists(int id)
{
    // The settings give 0 when no schedule was ever stored, so such an id is answered without a
    // query.
    if (id <= 0)
        return false;
    auto q = App->FDConnectionSchedule.query(QStringLiteral("select 1 from schedules where id=:ID"));
    q.bind(QStringLiteral(":ID"), id);
    return q.next();
}

int insertSchedule(const QString& title)
{
    auto& db = App->FDConnectionSchedule;
    auto q = db.query(QStringLiteral("insert into schedules (title) values (:TITLE)"));
    q.bind(QStringLiteral(":TITLE"), title);
    q.exec();
    // SQLite keeps the last row id per connection, so it has to be read before anything else is
    // inserted through db.
    return static_cast<int>(db.lastInsertRowId());
}

void insertDailyRule(int scheduleId, int minuteOfDay, int repeatMinutes)
{
    // The whole part of the day count is today, so the rule starts on the current date at
    // minuteOfDay and repeats without end. Minute 35 with a repeat of 60 means 00:35, 01:35 and so
    // on.
    const qint64 today = static_cast<qint64>(std::floor(zsys::Clock::nowDays()));
    zsched::insertRule(App->FDConnectionSchedule, scheduleId,
                       zsched::RuleSpec{zsched::minuteKey(today, minuteOfDay), repeatMinutes, zsched::kEndlessRepeats, 1});
}

QString idList(const QList<qint64>& ids)
{
    // The leading -1 keeps "in (...)" valid SQL when the list is empty, and it matches no row, as
    // row ids here are positive. Ids 7 and 9 give "-1,7,9".
    QString s = QStringLiteral("-1");
    for (qint64 id : ids)
        s += QLatin1Char(',') + QString::number(id);
    return s;
}

// The library rows of the demo folder: the exact folder, not its siblings, and no wildcards.
const QString kInDemoFolder = QStringLiteral(" where substr(filename,1,length(:PREFIX))=:PREFIX");

// The spoken text of a demo row, as a phrase number or a text of its own.
struct Spoken {
    // -1 means no phrase: the row then speaks text, which may be empty. From 0 up the number goes
    // to getSpeech and text is ignored.
    int phrase = -1;
    QString text;
    int talkTime = 0;
    int cutByTTS = 0;
};

}  // namespace

QString TWebDataModule::demoFolder() const
{
    // A folder set by hand that does not exist gives an empty result and does not fall back to the
    // resource. cleanPath takes off a trailing slash, which matters because the callers add their
    // own before comparing paths with the library.
    if (!demoFolderPath.isEmpty())
        return QFileInfo(demoFolderPath).isDir() ? QDir::cleanPath(demoFolderPath) : QString();
    return zorvaneResource(QStringLiteral("mp3"));
}

// The earlier object is destroyed here, so a reference taken from firstRunUi() before this call
// must not be used after it. Passing null makes the next firstRunUi() create the application's
// own.
void TWebDataModule::setFirstRunUi(std::unique_ptr<IFirstRunUi> ui) { firstRunUi_ = std::move(ui); }

IFirstRunUi& TWebDataModule::firstRunUi()
{
    if (!firstRunUi_)
        firstRunUi_ = createAppFirstRunUi();
    return *firstRunUi_;
}

QString TWebDataModule::getSpeech(int casse)
{
    // Throws when there is no settings file. The profile is read anew on each call, so a phrase
    // follows the settings as they are now, while rows already spelled keep their text until
    // spellDemoTracks runs again.
    auto& ini = zweb::settings();
    const auto key = [&](const char* k) { return ini.readString(kMain, QString::fromLatin1(k)).trimmed(); };
    const QString name = key("stationName");
    const QString freq = key("stationFreq");
    const QString nameTime = key("stationNameTime");
    QString s;
    switch (casse) {
    // Fixed parts stay even when a setting is empty: phrase 0 without a name is ".", and phrase 8
    // without a frequency is "- FM" after trimming. An empty result therefore does not tell
    // whether the profile is filled in, and createDemoTracks looks at stationName itself.
    case 0: s = name + QStringLiteral("."); break;
    case 1: s = freq; break;
    case 2: s = key("stationCity"); break;
    case 3: s = key("stationPhone"); break;
    case 4:
    case 16: s = key("stationImprint"); break;
    case 5: s = nameTime + QStringLiteral(" <clock>"); break;
    case 6: case 7: case 9: case 10: case 11: s = name; break;
    case 8: case 12: s = freq + QStringLiteral(" - FM"); break;
    case 13:
        s = name + QStringLiteral(". ") + QStringLiteral("Телефон рекламной службы - ") + key("stationPhone") +
            QStringLiteral(".");
        break;
    case 14: s = name + QStringLiteral(". - Новости"); break;
    case 15: s = QStringLiteral("Новости"); break;
    case 17: s = QStringLiteral("реклама"); break;
    case 44: s = nameTime + QStringLiteral(" - ") + getHumanTime(-2); break;
    case 45: s = QStringLiteral("Радиоканал - ") + name; break;
    default:
        // Phrases 20 to 43 are the hours 0 to 23, so 29 speaks hour 9. Any number without a case
        // of its own leaves s empty.
        if (casse >= 20 && casse <= 43)
            s = nameTime + QStringLiteral(" - ") + getHumanTime(casse - 20);
        break;
    }
    return s.trimmed();
}

bool TWebDataModule::isntallRHVoice(bool userClicked)
{
    Q_UNUSED(userClicked);
    zweb::settings().writeBool(QStringLiteral("tts"), QStringLiteral("RHVoiceAsked"), true);
    return true;
}

void TWebDataModule::openDemoArchiveUrl()
{
    const QString url = zweb::settings().readString(QStringLiteral("system"), QStringLiteral("demoArchiveUrl"),
                                                    QStringLiteral("https://zorvane.ru/ZRV/mp3.zip"));
    // A setting names it: only a web address goes to the browser, never a local file or program.
    const QUrl u(url);
    if (!u.isValid() || (u.scheme() != QStringLiteral("https") && u.scheme() != QStringLiteral("http"))) {
        logLine(QStringLiteral("WebDataModule.openDemoArchiveUrl: не адрес в сети: ") + zweb::shownUrl(url));
        return;
    }
    if (!firstRunUi().openUrl(url))
        logLine(QStringLiteral("WebDataModule.openDemoArchiveUrl: браузер не открылся для ") + zweb::shownUrl(url));
}

bool TWebDataModule::createDemoTracks(bool force)
{
    // App must exist and its track database must be open; settings() throws when there is no
    // settings file, before anything is asked or written.
    auto& db = App->FDConnectionTracks;
    auto& ini = zweb::settings();
    IFirstRunUi& ui = firstRunUi();
    if (!force) {
        // Any row counts, not only a demo one: a library with a single track of the station's own
        // is left alone unless force is set.
        if (db.scalar(QStringLiteral("select count(*) as c from tracks"), 0).toLongLong() >= 1)
            return false;
        logLine(QStringLiteral("WebDataModule.createDemoTracks надо загурзить демотреки"));
    }
    const QString folder = demoFolder();
    // The demo the library has already: its rows stay (playlist rows and spoken texts point at
    // them); only the files it lacks are added.
    QSet<QString> present;
    if (!folder.isEmpty()) {
        auto q = db.query(QStringLiteral("select distinct filename from tracks") + kInDemoFolder);
        // The slash belongs to the prefix here just as in the paths built for new rows, so present
        // can be compared with prefix + name character for character.
        q.bind(QStringLiteral(":PREFIX"), folder + QLatin1Char('/'));
        while (q.next())
            present.insert(q.textAt(0));
    }
    if (!present.isEmpty()) {
        if (ui.taskDialogsAvailable()) {
            TTaskDialog d;
            d.caption = QStringLiteral("Загрузить демо-треки");
            d.title = QStringLiteral("Демо-треки уже в библиотеке");
            d.text = QStringLiteral("Демо-треки, что уже есть, и строки плейлиста с ними останутся как есть. "
                                    "Добавить недостающие демо-треки?");
            d.buttons = {QStringLiteral("Добавить недостающие"), QStringLiteral("Не надо")};
            const int answer = ui.taskDialog(d);
            // The answer is the index of the button, so everything but the first button leaves the
            // library as it is. stopMe is read after the dialog because the program may have begun
            // to end while it was open.
            if (App->stopMe || answer != 0) {
                logLine(QStringLiteral("WebDataModule.createDemoTracks: демо-треки уже есть, оставлены как есть"));
                return false;
            }
        }
    } else if (ui.taskDialogsAvailable()) {
        TTaskDialog d;
        d.caption = QStringLiteral("Начало использования");
        d.title = QStringLiteral("Спасибо за выбор Зорвейн! для вашего радио");
        d.text = QStringLiteral("Для демонстрации программы мы приготовили 20 треков (музыка, джинглы, реклама). "
                                "Выставить демо-треки и создать примерный плейлист?");
        d.buttons = {QStringLiteral("Да, создать"), QStringLiteral("Не надо"), QStringLiteral("Я загружу свои")};
        d.expanderCaption = QStringLiteral("Что за треки?");
        d.expandedText = QStringLiteral("Демо-музыка и эффекты, свободные от лицензионных отчислений. Находятся в папке ZRV/mp3");
        // Answers follow the order of the buttons: 0 goes on to the loading, 1 leaves the library
        // alone, 2 lets the user add files of their own. Without task dialogs nothing is asked and
        // the loading starts at once.
        const int answer = ui.taskDialog(d);
        if (App->stopMe) {
            logLine(QStringLiteral("WebDataModule.createDemoTracks: программа завершается, демо-треки не созданы"));
            return false;
        }
        if (answer == 1)
            return false;
        if (answer == 2) {
            ui.addTrackFiles();
            return false;
        }
    }

    bool found = false;
    int added = 0;
    QSet<qint64> addedIds;
    if (!folder.isEmpty()) {
        const QString prefix = folder + QLatin1Char('/');
        // The new rows, their tags and the priorities belong to one transaction on the track
        // database, ended by the commit below. The settings written in between are not part of it.
        zsys::SqlTransaction tx(db);

        const auto formatSchedule = [&](const QString& tag, const QString& what) {
            // A station that has the demo keeps its hour and advert schedules as it edited them.
            if (!present.isEmpty() && scheduleExists(ini.readInteger(QStringLiteral("schedule"),
                                                                     QStringLiteral("format") + tag, 0)))
                return;
            // The id goes into the settings as schedule/format plus the tag, which is where the
            // next run looks for it. A stored id whose schedule has been deleted ends up here too
            // and is replaced by the new one.
            const int id = insertSchedule(what + QStringLiteral(" (формат ") + tag + QStringLiteral(")"));
            ini.writeInteger(QStringLiteral("schedule"), QStringLiteral("format") + tag, id);
            createScheduleFor(tag, id);
        };
        formatSchedule(QStringLiteral("ЧАС"), QStringLiteral("Часовой джингл"));
        formatSchedule(QStringLiteral("РЕК"), QStringLiteral("Рекламный блок"));

        QDir dir(folder);
        // Sorting by name fixes the order of the inserts and with it the order of the ids, which
        // spellDemoTracks relies on when it numbers the adverts.
        const QStringList files = dir.entryList({QStringLiteral("*.mp3")}, QDir::Files, QDir::Name);
        found = !files.isEmpty();
        const QString mp3Stream = ini.readString(QStringLiteral("audio"), QStringLiteral("inputMp3Stream"), QString());
        QMap<QString, QList<qint64>> tagged;
        QList<qint64> advertOpeners;
        auto insert = db.query(QStringLiteral(
            "insert into tracks (type, lineIn, decro, duration, coldCut, deviation, volume, talkTime, scheduleId, "
            "protected, filename, title, updated, comments) values (:TYPE, :LINEIN, :DECRO, :DURATION, :COLDCUT, "
            ":DEVIATION, :VOLUME, :TALKTIME, :SCHEDULEID, :PROTECTED, :FILENAME, :TITLE, now(), :COMMENTS)"));
        auto setFormat = db.query(QStringLiteral("update tracks set format=:FORMAT where id=:ID"));
        int counter = 0;
        for (const QString& name : files) {
            if (present.contains(prefix + name))
                continue;
            // One file can give several rows. counter is 0 for the first pass; a branch below may
            // raise it, and the loop then goes round again with the same name until it is back at
            // 0. Names that leave counter alone give one row.
            do {
                // Built anew for each pass, so the title suffix and the schedule of one copy do
                // not carry over to the next.
                DemoRow r;
                r.filename = prefix + name;
                r.title = TApp::getTitleFromFilename(r.filename);
                if (!classify(name, r, mp3Stream))
                    break;
                // A failed row is logged and not counted in added, and the loading goes on instead
                // of ending with the first error.
                try {
                    // The first pass sets 50 and still inserts its row, then each pass takes one
                    // off and inserts another until 0: 51 rows from one file, each with a format
                    // code drawn for itself.
                    if (r.type == 1 && has(name, "format_stub")) {
                        counter = counter == 0 ? 50 : counter - 1;
                    } else if (r.type == 3 && starts(name, "Объявление")) {
                        // The first pass inserts the advert as it is, without a schedule, and sets
                        // 5. The next five passes make the "Демо" copies numbered 5 down to 1, so
                        // one file gives six rows and five schedules.
                        if (counter == 0) {
                            counter = 5;
                        } else {
                            r.title += QStringLiteral(" Демо");
                            r.scheduleId = insertSchedule(QStringLiteral("Объявление Демо ") + QString::number(counter));
                            // Copies start two hours apart from 10:19. Copy 1 gets 600 + 19 = 619,
                            // which is 10:19; copy 5 gets 619 + 4 * 120 = 1099, which is 18:19.
                            // Each repeats after 600 minutes.
                            insertDailyRule(r.scheduleId, 10 * 60 + 19 + (counter - 1) * 120, 600);
                            --counter;
                        }
                    } else if (r.type == 3 && has(name, "Vuzareravadi")) {
                        r.scheduleId = insertSchedule(QStringLiteral("Vuzareravadi"));
                        // Starts at 00:35 and comes back every hour.
                        insertDailyRule(r.scheduleId, 35, 60);
                    }
                    // The prepared statement is used for all rows, and SQLite accepts new bindings
                    // only after a reset.
                    insert.reset();
                    insert.bind(QStringLiteral(":TYPE"), r.type);
                    insert.bind(QStringLiteral(":LINEIN"), r.lineIn);
                    insert.bind(QStringLiteral(":DECRO"), r.decro);
                    insert.bind(QStringLiteral(":DURATION"), r.duration);
                    insert.bind(QStringLiteral(":COLDCUT"), r.coldCut);
                    insert.bind(QStringLiteral(":DEVIATION"), r.deviation);
                    insert.bind(QStringLiteral(":VOLUME"), r.volume);
                    insert.bind(QStringLiteral(":TALKTIME"), r.talkTime);
                    insert.bind(QStringLiteral(":SCHEDULEID"), r.scheduleId);
                    insert.bind(QStringLiteral(":PROTECTED"), r.protect);
                    insert.bind(QStringLiteral(":FILENAME"), r.filename);
                    insert.bind(QStringLiteral(":TITLE"), r.title);
                    insert.bind(QStringLiteral(":COMMENTS"), QStringLiteral("демо-трек"));
                    insert.exec();
                    // Read at once, before the format update and the next insert, since the tags,
                    // the priorities and the later spelling all go by this id.
                    const qint64 id = db.lastInsertRowId();
                    ++added;
                    addedIds.insert(id);
                    if (r.type == 1) {
                        // Music gets six random digits from 0 to 2, for example "120021", out of
                        // 3^6 = 729 codes. demoRandom is a public member, so setting it to a fixed
                        // seed makes the codes repeatable.
                        QString code;
                        for (int i = 0; i < 6; ++i)
                            code += QChar(u'0' + int(demoRandom.bounded(3)));
                        setFormat.reset();
                        setFormat.bind(QStringLiteral(":FORMAT"), code);
                        setFormat.bind(QStringLiteral(":ID"), id);
                        setFormat.exec();
                    }
                    // Ids are only collected here and the tags written after the last file. The
                    // words are the ones classify looks at, so a row tagged ЧАС or РЕК also has
                    // the deviation and decro meant for it.
                    if (r.type == 2 && has(name, "часовой"))
                        tagged[QStringLiteral("ЧАС")] << id;
                    if (r.type == 2 && has(name, "рекламная отбивка")) {
                        tagged[QStringLiteral("РЕК")] << id;
                        advertOpeners << id;
                    }
                    if (r.type == 2 && has(name, "телефон рекламной"))
                        tagged[QStringLiteral("ТЕЛ")] << id;
                    if (r.type == 3 && has(name, "Объявление"))
                        tagged[QStringLiteral("ОБЪ")] << id;
                    if (r.type == 5 && has(name, "Спецтрек - подложка"))
                        tagged[QStringLiteral("ПОД")] << id;
                    if (has(name, "добивка"))
                        tagged[QStringLiteral("ДОБ")] << id;
                } catch (const zsys::SqlError& e) {
                    logLine(QStringLiteral("Ошибка createDemoTracks. ") + e.message() + QStringLiteral(" ") + e.trace());
                } catch (const std::exception& e) {
                    logLine(QStringLiteral("Ошибка createDemoTracks. ") + QString::fromUtf8(e.what()));
                }
            } while (counter > 0);
            counter = 0;
        }
        // One update per tag, in this order: a row in two lists keeps the later tag.
        for (const char* tag : {"ЧАС", "РЕК", "ТЕЛ", "ОБЪ", "ПОД", "ДОБ"}) {
            const QString t = QString::fromUtf8(tag);
            if (!tagged.contains(t))
                continue;
            // Tags without a row were skipped above, so the list holds at least one real id
            // besides the -1. A music row whose name has "добивка" loses its random code to the
            // tag here.
            auto up = db.query(QStringLiteral("update tracks set format=:FORMAT where id in (") + idList(tagged[t]) +
                               QStringLiteral(")"));
            up.bind(QStringLiteral(":FORMAT"), t);
            up.exec();
        }
        // Acts on the same rows as the РЕК tag but writes another column, so it does not disturb
        // the formats just set.
        if (!advertOpeners.isEmpty())
            db.exec(QStringLiteral("update tracks set priority=2 where id in (") + idList(advertOpeners) +
                    QStringLiteral(")"));
        tx.commit();
    }

    // At least one added row also means that addedIds is not empty. That matters because
    // spellDemoTracks takes an empty set as all demo rows and would rewrite texts the station has
    // edited.
    if (added > 0) {
        logLine(QStringLiteral("WebDataModule.createDemoTracks ") + QString::number(added) + QStringLiteral(" added"));
        ui.mytoast(QStringLiteral("Добавляем ") + QString::number(added) + QStringLiteral(" демо-треков"));
        // On a station that has its spoken name, the added jingles speak it as the others do.
        if (!present.isEmpty() && !ini.readString(kMain, QStringLiteral("stationName")).trimmed().isEmpty())
            spellDemoTracks(addedIds);
        // Comes after the commit and the spelling, so the rows and their spoken texts are in place
        // when the UI checks the tracks and builds the air.
        ui.sanitizeTracks();
        ui.generateAir(true);
    } else if (!present.isEmpty()) {
        logLine(QStringLiteral("WebDataModule.createDemoTracks: все демо-треки уже в библиотеке"));
        ui.mytoast(QStringLiteral("Все демо-треки уже в библиотеке"));
    } else if (ui.taskDialogsAvailable()) {
        TTaskDialog d;
        d.caption = QStringLiteral("Зорвейн");
        d.title = QStringLiteral("Нет демо-треков в папке mp3");
        d.text = QStringLiteral("Переустановите полный дистрибутив или скачайте архив треков");
        d.buttons = {QStringLiteral("Скачать")};
        d.closeButton = true;
        d.expanderCaption = QStringLiteral("Что это за треки?");
        d.expandedText = QStringLiteral("Авторские треки, свободные от лицензионных отчислений. Имитация песен, "
                                        "рекламы и джинглов, саундчек. Размер архива около 200Мб");
        d.footer = QStringLiteral("Папка: ") + App->ZorvanePath + QStringLiteral("mp3");
        d.footerWarning = true;
        if (ui.taskDialog(d) == 0)
            openDemoArchiveUrl();
    } else {
        ui.message(QStringLiteral("Нет демо-треков в папке mp3! "));
    }
    // Tells whether the folder holds mp3 files, not whether rows were added: with the whole demo
    // in the library already it is true while added is 0.
    return found;
}

void TWebDataModule::spellDemoTracks(const QSet<qint64>& onlyIds)
{
    auto& db = App->FDConnectionTracks;
    const QString folder = demoFolder();
    if (folder.isEmpty()) {
        logLine(QStringLiteral("spellDemoTracks: нет папки демо-треков"));
        return;
    }
    struct Row {
        qint64 id;
        QString name, title, speech;
    };
    QList<Row> rows;
    {
        // All rows are read into a list and the select ends with this block, before the updates
        // change the table it reads from.
        auto q = db.query(QStringLiteral("select id, filename, title, speech from tracks") + kInDemoFolder +
                          QStringLiteral(" order by id"));
        q.bind(QStringLiteral(":PREFIX"), folder + QLatin1Char('/'));
        while (q.next()) {
            const QString file = q.textAt(1);
            QString title = q.textAt(2);
            // Cuts a path or a "prefix:" from the title, up to the last backslash or colon. With
            // neither, both searches give -1, and mid(0) keeps the whole title.
            title = title.mid(std::max(title.lastIndexOf(QLatin1Char('\\')), title.lastIndexOf(QLatin1Char(':'))) + 1);
            if (!onlyIds.isEmpty() && !onlyIds.contains(q.integerAt(0)))
                continue;
            rows.push_back(Row{q.integerAt(0), file.mid(file.lastIndexOf(QLatin1Char('/')) + 1), title, q.textAt(3)});
        }
    }
    zsys::SqlTransaction tx(db);
    auto upTracks = db.query(QStringLiteral("update tracks set title=:TITLE,speech=:SPEECH,rebuildTTS=0,"
                                            "cutByTTS=:CUTBYTTS, talkTime=:TALKTIME where id=:ID"));
    // Playlist rows are copies that point at their track through originalId, so they need the same
    // change; otherwise rows already planned would keep the old title and text.
    auto upPlaylist = db.query(QStringLiteral("update playlist set title=:TITLE,speech=:SPEECH,rebuildTTS=0,"
                                              "cutByTTS=:CUTBYTTS, talkTime=:TALKTIME where originalId=:ID"));
    int advertNo = 0;
    for (Row& row : rows) {
        const QString& n = row.name;
        Spoken s;
        // A later match overwrites an earlier one, so the order of the tests below counts. A
        // negative cut leaves cutByTTS as it stands: 0, or what an earlier match has set.
        const auto set = [&s](int phrase, int talk, int cut) {
            s.phrase = phrase;
            s.talkTime = talk;
            if (cut >= 0)
                s.cutByTTS = cut;
        };
        if (starts(n, "Джингл")) {
            if (has(n, "часовой") && has(n, "длинный"))
                set(5, 75, 0);
            if (has(n, "часовой") && has(n, "короткий"))
                set(6, 80, 0);
            // The dot is the one before the extension, so this takes the name that ends in this
            // word and leaves "энергичный короткий" to the next test.
            if (has(n, "энергичный."))
                set(7, 45, 0);
            if (has(n, "энергичный короткий"))
                set(8, 40, 0);
            if (has(n, "Танцевальный"))
                set(9, 70, 0);
            if (has(n, "Пробуждение"))
                set(10, 55, 0);
            if (has(n, "Медленный"))
                set(11, 35, 0);
            if (has(n, "свипер 4"))
                set(12, 30, 0);
            if (has(n, "свипер 2"))
                set(12, 40, 0);
            if (has(n, "рекламная отбивка"))
                set(17, 25, 0);
            if (has(n, "телефон рекламной"))
                set(13, 28, 1);
        } else if (starts(n, "добивка")) {
            set(11, 60, 0);
        } else if (starts(n, "Объявление") && has(row.title, "Демо")) {
            // Numbers run down in id order: five copies get 4, 3, 2, 1 and 0, and a sixth would
            // start again at 4. Only rows in the list count, so a call with onlyIds numbers just
            // those.
            advertNo = advertNo <= 0 ? 4 : advertNo - 1;
            s.text = QStringLiteral("Это рекламное объявление номер ") + QString::number(advertNo) +
                     QStringLiteral(". Спешите в наш магазин. Работаем круглосуточно. Для нас важен каждый покупатель!");
            // The new title still contains "Демо", which the condition of this branch needs to
            // find the row again on the next run.
            row.title = QStringLiteral("Объявление - Демо Номер ") + QString::number(advertNo);
            s.talkTime = 25;
            s.cutByTTS = 1;
        } else if (starts(n, "Подложка") || starts(n, "Новости") || starts(n, "Спецтрек") || starts(n, "Трансляция")) {
            if (has(n, "Новости - Заставка"))
                set(14, 35, 0);
            if (has(n, "Новости - Концовка"))
                set(15, 30, 0);
            if (has(n, "Лицензия"))
                set(16, 25, 1);
            // Passes -1 so that a name which also has "Лицензия" takes phrase 45 and talk time 30
            // but keeps the cutByTTS of 1 set just above.
            if (has(n, "СМИ короткий"))
                set(45, 30, -1);
        }
        const QString speech = s.phrase >= 0 ? getSpeech(s.phrase) : s.text;
        // Skips rows that had no text and get none, such as plain music. A row with an old text
        // and no matching phrase is still written, which clears the text; an unchanged text is
        // written too, as its talk time and cut may differ.
        if (row.speech == speech && speech.isEmpty())
            continue;
        // Both statements take the same five parameters, so one set of bindings serves the track
        // and its playlist copies.
        for (auto* q : {&upTracks, &upPlaylist}) {
            q->reset();
            q->bind(QStringLiteral(":TITLE"), row.title);
            q->bind(QStringLiteral(":SPEECH"), speech);
            q->bind(QStringLiteral(":CUTBYTTS"), s.cutByTTS);
            q->bind(QStringLiteral(":TALKTIME"), s.talkTime);
            q->bind(QStringLiteral(":ID"), row.id);
            q->exec();
        }
    }
    tx.commit();
    // The count is of the rows gone through, with the skipped ones included. The checks are
    // restarted only after the commit, when the new texts are in the database.
    if (!rows.isEmpty()) {
        logLine(QStringLiteral("spellDemoTracks: вписан TTS в треков ") + QString::number(rows.size()));
        firstRunUi().restartTrackChecks(1500);
    }
}

void TWebDataModule::createStationProfile(int casse, QWidget* owner)
{
    logLine(QStringLiteral("WebDataModule.createStationProfile(") + QString::number(casse) + QStringLiteral(")"));
    if (App)
        App->SplashMove(true);
    IFirstRunUi& ui = firstRunUi();
    if (casse == 0 && ui.taskDialogsAvailable()) {
        TTaskDialog d;
        d.caption = QStringLiteral("Завершение настройки");
        d.title = QStringLiteral("Создание начиток в джинглы");
        d.text = QStringLiteral("Программа произнесёт название станции, частоту и рекламный телефон голосом вашей "
                                "системы. Это бесплатно и займёт полминуты.");
        d.buttons = {QStringLiteral("Да, зорвейн"), QStringLiteral("Не надо")};
        d.expanderCaption = QStringLiteral("Что за голос?");
        d.expandedText = QStringLiteral("Используется встроенный в вашу операционную систему синтезатор голоса. Он "
                                        "может понравиться не всем. Другие голоса будут доступны в следующей версии");
        // Consent goes on as casse 10, which passes over this question and opens the
        // questionnaire.
        if (ui.taskDialog(d) == 0)
            createStationProfile(10, owner);
        return;
    }
    // casse 0 gets here only when task dialogs are not available; the questionnaire then opens
    // without the offer before it.
    if (casse == 10 || casse == 0 || casse == 2) {
        // The form of the last call is kept after its dialog closes and goes only now. QPointer
        // turns null when an owner has already destroyed the form, so it is not deleted twice, and
        // deleting null does nothing.
        delete QuestionnareForm.data();
        QuestionnareForm = new TQuestionnareForm(owner);
        // The flags have to be set before execModal, which returns only once the dialog is closed.
        if (casse == 2) {
            QuestionnareForm->showPanel2 = true;
        } else {
            QuestionnareForm->forceRecreate = true;
            QuestionnareForm->showPanel2 = false;
            QuestionnareForm->showPanel1 = true;
        }
        ui.execModal(*QuestionnareForm);
    } else if (casse == 1) {
        // Lives on the stack and is destroyed at the end of this block, so it leaves the owner's
        // children before the owner could delete it.
        TScheduleWelcomeForm welcome(owner);
        ui.execModal(welcome);
    }
    if (App)
        App->SplashMove(false);
}
