// speak with a fake engine: the cache, the lock files, the speech state of the tracks, the clock tag.
#include "speech/FakeSpeechEngine.h"
#include "support/AppFixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <gmock/gmock.h>

#include <thread>

namespace zspeech::test {
namespace {

// Follows a text from its order to the cached file and on to the speech state in the tracks and
// playlist tables, using a fake engine that can be held at a gate. speak answers 2 when it orders
// a synthesis, 4 while one is pending, 1 when the file is ready, 3 when there is nothing to say or
// no means to say it, and 0 after deleting. Beside the cache file, a .lock marks the order and a
// .part holds the unfinished wave. Synthesis runs in the background, so tests wait for its
// results. The closing tests take the hour phrases and the transliteration alone.
QString sha1(const QString& s)
{
    return QString::fromLatin1(QCryptographicHash::hash(s.toUtf8(), QCryptographicHash::Sha1).toHex());
}

class SpeakTest : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        ASSERT_TRUE(waitFor([] { return App->inited.load(); }));
        // The engine goes in before the voice is chosen, because setupTTSvoices works from that
        // engine's list. -1 then leaves the choice to the core.
        App->setSpeechEngine(fake);
        chooseVoice(-1);
    }
    void TearDown() override
    {
        // A test that stopped at a failed assertion may leave the worker at the gate, and the
        // core's shutdown waits for the synthesis under way. The spare permits let it finish.
        fake->gate.release(100);
        AppFixture::TearDown();
    }
    void chooseVoice(int v)
    {
        // The ini is written first, since setupTTSvoices takes the choice from there.
        App->Ini->writeInteger(QStringLiteral("tts"), QStringLiteral("currentVoice"), v);
        App->setupTTSvoices();
    }
    // Makes a library row and a playlist row that points to it through originalId, because the
    // speech state is kept in both.
    int addTrack(int cutByTTS = 0, int talkTime = 0)
    {
        auto& db = App->FDConnectionTracks;
        db.query(QStringLiteral("insert into tracks (title, speech, cutByTTS, talkTime) values ('t', 's', :C, :T)"))
            .bind(QStringLiteral(":C"), cutByTTS)
            .bind(QStringLiteral(":T"), talkTime)
            .exec();
        // Read before the second insert, which would replace it with the playlist row's id.
        const int id = int(db.lastInsertRowId());
        db.query(QStringLiteral("insert into playlist (originalId, title, cutByTTS, talkTime) values (:ID, 't', :C, :T)"))
            .bind(QStringLiteral(":ID"), id)
            .bind(QStringLiteral(":C"), cutByTTS)
            .bind(QStringLiteral(":T"), talkTime)
            .exec();
        return id;
    }
    QVariant column(const QString& table, const QString& col, int id)
    {
        // Names of tables and columns cannot be bound, so they are pasted in, while the id is
        // bound. A missing row gives an empty QVariant, which toInt() turns into 0.
        auto q = App->FDConnectionTracks.query(QStringLiteral("select ") + col + QStringLiteral(" from ") + table +
                                               (table == QStringLiteral("tracks") ? QStringLiteral(" where id=:ID")
                                                                                  : QStringLiteral(" where originalId=:ID")));
        q.bind(QStringLiteral(":ID"), id);
        return q.next() ? q.value(0) : QVariant();
    }
    // The file, the removal of its lock and the track's state need not appear at the same moment,
    // so all three are awaited. An id of 0 has no track state to wait for.
    bool ready(const QString& text, int id)
    {
        const QString file = App->ttsFileName(text);
        return waitFor([&] {
            return QFileInfo::exists(file) && !QFileInfo::exists(file + QStringLiteral(".lock")) &&
                   (id <= 0 || App->getRebuildTTS(id) == 1);
        });
    }
    QStringList tempFiles() const { return QDir(App->tempDirectory).entryList(QDir::Files); }

    std::shared_ptr<FakeSpeechEngine> fake = std::make_shared<FakeSpeechEngine>();
};

TEST_F(SpeakTest, TheFirstRussianVoiceIsChosenAndWritten)
{
    EXPECT_EQ(App->currentVoice, 1);
    EXPECT_TRUE(App->ttsIsRus);
    // The core's own choice is written back in place of the -1 from SetUp; the default of -1 could
    // not pass for it.
    EXPECT_EQ(App->Ini->readInteger(QStringLiteral("tts"), QStringLiteral("currentVoice"), -1), 1);
    chooseVoice(0);
    EXPECT_EQ(App->currentVoice, 0);
    EXPECT_FALSE(App->ttsIsRus);
}

TEST_F(SpeakTest, ASpeechIsOrderedThenBusyThenReady)
{
    fake->gated = true;
    const int id = addTrack();
    const QString text = QStringLiteral("Проверка связи");
    const QString file = App->ttsFileName(text);
    EXPECT_EQ(App->speak(true, id, text), 2);
    // The fake releases this once it has noted the order, so from here the worker is inside
    // synthesize, held at the gate.
    ASSERT_TRUE(fake->entered.tryAcquire(1, 5000));
    EXPECT_EQ(App->getRebuildTTS(id), 2);
    EXPECT_EQ(column(QStringLiteral("tracks"), QStringLiteral("voiceIdx"), id).toInt(), 1);
    EXPECT_EQ(column(QStringLiteral("playlist"), QStringLiteral("rebuildTTS"), id).toInt(), 2);
    EXPECT_EQ(column(QStringLiteral("playlist"), QStringLiteral("voiceIdx"), id).toInt(), 1);

    // while it is made, nothing under the cache name can be played
    EXPECT_EQ(App->speak(true, id, text), 4);
    EXPECT_EQ(App->speak(false, id, text), 4);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(QFileInfo::exists(file + QStringLiteral(".lock")));
    EXPECT_THAT(logText().toStdString(), ::testing::HasSubstr(("speak: есть лок! ждем " + file).toStdString()));

    fake->gate.release();
    ASSERT_TRUE(ready(text, id));
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".lock")));
    EXPECT_EQ(column(QStringLiteral("playlist"), QStringLiteral("rebuildTTS"), id).toInt(), 1);
    EXPECT_EQ(App->speak(true, id, text), 1);
    EXPECT_EQ(App->bassPlayers[3].filename, file);
    // A single path shows that the two calls answered with 4 ordered nothing more, and that the
    // engine writes to .part rather than to the name that gets played.
    EXPECT_EQ(fake->paths(), QStringList{file + QStringLiteral(".part")});
}

TEST_F(SpeakTest, DeletingRemovesTheFilesAndClearsTheState)
{
    const int id = addTrack();
    const QString text = QStringLiteral("Удалим");
    EXPECT_EQ(App->speak(true, id, text, false, true), 2);
    ASSERT_TRUE(ready(text, id));
    const QString file = App->ttsFileName(text);
    // The finished synthesis took its lock away, so one is planted by hand to see deletion remove
    // both files. Opening for writing creates it, and the temporary QFile closes it at once.
    QFile(file + QStringLiteral(".lock")).open(QIODevice::WriteOnly);
    EXPECT_EQ(App->speak(true, id, text, true), 0);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".lock")));
    EXPECT_EQ(App->getRebuildTTS(id), 0);
    EXPECT_EQ(column(QStringLiteral("playlist"), QStringLiteral("rebuildTTS"), id).toInt(), 0);
}

TEST_F(SpeakTest, OffOrBlankGivesThreeAndTouchesNothing)
{
    const int id = addTrack();
    // A null string and one of mere whitespace both count as blank.
    for (const QString& text : {QString(), QStringLiteral(" \t\r\n ")})
        EXPECT_EQ(App->speak(false, id, text), 3) << text.toStdString();
    App->Ini->writeBool(QStringLiteral("air"), QStringLiteral("ttsEnabled"), false);
    EXPECT_EQ(App->speak(false, id, QStringLiteral("Текст")), 3);
    EXPECT_TRUE(tempFiles().isEmpty());
    EXPECT_EQ(App->getRebuildTTS(id), 0);
    EXPECT_TRUE(fake->texts().isEmpty());
}

TEST_F(SpeakTest, WithoutVoicesSpeechStaysSilent)
{
    fake->list.clear();
    // The core keeps the voices it loaded earlier, so the emptied list has to be read again.
    App->setupTTSvoices();
    EXPECT_EQ(App->speak(false, 0, QStringLiteral("Текст")), 3);
    EXPECT_TRUE(tempFiles().isEmpty());
    EXPECT_THAT(logText().toStdString(), ::testing::HasSubstr("нет голосов"));
}

TEST_F(SpeakTest, ALockLeftByAnEarlierRunIsOrderedAgain)
{
    const QString text = QStringLiteral("После сбоя");
    const QString lock = App->ttsFileName(text) + QStringLiteral(".lock");
    QDir().mkpath(App->tempDirectory);
    // The lock is made by hand, so this run has not ordered the text. Such a lock must not give 4,
    // or the text would stay silent for good.
    ASSERT_TRUE(QFile(lock).open(QIODevice::WriteOnly));
    EXPECT_EQ(App->speak(false, 0, text), 2);
    ASSERT_TRUE(ready(text, 0));
}

TEST_F(SpeakTest, AFailedSynthesisLeavesNoFileAndKeepsItsLockForThisRun)
{
    fake->fail = true;
    const int id = addTrack();
    const QString text = QStringLiteral("Сломано");
    const QString file = App->ttsFileName(text);
    EXPECT_EQ(App->speak(false, id, text), 2);
    // A failure leaves no finished file to wait for, so the log line serves as the signal.
    ASSERT_TRUE(waitFor([&] { return logText().contains(QStringLiteral("speak: synthesis failed")); }));
    EXPECT_FALSE(QFileInfo::exists(file));
    // The fake writes 100 samples here before it fails, so this proves that the remains are
    // cleared away.
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".part")));
    EXPECT_TRUE(QFileInfo::exists(file + QStringLiteral(".lock")));
    // not retried in a loop
    EXPECT_EQ(App->speak(false, id, text), 4);
    EXPECT_EQ(App->getRebuildTTS(id), 2);
}

TEST_F(SpeakTest, ACutTrackEndsTwoSecondsAfterItsTalkOverAndSpeech)
{
    fake->seconds = 4.0;
    const int id = addTrack(1, 35);
    const int plain = addTrack(0, 35);
    EXPECT_EQ(App->speak(true, id, QStringLiteral("Режем"), false, true), 2);
    EXPECT_EQ(App->speak(true, plain, QStringLiteral("Не режем"), false, true), 2);
    ASSERT_TRUE(ready(QStringLiteral("Режем"), id));
    ASSERT_TRUE(ready(QStringLiteral("Не режем"), plain));
    for (const QString table : {QStringLiteral("tracks"), QStringLiteral("playlist")}) {
        // talkTime is in tenths of a second: 3.5 s of talk-over + 4.0 s of speech + 2 = 9.5. The
        // duration, in tenths too, is 115, two seconds after that.
        EXPECT_DOUBLE_EQ(column(table, QStringLiteral("fadeOutPos"), id).toDouble(), 9.5) << table.toStdString();
        EXPECT_EQ(column(table, QStringLiteral("duration"), id).toInt(), 115) << table.toStdString();
        // Without cutByTTS the duration stays unset and reads as 0, although the speech was made.
        EXPECT_EQ(column(table, QStringLiteral("duration"), plain).toInt(), 0) << table.toStdString();
    }
    EXPECT_THAT(App->lastDBaction.toStdString(), ::testing::HasSubstr("select cutByTTS,talkTime,title from tracks"));
}

TEST_F(SpeakTest, ShutdownWaitsForTheSynthesisUnderWayAndDropsTheQueue)
{
    fake->gated = true;
    for (const QString text : {QStringLiteral("Один"), QStringLiteral("Два"), QStringLiteral("Три")})
        EXPECT_EQ(App->speak(false, 0, text), 2);
    // The first text has to be in the engine before the shutdown starts; otherwise it could be
    // dropped with the other two.
    ASSERT_TRUE(fake->entered.tryAcquire(1, 5000));
    // DataModuleDestroy blocks this thread until the synthesis ends, so the gate has to be opened
    // from another one.
    std::thread opener([this] {
        // the queue is dropped at the start of the shutdown, then the one under way may finish
        while (!App->speechQueueDropped())
            QThread::msleep(5);
        // Three permits for one expected synthesis: if the queue were kept, the others would run
        // through and show in the count below instead of hanging the test.
        fake->gate.release(3);
    });
    App->DataModuleDestroy();
    opener.join();
    EXPECT_EQ(fake->texts().size(), 1);
    EXPECT_TRUE(QFileInfo::exists(App->ttsFileName(QStringLiteral("Один"))));
}

TEST_F(SpeakTest, AVoiceTestIsReadByTheChosenVoiceOnThePreviewPlayerAndNotCached)
{
    // The fake has voices 0 and 1, so 2 is the first index past the end.
    EXPECT_FALSE(App->speakSample(2, QStringLiteral("Нет такого голоса")));
    EXPECT_FALSE(App->speakSample(-1, QStringLiteral("Нет такого голоса")));
    ASSERT_TRUE(App->speakSample(0, QStringLiteral("Проверка <silence>голоса")));
    const QString file = App->tempDirectory + QStringLiteral("voicetest.wav");
    ASSERT_TRUE(waitFor([&] { return App->bassPlayers[3].filename == file; }));
    // The stored voice is the Russian one, but the letters follow the sample's own voice: 0 is
    // English and gets Latin text, with the silence tag kept.
    EXPECT_EQ(fake->texts(), QStringList{QStringLiteral("<speak>Proverka <break time=\"1000ms\"/>golosa</speak>")});
    EXPECT_EQ(tempFiles(), QStringList{QStringLiteral("voicetest.wav")});
}

TEST_F(SpeakTest, TheStateIsWrittenOnTheMainThreadWhenAWorkerAsks)
{
    const int id = addTrack();
    std::atomic<bool> done{false};
    std::thread worker([&] {
        App->setRebuildTTS(id, 1, QString());
        done = true;
    });
    // Waiting comes before join(): a worker that needs the main thread would never end if that
    // thread were already sitting in join().
    EXPECT_TRUE(waitFor([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(App->getRebuildTTS(id), 1);
}

TEST_F(SpeakTest, OneTextWithTwoVoicesGivesTwoFilesNamedByTheHashOfItsUtf8)
{
    const QString text = QStringLiteral("Жёлтая щука");
    EXPECT_EQ(App->ttsFileName(text), App->tempDirectory + sha1(text) + QStringLiteral("_v1.wav"));
    EXPECT_EQ(App->speak(false, 0, text, false, true), 2);
    ASSERT_TRUE(ready(text, 0));

    // another voice that cannot read Russian gets the Latin letters
    chooseVoice(0);
    // The Latin text is what gets hashed, so the letters are changed before the name is made. The
    // suffix keeps voices apart even where they speak the same text.
    EXPECT_EQ(App->ttsFileName(text), App->tempDirectory + sha1(QStringLiteral("Zhyeltaya chuka")) + QStringLiteral("_v0.wav"));
    EXPECT_EQ(App->speak(false, 0, text, false, true), 2);
    ASSERT_TRUE(ready(text, 0));
    QStringList both{sha1(QStringLiteral("Zhyeltaya chuka")) + QStringLiteral("_v0.wav"), sha1(text) + QStringLiteral("_v1.wav")};
    both.sort();
    QStringList files = tempFiles();
    files.sort();
    // Comparing the whole folder also shows that no .lock or .part was left behind.
    EXPECT_EQ(files, both);
    EXPECT_THAT(fake->texts().last().toStdString(), ::testing::HasSubstr("Zhyeltaya chuka"));
}

TEST_F(SpeakTest, TheClockTagSpeaksTheHourAndTheTextIsMarkupSafe)
{
    zsys::Clock::setFixed(QDateTime(QDate(2026, 3, 5), QTime(10, 55, 0)));
    const QString text = QStringLiteral("Время<clock> & <silence>погода");
    // The clock tag is filled in before hashing, so another hour gets another file. The ampersand
    // and the silence tag are hashed as typed and turned into SSML for the engine alone.
    EXPECT_EQ(App->ttsFileName(text),
              App->tempDirectory + sha1(QStringLiteral("Время - одиннадцать часов & <silence>погода")) + QStringLiteral("_v1.wav"));
    EXPECT_EQ(App->speak(false, 0, text, false, true), 2);
    ASSERT_TRUE(ready(text, 0));
    EXPECT_EQ(fake->texts().value(0), QStringLiteral("<speak>Время - одиннадцать часов &amp; <break time=\"1000ms\"/>погода</speak>"));
}

struct HourCase {
    QTime at;
    const char* phrase;
};

TEST(HumanTime, TheHourPhraseNearTheTopOfTheHour)
{
    // Minutes 51 to 59 name the coming hour and 0 to 9 the current one; 10 and 50 already fall to
    // the neutral phrase. At 23:55 the coming hour wraps round to midnight.
    const HourCase cases[] = {
        {QTime(10, 55), "одиннадцать часов"}, {QTime(10, 5), "десять часов"}, {QTime(10, 30), "начало часа"},
        {QTime(23, 55), "полночь"},           {QTime(16, 51), "пять `вечера"}, {QTime(21, 9), "девять `вечера"},
        {QTime(12, 50), "начало часа"},       {QTime(12, 10), "начало часа"}, {QTime(0, 0), "полночь"},
    };
    for (const auto& c : cases) {
        zsys::Clock::setFixed(QDateTime(QDate(2026, 3, 5), c.at));
        // -1 asks for the time of the clock; the calls after the loop give the hour themselves.
        EXPECT_EQ(humanTimePhrase(-1), QString::fromUtf8(c.phrase)) << c.at.toString().toStdString();
    }
    zsys::Clock::useSystem();
    EXPECT_EQ(humanTimePhrase(12), QStringLiteral("полдень"));
    EXPECT_EQ(humanTimePhrase(22), QStringLiteral("десять `вечера"));
    EXPECT_EQ(humanTimePhrase(23), QStringLiteral("одиннадцать ночи"));
    // A given hour does not wrap: 24 lies outside 0 to 23 and gets the neutral phrase, as -2 does.
    EXPECT_EQ(humanTimePhrase(24), QStringLiteral("начало часа"));
    EXPECT_EQ(humanTimePhrase(-2), QStringLiteral("начало часа"));
}

TEST(Transliterate, CyrillicBecomesLatinAndEverythingElseStays)
{
    // Where one capital gives several letters, only the first is a capital, so the last letter of
    // the second case becomes Ch even in a word all in capitals. Different letters may share a
    // result, as both Y in the last case do, so the text cannot be turned back. Tags are Latin
    // already and pass through whole.
    const std::pair<const char*, const char*> cases[] = {
        {"Жёлтая щука", "Zhyeltaya chuka"},
        {"Съешь ЭТИХ", "S'esh' ETICh"},
        {"ЁЖ Цюрих", "YeZh Zyurich"},
        {"Hello, 123 <silence> &", "Hello, 123 <silence> &"},
        {"Йогурт Ы", "Yogurt Y"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(TApp::Transliterate(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

}  // namespace
}  // namespace zspeech::test
