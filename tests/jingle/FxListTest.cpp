// The bed list: what it shows, deleting to the trash, adding files, the track properties.
#include "FxHarness.h"

#include <QSaveFile>

namespace {

// Adds two helpers: the ids in the order the list shows them, and a small file that exists but
// holds no sound, which is enough where nothing is played.
class FxListTest : public FxFixture {
protected:
    QList<int> listedIds()
    {
        QList<int> ids;
        // The list's rows are counted from 1, so the last is RecordCount() itself.
        for (int r = 1; r <= fx->bedSource.RecordCount(); ++r)
            ids << fx->bedSource.IdAt(r);
        return ids;
    }
    QString touch(const QString& name)
    {
        QSaveFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("ID3");
        // QSaveFile puts the file in place only on commit; before that the name does not exist.
        EXPECT_TRUE(f.commit());
        return path(name);
    }
};

TEST_F(FxListTest, TheListShowsBedsAndTheTypesOfTheTickedBoxes)
{
    // The personal box shows type 7 tracks of user 0 and of this user only, so the track of user 9
    // below must stay out in every step.
    App->Ini->writeInteger("main", "deejayId", 3);
    const int song = track("song", "s.mp3", 1);
    const int special = track("special", "sp.mp3", 5);
    const int anyonesOwn = track("own0", "o0.mp3", 7, 1.0, 0);
    const int mine = track("own3", "o3.mp3", 7, 1.0, 3);
    track("own9", "o9.mp3", 7, 1.0, 9);
    const int bed = track("bed", "b.mp3", 8);
    // Type 6 is the trash, which no box brings into the list.
    track("archived", "a.mp3", 6);
    create();
    EXPECT_EQ(listedIds(), (QList<int>{bed}));

    const struct {
        int tag;
        bool on;
        QList<int> ids;
    } steps[] = {
        {1, true, {song, bed}},
        {5, true, {song, special, bed}},
        {7, true, {song, special, anyonesOwn, mine, bed}},
        {1, false, {special, anyonesOwn, mine, bed}},
        {5, false, {anyonesOwn, mine, bed}},
    };
    // The steps build on each other: ticking 1, 5 and 7 adds their types to the beds, then
    // unticking 1 and 5 takes songs and specials out again.
    for (const auto& s : steps) {
        fx->checkBoxClick(s.tag, s.on);
        EXPECT_EQ(listedIds(), s.ids) << s.tag << s.on;
        // The default is the opposite of the expected value, so a setting that was not written
        // fails.
        EXPECT_EQ(App->Ini->readBool("fx", "tracks" + QString::number(s.tag), !s.on), s.on);
    }
    // The boxes come back ticked as they were left.
    fx = std::make_unique<TFxCore>(fxUi, *fxEngine, scheduler, FxAir{});
    fx->FormCreate();
    EXPECT_FALSE(fxUi.last.tracks1);
    EXPECT_FALSE(fxUi.last.tracks5);
    EXPECT_TRUE(fxUi.last.tracks7);
    EXPECT_EQ(listedIds(), (QList<int>{anyonesOwn, mine, bed}));
}

TEST_F(FxListTest, TheListOpensOnTheChosenBed)
{
    track("a", "a.mp3");
    const int b = track("b", "b.mp3");
    track("c", "c.mp3");
    App->Ini->writeInteger("fx", "playerID", b);
    create();
    // The stored id selects the row as well as the bed; it is the middle one, so neither the first
    // nor the last row can pass by chance.
    EXPECT_EQ(fx->bedSource.CurrentId(), b);
    EXPECT_EQ(fxUi.last.ID, b);
}

TEST_F(FxListTest, DeleteMovesABedToTheTrash)
{
    const int bed = track("bed", "b.mp3");
    create();
    chooseInList(bed);
    fx->deleteKey();
    EXPECT_EQ(trackType(bed), 6);
    EXPECT_EQ(fxUi.hints, QStringList{QStringLiteral("Удалено в корзину")});
    EXPECT_TRUE(listedIds().isEmpty());
}

TEST_F(FxListTest, DeleteOnARowOfAnotherTypeNamesItsSectionAndChangesNothing)
{
    const int song = track("song", "s.mp3", 1);
    const int own = track("own", "o.mp3", 7);
    create();
    // Without the ticked boxes neither row would be listed and chooseInList would fail.
    fx->checkBoxClick(1, true);
    fx->checkBoxClick(7, true);
    chooseInList(song);
    fx->deleteKey();
    chooseInList(own);
    fx->deleteKey();
    // Each refusal adds one hint named after the row's own type: 1 is a song, 7 is personal.
    EXPECT_EQ(fxUi.hints, (QStringList{QStringLiteral("Нельзя. Удаляйте в разделе песня"),
                                       QStringLiteral("Нельзя. Удаляйте в разделе личное")}));
    EXPECT_EQ(trackType(song), 1);
    EXPECT_EQ(trackType(own), 7);
    EXPECT_EQ(listedIds().size(), 2);
}

TEST_F(FxListTest, AddingFilesStopsAtAMissingOneAndKeepsTheFilesBeforeIt)
{
    App->Ini->writeInteger("main", "deejayId", 4);
    const QString a = touch("01 Первая подложка.mp3");
    const QString c = touch("Третья.mp3");
    create();
    QString folder;
    // Opens the dialog state and hands back the last used folder, empty at first. Until addFileEnd
    // clears dialogOpen, a second call is refused.
    ASSERT_TRUE(fx->addFileBegin(folder));
    EXPECT_TRUE(folder.isEmpty());
    EXPECT_FALSE(fx->addFileBegin(folder)) << "the dialog is already open";
    // The missing file stands in the middle, so the test sees both the file kept before it and the
    // one never reached after it.
    fx->addFileEnd({a, path("missing.mp3"), c});
    EXPECT_FALSE(fx->dialogOpen);

    auto q = App->FDConnectionTracks.query("select id,filename,title,type,userId,updated from tracks");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.text("filename"), a);
    // The title comes from the file name without its leading number and extension.
    EXPECT_EQ(q.text("title"), QStringLiteral("Первая подложка"));
    EXPECT_EQ(q.integer("type"), 8);
    EXPECT_EQ(q.integer("userId"), 4);
    EXPECT_GT(q.real("updated"), 0);
    const int added = int(q.integer("id"));
    EXPECT_FALSE(q.next()) << "nothing after the missing file";

    ASSERT_EQ(fxUi.errors.size(), 1);
    EXPECT_EQ(fxUi.errors[0], QStringLiteral("Добавление треков: Файл не читается! Попробуйте скопировать с другим "
                                             "именем.\n") + path("missing.mp3"));
    // The added track becomes the current row, and its folder is remembered although the adding
    // stopped early.
    EXPECT_EQ(fx->bedSource.CurrentId(), added);
    EXPECT_EQ(App->Ini->readString("fx", "fxDir"), QFileInfo(a).absolutePath());
    ASSERT_TRUE(fx->addFileBegin(folder));
    EXPECT_EQ(folder, QFileInfo(a).absolutePath());
}

TEST_F(FxListTest, EnterAsksForTheTrackPropertiesOfTheCurrentRow)
{
    const int bed = track("bed", "b.mp3");
    create();
    chooseInList(bed);
    fx->enterKey();
    EXPECT_EQ(fxUi.props, QStringList{"tracks:" + QString::number(bed)});
}

TEST_F(FxListTest, SwitchesStoreRepeatAndAutostart)
{
    create();
    // With nothing stored, repeat is on and autostart off; the click turns both round, in the
    // order repeat, autostart.
    EXPECT_TRUE(fxUi.last.repeat);
    EXPECT_FALSE(fxUi.last.autostart);
    fx->switchClick(false, true);
    EXPECT_FALSE(App->Ini->readBool("fx", "repeat", true));
    EXPECT_TRUE(App->Ini->readBool("fx", "autostart", false));
}

TEST_F(FxListTest, NoActiveEffectsLeaveTheCaptionAndMissingFilesMakeNoPad)
{
    create();
    fx->rebuildPads();
    EXPECT_TRUE(fxUi.last.pads.empty());
    EXPECT_EQ(fxUi.last.padsCaption, QStringLiteral("Эффекты не найдены, добавьте новые"));

    const QString real = touch("gong.mp3");
    // A link counts as a file only while its target exists, so one link makes a pad and the dead
    // one does not.
    QFile::link(real, path("link.mp3"));
    QFile::link(path("nowhere.mp3"), path("dead-link.mp3"));
    const struct {
        const char* title;
        QString file;
        int active;
    } rows[] = {
        {"/a/Гонг.mp3", real, 1}, {"off", real, 0}, {"gone", path("gone.mp3"), 1},
        {"C:\\fx\\Ссылка.mp3", path("link.mp3"), 1}, {"dead", path("dead-link.mp3"), 1},
    };
    // Of five rows one is inactive and two have no file, which leaves two pads.
    for (const auto& r : rows) {
        auto q = App->FDConnectionFx.query("insert into fx (title,filename,active) values (:T,:F,:A)");
        q.bind(":T", QString::fromUtf8(r.title));
        q.bind(":F", r.file);
        q.bind(":A", r.active);
        q.exec();
    }
    fx->rebuildPads();
    ASSERT_EQ(fxUi.last.pads.size(), 2u);
    EXPECT_EQ(fxUi.last.pads[0].name, QStringLiteral("btn0"));
    // The caption is the part of the title after the last slash, of either kind.
    EXPECT_EQ(fxUi.last.pads[0].caption, QStringLiteral("Гонг.mp3"));
    // Numbered by pads made and not by rows: the link's row is the fourth, its pad the second.
    EXPECT_EQ(fxUi.last.pads[1].name, QStringLiteral("btn1"));
    EXPECT_EQ(fxUi.last.pads[1].caption, QStringLiteral("Ссылка.mp3"));
    EXPECT_EQ(fxUi.last.pads[1].filename, path("link.mp3"));
    EXPECT_TRUE(fxUi.last.padsCaption.isEmpty());
    // The tiles count the active rows, as the query returned them: 4 in 400 x 200.
    EXPECT_EQ(fx->tileW, 200);
    // Four active rows make two columns and two rows, so the height is 200 / 2. The rows without a
    // pad still take up room in the grid.
    EXPECT_EQ(fx->tileH, 100);
}

}  // namespace
