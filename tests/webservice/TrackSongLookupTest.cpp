#include "ServiceHarness.h"

#include "platform/net/HttpsClient.h"
#include "programming/SongLookup.h"

#include <QBuffer>
#include <QImage>

namespace {

std::string pngBytes()
{
    // The cover test compares against this 8 by 6 size, so the two must change together.
    QImage img(8, 6, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return bytes.toStdString();
}

class SongLookupTest : public ServiceFixture {
protected:
    zprog::SongLookupResult lookup(const QString& title)
    {
        // Client options and address both come from WebDataModule; the device id is fixed at 42
        // and only the title varies.
        znet::HttpsClient client(WebDataModule->IdHTTPlastfm.options());
        return zprog::songLookup(client, WebDataModule->serviceUrl("zrv_ajax.php?getSongInfo=1"),
                                 zprog::songLookupBody("42", title));
    }
    const std::string kSong = "/zrv_ajax.php?getSongInfo=1";
};

// The body is compared as text, so key order counts, the id must be a quoted string, quotes in the
// title must be escaped and Cyrillic must go out as itself.
TEST_F(SongLookupTest, TheBodyIsDeviceIdThenTitleAsJsonText)
{
    service.answerJson(kSong, R"({"error":"","name":"Группа крови","artist":"Кино"})");
    const auto r = lookup("Кино - \"Группа\" крови");
    const auto rq = service.requests();
    ASSERT_EQ(rq.size(), 1u);
    EXPECT_EQ(rq[0].method, "POST");
    EXPECT_EQ(rq[0].contentType, "application/json");
    EXPECT_EQ(rq[0].body, R"({"deviceId":"42","title":"Кино - \"Группа\" крови"})");
    EXPECT_TRUE(r.found);
    // The memo comes from the reply, artist first; the quotes typed in the title do not return.
    EXPECT_EQ(r.memo, QStringLiteral("Кино - Группа крови"));
}

TEST_F(SongLookupTest, AnswersBecomeThePanelText)
{
    struct Case {
        std::string reply;
        QString memo;
        bool found;
    };
    // In these raw strings \\n is JSON for a backslash and an n, yet the memo must show a real
    // line break, so the lookup has to convert the pair. A missing error key fails just like a
    // non-empty one.
    const Case cases[] = {
        {R"({"error":"","name":"Песня","artist":"Певец","album":"Альбом","lyrics":"раз\\nдва"})",
         QStringLiteral("Певец - Песня\nАльбом: Альбом\nЛирика: \nраз\nдва"), true},
        {R"({"error":"","name":"Песня","artist":"Певец"})", QStringLiteral("Певец - Песня"), true},
        {R"({"error":"not found","name":"Песня"})", QStringLiteral("Нет данных или ошибка распознавания"), false},
        {R"({"name":"Песня"})", QStringLiteral("Нет данных или ошибка распознавания"), false},
        {R"(<html>oops</html>)", QStringLiteral("Нет данных или ошибка распознавания"), false},
    };
    for (const Case& c : cases) {
        service.answerJson(kSong, c.reply);
        const auto r = lookup("");
        EXPECT_EQ(r.memo, c.memo) << c.reply;
        EXPECT_EQ(r.found, c.found) << c.reply;
        EXPECT_TRUE(r.cover.isNull());
    }
    EXPECT_TRUE(logText().contains("sBitBtnLastFmClick: Exception "));
}

// A cover that is turned down must not spoil the lookup: each row is still found.
TEST_F(SongLookupTest, ACoverComesOnlyOverHttpsWithinItsSizeAsAPicture)
{
    StandInService plain(StandInService::Kind::Http);
    plain.answer("/c.png", {200, pngBytes(), "image/png"});
    service.answer("/a.png", {200, pngBytes(), "image/png"});
    // A real PNG followed by 6 << 20, or 6291456, zero bytes, so size and not format is the reason
    // to drop it.
    service.answer("/big.png", {200, pngBytes() + std::string(6 << 20, '\0'), "image/png"});
    service.answer("/text.png", {200, "not a picture at all", "image/png"});
    struct Case {
        std::string url;
        bool cover;
    };
    const Case cases[] = {
        {service.base() + "a.png", true},
        {plain.base() + "c.png", false},
        {service.base() + "big.png", false},
        {service.base() + "text.png", false},
    };
    for (const Case& c : cases) {
        service.answerJson(kSong, R"({"error":"","name":"Н","artist":"А","imageUrl":")" + c.url + R"("})");
        const auto r = lookup("Песня");
        EXPECT_TRUE(r.found) << c.url;
        EXPECT_EQ(!r.cover.isNull(), c.cover) << c.url;
        if (c.cover)
            EXPECT_EQ(r.cover.size(), QSize(8, 6));
    }
    // No request at all shows that the plain address is refused before connecting, not fetched and
    // then discarded.
    EXPECT_EQ(plain.count("/c.png"), 0);
}

}  // namespace

#include "programming/TrackPropertiesWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>

namespace {

class SongLookupWindowTest : public SongLookupTest {
protected:
    TTrackPropertiesWindowForm* open()
    {
        auto q = App->FDConnectionTracks.query(QStringLiteral("insert into tracks (title, filename) values ('Кино - Группа крови', '')"));
        q.exec();
        auto* w = new TTrackPropertiesWindowForm();
        w->show();
        // The row id is that of the latest insert on this connection, so no other insert may come
        // in between.
        w->fillData(int(App->FDConnectionTracks.lastInsertRowId()), QStringLiteral("tracks"));
        return w;
    }
};

TEST_F(SongLookupWindowTest, TheWindowShowsTheAnswerAndTheCover)
{
    App->Ini->writeInteger("system", "deviceId", 7);
    service.answer("/a.png", {200, pngBytes(), "image/png"});
    service.answerJson(kSong, R"({"error":"","name":"Группа крови","artist":"Кино","album":"Группа крови","imageUrl":")" +
                                  service.base() + R"(a.png"})");
    QPointer<TTrackPropertiesWindowForm> w = open();
    EXPECT_EQ(w->sMemoLastFm->toPlainText(), QStringLiteral("Не запрашивалось"));
    w->sBitBtnLastFm->click();
    // Checked before waitFor, so the click has to return while the search is pending, with the
    // button disabled against a second request.
    EXPECT_EQ(w->sMemoLastFm->toPlainText(), QStringLiteral("ищем в интернете..."));
    EXPECT_FALSE(w->sBitBtnLastFm->isEnabled());
    ASSERT_TRUE(waitFor([&] { return w->lookupsShown == 1; }));
    EXPECT_EQ(w->sMemoLastFm->toPlainText(), QStringLiteral("Кино - Группа крови\nАльбом: Группа крови"));
    EXPECT_TRUE(w->sBitBtnLastFm->isEnabled());
    EXPECT_FALSE(w->sImageLastfm->pixmap().isNull());
    ASSERT_EQ(service.count("/zrv_ajax.php"), 1);
    EXPECT_EQ(service.requests()[0].body, R"({"deviceId":"7","title":"Кино - Группа крови"})");
    delete w.data();
}

TEST_F(SongLookupWindowTest, AWindowClosedDuringASlowReplyIsNotTouched)
{
    service.answer(kSong, {200, R"({"error":"","name":"Н","artist":"А"})", "application/json", "", 1500});
    QPointer<TTrackPropertiesWindowForm> w = open();
    w->sBitBtnLastFm->click();
    w->close();
    // A QPointer becomes null only when its object is destroyed, so close() must delete the
    // window, not just hide it.
    ASSERT_TRUE(waitFor([&] { return w.isNull(); }));
    // The reply comes after the window has gone; nothing is shown and nothing breaks.
    ASSERT_TRUE(waitFor([&] { return service.count("/zrv_ajax.php") == 1; }));
    // The worker threads finish first, then the event pass delivers what they queued; only after
    // both does the log's silence prove anything.
    QThreadPool::globalInstance()->waitForDone(10000);
    QCoreApplication::processEvents();
    EXPECT_FALSE(logText().contains("sBitBtnLastFmShow"));
}

}  // namespace
