/*
 * Runs the module's two exchanges with the web service, posting the log after a crash and fetching
 * a song's text and cover, against a local test service. A test sets the answers and settings,
 * calls postlogTimerTimer() or loadSongInfo(), and waits in settle() before it looks at the
 * outcome. That outcome is read from the requests received, the files left in the temporary
 * folder, the log and the window calls in ui->covers.
 */
#include "ServiceHarness.h"

namespace {

class CrashLogTest : public ServiceFixture {
protected:
    // The copy of the log made for the upload; it must be gone afterwards, whether the upload
    // worked or not.
    QString templog() const { return folder.file("templog.txt"); }
};

TEST_F(CrashLogTest, WithTheFlagOffNothingIsSent)
{
    App->Ini->writeBool("main", "need2sendCrashLog", false);
    WebDataModule->postlogTimerTimer();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(service.requests().empty());
    EXPECT_FALSE(logText().contains("need2sendCrashLog saved!"));
}

TEST_F(CrashLogTest, WithoutTheServiceTheFlagIsClearedAndTheCopyRemoved)
{
    App->zorvaneBaseSite = "https://127.0.0.1:9/";
    App->Ini->writeBool("main", "need2sendCrashLog", true);
    WebDataModule->postlogTimerTimer();
    // Read before settle(), so the flag must be cleared by the timer call itself and not by the
    // reply. The default of true makes a merely absent key fail the check.
    EXPECT_FALSE(App->Ini->readBool("main", "need2sendCrashLog", true));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(logText().contains("need2sendCrashLog Exception "));
    EXPECT_TRUE(logText().contains("need2sendCrashLog saved! Reply=not connected"));
    EXPECT_FALSE(QFile::exists(templog()));
    // Not repeated: the next crash sets the flag again.
    WebDataModule->postlogTimerTimer();
    ASSERT_TRUE(settle());
    EXPECT_EQ(logText().count("need2sendCrashLog saved!"), 1);
}

TEST_F(CrashLogTest, TheServiceGetsVersionDeviceIdAndTheDailyLog)
{
    service.answer("/postlog.php", {200, "принято", "text/plain"});
    App->Ini->writeInteger("system", "deviceId", 42);
    // Written before the timer call so that the uploaded copy can contain it.
    App->Log("строка перед сбоем");
    App->Ini->writeBool("main", "need2sendCrashLog", true);
    WebDataModule->postlogTimerTimer();
    ASSERT_TRUE(settle());

    const auto rq = service.requests();
    ASSERT_EQ(rq.size(), 1u);
    EXPECT_EQ(rq[0].path, "/postlog.php");
    EXPECT_EQ(rq[0].method, "POST");
    EXPECT_TRUE(QString::fromStdString(rq[0].contentType).startsWith("multipart/form-data"));
    ASSERT_EQ(rq[0].files.size(), 3u);
    EXPECT_EQ(rq[0].files.find("version")->second.content, App->getVersion().toStdString());
    EXPECT_EQ(rq[0].files.find("deviceId")->second.content, "42");
    const auto& log = rq[0].files.find("log")->second;
    EXPECT_EQ(log.filename, "templog.txt");
    EXPECT_TRUE(QString::fromStdString(log.content).contains("строка перед сбоем"));
    EXPECT_TRUE(logText().contains("need2sendCrashLog saved! Reply=принято"));
    EXPECT_FALSE(QFile::exists(templog()));
}

TEST_F(CrashLogTest, AnAbsentDeviceIdIsSentEmpty)
{
    service.answer("/postlog.php", {200, "ok", "text/plain"});
    // The key is removed, not set to 0: an absent id must arrive as a field with no text, neither
    // left out nor sent as a number.
    App->Ini->deleteKey("system", "deviceId");
    App->Ini->writeBool("main", "need2sendCrashLog", true);
    WebDataModule->postlogTimerTimer();
    ASSERT_TRUE(settle());
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0].files.find("deviceId")->second.content, "");
}

class SongInfoTest : public ServiceFixture {
protected:
    // Repeats the module's own naming scheme, so this and coverFile() have to change together with
    // it.
    QString infoFile(const QString& title) const
    {
        return App->tempDirectory + "song_info_" + TWebDataModule::songInfoHash(title) + ".txt";
    }
    QString coverFile(const QString& title) const
    {
        return App->tempDirectory + "cover_" + TWebDataModule::songInfoHash(title);
    }
    // Waits for the work to settle, so callers can check files and window calls straight away.
    void load(const QString& title)
    {
        WebDataModule->loadSongInfo(title);
        ASSERT_TRUE(settle());
    }
    const std::string kSong = "/zrv_ajax.php?getSongInfo=1";
};

TEST_F(SongInfoTest, TheHashIsSha1OfTheExactUtf8Bytes)
{
    // The well-known SHA-1 test value for this input; it also fixes the lower-case hexadecimal
    // form used in file names.
    EXPECT_EQ(TWebDataModule::songInfoHash("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_NE(TWebDataModule::songInfoHash("Кино - Группа крови"), TWebDataModule::songInfoHash("кино - группа крови"));
}

TEST_F(SongInfoTest, AnEmptyImageAddressWritesOnlyTheTextAndCallsTheWindowOnce)
{
    service.answerJson(kSong, R"({"error":"","imageUrl":"","name":"Группа крови","artist":"Кино","lyrics":"а\nб"})");
    App->Ini->writeInteger("system", "deviceId", 77);
    const QString title = "Кино - Группа крови";
    load(title);

    const auto rq = service.requests();
    ASSERT_EQ(rq.size(), 1u);
    // An ordered parse keeps the keys as they were sent, so the dump checks their order too. The
    // device id is stored as a number but must be sent as text.
    const auto body = nlohmann::ordered_json::parse(rq[0].body);
    EXPECT_EQ(body.dump(), R"({"deviceId":"77","title":"Кино - Группа крови"})");
    EXPECT_EQ(rq[0].contentType, "application/json");
    const auto stored = nlohmann::json::parse(readFile(infoFile(title)).toStdString());
    EXPECT_EQ(stored["artist"], "Кино");
    EXPECT_EQ(stored["name"], "Группа крови");
    EXPECT_FALSE(QFile::exists(coverFile(title)));
    EXPECT_EQ(ui->covers, QStringList{title + "|1|1"});
}

TEST_F(SongInfoTest, TheCoverIsSavedAsDownloaded)
{
    // The length is given because the bytes include a zero, at which a plain C string would end: 8
    // + 3 + 6 = 17. They form no valid picture, so the cover must be stored without being decoded.
    const std::string picture("\x89PNG\r\n\x1a\n\0\1\2 cover", 17);
    service.answer("/covers/a.png", {200, picture, "image/png"});
    service.answerJson(kSong, R"({"error":"","imageUrl":")" + service.base() + R"(covers/a.png"})");
    load("Песня");
    QFile f(coverFile("Песня"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(), picture);
    EXPECT_EQ(ui->covers.size(), 1);
}

TEST_F(SongInfoTest, APlainHttpCoverIsFetchedButNoFileAddress)
{
    StandInService plain(StandInService::Kind::Http);
    plain.answer("/c.jpg", {200, "jpegbytes", "image/jpeg"});
    service.answerJson(kSong, R"({"error":"","imageUrl":")" + plain.base() + R"(c.jpg"})");
    load("Один");
    EXPECT_EQ(readFile(coverFile("Один")), "jpegbytes");

    writeFile(folder.file("secret.txt"), "not for the service");
    // The file exists and can be read, so the missing cover shows that the address was refused.
    // The text is stored and the window called all the same.
    service.answerJson(kSong, R"({"error":"","imageUrl":"file://)" + folder.file("secret.txt").toStdString() + R"("})");
    load("Два");
    EXPECT_TRUE(QFile::exists(infoFile("Два")));
    EXPECT_FALSE(QFile::exists(coverFile("Два")));
    EXPECT_TRUE(logText().contains("loadSongInfo: нет связи? Exception "));
    EXPECT_EQ(ui->covers.size(), 2);
}

TEST_F(SongInfoTest, TitlesDifferingInCaseGetTheirOwnFiles)
{
    // The two titles differ only in the case of the first letter. Two requests in the end show
    // that the second was not answered from the first one's file.
    service.answerJson(kSong, R"({"error":"","imageUrl":"","name":"x"})");
    load("Ночь");
    load("ночь");
    EXPECT_TRUE(QFile::exists(infoFile("Ночь")));
    EXPECT_TRUE(QFile::exists(infoFile("ночь")));
    EXPECT_NE(infoFile("Ночь"), infoFile("ночь"));
    EXPECT_EQ(service.requests().size(), 2u);
}

TEST_F(SongInfoTest, FailuresLeaveNoFileAndStillCallTheWindow)
{
    // The first three cases fail at the song reply, so not even the text is stored. In the last
    // one the reply is good and only the cover is too big, so the text file stays.
    const struct {
        const char* name;
        StandInService::Answer song;
        const char* cover;  // answer of /big.png: null none
    } cases[] = {
        {"the service's error", {200, R"({"error":"not found","imageUrl":""})"}, nullptr},
        {"not JSON", {200, "<html>oops</html>", "text/html"}, nullptr},
        {"a reply above 1 MB", {200, R"({"error":"","pad":")" + std::string(1100000, 'x') + R"("})"}, nullptr},
        {"a cover above 5 MB", {200, "IMAGE"}, "big"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandInService::Answer song = c.song;
        if (c.cover) {
            // 6 << 20 is 6291456 bytes, which is above 5 MB by either way of counting.
            service.answer("/big.png", {200, std::string(6 << 20, 'p'), "image/png"});
            song.body = R"({"error":"","imageUrl":")" + service.base() + R"(big.png"})";
        }
        service.answer(kSong, song);
        // A new title for each case keeps files of an earlier one from affecting the checks; n is
        // also the number of window calls expected so far.
        const QString title = QString("Песня %1").arg(++n);
        load(title);
        EXPECT_EQ(QFile::exists(infoFile(title)), c.cover != nullptr);
        EXPECT_FALSE(QFile::exists(coverFile(title)));
        EXPECT_EQ(ui->covers.size(), n);
    }
}

}  // namespace
