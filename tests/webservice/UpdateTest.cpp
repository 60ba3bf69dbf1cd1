#include "ServiceHarness.h"
#include "platform/sys/Clock.h"

#include <QRegularExpression>
#include <sodium.h>

namespace {

// The 7 is the device id that SetUp stores; if one changes, the replies registered here no longer
// match the query.
const std::string kCheck = "/zrv_ajax.php?updatesForDeviceId=7";

// A key pair the test signs its installers with; the program trusts the public half.
struct SigningKey {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    SigningKey()
    {
        // sodium_init() returns 1 when the library is already initialised, as happens for a second
        // key pair; only a negative result is a failure.
        if (sodium_init() < 0)
            throw std::runtime_error("sodium");
        crypto_sign_keypair(pk, sk);
    }
    QString publicBase64() const
    {
        // The length is passed explicitly because a raw key may contain zero bytes, which would
        // end a C string early.
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(pk), sizeof pk).toBase64());
    }
    std::string sign(const std::string& bytes) const
    {
        unsigned char sig[crypto_sign_BYTES];
        // A detached signature leaves the message unchanged, so it can be served as a .sig file of
        // its own. Its length is always crypto_sign_BYTES, so the length output is not asked for.
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), sk);
        return std::string(reinterpret_cast<const char*>(sig), sizeof sig);
    }
};

class UpdateTest : public ServiceFixture {
protected:
    void SetUp() override
    {
        // The base goes first, since the next lines already use the settings and the service.
        ServiceFixture::SetUp();
        App->Ini->writeString("system", "updatePublicKey", key.publicBase64());
        App->Ini->writeInteger("system", "deviceId", 7);
        // Registration hands back the same 7, so a check that registers first still sends the
        // query in kCheck.
        service.answerJson("/zrv_ajax.php?register=1", R"({"error":"","deviceId":7})");
    }
    // An installer that writes its arguments, one a line, to args.txt beside the program folder.
    std::string installerScript() const
    {
        // One echo for each argument makes the number of lines the number of arguments; two
        // options joined into one string would show up as a single line.
        return "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + argsFile().toStdString() + "'\n";
    }
    QString argsFile() const { return folder.root() + "/args.txt"; }
    QString docs(const QString& name) const { return App->docsDirectory + name; }
    // Signs exactly the bytes it serves, so the pair passes the check. Tests that need a mismatch
    // register the .sig answer themselves.
    void serve(const std::string& name, const std::string& bytes, bool withSignature = true)
    {
        service.answer("/files/" + name, {200, bytes, "application/octet-stream"});
        if (withSignature)
            service.answer("/files/" + name + ".sig", {200, key.sign(bytes), "application/octet-stream"});
    }
    std::string url(const std::string& name) const { return service.base() + "files/" + name; }
    // The JSON library does the escaping: a description with a backslash and an n goes out with
    // the backslash doubled and is parsed back to the same two characters.
    void offer(const std::string& version, const std::string& address, const std::string& descr = "новое")
    {
        nlohmann::ordered_json j;
        j["error"] = "";
        j["version"] = version;
        j["description"] = descr;
        j["url"] = address;
        service.answerJson(kCheck, j.dump());
    }
    // A failed settle() ends only this helper; the calling test goes on to its own checks.
    void check(bool andInstall, bool andPrompt)
    {
        WebDataModule->checkUpdates(andInstall, andPrompt);
        ASSERT_TRUE(settle());
    }
    // A downloaded installer in the documents folder, as a finished download leaves it.
    void stage(const QString& name, const std::string& bytes, const std::string& signature)
    {
        writeFile(docs(name), QByteArray::fromStdString(bytes));
        // An empty signature writes no .sig file at all, which is how the unsigned cases are made.
        if (!signature.empty())
            writeFile(docs(name) + ".sig", QByteArray::fromStdString(signature));
        App->Ini->writeString("system", "updateFile", name);
    }
    QStringList installerArgs() const
    {
        // The script ends its output with a newline, which without SkipEmptyParts would turn two
        // arguments into three items.
        return readFile(argsFile()).split('\n', Qt::SkipEmptyParts);
    }

    // googletest builds a new fixture for each test, so each one signs with a fresh pair, and
    // SetUp stores the public half that goes with it.
    SigningKey key;
};

// Halves go to the even neighbour: 125 of 1000 is 12.5 and gives 12, while 135 of 1000 is 13.5 and
// gives 14. A total of 0 must give 0 rather than divide.
TEST_F(UpdateTest, DownloadPercentRoundsHalfToEven)
{
    const struct {
        qint64 done, total;
        int percent;
    } cases[] = {{0, 100, 0}, {125, 1000, 12}, {135, 1000, 14}, {5, 10, 50}, {1, 3, 33}, {1000, 1000, 100}, {5, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(TWebDataModule::downloadPercent(c.done, c.total), c.percent) << c.done << "/" << c.total;
}

// The rules apply to the decoded name: %2e%2e is "..", %2F a slash and %5C a backslash, and all
// three are refused, while Cyrillic letters pass. Spaces, semicolons, a zero character and $( )
// are refused too. Query and fragment do not count as part of the name.
TEST_F(UpdateTest, InstallerNamesFromAddresses)
{
    const struct {
        const char* url;
        const char* name;  // "" refused
    } cases[] = {
        {"https://h/files/zorvane-setup_5.2.exe", "zorvane-setup_5.2.exe"},
        {"https://h/files/setup.exe?token=1#x", "setup.exe"},
        {"https://h/files/%D0%B7%D0%B2%D1%83%D0%BA.exe", "звук.exe"},
        {"https://h/files/", ""},
        {"https://h/", ""},
        {"https://h", ""},
        {"https://h/files/.", ""},
        {"https://h/files/%2e%2e", ""},
        {"https://h/files/a%2Fb.exe", ""},
        {"https://h/files/a%5Cb.exe", ""},
        {"https://h/files/setup%20x.exe", ""},
        {"https://h/files/set;up.exe", ""},
        {"https://h/files/%00.exe", ""},
        {"https://h/files/$(id).exe", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TWebDataModule::installerNameOf(c.url), c.name) << c.url;
}

// The limit is exclusive: exactly 72 minutes makes no query, 80 does. A missing lastUpdateCheck
// counts as due, and checkUpdates set to false stops even a due check. The 72 row and the time
// comparison at the end both need a clock that stands still during the test.
TEST_F(UpdateTest, TheDailyAlarmChecksOnlyAfter72Minutes)
{
    // With no address in the offer no download follows, so the counts below cover the check alone.
    offer("9.9.9.9", "");
    const struct {
        int minutesAgo;  // -1: never checked
        bool checkUpdates;
        int queries;
    } cases[] = {{60, true, 0}, {72, true, 0}, {80, true, 1}, {-1, true, 1}, {80, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minutesAgo);
        if (c.minutesAgo < 0)
            App->Ini->deleteKey("system", "lastUpdateCheck");
        else
            App->Ini->writeDateTime("system", "lastUpdateCheck", zsys::Clock::now().addSecs(-60 * c.minutesAgo));
        App->Ini->writeBool("main", "checkUpdates", c.checkUpdates);
        // The service counts requests over the whole test, so each row measures the difference.
        const int before = service.count("/zrv_ajax.php");
        WebDataModule->JvAlarms1Alarms0Alarm();
        ASSERT_TRUE(settle());
        // A check registers first, then queries.
        EXPECT_EQ(service.count("/zrv_ajax.php") - before, 2 * c.queries);
        if (c.queries)
            EXPECT_EQ(App->Ini->readDateTime("system", "lastUpdateCheck", {}), zsys::Clock::now());
    }
}

// Only a reply with an empty error and a version other than updateFileVer replaces the stored
// version and description. The address is emptied in every row, failed replies included, so one
// left from an earlier check cannot be downloaded later. The description is stored with its
// backslash and n as they came; only the prompt turns them into a line break.
TEST_F(UpdateTest, CheckRepliesAsATable)
{
    const struct {
        const char* name;
        StandInService::Answer reply;
        const char* fileVer;
        const char* toast;
        const char* version;  // system/updateVersion afterwards
        const char* descr;
    } cases[] = {
        {"a new version with no address", {200, R"({"error":"","version":"5.0.0.1","description":"a\\nb","url":""})"}, "",
         "Нет обновлений", "5.0.0.1", "a\\nb"},
        {"the version already downloaded", {200, R"({"error":"","version":"5.0.0.1","description":"x","url":"https://h/s.exe"})"},
         "5.0.0.1", "Последний апдейт уже установлен", "old", "old"},
        {"the service's error", {200, R"({"error":"busy","version":"6"})"}, "", "Ищем обновления", "old", "old"},
        {"an HTML page", {502, "<html>bad gateway</html>", "text/html"}, "", "Ошибка доступа или сбой связи", "old", "old"},
        {"JSON without error", {200, R"({"version":"6"})"}, "", "Ошибка доступа или сбой связи", "old", "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        App->Ini->writeString("system", "updateVersion", "old");
        App->Ini->writeString("system", "updateDescr", "old");
        App->Ini->writeString("system", "updateFileVer", c.fileVer);
        App->Ini->writeString("system", "updateUrl", "https://h/left.exe");
        service.answer(kCheck, c.reply);
        const auto before = service.requests().size();
        check(false, true);
        // An error reported by the service leaves the search message standing, while a reply that
        // cannot be used as an answer is shown as a failure of access or connection.
        EXPECT_EQ(App->sharedToast(), c.toast);
        EXPECT_EQ(ini("system", "updateVersion"), c.version);
        EXPECT_EQ(ini("system", "updateDescr"), c.descr);
        EXPECT_EQ(ini("system", "updateUrl"), "");
        const auto rq = service.requests();
        ASSERT_EQ(rq.size(), before + 2);  // registration, query; no download
        EXPECT_EQ(rq.back().query, "updatesForDeviceId=7");
        EXPECT_EQ(rq.back().body, R"({"version":")" + App->getVersion().toStdString() + R"(","station":"Зорвейн Радио"})");
    }
    // One title call for each of the five rows, whether or not the check succeeded.
    EXPECT_EQ(ui->titleCalls, 5);
}

TEST_F(UpdateTest, AFreshInstallationOnlyRegistersOnItsFirstCheck)
{
    // Device id 0 stands for an unregistered installation. Such a check stores the id from the
    // reply and stops, so the offer below, though it has a newer version and an address, is not
    // even queried.
    App->Ini->writeInteger("system", "deviceId", 0);
    offer("9", url("setup.exe"));
    check(true, true);
    EXPECT_EQ(App->Ini->readInteger("system", "deviceId", 0), 7);
    EXPECT_EQ(service.count("/zrv_ajax.php"), 1);
    EXPECT_EQ(ui->titleCalls, 0);
}

TEST_F(UpdateTest, AFoundUpdateIsDownloadedWithItsSignatureAndOffered)
{
    const std::string bytes = installerScript();
    serve("setup.exe", bytes);
    offer("5.1.0.0", url("setup.exe"), "Первое\\nВторое");
    check(false, true);

    EXPECT_EQ(readFile(docs("setup.exe")).toStdString(), bytes);
    // The signature is kept raw, as the 64 bytes of crypto_sign_BYTES, not as text.
    EXPECT_EQ(QFileInfo(docs("setup.exe.sig")).size(), 64);
    // The .part name must be gone once the download is complete, leaving the installer under its
    // final name only.
    EXPECT_FALSE(QFile::exists(docs("setup.exe.part")));
    EXPECT_EQ(ini("system", "updateFile"), "setup.exe");
    EXPECT_EQ(ini("system", "updateFileVer"), "5.1.0.0");
    // The address is used up by the download; the version now in updateFileVer is what stops the
    // next check from fetching the file again.
    EXPECT_EQ(ini("system", "updateUrl"), "");
    EXPECT_EQ(App->sharedToast(), "Апдейт готов\r\n" + docs("setup.exe"));
    EXPECT_TRUE(logText().contains("downloadUpdate: andInstall=0, filenameFull=" + docs("setup.exe")));
    EXPECT_EQ(service.requests().back().cacheControl, "no-cache");

    // With andInstall false and andPrompt true a finished download ends in a question, and nothing
    // is started until it is answered.
    ASSERT_EQ(ui->prompts.size(), 1u);
    const TUpdatePrompt& p = ui->prompts[0];
    EXPECT_EQ(p.caption, "Апдейт? Зорвейн!");
    EXPECT_EQ(p.title, "Готово обновление вашей программы");
    EXPECT_EQ(p.text, "Нужные файлы уже скачаны. Необходимо перезапустить программу. Эфир прервётся на 7 секунд");
    EXPECT_EQ(p.buttons, (QStringList{"Обновить!", "В 5 утра", "Игнорировать"}));
    EXPECT_EQ(p.expanderCaption, "Что нового?");
    EXPECT_EQ(p.expandedText.split('\n'), (QStringList{"Первое", "Второе"}));
    EXPECT_EQ(p.footer, "Новая версия 5.1.0.0");
    EXPECT_TRUE(ui->started.isEmpty());

    // The next check offering the same version downloads nothing.
    const auto before = service.requests().size();
    // The offered version now equals updateFileVer, so only registration and query are sent.
    check(false, true);
    EXPECT_EQ(App->sharedToast(), "Последний апдейт уже установлен");
    EXPECT_EQ(service.requests().size(), before + 2);
}

TEST_F(UpdateTest, TheDailyCheckInstallsWhatItDownloadsWithExactlyTwoArguments)
{
    serve("setup.exe", installerScript());
    offer("5.1.0.0", url("setup.exe"));
    // A day back is well past the 72 minutes, so the alarm makes its check.
    App->Ini->writeDateTime("system", "lastUpdateCheck", zsys::Clock::now().addDays(-1));
    WebDataModule->JvAlarms1Alarms0Alarm();
    ASSERT_TRUE(settle());
    // The installer is a process of its own that settle() does not wait for, so its output is
    // polled until both lines are there.
    ASSERT_TRUE(waitFor([&] { return installerArgs().size() == 2; }));
    EXPECT_EQ(installerArgs(), (QStringList{"/SILENT", "/SUPPRESSMSGBOXES"}));
    EXPECT_EQ(ui->started, QStringList{docs("setup.exe")});
    EXPECT_EQ(ui->exits, 1);
    // Starting the installer clears the name, whereas a refused one keeps it, as the next test
    // shows.
    EXPECT_EQ(ini("system", "updateFile"), "");
    // A file fetched over HTTP brings no permissions with it, so the program has to set the
    // execute bit itself before the script can run.
    EXPECT_TRUE(QFile::permissions(docs("setup.exe")) & QFile::ExeOwner);
    EXPECT_TRUE(logText().contains("installUpdate: Application.Terminate"));
}

// Each row breaks one condition and must end before anything is started. Apart from the first row,
// which names no file, the user sees the same message with the path, and only the log tells the
// cause.
TEST_F(UpdateTest, InstallersThatDoNotCheckOutAreRefused)
{
    const std::string bytes = installerScript();
    // Its signatures are well formed and fit the bytes, so only the stored public key can turn
    // them down.
    SigningKey stranger;
    const struct {
        const char* name;
        const char* file;       // system/updateFile
        bool stage;
        std::string signature;
        const char* key;        // null: the test key
        const char* toast;
        const char* why;
    } cases[] = {
        {"no file named", "", false, "", nullptr, "Файл не указан", nullptr},
        {"a deleted file", "gone.exe", false, "", nullptr, "Файл не найден или пустой", "no such file"},
        {"no signature", "setup.exe", true, "", nullptr, "Файл не найден или пустой", "no signature file"},
        {"a signature by another key", "setup.exe", true, stranger.sign(bytes), nullptr, "Файл не найден или пустой",
         "does not match"},
        {"a signature of other bytes", "setup.exe", true, key.sign(bytes + " "), nullptr, "Файл не найден или пустой",
         "does not match"},
        {"a short signature", "setup.exe", true, key.sign(bytes).substr(0, 63), nullptr, "Файл не найден или пустой",
         "not 64 bytes"},
        {"no public key", "setup.exe", true, key.sign(bytes), "", "Файл не найден или пустой", "no public key"},
        {"a key that is not base64", "setup.exe", true, key.sign(bytes), "####", "Файл не найден или пустой",
         "not base64"},
        {"a name that leaves the folder", "../setup.exe", false, "", nullptr, "Файл не найден или пустой", "not safe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Whatever the previous row staged has to go, or its leftover .sig would hide the "no
        // signature file" case.
        QFile::remove(docs("setup.exe"));
        QFile::remove(docs("setup.exe.sig"));
        // Written for each row, so a row with an empty or malformed key does not affect the ones
        // after it.
        App->Ini->writeString("system", "updatePublicKey", c.key ? QString(c.key) : key.publicBase64());
        if (c.stage)
            stage(c.file, bytes, c.signature);
        // stage() sets this key as well; writing it here gives the rows that stage nothing their
        // file name too.
        App->Ini->writeString("system", "updateFile", c.file);
        EXPECT_FALSE(WebDataModule->installUpdate());
        EXPECT_TRUE(App->sharedToast().startsWith(c.toast)) << App->sharedToast().toStdString();
        if (*c.file)
            EXPECT_EQ(App->sharedToast(), QString(c.toast) + "\r\n" + docs(c.file));
        if (c.why)
            EXPECT_TRUE(logText().contains(c.why));
        // A refusal leaves the file name in the settings, so the same installer can be tried
        // again.
        EXPECT_EQ(ini("system", "updateFile"), c.file);
    }
    EXPECT_TRUE(ui->started.isEmpty());
    EXPECT_EQ(ui->exits, 0);
    EXPECT_FALSE(QFile::exists(argsFile()));
}

TEST_F(UpdateTest, ADownloadCutShortIsAFailureAndLeavesNothing)
{
    StandInService::Answer cut{200, std::string(300000, 'z'), "application/octet-stream"};
    // The service breaks off after 100000 of the 300000 bytes.
    cut.cutAfter = 100000;
    service.answer("/files/setup.exe", cut);
    // This signature fits the whole body, so the transfer being cut short is the only thing wrong
    // with the download.
    service.answer("/files/setup.exe.sig", {200, key.sign(cut.body)});
    offer("5.1", url("setup.exe"));
    check(false, true);
    EXPECT_EQ(App->sharedToast(), "Ошибка закачки апдейта (см. логи)");
    EXPECT_EQ(ui->messages, QStringList{"Ошибка закачки апдейта (см. логи)"});
    // Neither the final name nor the .part file may remain, and updateFile stays empty, so a later
    // install finds nothing to start.
    EXPECT_FALSE(QFile::exists(docs("setup.exe")));
    EXPECT_FALSE(QFile::exists(docs("setup.exe.part")));
    EXPECT_EQ(ini("system", "updateFile"), "");
    EXPECT_EQ(ini("system", "updateUrl"), "");
    EXPECT_TRUE(logText().contains("downloadUpdate ошибка закачки, отключите антивирус! "));
}

TEST_F(UpdateTest, AnInstallerOverTheSizeCapOrWithABadSignatureIsNotKept)
{
    App->Ini->writeInteger("system", "updateMaxMB", 1);
    // 2 << 20 is 2097152 bytes against a cap of 1 MB. serve() signs them correctly, so only the
    // size can be the reason for refusal.
    serve("big.exe", std::string(2 << 20, 'z'));
    // Seeding updateUrl directly skips the version check and tests the download step alone.
    App->Ini->writeString("system", "updateUrl", QString::fromStdString(url("big.exe")));
    WebDataModule->downloadUpdate(false, false);
    ASSERT_TRUE(settle());
    EXPECT_EQ(App->sharedToast(), "Ошибка закачки апдейта (см. логи)");
    EXPECT_TRUE(logText().contains("more than the cap")) << logText().toStdString();
    // The pattern also covers big.exe.sig and big.exe.part, so no trace under any of these names
    // is accepted.
    EXPECT_TRUE(QDir(App->docsDirectory).entryList({"big*"}).isEmpty());

    // Checked on the download's thread: a refused signature leaves nothing to install.
    service.answer("/files/setup.exe", {200, "installer bytes"});
    // Made with the right key but over different bytes, so it has the proper length and fails only
    // when compared with the file.
    service.answer("/files/setup.exe.sig", {200, key.sign("other bytes")});
    App->Ini->writeString("system", "updateUrl", QString::fromStdString(url("setup.exe")));
    WebDataModule->downloadUpdate(false, false);
    ASSERT_TRUE(settle());
    EXPECT_EQ(App->sharedToast(), "Ошибка закачки апдейта (см. логи)");
    EXPECT_TRUE(logText().contains("bad signature"));
    EXPECT_EQ(ini("system", "updateFile"), "");
    EXPECT_TRUE(QDir(App->docsDirectory).entryList({"setup*"}).isEmpty());
}

// Each row fails for one reason: a missing .sig, a 404 despite a valid signature, or a name that
// decodes to "set up.exe" and is refused for its space.
TEST_F(UpdateTest, DownloadsThatFailAsATable)
{
    const struct {
        const char* name;
        const char* file;
        bool signature;
        int status;
    } cases[] = {
        {"no signature beside it", "setup.exe", false, 200},
        {"not found", "setup.exe", true, 404},
        {"a refused name", "set%20up.exe", true, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.answer(std::string("/files/") + c.file, {c.status, "installer bytes"});
        if (c.signature)
            service.answer(std::string("/files/") + c.file + ".sig", {200, key.sign("installer bytes")});
        App->Ini->writeString("system", "updateUrl", QString::fromStdString(url(c.file)));
        // An older installer is named beforehand to show that a failed download clears it as well;
        // with andInstall true, nothing older may be started in place of the new one.
        App->Ini->writeString("system", "updateFile", "older.exe");
        // Messages pile up over the rows, so the list is emptied to compare just this row's.
        ui->messages.clear();
        WebDataModule->downloadUpdate(true, true);
        ASSERT_TRUE(settle());
        EXPECT_EQ(App->sharedToast(), "Ошибка закачки апдейта (см. логи)");
        EXPECT_EQ(ui->messages, QStringList{"Ошибка закачки апдейта (см. логи)"});
        EXPECT_EQ(ini("system", "updateFile"), "");
        EXPECT_EQ(ini("system", "updateUrl"), "");
        // "set*" matches both setup.exe and the decoded "set up.exe", along with their .sig and
        // .part files.
        EXPECT_TRUE(QDir(App->docsDirectory).entryList({"set*"}).isEmpty());
    }
    EXPECT_TRUE(ui->started.isEmpty());
}

// The limit is a decimal 5000000 and exclusive: that size reports nothing, one byte more does.
TEST_F(UpdateTest, ProgressShowsAboveFiveMillionBytesAtEachTenth)
{
    const struct {
        size_t size;
        bool shown;
    } cases[] = {{5000000, false}, {5000001, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        ui->progress.clear();
        serve("big.exe", std::string(c.size, 'b'));
        App->Ini->writeString("system", "updateUrl", QString::fromStdString(url("big.exe")));
        // A version of its own for each row; if it equalled updateFileVer, left by the row before,
        // the second download would be skipped as already done.
        App->Ini->writeString("system", "updateVersion", QString::number(c.size));
        WebDataModule->downloadUpdate(false, false);
        ASSERT_TRUE(settle());
        ASSERT_EQ(ini("system", "updateFile"), "big.exe");
        QStringList expected;
        if (c.shown) {
            expected << "show 5000001";
            // Eleven lines from 0 to 100, each tenth exactly once and in order, however many
            // pieces the data arrives in.
            for (int p = 0; p <= 100; p += 10)
                expected << QString("Качаем апдейт %1%").arg(p);
            expected << "hide Апдейт закачан!";
        }
        EXPECT_EQ(ui->progress, expected);
        EXPECT_EQ(WebDataModule->updateFileSize.load(), qint64(c.size));
    }
    EXPECT_TRUE(logText().contains("IdHTTPWorkEnd: updateFileSize=5000001"));
    EXPECT_EQ(App->sharedToast(), "Апдейт готов\r\n" + docs("big.exe"));
}

TEST_F(UpdateTest, ASecondDownloadWhileOneRunsIsRefused)
{
    serve("setup.exe", installerScript());
    StandInService::Answer slow{200, installerScript(), "application/octet-stream"};
    // The pause keeps the first download running while the second call is made.
    slow.pauseMs = 1200;
    // Replaces the answer from serve() with the same bytes, so the signature registered there
    // still fits.
    service.answer("/files/setup.exe", slow);
    App->Ini->writeString("system", "updateUrl", QString::fromStdString(url("setup.exe")));
    WebDataModule->downloadUpdate(false, false);
    // Written again so that the second call does have an address, and is refused because a
    // download is running rather than for want of one.
    App->Ini->writeString("system", "updateUrl", QString::fromStdString(url("setup.exe")));
    WebDataModule->downloadUpdate(false, false);
    ASSERT_TRUE(settle());
    EXPECT_EQ(service.count("/files/setup.exe"), 1);
    EXPECT_TRUE(logText().contains("downloadUpdate: уже качаем, второй раз не начинаем"));
    EXPECT_EQ(ini("system", "updateFile"), "setup.exe");
}

TEST_F(UpdateTest, APasswordInTheAddressIsNeverLoggedOrShown)
{
    serve("setup.exe", installerScript());
    QString address = QString::fromStdString(url("setup.exe"));
    // Puts a user name and password in front of the host, as a station with a protected server
    // might store them.
    address.replace("https://", "https://station:s3cret@");
    App->Ini->writeString("system", "updateUrl", address);
    WebDataModule->downloadUpdate(false, false);
    // Read before settle(), while the toast from the start of the download can still be there; the
    // final one would replace it.
    EXPECT_FALSE(App->sharedToast().contains("s3cret"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(ini("system", "updateFile"), "setup.exe");
    EXPECT_TRUE(logText().contains("downloadUpdate: будем качать https://127.0.0.1:"));
    EXPECT_FALSE(logText().contains("s3cret"));
}

TEST_F(UpdateTest, AnInstallerAlreadyDownloadedIsNotFetchedAgain)
{
    // installerScript() returns the same text on each call within a test, so the signature made
    // from the second call fits the bytes of the first.
    stage("setup.exe", installerScript(), key.sign(installerScript()));
    App->Ini->writeString("system", "updateVersion", "5.2");
    App->Ini->writeString("system", "updateFileVer", "5.2");
    App->Ini->writeString("system", "updateUrl", QString::fromStdString(url("setup.exe")));
    // Equal versions and a staged file skip the transfer, and with andInstall true the call goes
    // straight on to the install, which still tests the signature.
    WebDataModule->downloadUpdate(true, false);
    ASSERT_TRUE(settle());
    EXPECT_EQ(service.count("/files/setup.exe"), 0);
    EXPECT_TRUE(logText().contains("downloadUpdate: а уже скачано."));
    EXPECT_EQ(ini("system", "updateUrl"), "");
    EXPECT_EQ(ui->started, QStringList{docs("setup.exe")});
    // Twenty characters cover the 16 of the first line, the \r\n and two letters of the second,
    // leaving the rest of the toast open.
    EXPECT_EQ(App->sharedToast().left(20), QString("Начинаем апдейт.\r\nВыход").left(20));
}

// An empty address with andPrompt true is reported both as a toast and as a message.
TEST_F(UpdateTest, NothingToDownloadSaysSoWhenPrompting)
{
    App->Ini->writeString("system", "updateUrl", "");
    WebDataModule->downloadUpdate(false, true);
    ASSERT_TRUE(settle());
    EXPECT_EQ(App->sharedToast(), "Нет обновлений");
    EXPECT_EQ(ui->messages, QStringList{"Нет обновлений"});
    EXPECT_EQ(ui->titleCalls, 1);
}

TEST_F(UpdateTest, ThePromptsAnswers)
{
    // Retry sets installMoment to 1 and keeps the file, also when it was 1 already. Ignore clears
    // the file name, and Cancel changes nothing. Yes acts at once: a staged file goes to the
    // install, and without one the download step finds no address and says there are no updates.
    const struct {
        const char* name;
        TUpdateAnswer answer;
        int installMomentBefore;
        bool staged;
        int installMomentAfter;
        const char* updateFileAfter;
        const char* toast;  // shown over the window, null none
    } cases[] = {
        {"at five, already set", TUpdateAnswer::Retry, 1, true, 1, "setup.exe", nullptr},
        {"at five", TUpdateAnswer::Retry, 0, true, 1, "setup.exe", nullptr},
        {"ignore forgets the file", TUpdateAnswer::Ignore, 0, true, 0, "", nullptr},
        {"closed", TUpdateAnswer::Cancel, 0, true, 0, "setup.exe", nullptr},
        {"update with an unsigned file", TUpdateAnswer::Yes, 0, true, 0, "setup.exe", "Файл не найден или пустой"},
        {"update with nothing downloaded", TUpdateAnswer::Yes, 0, false, 0, "", "Нет обновлений"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        App->Ini->writeInteger("main", "installMoment", c.installMomentBefore);
        App->Ini->writeString("system", "updateUrl", "");
        // Staged without a signature on purpose, so even the Yes row cannot start the script and
        // the started list must stay empty to the end.
        if (c.staged)
            stage("setup.exe", installerScript(), "");
        else
            App->Ini->writeString("system", "updateFile", "");
        ui->answer = c.answer;
        ui->toasts.clear();
        WebDataModule->updateMe();
        ASSERT_TRUE(settle());
        // The default of -1 tells a missing key from a stored 0.
        EXPECT_EQ(App->Ini->readInteger("main", "installMoment", -1), c.installMomentAfter);
        EXPECT_EQ(ini("system", "updateFile"), c.updateFileAfter);
        if (c.toast) {
            ASSERT_EQ(ui->toasts.size(), 1);
            EXPECT_TRUE(ui->toasts[0].startsWith(c.toast));
        } else {
            EXPECT_TRUE(ui->toasts.isEmpty());
        }
    }
    // The last prompt belongs to the row with nothing downloaded, so its text must announce a
    // download before the restart instead of saying that the files are ready.
    EXPECT_EQ(ui->prompts.back().text,
              "Файл обновления будет скачан с сервера, а затем перезапустит программу. Эфир прервётся на 7 секунд");
    EXPECT_TRUE(ui->started.isEmpty());
}

}  // namespace
