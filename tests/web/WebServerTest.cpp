/*
 * Checks the remote-control server from the client's side: static files, JSON actions, refusal of
 * foreign sites, effects, log limits, stop and restart. A test typically sends a request through
 * the fixture and compares the reply with the recorded calls, the log or the module's state. Two
 * tests call httplib directly instead, because they need a handler that waits for a main thread
 * which processes no events. The fixtures at the end change the conditions before the module
 * starts.
 */
#include "WebHarness.h"

#include <QBuffer>
#include <QHostInfo>
#include <QImage>
#include <QTcpServer>
#include <nlohmann/json.hpp>
#include <thread>
#include <unistd.h>

namespace {

QByteArray pngOf(int w, int h, QColor color)
{
    QImage img(w, h, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels, so it is filled before it is encoded.
    img.fill(color);
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return bytes;
}

}  // namespace

// Lays out a Web folder with pages, a script and a style sheet, and puts secret.txt beside it,
// where no request may reach it.
class WebServer : public WebFixture {
protected:
    void configure() override
    {
        writeFile("Web/index.html", "<html>index</html>");
        writeFile("Web/404.html", "<html>missing</html>");
        writeFile("Web/remote.js", "var a = 1;");
        writeFile("Web/remote.css", "body{}");
        writeFile("Web/sub/page.htm", "<p>sub</p>");
        writeFile("secret.txt", "secret");
        // Two links lead out of the Web folder: link.ini to a single file and up to the whole
        // program folder. By name /link.ini and /up/secret.txt lie inside Web, so a check of the
        // path text alone would let them through; both must give 404.
        ASSERT_EQ(::symlink(folder.file("zorvane.ini").toUtf8().constData(), folder.file("Web/link.ini").toUtf8().constData()), 0);
        ASSERT_EQ(::symlink(folder.path().toUtf8().constData(), folder.file("Web/up").toUtf8().constData()), 0);
    }
};

struct StaticCase {
    const char* path;
    int status;
    const char* body;
    // Null leaves the type unchecked, as in the rows for paths that lead outside.
    const char* contentType;
};

TEST_F(WebServer, StaticFilesAndTheirTypesAndEverythingOutsideTheWebFolderIsMissing)
{
    // The rows cover plain names, an empty or absent action, which falls through to the file, and
    // attempts to leave the folder by .., encoded dots and slashes, a backslash, a doubled slash
    // and links. A .. that stays inside is allowed: /sub/../index.html gives the index with 200. A
    // directory and a name with a zero byte count as missing files.
    const StaticCase cases[] = {
        {"/", 200, "<html>index</html>", "text/html; charset=utf-8"},
        {"/index.html", 200, "<html>index</html>", "text/html; charset=utf-8"},
        {"/?foo=1", 200, "<html>index</html>", "text/html; charset=utf-8"},
        {"/?action=", 200, "<html>index</html>", "text/html; charset=utf-8"},
        {"/remote.js", 200, "var a = 1;", "text/plain; charset=utf-8"},
        {"/remote.css", 200, "body{}", "text/css"},
        {"/sub/page.htm", 200, "<p>sub</p>", "text/html; charset=utf-8"},
        {"/sub/../index.html", 200, "<html>index</html>", "text/html; charset=utf-8"},
        {"/nothing.png", 404, "<html>missing</html>", "text/html; charset=utf-8"},
        {"/../zorvane.ini", 404, "<html>missing</html>", nullptr},
        {"/..%2fzorvane.ini", 404, "<html>missing</html>", nullptr},
        {"/%2e%2e%2fzorvane.ini", 404, "<html>missing</html>", nullptr},
        {"/%2e%2e/secret.txt", 404, "<html>missing</html>", nullptr},
        {"/..%5czorvane.ini", 404, "<html>missing</html>", nullptr},
        {"/sub/..%2f..%2fsecret.txt", 404, "<html>missing</html>", nullptr},
        {"/%2fetc%2fpasswd", 404, "<html>missing</html>", nullptr},
        {"//etc/passwd", 404, "<html>missing</html>", nullptr},
        {"/link.ini", 404, "<html>missing</html>", nullptr},
        {"/up/secret.txt", 404, "<html>missing</html>", nullptr},
        {"/sub", 404, "<html>missing</html>", nullptr},
        {"/a%00b", 404, "<html>missing</html>", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto r = get(c.path);
        // The result is false when no reply arrived, and it may not be dereferenced then, hence an
        // ASSERT and not an EXPECT.
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(r->body, c.body);
        if (c.contentType)
            EXPECT_EQ(r->get_header_value("Content-Type"), c.contentType);
        // The headers from here on are expected on the 404 rows as well as on the 200 ones.
        EXPECT_EQ(r->get_header_value("Cache-Control"), "no-cache");
        EXPECT_EQ(r->get_header_value("Access-Control-Allow-origin"), "*");
        EXPECT_EQ(r->get_header_value("Server"), "Zorvane");
        EXPECT_EQ(r->get_header_value("Connection"), "close");
        EXPECT_FALSE(r->has_header("Content-Encoding"));
    }
}

TEST_F(WebServer, AMissingFileWithoutA404PageIsAnEmpty404)
{
    // The page is removed while the server is running, so the test also shows that its text is not
    // kept from the start.
    QFile::remove(folder.file("Web/404.html"));
    auto r = get("/nothing.html");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);
    EXPECT_EQ(r->body, "");
}

TEST_F(WebServer, StatusListsTheSixTextsInTheirOrderAndTheStreamPort)
{
    WebDataModule->setAirLabels("Песня \"1\"", "ДАЛЕЕ: Песня 2", "-03:15", "");
    WebDataModule->setGrandNextTrack("Песня 3");
    WebDataModule->setPreviewTitle("Превью");
    auto r = get("/?action=status");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json; charset=utf-8");
    // Compared as text because the order of the keys is part of what is tested; a parsed
    // nlohmann::json object would sort them. The quotes around the 1 in the first label check the
    // escaping.
    EXPECT_EQ(r->body, "{\"currentLabel\":\"Песня \\\"1\\\"\",\"nextLabel\":\"ДАЛЕЕ: Песня 2\",\"grandNextTrack\":\"Песня 3\","
                       "\"timeLabel\":\"-03:15\",\"cutTimeLabel\":\"\",\"previewTitle\":\"Превью\",\"stream2Port\":0}");

    // The reply above had port 0. After these two writes it has 8123 without a restart, so the
    // settings must be read while the server runs.
    App->Ini->writeBool("audio", "output2Mp3Stream", true);
    App->Ini->writeInteger("audio", "output2Mp3StreamPort", 8123);
    r = get("/?action=status");
    ASSERT_TRUE(r);
    EXPECT_EQ(nlohmann::json::parse(r->body)["stream2Port"], 8123);
}

TEST_F(WebServer, CompressedRepliesDecodeForClientsThatAskForThem)
{
    // 400 Cyrillic letters are 800 bytes of UTF-8 and compress well. The test only requires that
    // the client ends up with the right text; it does not check that the reply was in fact
    // compressed.
    WebDataModule->setAirLabels(QString(400, QChar(u'ж')), "b", "c", "d");
    auto r = get("/?action=status", {{"Accept-Encoding", "gzip, deflate"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(nlohmann::json::parse(r->body)["currentLabel"], QString(400, QChar(u'ж')).toStdString());
}

TEST_F(WebServer, UnknownActionsAndWrongCaseGiveAnEmptyObject)
{
    // Action names are matched by exact case, so neither STATUS nor Status is status. The last
    // path also shows that an action takes precedence over the file in the path: the answer is {}
    // and not the index page.
    for (const char* path : {"/?action=STATUS", "/?action=bogus", "/index.html?action=Status&x=1"}) {
        SCOPED_TRACE(path);
        auto r = get(path);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->body, "{}");
    }
}

TEST_F(WebServer, FormFieldsOfAPostJoinTheQueryAndOptionsAnswersWithTheCorsHeaders)
{
    WebDataModule->setCurrentLabel("on air");
    // The path has no query, so the action can only have come from the form body.
    auto r = send([](httplib::Client& c) { return c.Post("/", "action=status", "application/x-www-form-urlencoded"); });
    ASSERT_TRUE(r);
    EXPECT_EQ(nlohmann::json::parse(r->body)["currentLabel"], "on air");

    // The query names nextTrack, but OPTIONS must answer with headers alone; playCalls staying
    // empty proves that nothing was switched.
    r = send([](httplib::Client& c) { return c.Options("/?action=nextTrack"); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Access-Control-Allow-methods"), "GET,POST,OPTIONS");
    EXPECT_EQ(r->get_header_value("Access-Control-Allow-Headers"), "Content-Type");
    EXPECT_TRUE(remote->playCalls.empty());

    r = send([](httplib::Client& c) { return c.Head("/"); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "");
}

TEST_F(WebServer, NextTrackStartsTheNextRowAsAManualCommand)
{
    auto r = get("/?action=nextTrack");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "{\"ok\":\"трек переключен\"}");
    ASSERT_EQ(remote->playCalls.size(), 1u);
    EXPECT_EQ(remote->playCalls[0].fromId, 0);
    EXPECT_TRUE(remote->playCalls[0].manually);
    EXPECT_EQ(remote->toasts, QStringList{"Трек переключен удалённо"});

    // The toast belongs to a successful switch only: after this refusal the count is still 1, from
    // the first request.
    remote->refuse = true;
    r = get("/?action=nextTrack");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "{\"error\":\"отказано. идёт микс\"}");
    EXPECT_EQ(remote->toasts.size(), 1);
}

TEST_F(WebServer, ACrossSiteOrRebindingRequestMayNotSkipOrFire)
{
    const QString fx = folder.file("fx1.mp3");
    writeFile("fx1.mp3", "x");
    addFx("Гудок", fx, 1);
    // The file name travels as JSON inside a query parameter, so it is percent-encoded here; the
    // client does not encode the path again.
    const std::string fxPath = "/?action=fx&json=" + httplib::detail::encode_query_param("{\"filename\":\"" + fx.toStdString() + "\"}");
    const std::string p = std::to_string(port);
    const std::string self = "http://127.0.0.1:" + p;
    struct Case {
        httplib::Headers headers;
        int status;
    } cases[] = {
        {{{"Origin", "http://evil.example"}}, 403},
        {{{"Origin", "http://127.0.0.1:1"}}, 403},
        {{{"Origin", "null"}}, 403},
        {{{"Sec-Fetch-Site", "cross-site"}}, 403},
        // an <img> of another site's page in a browser without Fetch Metadata
        {{{"Referer", "http://evil.example/page.html"}}, 403},
        {{{"Referer", "http://127.0.0.1:1/"}}, 403},
        // a name of another site made to point here: Host and Origin agree, but name no address of ours
        {{{"Host", "evil.example:" + p}, {"Origin", "http://evil.example:" + p}}, 421},
        {{{"Host", "evil.example:" + p}}, 421},
        {{{"Host", "evil.example"}, {"Referer", "http://evil.example/"}}, 421},
        {{{"Origin", self}, {"Sec-Fetch-Site", "same-origin"}}, 200},
        {{{"Referer", self + "/index.html"}}, 200},
        {{{"Host", "localhost:" + p}, {"Origin", "http://localhost:" + p}}, 200},
        {{{"Host", "127.0.0.1"}}, 200},
        {{{"Host", "[::1]:" + p}}, 200},
        {{{"Host", QHostInfo::localHostName().toStdString()}}, 200},
        {{{"Host", QHostInfo::localHostName().toStdString() + ".local:" + p}}, 200},
        {{{"Host", "127.0.0.1.evil.example"}}, 421},
        {{}, 200},
    };
    for (const auto& c : cases) {
        for (const std::string& path : {std::string("/?action=nextTrack"), fxPath}) {
            std::string trace = path;
            for (const auto& [k, v] : c.headers)
                trace += " " + k + ": " + v;
            SCOPED_TRACE(trace);
            // The two paths act through different calls, nextTrack through playCalls and fx
            // through played, so their sum is compared. A row with 200 must add exactly one call
            // and a refused row none.
            const size_t calls = remote->playCalls.size() + remote->played.size();
            auto r = get(path, c.headers);
            ASSERT_TRUE(r);
            EXPECT_EQ(r->status, c.status);
            // no page of another site may read the reply of a request that changes the air
            EXPECT_FALSE(r->has_header("Access-Control-Allow-origin"));
            EXPECT_EQ(remote->playCalls.size() + remote->played.size(), calls + (c.status == 200 ? 1 : 0));
        }
    }
}

TEST_F(WebServer, ReadOnlyRepliesAreForAnyPageButNotForAForeignHost)
{
    // The same Origin that gets 403 for nextTrack gets 200 here, together with the header that
    // lets its page read the reply.
    auto r = get("/?action=status", {{"Origin", "http://evil.example"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Access-Control-Allow-origin"), "*");
    r = get("/", {{"Referer", "http://evil.example/"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // A foreign Host is refused even for plain reading. The index page is included to show that
    // static files pass the same check.
    for (const std::string& path : {std::string("/"), std::string("/?action=status"), std::string("/?action=getFx")}) {
        r = get(path, {{"Host", "evil.example:" + std::to_string(port)}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 421) << path;
        EXPECT_EQ(r->body, "") << path;
    }
}

TEST_F(WebServer, FxPlaysOnlyAnActiveEffectsExistingFile)
{
    const QString good = folder.file("fx/good.mp3");
    writeFile("fx/good.mp3", "x");
    writeFile("fx/inactive.mp3", "x");
    writeFile("fx/other.mp3", "x");
    addFx("good", good, 1);
    addFx("inactive", folder.file("fx/inactive.mp3"), 0);
    addFx("gone", folder.file("fx/gone.mp3"), 1);
    // These two rows are active but name no file on disk, so a match in the database alone must
    // not be enough to play them.
    addFx("line", "linein", 1);
    addFx("url", "http://127.0.0.1:9/x.mp3", 1);
    App->Ini->writeFloat("audio", "fxVolume", 0.5);

    auto fxJson = [](const std::string& json) { return "/?action=fx&json=" + httplib::detail::encode_query_param(json); };
    // The entries fail for different reasons: no row, an inactive row, a missing file, a path that
    // leads to good.mp3 but differs from the stored text, names that are no files, an empty name,
    // wrong JSON types, broken JSON and no parameter. The reply is {} here and after a successful
    // start too, so only the recorder can tell the two apart.
    const std::string refused[] = {
        fxJson("{\"filename\":\"" + folder.file("fx/other.mp3").toStdString() + "\"}"),
        fxJson("{\"filename\":\"" + folder.file("fx/inactive.mp3").toStdString() + "\"}"),
        fxJson("{\"filename\":\"" + folder.file("fx/gone.mp3").toStdString() + "\"}"),
        fxJson("{\"filename\":\"" + folder.file("fx/../fx/good.mp3").toStdString() + "\"}"),
        fxJson("{\"filename\":\"linein\"}"),
        fxJson("{\"filename\":\"http://127.0.0.1:9/x.mp3\"}"),
        fxJson("{\"filename\":\"\"}"),
        fxJson("{\"filename\":5}"),
        fxJson("[\"" + good.toStdString() + "\"]"),
        fxJson("not json"),
        fxJson("{\"filename\":\"" + good.toStdString()),
        "/?action=fx",
    };
    for (const auto& path : refused) {
        SCOPED_TRACE(path);
        auto r = get(path);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->body, "{}");
    }
    EXPECT_TRUE(remote->played.empty());

    auto r = get(fxJson("{\"filename\":\"" + good.toStdString() + "\"}"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "{}");
    ASSERT_EQ(remote->played.size(), 1u);
    EXPECT_EQ(remote->played[0].player, 5);
    EXPECT_EQ(remote->played[0].filename, good);
    EXPECT_EQ(remote->played[0].id, -1);
    ASSERT_EQ(remote->volumes.size(), 1u);
    EXPECT_EQ(remote->volumes[0].player, 5);
    EXPECT_FLOAT_EQ(remote->volumes[0].volume, 0.5f);
    EXPECT_EQ(remote->volumes[0].fadeMs, 0);
    // Writes out the counted lines. The 2 expected below matches the two refused texts that do not
    // parse: "not json" and the object cut off before its closing quote. The number, the array and
    // the absent parameter are refused without being counted there.
    WebDataModule->flushRefusedLog();
    EXPECT_TRUE(logText().contains("IdHTTPServerCommandGet incoming json error: 2 за минуту"));
}

TEST_F(WebServer, GetFxListsActiveEffectsWithExistingFilesAndTheirPicturesAsBmp)
{
    writeFile("fx/a.mp3", "x");
    writeFile("fx/b.mp3", "x");
    // Three of these five rows are expected: the inactive one and the one without a file drop out.
    // A missing or undecodable picture does not remove a row, it only leaves out its avatara key.
    addFx("С картинкой", folder.file("fx/a.mp3"), 1, pngOf(30, 20, Qt::red));
    addFx("Выключен", folder.file("fx/a.mp3"), 0, pngOf(5, 5, Qt::red));
    addFx("Без файла", folder.file("fx/gone.mp3"), 1);
    addFx("Без картинки", folder.file("fx/b.mp3"), 1);
    addFx("Битая картинка", folder.file("fx/b.mp3"), 1, QByteArray("not a picture"));

    auto r = get("/?action=getFx");
    ASSERT_TRUE(r);
    const auto j = nlohmann::ordered_json::parse(r->body);
    ASSERT_EQ(j["all"].size(), 3u);
    EXPECT_EQ(j["all"][0]["filename"], folder.file("fx/a.mp3").toStdString());
    EXPECT_EQ(j["all"][0]["name"], "С картинкой");
    EXPECT_EQ(j["all"][1]["name"], "Без картинки");
    EXPECT_FALSE(j["all"][1].contains("avatara"));
    EXPECT_EQ(j["all"][2]["name"], "Битая картинка");
    EXPECT_FALSE(j["all"][2].contains("avatara"));

    const std::string b64 = j["all"][0]["avatara"];
    // MIME Base64: lines of 76 characters separated by CR LF.
    const auto firstBreak = b64.find("\r\n");
    EXPECT_EQ(firstBreak, 76u);
    const QByteArray bmp = QByteArray::fromBase64(QByteArray::fromStdString(b64).replace("\r\n", ""));
    // The picture went in as PNG and must come out as BMP. Both keep pixels exactly, so the colour
    // can be compared for equality.
    EXPECT_TRUE(bmp.startsWith("BM"));
    QImage img;
    ASSERT_TRUE(img.loadFromData(bmp, "BMP"));
    EXPECT_EQ(img.size(), QSize(30, 20));
    EXPECT_EQ(QColor(img.pixel(10, 10)), QColor(Qt::red));
    EXPECT_TRUE(logText().contains("TWebDataModule.IdHTTPServerCommandGet getFx done"));
}

// A page (or a stranger) asking in a loop writes a few lines a minute, then one line with the count.
TEST_F(WebServer, LinesOfServedRequestsAreWrittenUpToTheirShareAMinuteAndTheRestCounted)
{
    // Lines up to requestLinesAtOnce are written at once, and the rest are only counted until the
    // flush. With a share of 10, for example, the log would hold 10 full lines and then one that
    // says 30 more.
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(get("/?action=getFx"));
    const QString line = QStringLiteral("TWebDataModule.IdHTTPServerCommandGet getFx done");
    // The line end is part of the search text because the summary line starts with the same words
    // and goes on with a colon; without it the two kinds could not be told apart.
    EXPECT_EQ(logText().count(line + QStringLiteral("\r\n")), WebDataModule->requestLinesAtOnce);
    WebDataModule->flushRefusedLog();
    EXPECT_TRUE(logText().contains(line + QStringLiteral(": ещё %1 за минуту").arg(40 - WebDataModule->requestLinesAtOnce)))
        << logText().toStdString();
}

TEST_F(WebServer, AHandlerWaitingForTheMainThreadGivesUpAfterItsBoundAndNeverActsLate)
{
    // Shortened so that the handler gives up quickly; set before the request because the wait
    // starts inside it.
    WebDataModule->mainThreadWaitMs = 200;
    // The main thread is busy (no event loop) while the request waits.
    auto fut = std::async(std::launch::async, [this] {
        httplib::Client c("127.0.0.1", port);
        return c.Get("/?action=nextTrack");
    });
    // This blocks without processing events, so the command cannot be carried out meanwhile. The
    // fixture's send() would pump events and let it succeed.
    ASSERT_EQ(fut.wait_for(std::chrono::milliseconds(kHungMs)), std::future_status::ready);
    auto r = fut.get();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "{\"error\":\"нет ответа от программы\"}");
    // A command still queued would run now. The empty playCalls shows that one whose caller has
    // already been told of the failure is dropped, not carried out late.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(remote->playCalls.empty());
}

TEST_F(WebServer, StoppingTheModuleWhileAHandlerWaitsDoesNotDeadlock)
{
    auto fut = std::async(std::launch::async, [this] {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(20, 0);
        return c.Get("/?action=nextTrack");
    });
    // The handler is waiting for us now.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHungMs);
    // Stopping before the handler really waits would only test an idle server. The loop sleeps and
    // does not pump events, since pumping would serve the handler and end its wait.
    while (WebDataModule->handoversWaiting() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(WebDataModule->handoversWaiting(), 1);
    const auto t0 = std::chrono::steady_clock::now();
    // Runs on the very thread the handler is waiting for. If the stop waited for the handler
    // without releasing it first, neither could go on until the handler's own bound ran out. The
    // client must still get its error reply, not a dropped connection.
    WebDataModule->DataModuleDestroy();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_FALSE(WebDataModule->IdHTTPServer.listening());
    ASSERT_EQ(fut.wait_for(std::chrono::milliseconds(kHungMs)), std::future_status::ready);
    auto r = fut.get();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "{\"error\":\"нет ответа от программы\"}");
    QCoreApplication::processEvents();
    EXPECT_TRUE(remote->playCalls.empty());
}

TEST_F(WebServer, TheServerStopsTakesANewPortAndStartsAgain)
{
    EXPECT_TRUE(WebDataModule->IdHTTPServer.listening());
    // A stopped server reports port 0, and a request to the old port gets no reply at all, so the
    // result is false, not an error status.
    WebDataModule->IdHTTPServer.stop();
    EXPECT_FALSE(WebDataModule->IdHTTPServer.listening());
    EXPECT_EQ(WebDataModule->IdHTTPServer.boundPort(), 0);
    EXPECT_FALSE(get("/?action=status"));

    WebDataModule->IdHTTPServer.setPort(0);
    ASSERT_TRUE(WebDataModule->IdHTTPServer.start());
    // The system may choose another port at the second start, and get() connects to this field, so
    // it has to be refreshed first.
    port = WebDataModule->IdHTTPServer.boundPort();
    ASSERT_GT(port, 0);
    auto r = get("/?action=status");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
}

TEST_F(WebServer, RequestsBeforeTheStartTaskIsDoneGetNoContent)
{
    // SetUp has already waited for the start to finish, so the flag is taken back by hand to get
    // the earlier state: the server listens but answers 503.
    WebDataModule->inited = false;
    auto r = get("/?action=status");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503);
    EXPECT_EQ(r->body, "");
}

TEST_F(WebServer, AnOversizedBodyIsRefusedAndTheServerGoesOn)
{
    // With the 16 characters in front of it the body is 204816 bytes. The client must be able to
    // read the 413, and the status request after it shows that the refusal did not stop the
    // server.
    const std::string big(200 * 1024, 'a');
    auto r = send([&](httplib::Client& c) { return c.Post("/", "action=status&x=" + big, "application/x-www-form-urlencoded"); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 413);
    r = get("/?action=status");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
}

TEST_F(WebServer, LogLinesFromRequestsCarryNoControlCharactersAndAreCapped)
{
    // The JSON text holds a backslash and an n, which parsing turns into a real line break;
    // written as it is, it would begin a forged log line. The 5000 letters test the cap, as no
    // line may reach 2000 characters.
    const std::string evil = "{\"filename\":\"a\\nFAKE LOG LINE " + std::string(5000, 'z') + "\"}";
    auto r = get("/?action=fx&json=" + httplib::detail::encode_query_param(evil));
    ASSERT_TRUE(r);
    const QString log = logText();
    EXPECT_FALSE(log.contains("\nFAKE LOG LINE"));
    for (const QString& line : log.split('\n'))
        EXPECT_LT(line.size(), 2000);
}

// The port is taken: the program runs on without the server, the daily alarms go on all the same.
class WebPortTaken : public WebFixture {
protected:
    void SetUp() override
    {
        // The port has to be occupied before the base SetUp starts the module, otherwise the
        // server could bind it.
        ASSERT_TRUE(blocker.listen(QHostAddress::LocalHost));
        expectServer = false;
        WebFixture::SetUp();
    }
    void configure() override
    {
        // Runs inside the base SetUp after it has written port 0, so this value replaces it and
        // the start meets the occupied port.
        App->Ini->writeInteger("ui", "remotePort", blocker.serverPort());
    }
    // A member, so that the port stays taken for the whole test.
    QTcpServer blocker;
};

TEST_F(WebPortTaken, TheAlarmsAreArmedAnyway)
{
    // SetUp has already seen inited become true, so the start counts as done even though the port
    // could not be bound.
    EXPECT_FALSE(WebDataModule->IdHTTPServer.listening());
    EXPECT_TRUE(waitFor([] { return WebDataModule->JvAlarms1.active(); }));
    EXPECT_TRUE(logText().contains("удалённое управление не запущено на порту " + QString::number(blocker.serverPort())));
}

// A Web folder of the program folder without index.html is passed over for the next one
// (here the page beside the executable).
class WebFolderWithoutIndex : public WebFixture {
protected:
    void configure() override { writeFile("Web/only.html", "only"); }
};

TEST_F(WebFolderWithoutIndex, TheNextWebFolderWithAPageServes)
{
    auto r = get("/");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // The fixture wrote no index page, so text that mentions remote.js must come from another
    // folder.
    EXPECT_NE(r->body.find("remote.js"), std::string::npos);
    // One folder is chosen as a whole: a file in the folder passed over is not served, even though
    // it exists there.
    r = get("/only.html");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);
}
