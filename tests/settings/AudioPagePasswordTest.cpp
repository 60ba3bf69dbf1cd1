// The stream-out password on the audio chain page: sealed with the user's key, never kept,
// logged or shown in the clear, and used by the cast of the air.
#include "AudioPageHarness.h"
#include "fx/IcecastServer.h"

#include "platform/sys/Secret.h"

#include <QFileInfo>

namespace {

class AudioPagePasswordTest : public AudioPageTest {
protected:
    // Works through the page's own fields and button, so open() must have been called before.
    void save(const QString& server, const QString& password)
    {
        page->streamOutServerEdit->setText(server);
        page->streamOutPassEdit->setText(password);
        page->streamOutSaveButton->click();
    }
    // Returns the text as stored, still sealed, so tests can check the prefix or compare it before
    // and after.
    QString stored() const { return freshIni()->readString("audio", "outputMp3StreamPass"); }
    bool anyLogHolds(const QString& text) const
    {
        for (const QFileInfo& f : QDir(folder.file("Logs")).entryInfoList(QDir::Files))
            if (TempProgramFolder::readText(f.filePath()).contains(text))
                return true;
        return false;
    }
};

TEST_F(AudioPagePasswordTest, ASavedPasswordIsKeptSealedAndOpensWithTheUsersKey)
{
    auto& p = open();
    EXPECT_EQ(p.streamOutPassEdit->echoMode(), QLineEdit::Password);
    save("127.0.0.1:8000/live", "  диджей:Секрет-42 ");
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join("|").toStdString();
    const QString s = stored();
    EXPECT_TRUE(s.startsWith("sealed1:"));
    EXPECT_FALSE(iniBytes().contains("Секрет-42"));
    QString plain;
    ASSERT_TRUE(zsys::unprotectSecret(s, plain));
    EXPECT_EQ(plain, "диджей:Секрет-42");  // trimmed
    const QFileInfo key(zsys::secretKeyFile());
    EXPECT_TRUE(key.exists());
    // The mask leaves no read or write right for the group or for others.
    EXPECT_EQ(int(key.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther)), 0);
    EXPECT_FALSE(anyLogHolds("Секрет-42"));

    // shown again (masked) when the page opens anew
    p.Inout();
    // open() replaces the page, so the reference p is no longer valid and the checks go through
    // page.
    open();
    EXPECT_EQ(page->streamOutPassEdit->text(), "диджей:Секрет-42");
    EXPECT_EQ(page->streamOutPassEdit->displayText().contains("Секрет"), false);
}

TEST_F(AudioPagePasswordTest, APlainOrBuiltInPasswordIsShownMaskedAndSealedAtTheNextSave)
{
    auto& p = open();
    EXPECT_EQ(p.streamOutPassEdit->text(), "MapleOrbitVane9");  // the setting's default
    // Put into the settings behind the open page; the reopened page must show this plain value,
    // and saving it unchanged must still seal it.
    App->Ini->writeString("audio", "outputMp3StreamPass", "старый-пароль");
    p.Inout();
    open();
    EXPECT_EQ(page->streamOutPassEdit->text(), "старый-пароль");
    save("127.0.0.1:8000", page->streamOutPassEdit->text());
    EXPECT_TRUE(stored().startsWith("sealed1:"));
    EXPECT_FALSE(iniBytes().contains("старый-пароль"));
}

TEST_F(AudioPagePasswordTest, APasswordThatCannotBeOpenedAsksForItAndOverwritesNothingUntilSaved)
{
    // Sealing first creates a value that depends on the key file; removing that file then leaves a
    // sealed text that cannot be opened.
    App->Ini->writeString("audio", "outputMp3StreamPass", zsys::protectSecret("потерянный"));
    const QString sealed = stored();
    ASSERT_TRUE(QFile::remove(zsys::secretKeyFile()));
    const QByteArray before = iniBytes();
    auto& p = open();
    EXPECT_TRUE(p.streamOutPassEdit->text().isEmpty());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].contains("Введите пароль заново"));
    EXPECT_EQ(iniBytes(), before);
    // an empty field is not saved over it
    save("127.0.0.1:8000", "");
    // The comparison is on the sealed text itself, so even sealing an empty password over it would
    // fail.
    EXPECT_EQ(stored(), sealed);
    // Typing a new password recovers from the lost key: it is sealed and can be opened again.
    save("127.0.0.1:8000", "новый");
    QString plain;
    ASSERT_TRUE(zsys::unprotectSecret(stored(), plain));
    EXPECT_EQ(plain, "новый");
}

TEST_F(AudioPagePasswordTest, WithoutAKeyToSealWithTheStoredPasswordStays)
{
    auto& p = open();
    App->Ini->writeString("audio", "outputMp3StreamPass", "было");
    // the config folder cannot be made: a plain file stands in its place
    const QString blocked = folder.file("not-a-folder");
    QFile f(blocked);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // Key storage lives under this folder, and no directory can be made below a plain file, so
    // sealing returns an empty string. The next assertion confirms this before the page is tried.
    qputenv("XDG_CONFIG_HOME", blocked.toUtf8());
    ASSERT_TRUE(zsys::protectSecret("x").isEmpty());
    save("127.0.0.1:8000/new", "стало");
    // Restored before the checks, so whatever follows finds a usable config folder again.
    qputenv("XDG_CONFIG_HOME", folder.file("config").toUtf8());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].startsWith("Пароль не сохранён"));
    EXPECT_EQ(stored(), "было");
    // The address is held back together with the password: "/new" must not appear, while an absent
    // key passes through the default.
    EXPECT_EQ(freshIni()->readString("audio", "outputMp3StreamUrl", "127.0.0.1:8000"), "127.0.0.1:8000");
}

class AudioPageCastTest : public AudioPagePasswordTest {
protected:
    // The server is started before the page fixture, so it is already listening when the engine
    // comes up; without icecast2 installed the test is skipped.
    void SetUp() override
    {
        if (!zaudio::test::IcecastServer::available())
            GTEST_SKIP() << "icecast2 is not installed";
        ASSERT_TRUE(iceDir.isValid());
        ASSERT_TRUE(server.start(iceDir.path()));
        AudioPagePasswordTest::SetUp();
    }
    // Takes down the fixture first and the server last, the reverse of the setup.
    void TearDown() override
    {
        AudioPagePasswordTest::TearDown();
        server.stop();
    }
    QTemporaryDir iceDir;
    zaudio::test::IcecastServer server;
};

TEST_F(AudioPageCastTest, TheCastConnectsWithThePasswordThePageSaved)
{
    auto& p = open();
    save(QString::fromStdString(server.mountUrl()), zaudio::test::IcecastServer::kSourcePass);
    ASSERT_TRUE(stored().startsWith("sealed1:"));
    p.streamOutSwitch->click();  // nothing on air: the engine starts anew at once
    EXPECT_EQ(reinits, 1);
    // The connection is made in the background, so the log is polled. The server has its own
    // source password, so the started cast shows that the sealed value was opened and used.
    ASSERT_TRUE(waitFor([this] { return logText().contains("bassRunStreamcastIfNot started mp3 cast server"); }));
    EXPECT_FALSE(anyLogHolds(zaudio::test::IcecastServer::kSourcePass));
}

}  // namespace
