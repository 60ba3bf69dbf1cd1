#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace zset {

// The lines of a text file (UTF-8, CR LF or LF), kept as the file's bytes and the offsets of
// its lines: a line is decoded only when it is shown. Read on any thread, then read-only.
class LogLines {
public:
    // A bigger file shows its last this many bytes, from its first whole line on.
    static constexpr qint64 kShownBytes = 20LL * 1024 * 1024;

    // The file's lines; a missing or unreadable file gives its path and "Файл не найден ".
    static std::shared_ptr<const LogLines> read(const QString& path, qint64 shownBytes = kShownBytes);
    // Plain lines (what the page shows while it loads).
    static std::shared_ptr<const LogLines> of(const QStringList& lines);

    int count() const { return int(head_.size()) + int(starts_.empty() ? 0 : starts_.size() - 1); }
    QString line(int i) const;
    // The line with the most bytes: the widest one, near enough, for the horizontal scroll.
    int longestLine() const { return longest_; }
    bool found() const { return found_; }
    bool cut() const { return cut_; }
    qint64 fileSize() const { return fileSize_; }

private:
    QStringList head_;            // lines before the file's own
    QByteArray bytes_;            // the file's text (or its tail)
    std::vector<qint32> starts_;  // where each line begins, then one past the end
    int longest_ = 0;
    bool found_ = false, cut_ = false;
    qint64 fileSize_ = 0;
};

}  // namespace zset
