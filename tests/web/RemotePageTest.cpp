/*
 * Opens the real page in headless Chromium and checks what it shows and what its buttons make the
 * server do. The fixture prepares labels and effects, runBrowser() starts chromedriver, and the
 * steps run on a worker thread through the WebDriver client. Meanwhile the test's own thread keeps
 * processing events, because the server hands work over to it. The steps only collect values; the
 * expectations follow once the browser has closed. Both chromedriver and chromium must be
 * installed.
 */
#include "WebHarness.h"

#include <QBuffer>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// Listening without a port number lets the system pick a free one. The socket closes on return, so
// that chromedriver can bind the port itself.
int freeLoopbackPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost);
    return s.serverPort();
}

// A small WebDriver client for chromedriver on loopback.
class WebDriver {
public:
    // A command is answered only after the browser has carried it out, so a reply may take a
    // while; reads wait up to 60 s.
    explicit WebDriver(int port) : http_("127.0.0.1", port) { http_.set_read_timeout(60, 0); }

    // The body is sent with POST only. Results come wrapped in a "value" member, which is
    // unwrapped here. No reply, or a status other than 200, throws; runBrowser() catches that and
    // reports it as the test's failure.
    json call(const std::string& method, const std::string& path, const json& body = json::object())
    {
        httplib::Result r = method == "GET"      ? http_.Get(path)
                            : method == "DELETE" ? http_.Delete(path)
                                                 : http_.Post(path, body.dump(), "application/json");
        if (!r)
            throw std::runtime_error("webdriver: no reply to " + path);
        auto j = json::parse(r->body);
        if (r->status != 200)
            throw std::runtime_error("webdriver " + path + ": " + r->body.substr(0, 500));
        return j["value"];
    }
    // Gives false instead of throwing while the driver isn't listening yet, so it can be polled.
    bool ready()
    {
        auto r = http_.Get("/status");
        return r && r->status == 200;
    }
    // Must come before the page commands: they all build their paths from the session_ prefix
    // stored here.
    void open()
    {
        json caps = {{"capabilities",
                      {{"alwaysMatch",
                        {{"goog:chromeOptions",
                          {{"binary", QStandardPaths::findExecutable("chromium").toStdString()},
                           {"args", {"--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                                     "--window-size=412,915", "--lang=ru"}}}}}}}}};
        session_ = "/session/" + call("POST", "/session", caps)["sessionId"].get<std::string>();
    }
    // Does nothing without a session, so it is fine to call after a failed open() or a second
    // time.
    void close()
    {
        if (!session_.empty())
            call("DELETE", session_);
        session_.clear();
    }
    void go(const std::string& url) { call("POST", session_ + "/url", {{"url", url}}); }
    // The script runs as a function body, so it needs its own "return" to give a value back.
    json script(const std::string& js) { return call("POST", session_ + "/execute/sync", {{"script", js}, {"args", json::array()}}); }
    // The driver answers with an object whose single key is a fixed identifier from the WebDriver
    // standard; the element's id is its value, hence begin(). The first match is clicked, and no
    // match throws.
    void click(const std::string& css)
    {
        const json el = call("POST", session_ + "/element", {{"using", "css selector"}, {"value", css}});
        call("POST", session_ + "/element/" + el.begin().value().get<std::string>() + "/click");
    }
    std::string screenshot() { return call("GET", session_ + "/screenshot").get<std::string>(); }
    // Runs js until it returns want or ms pass; returns the last value.
    json waitFor(const std::string& js, const json& want, int ms = kHungMs)
    {
        json got;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // Running out of time is not an error here: the last value goes back, and the caller's
        // expectation then shows what the page really held. The comparison is by JSON type too, so
        // the number 2 does not match the string "2".
        while (std::chrono::steady_clock::now() < until) {
            got = script(js);
            if (got == want)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return got;
    }

private:
    httplib::Client http_;
    std::string session_;
};

// The width of 100 is what the page test later expects as the image's naturalWidth.
QByteArray padPicture()
{
    QImage img(100, 100, QImage::Format_RGB32);
    img.fill(QColor(230, 120, 20));
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "BMP");
    return bytes;
}

}  // namespace

// Headless Chromium against the real server and the real page of assets/Web.
class RemotePage : public WebFixture {
protected:
    void configure() override
    {
        webDir = QCoreApplication::applicationDirPath() + "/Web";
        ASSERT_TRUE(QFileInfo(webDir + "/index.html").isFile()) << "the page is copied beside the executables";
        // One byte will do, since the tests check which file name gets played and not the sound.
        writeFile("fx/horn.mp3", "x");
        writeFile("fx/applause.mp3", "x");
        addFx("Гудок", folder.file("fx/horn.mp3"), 1, padPicture());
        addFx("Аплодисменты", folder.file("fx/applause.mp3"), 1);
        // This file is never created, so its pad must not appear: the page test expects two pads
        // out of three effects.
        addFx("Нет файла", folder.file("fx/none.mp3"), 1);
        WebDataModule->setAirLabels("Исполнитель - Песня на волне", "ДАЛЕЕ: Следующая песня", "-02:41",
                                    "-12:00 срочный выход 15:00:00");
        WebDataModule->setGrandNextTrack("Третья песня");
    }

    // Runs the browser steps on another thread while this thread serves the main-thread hand-overs.
    void runBrowser(const std::function<void(WebDriver&)>& steps)
    {
        const QString driver = QStandardPaths::findExecutable("chromedriver");
        ASSERT_FALSE(driver.isEmpty()) << "chromedriver (chromium-driver) is needed";
        ASSERT_FALSE(QStandardPaths::findExecutable("chromium").isEmpty()) << "chromium is needed";
        const int driverPort = freeLoopbackPort();
        QProcess proc;
        proc.start(driver, {QStringLiteral("--port=%1").arg(driverPort), "--allowed-ips=127.0.0.1"});
        ASSERT_TRUE(proc.waitForStarted(10000));
        // Written by the worker and read here only after the future is ready, so it needs no lock.
        std::string failure;
        auto fut = std::async(std::launch::async, [&] {
            WebDriver wd(driverPort);
            try {
                // chromedriver needs a moment before it listens; 100 tries with 100 ms pauses
                // allow it about 10 s.
                for (int i = 0; i < 100 && !wd.ready(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                wd.open();
                steps(wd);
            } catch (const std::exception& e) {
                failure = e.what();
            }
            // Runs after a failed step as well, so that the browser is shut down. An error from
            // closing is dropped and leaves the first failure as the one reported.
            try {
                wd.close();
            } catch (...) {
            }
        });
        // A plain wait would block the hand-overs: the page's requests would stay unanswered and
        // the steps would run into their timeouts.
        while (fut.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        proc.terminate();
        if (!proc.waitForFinished(5000))
            proc.kill();
        EXPECT_EQ(failure, "");
    }

    QString webDir;
};

TEST_F(RemotePage, ShowsTheAirAndThePadsAndItsButtonsSendNextTrackAndFx)
{
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    json current, next, remaining, exitText, streamShown, pads, pictureWidth, message, fxMessage;
    std::string shot;
    runBrowser([&](WebDriver& wd) {
        wd.go(url);
        // Waiting for this label first means the page has received its data, so the labels after
        // it are read without waiting.
        current = wd.waitFor("return document.getElementById('current').textContent", "Исполнитель - Песня на волне");
        next = wd.script("return document.getElementById('next').textContent");
        remaining = wd.script("return document.getElementById('remaining').textContent");
        exitText = wd.script("return document.getElementById('exit').textContent");
        // offsetParent is null for an element that is not displayed.
        streamShown = wd.script("return document.getElementById('stream').offsetParent !== null");
        wd.waitFor("return document.querySelectorAll('.pad').length", 2);
        pads = wd.script("return Array.from(document.querySelectorAll('.pad')).map(p => [p.textContent, "
                         "p.getAttribute('data-filename')])");
        // naturalWidth is 0 until the picture has been loaded and decoded, so this has to wait as
        // well.
        pictureWidth = wd.waitFor("var i = document.querySelector('.pad img'); return i ? i.naturalWidth : 0", 100);
        shot = wd.screenshot();
        wd.click("#nextButton");
        message = wd.waitFor("return document.getElementById('message').textContent", "Трек переключен");
        // The second pad is the applause, as pads keep the order in which the effects were added.
        wd.click(".pad:nth-child(2)");
        fxMessage = wd.waitFor("return document.getElementById('message').textContent", "Эффект: Аплодисменты");
    });
    EXPECT_EQ(current, "Исполнитель - Песня на волне");
    EXPECT_EQ(next, "ДАЛЕЕ: Следующая песня");
    EXPECT_EQ(remaining, "-02:41");
    EXPECT_EQ(exitText, "-12:00 срочный выход 15:00:00");
    EXPECT_EQ(streamShown, false);  // stream2Port is 0
    // Each pad gives its text and its full file name, and the effect without a file is absent.
    EXPECT_EQ(pads, json::parse(R"([["Гудок", ")" + folder.file("fx/horn.mp3").toStdString() + R"("], ["Аплодисменты", ")" +
                                folder.file("fx/applause.mp3").toStdString() + "\"]]"));
    EXPECT_EQ(pictureWidth, 100);
    EXPECT_EQ(message, "Трек переключен");
    EXPECT_EQ(fxMessage, "Эффект: Аплодисменты");
    {
        std::lock_guard lock(remote->m);
        // One manual play call comes from the next-track button and one played file from the pad,
        // so each click acted exactly once.
        ASSERT_EQ(remote->playCalls.size(), 1u);
        EXPECT_TRUE(remote->playCalls[0].manually);
        ASSERT_EQ(remote->played.size(), 1u);
        EXPECT_EQ(remote->played[0].filename, folder.file("fx/applause.mp3"));
    }
    const QByteArray png = QByteArray::fromBase64(QByteArray::fromStdString(shot));
    EXPECT_TRUE(png.startsWith("\x89PNG"));
    // Set this variable to a file path to keep the screenshot for viewing; unset or empty, nothing
    // is written.
    if (const QByteArray out = qgetenv("ZRV_WEB_SHOT"); !out.isEmpty()) {
        QFile f(QString::fromLocal8Bit(out));
        if (f.open(QIODevice::WriteOnly))
            f.write(png);
    }
}

TEST_F(RemotePage, AFailedRequestIsShownOnThePage)
{
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    json linkHidden, message;
    runBrowser([&](WebDriver& wd) {
        wd.go(url);
        wd.waitFor("return document.getElementById('current').textContent", "Исполнитель - Песня на волне");
        // Switched off only after the page has shown its data, so the failure hits a page that was
        // already working.
        WebDataModule->inited = false;  // the server answers without content now
        // The link notice must appear before any click, so the page has to notice the failure
        // through its own requests. The click after it then checks that a failed command is
        // reported as well.
        linkHidden = wd.waitFor("return document.getElementById('link').hidden", false);
        wd.click("#nextButton");
        message = wd.waitFor("return document.getElementById('message').className", "message bad");
    });
    EXPECT_EQ(linkHidden, false);
    EXPECT_EQ(message, "message bad");
}
