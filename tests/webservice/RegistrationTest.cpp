#include "ServiceHarness.h"

#include <QRegularExpression>

namespace {

// Braces and upper-case digits are part of the format: the same id in lower case or without braces
// fails the match.
const QRegularExpression kGuid(QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
const std::string kRegister = "/zrv_ajax.php?register=1";

class RegistrationTest : public ServiceFixture {
protected:
    QString programUuid() const { return folder.file("uuid"); }
    QString docsUuid() const { return App->docsDirectory + "uuid"; }
    // The registration through the 30-second timer's handler, waited for.
    void registerByTimer()
    {
        // The timer is started just so that the check below can see the handler stop it; the
        // handler is called by hand, so its interval never has to pass.
        WebDataModule->OneshotTimer.start();
        WebDataModule->OneshotTimerTimer();
        EXPECT_FALSE(WebDataModule->OneshotTimer.isActive());
        ASSERT_TRUE(settle());
    }
};

TEST_F(RegistrationTest, AFreshInstallationStoresOneIdEverywhereAndSendsDeviceIdZeroInOrder)
{
    service.answerJson(kRegister, R"({"error":"","deviceId":4217})");
    App->Ini->writeString("main", "stationFullTitle", "Радио Тест");
    registerByTimer();

    const auto rq = service.requests();
    ASSERT_EQ(rq.size(), 1u);
    EXPECT_EQ(rq[0].method, "POST");
    EXPECT_EQ(rq[0].contentType, "application/json");
    EXPECT_EQ(rq[0].userAgent, "Mozilla/3.0 (compatible; Indy Library)");
    EXPECT_EQ(rq[0].cacheControl, "no-cache");
    // The ordered variant keeps the keys as they were sent. Plain nlohmann::json sorts them by
    // name, and the order check below would then compare the sorted list.
    const auto body = nlohmann::ordered_json::parse(rq[0].body);
    std::vector<std::string> keys;
    for (const auto& item : body.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"deviceId", "uuid", "version", "platform", "station"}));
    EXPECT_TRUE(body["deviceId"].is_number());
    EXPECT_EQ(body["deviceId"], 0);
    EXPECT_EQ(body["version"], App->getVersion().toStdString());
    EXPECT_EQ(body["station"], "Радио Тест");
    EXPECT_TRUE(QString::fromStdString(body["platform"]).contains(", "));

    const QString id = ini("system", "uuid");
    EXPECT_TRUE(kGuid.match(id).hasMatch()) << id.toStdString();
    EXPECT_EQ(QString::fromStdString(body["uuid"]), id);
    EXPECT_EQ(readFile(programUuid()), id);
    EXPECT_EQ(readFile(docsUuid()), id);
    EXPECT_EQ(App->Ini->readInteger("system", "deviceId", 0), 4217);
    EXPECT_EQ(App->sharedToast(), "Регистрация ПО");
    EXPECT_TRUE(logText().contains("registerMe: Получен deviceId=4217"));
    EXPECT_TRUE(logText().contains("registerMe: ok! will free2..."));
}

TEST_F(RegistrationTest, ARegisteredInstallationDoesNotRegisterAgainOnTheTimer)
{
    // Any earlier id would do here: with 5 stored the timer's handler sends nothing, while the
    // table below shows that a direct registerMe() still sends with 12 stored.
    App->Ini->writeInteger("system", "deviceId", 5);
    registerByTimer();
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(RegistrationTest, RepliesAndKeptIdsAsATable)
{
    const QString kept = "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}";
    const struct {
        const char* name;
        int deviceIdBefore;
        const char* programFile;  // content of the program folder's uuid, null: none
        const char* docsFile;
        StandInService::Answer reply;
        // What the ini must hold afterwards. A reply changes it only when its error is empty and
        // its deviceId is a number: 12 stays 12 when the service answers an error together with
        // 99.
        int deviceIdAfter;
        const char* toast;
        const char* logLine;
        const char* sentUuid;  // null: a new one
    } cases[] = {
        {"settings lost, program file kept", 0, "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}\n", nullptr,
         {200, R"({"error":"","deviceId":9})"}, 9, "Регистрация ПО", "registerMe: Получен deviceId=9",
         "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}"},
        {"settings lost, documents file kept", 0, nullptr, "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}",
         {200, R"({"error":"","deviceId":9})"}, 9, "Регистрация ПО", "registerMe: Получен deviceId=9",
         "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}"},
        {"a broken program file is passed over", 0, "garbage", "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}",
         {200, R"({"error":"","deviceId":9})"}, 9, "Регистрация ПО", "err1", "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}"},
        {"no deviceId in the reply keeps 0", 0, nullptr, nullptr, {200, R"({"error":""})"}, 0, "Регистрация ПО",
         "registerMe: Получен deviceId=0", nullptr},
        {"no deviceId in the reply keeps the old", 12, nullptr, nullptr, {200, R"({"error":""})"}, 12,
         "Регистрация ПО", "registerMe: Получен deviceId=12", nullptr},
        {"the service's error", 12, nullptr, nullptr, {200, R"({"error":"нет места","deviceId":99})"}, 12,
         "Регистрация ПО", "registerMe: Ошибка регистрации: нет места", nullptr},
        {"an HTML error page", 12, nullptr, nullptr, {500, "<html><body>Bad gateway</body></html>", "text/html"}, 12,
         "Ошибка регистрации или сбой связи", "registerMe: Exception", nullptr},
        {"HTML with status 200", 12, nullptr, nullptr, {200, "<html>maintenance</html>", "text/html"}, 12,
         "Ошибка регистрации или сбой связи", "registerMe: Exception", nullptr},
        {"an object without error", 12, nullptr, nullptr, {200, R"({"deviceId":99})"}, 12,
         "Ошибка регистрации или сбой связи", "registerMe: Exception", nullptr},
        {"a deviceId that is text", 12, nullptr, nullptr, {200, R"({"error":"","deviceId":"x"})"}, 12,
         "Ошибка регистрации или сбой связи", "registerMe: Exception", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without the id that the case before it left in the ini and the files. A
        // leftover ini id would be sent as it is, and the files under test would not be consulted.
        App->Ini->deleteKey("system", "uuid");
        App->Ini->writeInteger("system", "deviceId", c.deviceIdBefore);
        QFile::remove(programUuid());
        QFile::remove(docsUuid());
        if (c.programFile)
            writeFile(programUuid(), c.programFile);
        if (c.docsFile)
            writeFile(docsUuid(), c.docsFile);
        service.answer(kRegister, c.reply);
        const auto before = service.requests().size();
        WebDataModule->registerMe();

        const auto rq = service.requests();
        ASSERT_EQ(rq.size(), before + 1);
        // In the first row the file ends with a line break and the id must arrive without it,
        // because the comparison below is exact.
        const QString sent = QString::fromStdString(nlohmann::json::parse(rq.back().body)["uuid"]);
        if (c.sentUuid)
            EXPECT_EQ(sent, c.sentUuid);
        else
            EXPECT_NE(sent, kept);
        // Holds for the failing replies too: the id is kept in the ini and the program folder even
        // when the service answers with an error or with HTML, so a later attempt can send the
        // same one. The "garbage" file ends up replaced by the id from the documents folder.
        EXPECT_EQ(ini("system", "uuid"), sent);
        EXPECT_EQ(readFile(programUuid()), sent);
        // The default of -1 tells a missing key from a stored 0.
        EXPECT_EQ(App->Ini->readInteger("system", "deviceId", -1), c.deviceIdAfter);
        EXPECT_EQ(App->sharedToast(), c.toast);
        EXPECT_TRUE(logText().contains(c.logLine));
    }
}

TEST_F(RegistrationTest, TheStoredIdIsSentWithoutLookingAtTheFiles)
{
    service.answerJson(kRegister, R"({"error":"","deviceId":1})");
    App->Ini->writeString("system", "uuid", "{11111111-2222-3333-4444-555555555555}");
    // A valid id that differs from the one in the ini, so the request shows which source won. The
    // file must also keep its own id afterwards.
    writeFile(programUuid(), "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}");
    WebDataModule->registerMe();
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(service.requests()[0].body)["uuid"], "{11111111-2222-3333-4444-555555555555}");
    EXPECT_EQ(readFile(programUuid()), "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}");
}

}  // namespace
