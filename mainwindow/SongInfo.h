#pragma once
// The cover and song information of the song on air, as the web-service client leaves them in
// the temporary folder. Any thread; QtGui only for the picture.
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

namespace zonair {

// The files' key of a title: SHA-1 of its UTF-8 bytes, 40 lowercase hex digits.
QString coverKey(const QString& title);
QString coverFile(const QString& tempDirectory, const QString& key);
QString songInfoFile(const QString& tempDirectory, const QString& key);

struct SongInfo {
    QString name, artist, album, lyrics;
};

// The first line of a song-information file as a JSON object; absent keys read as empty.
// Nothing (and the reason) for a line that is no JSON object.
std::optional<SongInfo> parseSongInfo(const QByteArray& firstLine, QString* error);
// The caption texts of the information panel.
QString albumCaption(const SongInfo& s);
QString lyricsCaption(const SongInfo& s);

// A cover picture scaled to fit `box` (aspect kept) while it is decoded, so a huge picture
// never reaches memory whole; nothing (and the reason) when it cannot be read.
constexpr int kCoverAllocationLimitMb = 64;
std::optional<QImage> readCover(const QString& path, QSize box, QString* error);

}  // namespace zonair
