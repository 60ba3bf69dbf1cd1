#include "ServiceHarness.h"
#include "platform/sys/IniFile.h"

#include <sodium.h>

namespace {

// A program folder where a downloaded installer waits when the core starts. The installer really
// runs; the end of the program is recorded (its start step is queued, so the fake is in place first).
class StagedInstallerStart : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        auto fake = std::make_unique<FakeServiceUi>();
        ui = fake.get();
        WebDataModule->setServiceUi(std::move(fake));
    }
    void prepareFolder() override
    {
        if (sodium_init() < 0)
            FAIL();
        unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
        crypto_sign_keypair(pk, sk);
        const QString docs = folder.root() + "/home/Documents/Zorvane/";
        QDir().mkpath(docs);
        const QByteArray script = "#!/bin/sh\necho \"$@\" > '" + argsFile().toUtf8() + "'\n";
        QFile f(docs + "setup.exe");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(script);
        f.close();
        QByteArray signed_ = script;
        if (tamper)
            signed_ += "x";
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(signed_.constData()),
                             size_t(signed_.size()), sk);
        QFile s(docs + "setup.exe.sig");
        ASSERT_TRUE(s.open(QIODevice::WriteOnly));
        s.write(reinterpret_cast<const char*>(sig), sizeof sig);
        s.close();
        zsys::IniFile ini(folder.file("zorvane.ini"));
        ini.writeString("system", "updateFile", "setup.exe");
        ini.writeString("system", "updatePublicKey",
                        QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(pk), sizeof pk).toBase64()));
    }
    QString argsFile() const { return folder.root() + "/args.txt"; }
    bool tamper = false;
    FakeServiceUi* ui = nullptr;
};

TEST_F(StagedInstallerStart, ASignedInstallerIsStartedAndTheStartStops)
{
    ASSERT_TRUE(waitFor([] { return App->stopMe.load(); }));
    EXPECT_FALSE(App->inited);
    // The shell makes the file before it writes the line.
    ASSERT_TRUE(waitFor([&] { return TempProgramFolder::readText(argsFile()).endsWith('\n'); }));
    EXPECT_EQ(TempProgramFolder::readText(argsFile()), "/SILENT /SUPPRESSMSGBOXES\n");
    EXPECT_EQ(App->Ini->readString("system", "updateFile"), "");
    EXPECT_EQ(ui->exits, 1);
    EXPECT_TRUE(logText().contains("Splash: ->  О Б Н О В Л Е Н И Е "));
}

class TamperedInstallerStart : public StagedInstallerStart {
protected:
    void prepareFolder() override
    {
        tamper = true;
        StagedInstallerStart::prepareFolder();
    }
};

TEST_F(TamperedInstallerStart, AnInstallerWhoseBytesDoNotMatchIsRefusedAndTheProgramRunsOn)
{
    ASSERT_TRUE(waitFor([] { return App->inited.load(); }));
    EXPECT_FALSE(App->stopMe);
    EXPECT_FALSE(QFile::exists(argsFile()));
    EXPECT_EQ(ui->exits, 0);
    EXPECT_EQ(App->Ini->readString("system", "updateFile"), "setup.exe");
    EXPECT_TRUE(logText().contains("the signature does not match"));
    EXPECT_TRUE(App->sharedToast().startsWith("Файл не найден или пустой\r\n"));
}

// A fresh program folder: the module registers 30 s after its start and sends a pending crash log
// once its start task is done.
class ModuleStartTest : public ServiceFixture {};

TEST_F(ModuleStartTest, RegistersOnItsOneShotTimerAndSendsAPendingCrashLogAtStart)
{
    service.answerJson("/zrv_ajax.php?register=1", R"({"error":"","deviceId":31})");
    service.answer("/postlog.php", {200, "ok", "text/plain"});
    App->Ini->writeInteger("ui", "remotePort", 0);
    App->Ini->writeBool("main", "need2sendCrashLog", true);
    zhttp::Server::Options o;
    o.host = "127.0.0.1";
    WebDataModule->IdHTTPServer.setOptions(o);
    WebDataModule->startDelayMs = 100;
    WebDataModule->DataModuleCreate();
    EXPECT_EQ(WebDataModule->OneshotTimer.interval(), 30000);
    EXPECT_TRUE(WebDataModule->OneshotTimer.isActive());

    ASSERT_TRUE(waitFor([&] { return service.count("/postlog.php") == 1; }));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(QFile::exists(folder.file("templog.txt")));
    EXPECT_EQ(service.requests()[0].files.size(), 3u);
    EXPECT_EQ(service.count("/zrv_ajax.php"), 0);

    // The timer's moment, without waiting the 30 s.
    WebDataModule->OneshotTimerTimer();
    ASSERT_TRUE(settle());
    EXPECT_EQ(App->Ini->readInteger("system", "deviceId", 0), 31);
    const QString id = App->Ini->readString("system", "uuid");
    EXPECT_EQ(TempProgramFolder::readText(folder.file("uuid")), id);
    EXPECT_EQ(TempProgramFolder::readText(App->docsDirectory + "uuid"), id);

    // The activity watch's update offer is the module's prompt, until the module stops.
    ASSERT_TRUE(App->health.updateOffer);
    App->health.updateOffer();
    EXPECT_EQ(ui->prompts.size(), 1u);
    WebDataModule->DataModuleDestroy();
    EXPECT_FALSE(App->health.updateOffer);
}

}  // namespace
