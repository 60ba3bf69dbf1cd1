/*
 * Builds the request and panel text for a song information lookup and performs the lookup itself.
 * songLookup posts the body, parses the reply and, when the reply has no error text and names a
 * picture, makes a second request for it with the same client. Failure of the first step gives a
 * fixed message with found false; failure of the picture leaves the text and found intact and only
 * the cover null.
 */
#include "programming/SongLookup.h"

#include "web/WebUnitCommon.h"
#include "platform/net/HttpsClient.h"

#include <QBuffer>
#include <QImageReader>

namespace {

constexpr qint64 kCoverCap = 5 << 20;

void logFailure(const QString& why)
{
    zweb::logLine(QStringLiteral("sBitBtnLastFmClick: Exception ") + why);
}

}  // namespace

namespace zprog {

QByteArray songLookupBody(const QString& deviceId, const QString& title)
{
    nlohmann::ordered_json rq;
    rq["deviceId"] = deviceId.toStdString();
    rq["title"] = title.toStdString();
    return zweb::jsonText(rq).toUtf8();
}

QString songLookupMemo(const QString& name, const QString& artist, const QString& album, const QString& lyrics)
{
    QString text = artist + QStringLiteral(" - ") + name;
    if (!album.isEmpty())
        text += QStringLiteral("\nАльбом: ") + album;
    if (!lyrics.isEmpty()) {
        QString l = lyrics;
        // The lyrics may carry a backslash followed by the letter n as two characters; these
        // become real line breaks for the panel.
        l.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        text += QStringLiteral("\nЛирика: \n") + l;
    }
    return text;
}

SongLookupResult songLookup(znet::HttpsClient& client, const QString& url, const QByteArray& body)
{
    SongLookupResult res;
    QString imageUrl;
    try {
        const znet::HttpReply r = client.post(url, QByteArrayLiteral("application/json"), body);
        // A transport failure is thrown so that it ends in the same catch as a reply that cannot
        // be parsed.
        if (!r.ok)
            throw std::runtime_error(r.error.toStdString());
        const auto reply = zweb::parseServiceReply(r.body);
        if (zweb::stringMember(reply, "error").isEmpty()) {
            res.found = true;
            res.memo = songLookupMemo(zweb::stringMember(reply, "name"), zweb::stringMember(reply, "artist"),
                                      zweb::stringMember(reply, "album"), zweb::stringMember(reply, "lyrics"));
            imageUrl = zweb::stringMember(reply, "imageUrl");
        }
    } catch (...) {
        logFailure(zweb::exceptionText(std::current_exception()));
        // found may already be true if the exception came while the memo was being built, so it is
        // cleared again.
        res.found = false;
    }
    if (!res.found) {
        res.memo = QStringLiteral("Нет данных или ошибка распознавания");
        return res;
    }
    if (imageUrl.isEmpty())
        return res;
    // The client's own rules hold for the picture too (https only, time-outs); only the cap is larger.
    znet::HttpOptions o = client.options();
    o.maxReplyBytes = kCoverCap;
    const znet::HttpReply pic = client.get(imageUrl, o);
    if (!pic.ok) {
        logFailure(zweb::shownUrl(imageUrl) + QStringLiteral(": ") + pic.error);
        return res;
    }
    QBuffer buffer;
    buffer.setData(pic.body);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QByteArray format = reader.format();
    // The format comes from the picture's bytes, not from the address; other formats are turned
    // away before decoding.
    if (format != "png" && format != "jpeg" && format != "jpg") {
        logFailure(zweb::shownUrl(imageUrl) + QStringLiteral(": not a PNG or JPEG picture"));
        return res;
    }
    res.cover = reader.read();
    if (res.cover.isNull())
        logFailure(zweb::shownUrl(imageUrl) + QStringLiteral(": ") + reader.errorString());
    return res;
}

}  // namespace zprog
