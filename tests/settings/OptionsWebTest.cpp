/*
 * Checks the remote access page: how a typed port becomes a stored one, how the server is
 * restarted on it, and how the link and QR code follow. Saving stores the port and starts a
 * restart that goes on after the click returns, with the save button disabled until it ends, so
 * tests wait for the button before they look at results. Tests of the page's own rules give it a
 * fake server that takes any port; the others let it move the real one and ask it over loopback
 * whether it answers. The port that the server is bound to decides the link, and the ini holds the
 * port to use.
 */
#include "PageHarness.h"
#include "settings/UnitFrameOptionsWeb.h"
#include "web/WebHarness.h"

#include <QApplication>
#include <QClipboard>
#include <QTcpServer>
#include <QAccessible>

namespace {

// A fixed address, so that the expected links do not depend on the machine's network.
const QString kIp = QStringLiteral("192.168.1.5");

// A server that takes any port at once, for the page's own rules.
class AnyPortServer : public zset::IRemoteServer {
public:
    // A bound port of 0 means that the server is not listening.
    void stop() override
    {
        port = 0;
        calls << "stop";
    }
    // Succeeds for any number without opening a socket, so the error argument is left untouched
    // and low ports such as 5 or 80 need no special rights.
    bool start(int p, QString*) override
    {
        port = p;
        calls << "start " + QString::number(p);
        return true;
    }
    int boundPort() const override { return port; }
    bool ready() const override { return true; }
    // Public so that a test can make the server look as if it were already running on a port
    // without calling start().
    int port = 0;
    QStringList calls;
};

class WebPageFixture : public WebFixture {
protected:
    void SetUp() override
    {
        WebFixture::SetUp();
        setPageDialogs(&dialogs);
    }
    // The page is destroyed while its dialogs and the web module still exist. The global dialog
    // pointer is then cleared, because it points at a member of this fixture and would dangle
    // afterwards.
    void TearDown() override
    {
        page.reset();
        setPageDialogs(nullptr);
        WebFixture::TearDown();
    }
    // Without an argument the page works with the real server of the web module. A test that
    // passes a fake keeps its own shared pointer and reads the calls from it.
    void openPage(std::shared_ptr<zset::IRemoteServer> server = nullptr)
    {
        page = std::make_unique<TFrameOptionsWeb>(nullptr, std::move(server));
        // The address source and the two wait times have to be in place before init() starts using
        // the page; the short waits keep the restarts quick.
        page->localIP = [] { return kIp; };
        page->stopWaitMs = 50;
        page->startWaitMs = 50;
        page->init();
    }
    void saveTyped(const QString& text)
    {
        page->portEdit->setText(text);
        page->savePortButton->click();
    }
    // Makes sense only right after a save that was accepted, since the button is enabled at other
    // times too and the wait would then end at once.
    bool waitRestart() { return waitFor([this] { return page->savePortButton->isEnabled(); }); }
    std::unique_ptr<zsys::IniFile> freshIni() const { return std::make_unique<zsys::IniFile>(App->Ini->fileName()); }
    // A real client on loopback: true when the server on that port answers.
    bool answersOn(int p)
    {
        if (p <= 0)
            return false;
        // The lambda ignores the client it is given and makes its own, because the port asked
        // about is often not the one the fixture started on.
        auto r = send([p](httplib::Client&) {
            httplib::Client c("127.0.0.1", p);
            c.set_connection_timeout(2, 0);
            c.set_read_timeout(5, 0);
            return c.Get("/?action=status");
        });
        // The result is empty when no connection was made, so it is tested before the status is
        // read.
        return r && r->status == 200;
    }
    static int freePort()
    {
        QTcpServer s;
        // Port 0 lets the system pick one. The socket closes when the function returns, so the
        // server under test can bind that number.
        s.listen(QHostAddress::LocalHost, 0);
        return s.serverPort();
    }

    RecordingDialogs dialogs;
    std::unique_ptr<TFrameOptionsWeb> page;
};

TEST_F(WebPageFixture, PortTextsFollowTheRule)
{
    // Numbers below 5 become 5, even -1, and text that is no number becomes 80. Above 65535 the
    // text is refused, including 99999999999, which does not fit an int and still must not be
    // taken for unreadable text and turned into 80.
    const struct {
        const char* text;
        bool ok;
        int port;
    } cases[] = {{"3", true, 5},       {"8080", true, 8080}, {"abc", true, 80},  {"", true, 80},
                 {"-1", true, 5},      {"65535", true, 65535}, {"65536", false, 0}, {"70000", false, 0},
                 {"99999999999", false, 0}};
    for (const auto& c : cases) {
        const auto in = zset::RemoteAccessLogic::parsePort(QString::fromLatin1(c.text));
        EXPECT_EQ(in.ok, c.ok) << c.text;
        // The port means something only when the text was accepted, and the error only when it was
        // not.
        if (c.ok)
            EXPECT_EQ(in.port, c.port) << c.text;
        else
            EXPECT_EQ(in.error, QStringLiteral("Неверный порт")) << c.text;
    }
}

TEST_F(WebPageFixture, ASavedPortIsStoredShownAndLinkedAsTheServerTakesIt)
{
    auto server = std::make_shared<AnyPortServer>();
    openPage(server);
    const struct {
        const char* typed;
        int stored;
    } cases[] = {{"3", 5}, {"8080", 8080}, {"abc", 80}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        saveTyped(QString::fromLatin1(c.typed));
        // Checked before any event loop runs, so the button must be disabled within the click
        // itself.
        EXPECT_FALSE(page->savePortButton->isEnabled());
        ASSERT_TRUE(waitRestart());
        // The restart is over when the page hears of it: the next save right away is taken.
        EXPECT_FALSE(zset::RemotePortRestart::running());
        EXPECT_EQ(freshIni()->readInteger("ui", "remotePort", -1), c.stored);
        EXPECT_EQ(page->portEdit->text(), QString::number(c.stored));
        EXPECT_EQ(page->linkLabel->property("link").toString(), "http://" + kIp + ":" + QString::number(c.stored));
        // Only the last two calls belong to this round, as the list grows over the loop. The old
        // listener has to stop before the new one starts.
        EXPECT_EQ(server->calls.mid(server->calls.size() - 2), (QStringList{"stop", "start " + QString::number(c.stored)}));
    }
}

TEST_F(WebPageFixture, OpeningShowsTheStoredPortAndLaterTheLinkAndQrOfThePortInEffect)
{
    App->Ini->writeInteger("ui", "remotePort", port);
    openPage();
    EXPECT_EQ(page->portEdit->text(), QString::number(port));
    EXPECT_TRUE(page->linkLabel->text().isEmpty());  // the link comes half a second later
    const QString link = "http://" + kIp + ":" + QString::number(port);
    // The link is filled in by a timer, so it is waited for. It names the port the server is bound
    // to, here the fixture's own.
    ASSERT_TRUE(waitFor([&] { return page->linkLabel->property("link").toString() == link; }));
    EXPECT_TRUE(page->linkLabel->text().contains("<a href=\"" + link + "\">" + link + "</a>"));
    // A reader hears the link itself; the hint is its description.
    QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(page->linkLabel);
    EXPECT_TRUE(heard->text(QAccessible::Name).contains(link)) << heard->text(QAccessible::Name).toStdString();
    EXPECT_EQ(heard->text(QAccessible::Description), QStringLiteral("Откройте эту ссылку на соседнем компьютере или в телефоне"));
    EXPECT_FALSE(page->qrImage->icon().isNull());
    EXPECT_EQ(page->qrImage->toolTip(), link + " - нажмите, чтобы скопировать");
    EXPECT_TRUE(page->serverStateLabel->isHidden());
    EXPECT_TRUE(logText().contains("TFrameOptionsWeb.init"));
    page->Inout();
    EXPECT_TRUE(logText().contains("TFrameOptionsWeb.Inout"));
}

TEST_F(WebPageFixture, TheRestartMovesTheRealServerToTheNewPort)
{
    const int old = port;
    App->Ini->writeInteger("ui", "remotePort", old);
    // Makes sure the server answers at the start; otherwise its silence on the old port at the end
    // would prove nothing.
    ASSERT_TRUE(answersOn(old));
    openPage();
    const int fresh = freePort();
    saveTyped(QString::number(fresh));
    EXPECT_FALSE(page->savePortButton->isEnabled());
    ASSERT_TRUE(waitRestart());
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join("; ").toStdString();
    EXPECT_EQ(freshIni()->readInteger("ui", "remotePort", -1), fresh);
    EXPECT_TRUE(answersOn(fresh));
    EXPECT_FALSE(answersOn(old));
    EXPECT_EQ(page->linkLabel->property("link").toString(), "http://" + kIp + ":" + QString::number(fresh));
}

TEST_F(WebPageFixture, ATakenPortIsReportedAndTheOldPortComesBackAndAnswers)
{
    const int old = port;
    App->Ini->writeInteger("ui", "remotePort", old);
    QTcpServer holder;
    // Held on all addresses and until the test ends, so the server cannot get this port on any
    // interface.
    ASSERT_TRUE(holder.listen(QHostAddress::Any, 0));
    const int taken = holder.serverPort();
    openPage();
    saveTyped(QString::number(taken));
    ASSERT_TRUE(waitRestart());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].startsWith("Сервер удалённого доступа не запустился на порту " + QString::number(taken)))
        << dialogs.messages[0].toStdString();
    EXPECT_TRUE(dialogs.messages[0].contains("Оставлен порт " + QString::number(old)));
    // The ini must go back as well, or the next start of the program would try the taken port
    // again.
    EXPECT_EQ(freshIni()->readInteger("ui", "remotePort", -1), old);
    EXPECT_EQ(page->portEdit->text(), QString::number(old));
    EXPECT_TRUE(page->savePortButton->isEnabled());
    EXPECT_TRUE(answersOn(old));
}

TEST_F(WebPageFixture, APortAbove65535IsRefusedAndNothingIsStoredOrRestarted)
{
    App->Ini->writeInteger("ui", "remotePort", port);
    openPage();
    saveTyped(QStringLiteral("70000"));
    // A wrong number gets a hint and no message box. No restart begins, so there is nothing to
    // wait for and the button stays enabled.
    EXPECT_EQ(dialogs.hints, QStringList{"Неверный порт"});
    EXPECT_TRUE(page->savePortButton->isEnabled());
    EXPECT_EQ(freshIni()->readInteger("ui", "remotePort", -1), port);
    EXPECT_EQ(WebDataModule->IdHTTPServer.boundPort(), port);
    EXPECT_TRUE(answersOn(port));
}

TEST_F(WebPageFixture, APageClosedDuringTheRestartStillLeavesTheServerListening)
{
    App->Ini->writeInteger("ui", "remotePort", port);
    openPage();
    const int fresh = freePort();
    saveTyped(QString::number(fresh));
    page->Inout();
    page.reset();
    // The page and its button are gone, so the restart itself is asked. It has to finish without
    // the page that started it, or the program would be left with no remote access.
    ASSERT_TRUE(waitFor([] { return !zset::RemotePortRestart::running(); }));
    EXPECT_EQ(WebDataModule->IdHTTPServer.boundPort(), fresh);
    EXPECT_TRUE(answersOn(fresh));
}

TEST_F(WebPageFixture, ClicksCopyTheLinkWithAHintThatComesBackLater)
{
    auto server = std::make_shared<AnyPortServer>();
    // Set directly, so the page finds a server already bound to 8080 and builds its link from
    // that.
    server->port = 8080;
    openPage(server);
    const QString link = "http://" + kIp + ":8080";
    // The tooltip is filled together with the link, so once it is there a click has something to
    // copy.
    ASSERT_TRUE(waitFor([&] { return !page->qrImage->toolTip().isEmpty(); }));
    page->linkLabelClick();
    EXPECT_EQ(QApplication::clipboard()->text(), link);
    page->linkLabelClick();  // a second click while the hint is up copies without a second hint
    EXPECT_EQ(dialogs.hints, QStringList{"Ссылка скопирована"});
    EXPECT_TRUE(page->linkLabel->toolTip().isEmpty());
    // Cleared because the QR code copies the same link; otherwise the text left by the label would
    // pass the next check.
    QApplication::clipboard()->clear();
    page->qrImage->click();
    EXPECT_EQ(QApplication::clipboard()->text(), link);
    EXPECT_EQ(dialogs.hints.last(), "Скопировано " + link);
    // Three clicks but two hints: one from the label, whose second click was silent, and one from
    // the QR code.
    EXPECT_EQ(dialogs.hintMs, (QList<int>{1200, 1200}));
    // A tooltip is emptied while its hint is up, so the two do not cover each other, and each
    // comes back by a timer.
    ASSERT_TRUE(waitFor([&] { return !page->linkLabel->toolTip().isEmpty(); }));
    EXPECT_EQ(page->linkLabel->toolTip(), QStringLiteral("Откройте эту ссылку на соседнем компьютере или в телефоне"));
    ASSERT_TRUE(waitFor([&] { return !page->qrImage->toolTip().isEmpty(); }));
    EXPECT_EQ(page->qrImage->toolTip(), link + " - нажмите, чтобы скопировать");
}

TEST_F(WebPageFixture, EnterInThePortFieldSavesAndEveryControlIsNamed)
{
    auto server = std::make_shared<AnyPortServer>();
    openPage(server);
    page->portEdit->setText(QStringLiteral("9090"));
    // The signal is sent directly, so the field needs no focus or real key press.
    emit page->portEdit->returnPressed();
    ASSERT_TRUE(waitRestart());
    EXPECT_EQ(freshIni()->readInteger("ui", "remotePort", -1), 9090);
    EXPECT_EQ(page->portEdit->accessibleName(), QStringLiteral("Порт"));
    EXPECT_EQ(page->savePortButton->accessibleName(), QStringLiteral("Сохранить значение"));
    for (QWidget* w : {static_cast<QWidget*>(page->linkLabel), static_cast<QWidget*>(page->qrImage),
                       static_cast<QWidget*>(page->portEdit), static_cast<QWidget*>(page->savePortButton)}) {
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
        EXPECT_TRUE(w->focusPolicy() & Qt::TabFocus) << w->objectName().toStdString();
    }
}

}  // namespace
