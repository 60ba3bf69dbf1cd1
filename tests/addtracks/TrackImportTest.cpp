/*
 * Checks how files become rows of the tracks table: which lists are refused and what the user is
 * told, how rows go in by batches, and what stays after a failed insert. A typical import case
 * writes small files, starts the import, drains the step queue, then compares database rows and
 * recorded calls. Total row counts are measured against a count taken beforehand, so rows already
 * present do not matter. The later cases, on special tracks, stream addresses, announcements and
 * recent files, call their functions directly and need no queued steps.
 */
#include "ImportHarness.h"

namespace {

class TrackImportTest : public ImportFixture {};

TEST_F(TrackImportTest, FilesAreRegisteredInTheShownTabTitledFromTheirNames)
{
    const int before = count("select count(*) from tracks");
    // The first name carries a track number to show that it is left out of the title, while the
    // second has nothing to strip but its extension.
    const QStringList files = {makeFile("01 - Первая песня.mp3"), makeFile("Вторая.mp3")};
    ASSERT_TRUE(import->importTrackFiles(files, 4, 7));
    steps.drain();

    EXPECT_EQ(count("select count(*) from tracks"), before + 2);
    auto q = db().query("select filename,title,type,userId,updated,hidden from tracks order by id desc limit 2");
    QStringList titles;
    while (q.next()) {
        EXPECT_TRUE(files.contains(q.text("filename")));
        titles << q.text("title");
        EXPECT_EQ(q.integer("type"), 4);
        EXPECT_EQ(q.integer("userId"), 7);
        // Equality holds only while the clock reads the same at the insert and here, so a clock
        // running on between them would break this check.
        EXPECT_DOUBLE_EQ(q.real("updated"), zsys::Clock::nowDays());
        EXPECT_EQ(q.integer("hidden"), 0);
    }
    // Rows are read newest first, so the titles come in the reverse of the list's order.
    EXPECT_EQ(titles, QStringList({"Вторая", "Первая песня"}));
    EXPECT_EQ(ui.hints, QStringList({"trash|Загружено 2 трек(ов)"}));
    ASSERT_EQ(ui.located.size(), 1u);
    // The view is moved once for the whole list, to the row inserted last.
    EXPECT_EQ(ui.located.back(), count("select max(id) from tracks"));
    EXPECT_EQ(ui.checkPace, 1000);
    EXPECT_EQ(ui.noticeShown, 1);
    EXPECT_EQ(ui.noticeHidden, 1);
    EXPECT_FALSE(import->busy());
}

TEST_F(TrackImportTest, AMissingFileStopsTheImportBeforeAnyInsert)
{
    const int before = count("select count(*) from tracks");
    QStringList files = makeFiles(3);
    // After this insertion files[2] is the missing one, with two good files before it and one
    // after, so a row for either of the first two would show that inserting began before the check
    // was complete.
    files.insert(2, folder.path() + "new/нет такого.mp3");
    files << folder.path() + "new";  // a folder is no file either
    EXPECT_FALSE(import->importTrackFiles(files, 1, 0));
    // Nothing should be waiting after a refusal; draining makes any insert left in the queue show
    // up in the count below.
    steps.drain();

    EXPECT_EQ(count("select count(*) from tracks"), before);
    // Two paths are unusable, yet only the first is reported, since checking ends there.
    ASSERT_EQ(ui.errors.size(), 1);
    EXPECT_EQ(ui.errors[0], "Добавление треков|Файл не читается! Попробуйте скопировать с другим именем.\n\r" + files[2]);
    // A refused list must take the notice down as well, or it would stay on screen.
    EXPECT_EQ(ui.noticeHidden, 1);
    EXPECT_EQ(ui.checkPace, 0);
    EXPECT_TRUE(ui.hints.isEmpty());
}

TEST_F(TrackImportTest, AFileAlreadyInTheTabStopsTheImportAndIsShownButTheSpecialTabTakesItAgain)
{
    const QStringList files = makeFiles(3);
    const int known = addTrack(files[1], 1);
    addTrack(files[0], 1, 1);  // hidden rows and other tabs do not count
    addTrack(files[2], 2);
    const int before = count("select count(*) from tracks");

    // With its only file already in the tab the list has nothing to add, so the call returns
    // false, names the file without its folder and shows the existing row.
    EXPECT_FALSE(import->importTrackFiles({files[1]}, 1, 0));
    EXPECT_EQ(count("select count(*) from tracks"), before);
    EXPECT_EQ(ui.messages, QStringList({"Такой файл уже есть:\n\rsong 001.mp3"}));
    EXPECT_EQ(ui.shown, std::vector<int>({known}));

    // The same files, each with a row in another tab or a hidden one, all go into tab 5.
    ASSERT_TRUE(import->importTrackFiles(files, 5, 0));
    steps.drain();
    EXPECT_EQ(count("select count(*) from tracks"), before + 3);
    // This count is absolute, so the case relies on the database holding no rows of type 5 at the
    // start.
    EXPECT_EQ(count("select count(*) from tracks where type=5"), 3);
}

TEST_F(TrackImportTest, AListImportedAgainAddsTheMissingFilesAndNamesTheOnesAlreadyThere)
{
    const QStringList files = makeFiles(5);
    addTrack(files[0], 1);
    addTrack(files[3], 1);
    const int before = count("select count(*) from tracks");

    // Two of the five are known, so the call still succeeds and goes on with the remaining three.
    ASSERT_TRUE(import->importTrackFiles(files, 1, 0));
    steps.drain();
    EXPECT_EQ(count("select count(*) from tracks"), before + 3);
    for (const QString& f : files) {
        auto q = db().query("select count(*) from tracks where type=1 and filename=?");
        q.bind(1, f);
        ASSERT_TRUE(q.next());
        // Exactly one row per file catches both a file left out and a known file inserted twice.
        EXPECT_EQ(q.value(0).toInt(), 1) << f.toStdString();
    }
    EXPECT_EQ(ui.messages, QStringList({"Такой файл уже есть:\n\rsong 000.mp3\n\rsong 003.mp3\n\rОстальные добавляются: 3"}));
    // Unlike a list with nothing new, a partly known one does not jump to an existing row.
    EXPECT_TRUE(ui.shown.empty());
}

TEST_F(TrackImportTest, FortyFiveFilesReportEveryTenthAndAShortListEveryFile)
{
    ASSERT_TRUE(import->importTrackFiles(makeFiles(45), 1, 0));
    steps.drain();
    QStringList seen;
    for (const auto& p : ui.progress)
        seen << QString("%1/%2 %3 %4").arg(p.left).arg(p.total).arg(p.status, p.notice);
    // Each of the two passes reports before files 0, 10, 20, 30 and 40, and none reports 45 of 45.
    // Percentages are rounded: 30 of 45 is 66.7, shown as 67, and 10 of 45 is 22.2, shown as 22.
    const QStringList want = {
        "45/45 Предзагрузка треков 0% 0% (0 из 45)", "35/45 Предзагрузка треков 22% 22% (10 из 45)",
        "25/45 Предзагрузка треков 44% 44% (20 из 45)", "15/45 Предзагрузка треков 67% 67% (30 из 45)",
        "5/45 Предзагрузка треков 89% 89% (40 из 45)", "45/45 Загрузка треков 0% 0% (0 из 45)",
        "35/45 Загрузка треков 22% 22% (10 из 45)", "25/45 Загрузка треков 44% 44% (20 из 45)",
        "15/45 Загрузка треков 67% 67% (30 из 45)", "5/45 Загрузка треков 89% 89% (40 из 45)"};
    EXPECT_EQ(seen, want);

    ui.progress.clear();
    // A different stem keeps these files from counting as already present in the tab. Four files
    // over two passes give the eight reports, and index 2 is the first pass with two files done.
    ASSERT_TRUE(import->importTrackFiles(makeFiles(4, "short"), 1, 0));
    steps.drain();
    EXPECT_EQ(ui.progress.size(), 8u);
    EXPECT_EQ(ui.progress[2].status, "Предзагрузка треков 50%");  // 2 of 4, halves to even
}

TEST_F(TrackImportTest, RowsGoInBatchesWithTheEventLoopTurningBetweenThem)
{
    import->batchSize = 250;
    const int before = count("select count(*) from tracks");
    ASSERT_TRUE(import->importTrackFiles(makeFiles(600), 1, 0));
    // The first batch goes in during the call itself, before any queued step has run; 600 rows at
    // 250 a batch then leave 250 and 100 for two steps.
    EXPECT_EQ(count("select count(*) from tracks"), before + 250);
    EXPECT_TRUE(import->busy());
    // Another list while one is going in is refused, not mixed in.
    EXPECT_FALSE(import->importTrackFiles(makeFiles(2, "later"), 1, 0));
    // The refusal is the only message so far, and the counts below show that it leaves the running
    // import undisturbed.
    EXPECT_EQ(ui.messages.size(), 1);
    ASSERT_TRUE(steps.runOne());
    EXPECT_EQ(count("select count(*) from tracks"), before + 500);
    ASSERT_TRUE(steps.runOne());
    EXPECT_EQ(count("select count(*) from tracks"), before + 600);
    // The step that inserts the last rows also finishes the import, so no closing step is left
    // waiting.
    EXPECT_FALSE(steps.runOne());
    EXPECT_FALSE(import->busy());
    EXPECT_EQ(ui.hints, QStringList({"trash|Загружено 600 трек(ов)"}));
}

TEST_F(TrackImportTest, AnInsertFailingMidwayKeepsTheEarlierRowsAndInsertsNoMore)
{
    import->batchSize = 10;
    // Refuses the 26th file, numbered 025. With batches of ten that falls in the middle of the
    // third, so the case covers rows kept from finished batches and from the one that broke off.
    // The abort undoes only the failing insert and leaves an open transaction open.
    db().exec("create trigger refuse before insert on tracks when new.filename like '%song 025%' "
              "begin select raise(abort,'отказано'); end");
    const int before = count("select count(*) from tracks");
    // True although the import fails later: the first ten rows go in without trouble and the error
    // comes up in a queued step.
    ASSERT_TRUE(import->importTrackFiles(makeFiles(40), 1, 0));
    steps.drain();

    // Files 000 to 024 stay, including the five inserted in the third batch before the failure.
    EXPECT_EQ(count("select count(*) from tracks"), before + 25);
    EXPECT_EQ(count("select count(*) from tracks where filename like '%song 024%'"), 1);
    EXPECT_EQ(count("select count(*) from tracks where filename like '%song 026%'"), 0);
    // The database's own text ends the message, and this is the only hint: no count of loaded
    // tracks is announced after a failure.
    EXPECT_EQ(ui.hints, QStringList({"spinner|OpenDialog1: Ошибка 0031. Не загружается. отказано"}));
    EXPECT_TRUE(ui.logs.contains("OpenDialog1: Ошибка 0031. Не загружается. отказано"));
    EXPECT_EQ(ui.located.back(), count("select max(id) from tracks"));
    EXPECT_FALSE(import->busy());
    EXPECT_EQ(ui.noticeHidden, 1);
    // The connection is usable afterwards.
    db().exec("drop trigger refuse");
    ASSERT_TRUE(import->importTrackFiles(makeFiles(1, "after"), 1, 0));
    steps.drain();
    // The 25 rows kept earlier plus this one; a transaction left open or a busy flag left set by
    // the failure could stop it.
    EXPECT_EQ(count("select count(*) from tracks"), before + 26);
}

TEST_F(TrackImportTest, SpecialTracksHaveTheirFilesLevelsAndLengths)
{
    using S = TTrackImport::Special;
    const struct {
        S kind;
        const char* filename;
        int lineIn;
        double volume;
        int duration;
        const char* title;
    } cases[] = {
        {S::LineIn, "linein", 1, 1.0, 42000, "Трансляция с Line In 05.03.2026"},
        {S::Stream, "https://radio.example/live", 1, 0.65, 360000, "Трансляция интернет-потока 05.03.2026"},
        {S::Silence, "silence", 0, 0.0, 42000, "Тишина 05.03.2026"},
    };
    for (const auto& c : cases) {
        // The date is passed in, so the expected titles can be written out whatever day the test
        // runs.
        const QString title = TTrackImport::defaultTitle(c.kind, QDate(2026, 3, 5));
        EXPECT_EQ(title, QString::fromUtf8(c.title));
        // The same level, 0.65, is passed for every kind, but only the stream keeps it: line-in is
        // stored at 1.0 and silence at 0.
        const int id = import->insertSpecialTrack(c.kind, c.filename, title, 5, 0.65);
        auto q = db().query("select filename,title,type,lineIn,volume,duration,updated from tracks where id=?");
        q.bind(1, id);
        ASSERT_TRUE(q.next());
        // For a stream this column holds the address, for the other two a fixed word, so none of
        // them names a file on disk.
        EXPECT_EQ(q.text("filename"), QString(c.filename));
        EXPECT_EQ(q.text("title"), title);
        EXPECT_EQ(q.integer("type"), 5);
        EXPECT_EQ(q.integer("lineIn"), c.lineIn);
        EXPECT_DOUBLE_EQ(q.real("volume"), c.volume);
        EXPECT_EQ(q.integer("duration"), c.duration);
        EXPECT_DOUBLE_EQ(q.real("updated"), zsys::Clock::nowDays());
    }
}

TEST_F(TrackImportTest, OnlyAnHttpAddressIsAStream)
{
    // An empty answer means the address is accepted; otherwise the text says what is wrong. Blank
    // input counts as a problem, and the scheme is compared without regard to case.
    EXPECT_FALSE(TTrackImport::streamProblem("").isEmpty());
    EXPECT_FALSE(TTrackImport::streamProblem("   ").isEmpty());
    EXPECT_FALSE(TTrackImport::streamProblem("ftp://radio.example/live").isEmpty());
    EXPECT_FALSE(TTrackImport::streamProblem("/home/radio/live.mp3").isEmpty());
    EXPECT_TRUE(TTrackImport::streamProblem("http://radio.example:8000/live").isEmpty());
    EXPECT_TRUE(TTrackImport::streamProblem("HTTPS://radio.example/live").isEmpty());
}

TEST_F(TrackImportTest, TheTemplateIsAVisibleAdvertOfTheAnnouncementFormatWithoutSpeech)
{
    // Columns named like the compared values would be read in place of them in a text-built query.
    db().exec("alter table tracks add column \"ОБЪ\" VARCHAR");
    // Hides the rows already there, so only those added below can be chosen.
    db().exec("update tracks set hidden=1");
    // Speech is a QVariant so that a row can hold null as well as an empty string.
    auto add = [&](const QString& title, int type, const QString& format, const QVariant& speech, int hidden) {
        // The extra column holds 'x' in each added row, so a query that compared format with that
        // column instead of the text would find no template.
        auto q = db().query("insert into tracks (title,type,format,speech,hidden,filename,\"ОБЪ\") values (?,?,?,?,?,'bed.mp3','x')");
        q.bind(1, title).bind(2, type).bind(3, format).bind(4, speech).bind(5, hidden);
        q.exec();
        return int(db().lastInsertRowId());
    };
    EXPECT_FALSE(import->announcementTemplate());
    // Each of these four rows misses one condition only: it has speech, is hidden, has another
    // type or has another format. A check dropped from the query would therefore let one through.
    add("со словами", 3, "ОБЪ", "Текст", 0);
    add("скрытая", 3, "ОБЪ", "", 1);
    add("песня", 1, "ОБЪ", "", 0);
    add("другой формат", 3, "РЕК", "", 0);
    EXPECT_FALSE(import->announcementTemplate());
    // Null speech counts as no speech, so this row qualifies.
    const int bed = add("подложка", 3, "ОБЪ", QVariant(), 0);
    const auto t = import->announcementTemplate();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->id, bed);
    EXPECT_EQ(t->title, "подложка");
}

TEST_F(TrackImportTest, AnAnnouncementCopiesItsTemplateWithTheTitleAndTextAndNoSpeechYet)
{
    // The template has rebuildTTS set to 1 and leaves cutByTTS out, so the values expected in the
    // copy cannot simply have been carried over from it.
    auto q = db().query("insert into tracks (title,type,format,filename,volume,fadeOutPos,duration,rebuildTTS,comments) "
                        "values ('подложка',3,'ОБЪ','bed.mp3',0.7,12.5,300,1,'заметка')");
    q.exec();
    const int bed = int(db().lastInsertRowId());
    const int id = import->createAnnouncement(bed, "Объявление #5", "Магазин открыт до девяти");
    // A higher id shows that a new row was made instead of the template being altered.
    ASSERT_GT(id, bed);
    auto r = db().query("select title,type,format,filename,volume,fadeOutPos,duration,speech,rebuildTTS,cutByTTS,comments "
                        "from tracks where id=?");
    r.bind(1, id);
    ASSERT_TRUE(r.next());
    EXPECT_EQ(r.text("title"), "Объявление #5");
    EXPECT_EQ(r.text("speech"), "Магазин открыт до девяти");
    // These two are set by the copying; type, format, file, levels and comments below come from
    // the template.
    EXPECT_EQ(r.integer("rebuildTTS"), 0);
    EXPECT_EQ(r.integer("cutByTTS"), 1);
    EXPECT_EQ(r.integer("type"), 3);
    EXPECT_EQ(r.text("format"), "ОБЪ");
    EXPECT_EQ(r.text("filename"), "bed.mp3");
    EXPECT_DOUBLE_EQ(r.real("volume"), 0.7);
    EXPECT_DOUBLE_EQ(r.real("fadeOutPos"), 12.5);
    EXPECT_EQ(r.integer("duration"), 300);
    EXPECT_EQ(r.text("comments"), "заметка");
    // The template itself is unchanged.
    EXPECT_EQ(db().scalar(QString("select title from tracks where id=%1").arg(bed)).toString(), "подложка");
}

TEST(RecentFiles, TheNewestFilesUnderTheWindowAreChosenAtMostTen)
{
    const QDateTime now(QDate(2026, 3, 5), QTime(12, 0, 0));
    std::vector<zmain::FileStamp> files;
    // Ages run from 14 minutes for n0 down to 1 minute for n13, so a higher number means a newer
    // file.
    for (int i = 0; i < 14; ++i)
        files.push_back({QString("n%1.mp3").arg(i), now.addSecs(-60 * (14 - i))});
    files.push_back({"edge.mp3", now.addSecs(-6912)});
    files.push_back({"inside.mp3", now.addSecs(-6911)});
    // A time ahead of now and an invalid time must both be left out; were the future one accepted,
    // it would come first as the newest.
    files.push_back({"future.mp3", now.addSecs(60)});
    files.push_back({"bad.mp3", QDateTime()});
    const QStringList got = zmain::recentFiles(files, now);
    EXPECT_EQ(got.size(), 10);
    EXPECT_EQ(got.first(), "n13.mp3");
    // Ten files from n13 down reach n4, so inside.mp3 is crowded out here although its age is
    // allowed.
    EXPECT_EQ(got.last(), "n4.mp3");
    // With only two files the limit of ten plays no part and the age decides: 6911 seconds is
    // still accepted, 6912 is not.
    EXPECT_EQ(zmain::recentFiles({{"inside.mp3", now.addSecs(-6911)}, {"edge.mp3", now.addSecs(-6912)}}, now),
              QStringList({"inside.mp3"}));
    EXPECT_TRUE(zmain::recentFiles({{"old.mp3", now.addDays(-1)}}, now).isEmpty());
}

}  // namespace
