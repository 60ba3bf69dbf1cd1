/*
 * Names and reads the files that hold a song's cover and text information. A title is hashed to a
 * key, the key gives both file names, and the contents are then parsed as JSON or decoded as a
 * picture. Both readers report failure as an empty optional, with the reason in error if the
 * caller passed a pointer.
 */
#include "mainwindow/SongInfo.h"

#include <QCryptographicHash>
#include <QImageReader>

#include <nlohmann/json.hpp>

namespace zonair {

QString coverKey(const QString& title)
{
    return QString::fromLatin1(QCryptographicHash::hash(title.toUtf8(), QCryptographicHash::Sha1).toHex());
}

// No separator is added, so the directory must end with one: "/tmp/" and key ab12 give
// "/tmp/cover_ab12".
QString coverFile(const QString& tempDirectory, const QString& key)
{
    return tempDirectory + QStringLiteral("cover_") + key;
}

QString songInfoFile(const QString& tempDirectory, const QString& key)
{
    return tempDirectory + QStringLiteral("song_info_") + key + QStringLiteral(".txt");
}

std::optional<SongInfo> parseSongInfo(const QByteArray& firstLine, QString* error)
{
    try {
        const auto j = nlohmann::json::parse(firstLine.constData(), firstLine.constData() + firstLine.size());
        if (!j.is_object()) {
            if (error)
                *error = QStringLiteral("not a JSON object");
            return std::nullopt;
        }
        // A key holding a number, null or another non-string value reads as empty too, rather than
        // failing the whole line.
        auto text = [&](const char* key) {
            auto it = j.find(key);
            return it != j.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
        };
        return SongInfo{text("name"), text("artist"), text("album"), text("lyrics")};
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

QString albumCaption(const SongInfo& s) { return QStringLiteral("Альбом: ") + s.album; }

QString lyricsCaption(const SongInfo& s)
{
    QString lyrics = s.lyrics;
    // The parser has already decoded JSON escapes; this turns a backslash and n still standing as
    // two characters into a line break.
    lyrics.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    return QStringLiteral("Лирика: ") + (lyrics.isEmpty() ? QStringLiteral("[нет]") : QStringLiteral("\n") + lyrics);
}

std::optional<QImage> readCover(const QString& path, QSize box, QString* error)
{
    QImageReader::setAllocationLimit(kCoverAllocationLimitMb);
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    // Only shrinks: 3000 x 1500 in a 300 x 300 box is decoded as 300 x 150. If the reader cannot
    // tell the size beforehand, or the box is invalid, no scaling is asked for.
    if (full.isValid() && box.isValid() && (full.width() > box.width() || full.height() > box.height()))
        reader.setScaledSize(full.scaled(box, Qt::KeepAspectRatio));
    QImage img = reader.read();
    if (img.isNull()) {
        if (error)
            *error = reader.errorString();
        return std::nullopt;
    }
    return img;
}

}  // namespace zonair
