/*
 * Stores and reads the peak envelope of a track in a binary file named after the track's path.
 * Writer and reader both get the name from the same function, so they must keep to one folder and
 * one form of the path. The reader checks age, count and size before it allocates the envelope,
 * and returns nothing when a check fails.
 */
#include "core/WaveCache.h"

#include "core/AppUnit.h"
#include "platform/sys/FileReplace.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace zwave {

namespace {
constexpr qint64 kMaxSlots = qint64(1) << 28;  // far beyond any track; a damaged count stops here
}

QString waveCacheFolder()
{
    // An empty TEMP counts as unset.
    const QString temp = qEnvironmentVariable("TEMP");
    if (!temp.isEmpty())
        return temp;
    // Without TEMP the caches stay with the program's other temporary files.
    if (App && !App->tempDirectory.isEmpty())
        return QDir::cleanPath(App->tempDirectory);
    return QDir::tempPath();
}

QString waveCacheFile(const QString& trackPath)
{
    // Cleaning the path makes "a/../b.mp3" and "b.mp3" share one cache.
    const QString key = QDir::cleanPath(QFileInfo(trackPath).absoluteFilePath());
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QDir(waveCacheFolder()).filePath(QString::fromLatin1(digest) + QStringLiteral(".dat3"));
}

bool writeWaveCache(const QString& trackPath, const std::vector<uint16_t>& left, const std::vector<uint16_t>& right,
                    QString* error)
{
    auto failed = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (left.size() != right.size() || qint64(left.size()) > kMaxSlots)
        return failed(QStringLiteral("bad envelope"));
    const qint64 n = qint64(left.size());
    // At the slot limit this is 2^30 + 4 bytes, which still fits an int.
    QByteArray data(int(4 + 4 * n), Qt::Uninitialized);
    auto* p = reinterpret_cast<uchar*>(data.data());
    qToLittleEndian<quint32>(quint32(n), p);
    for (qint64 i = 0; i < n; ++i) {
        // With two slots the left peaks start at bytes 4 and 6, the right ones at 8 and 10.
        qToLittleEndian<quint16>(left[size_t(i)], p + 4 + 2 * i);
        qToLittleEndian<quint16>(right[size_t(i)], p + 4 + 2 * n + 2 * i);
    }
    QString why;
    return zsys::replaceFile(waveCacheFile(trackPath), data, &why) || failed(why);
}

std::optional<WaveCache> readWaveCache(const QString& trackPath)
{
    const QString name = waveCacheFile(trackPath);
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QFileInfo cache(name), track(trackPath);
    // Equal times count as fresh, and a track that no longer exists does not invalidate its cache.
    if (track.exists() && cache.lastModified() < track.lastModified())
        return std::nullopt;  // the track changed after its scan
    const qint64 size = f.size();
    uchar head[4];
    if (size < 4 || f.read(reinterpret_cast<char*>(head), 4) != 4)
        return std::nullopt;
    // Widened to 64 bits, so 4 + 4 * n below cannot overflow for any stored count.
    const qint64 n = qFromLittleEndian<quint32>(head);
    // The exact size is required, so a cut or extended file is refused before its count is used to
    // allocate memory.
    if (n > kMaxSlots || size != 4 + 4 * n)
        return std::nullopt;
    const QByteArray data = f.read(4 * n);
    if (data.size() != 4 * n)
        return std::nullopt;
    const auto* p = reinterpret_cast<const uchar*>(data.constData());
    WaveCache out;
    out.left.resize(size_t(n));
    out.right.resize(size_t(n));
    for (qint64 i = 0; i < n; ++i) {
        out.left[size_t(i)] = qFromLittleEndian<quint16>(p + 2 * i);
        out.right[size_t(i)] = qFromLittleEndian<quint16>(p + 2 * n + 2 * i);
    }
    return out;
}

}  // namespace zwave
