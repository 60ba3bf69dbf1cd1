#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace znet {
class HttpsClient;
}

// The song information lookup of the track properties window: what the maker's service knows of
// a title. Runs on any thread; the window shows the result on the main thread.
namespace zprog {

struct SongLookupResult {
    bool found = false;
    QString memo;   // the panel's text
    QImage cover;   // null when none came, or it was not a PNG or JPEG
};

// {"deviceId": "<id>", "title": "<title>"}, members in that order, UTF-8.
QByteArray songLookupBody(const QString& deviceId, const QString& title);
// The panel's text for a found answer.
QString songLookupMemo(const QString& name, const QString& artist, const QString& album, const QString& lyrics);
// Posts the body to url and fetches the cover with the same client; failures are logged as
// "sBitBtnLastFmClick: Exception " + the reason.
SongLookupResult songLookup(znet::HttpsClient& client, const QString& url, const QByteArray& body);

}  // namespace zprog
