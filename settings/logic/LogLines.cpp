/*
 * Holds a log as numbered lines for display, without making a string for each. Lines come from two
 * places: head_ has ready texts such as notices, and after them come the lines of the raw file
 * bytes, found through the offsets in starts_. Reading indexes the bytes once, and line() decodes
 * a single line on request.
 */
#include "settings/logic/LogLines.h"

#include <QFile>
#include <cstring>

namespace zset {

std::shared_ptr<const LogLines> LogLines::of(const QStringList& lines)
{
    auto l = std::make_shared<LogLines>();
    l->head_ = lines;
    return l;
}

std::shared_ptr<const LogLines> LogLines::read(const QString& path, qint64 shownBytes)
{
    auto l = std::make_shared<LogLines>();
    QFile f(path);
    if (path.isEmpty() || !f.exists() || !f.open(QIODevice::ReadOnly)) {
        l->head_ = QStringList{path, QStringLiteral("Файл не найден ")};
        return l;
    }
    l->found_ = true;
    l->fileSize_ = f.size();
    qint64 from = 0;
    // With 100 bytes and shownBytes 30, reading starts at byte 69; if that byte is a newline, the
    // line at byte 70 is kept.
    if (l->fileSize_ > shownBytes) {
        // One byte before the tail, so a line that begins right at its start is kept whole.
        from = l->fileSize_ - shownBytes - 1;
        l->cut_ = true;
    }
    if (!f.seek(from)) {
        l->head_ = QStringList{path, QStringLiteral("Файл не читается: ") + f.errorString()};
        return l;
    }
    l->bytes_ = f.read(l->fileSize_ - from);
    const char* data = l->bytes_.constData();
    const qsizetype size = l->bytes_.size();
    qsizetype pos = 0;
    if (l->cut_) {
        // The tail may begin inside a line: it starts with the next whole one.
        const void* nl = std::memchr(data, '\n', size_t(size));
        // Without a newline in the tail there is no whole line to start with, so no file line is
        // shown.
        pos = nl ? static_cast<const char*>(nl) - data + 1 : size;
        l->head_ << QStringLiteral("Лог больше 20 МБ (%1 байт): показаны последние 20 МБ").arg(l->fileSize_);
    }
    l->starts_.reserve(size_t(size / 60 + 2));
    qsizetype widest = -1;
    while (pos < size) {
        l->starts_.push_back(qint32(pos));
        const void* nl = std::memchr(data + pos, '\n', size_t(size - pos));
        const qsizetype end = nl ? static_cast<const char*>(nl) - data + 1 : size;
        if (end - pos > widest) {
            widest = end - pos;
            // The index counts the head lines too, so it can be passed to line(); the width is
            // measured in bytes, line ending included.
            l->longest_ = int(l->head_.size() + l->starts_.size() - 1);
        }
        pos = end;
    }
    // The closing offset gives the last line its end: "a\r\nb\n" is stored as 0, 3, 5, which makes
    // two lines.
    l->starts_.push_back(qint32(size));
    return l;
}

QString LogLines::line(int i) const
{
    if (i < 0)
        return {};
    if (i < head_.size())
        return head_[i];
    const size_t k = size_t(i - head_.size());
    // The last offset is only an end, so an index that reaches it is out of range and gives an
    // empty string.
    if (k + 1 >= starts_.size())
        return {};
    qsizetype from = starts_[k], to = starts_[k + 1];
    const char* data = bytes_.constData();
    while (to > from && (data[to - 1] == '\n' || data[to - 1] == '\r'))
        --to;
    return QString::fromUtf8(data + from, to - from);
}

}  // namespace zset
