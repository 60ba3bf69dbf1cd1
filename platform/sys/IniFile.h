#pragma once

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace zsys {

// The settings file: sections in brackets, key=value lines.
// - Sections and keys are case-insensitive; their first spelling is kept in the file.
// - Every write reaches the file before it returns (a temporary file, then a rename). A write that
//   cannot reach the disk (full, read-only) leaves the file as it was and keeps the value in
//   memory: readers see it, and the next write that succeeds stores it with the rest.
// - Readers see changes made by other processes: the file is read again when it changed on disk.
// - Booleans are written 1/0 and read as any non-zero integer; floats are written with a point
//   and read with a point or a comma; values are kept verbatim (commas, backslashes).
// - Lines it does not understand (comments, junk) are kept as they are.
// - Safe from several threads.
class IniFile {
public:
    explicit IniFile(const QString& path);

    QString fileName() const { return path_; }

    QString readString(const QString& section, const QString& key, const QString& def = {}) const;
    int readInteger(const QString& section, const QString& key, int def = 0) const;
    bool readBool(const QString& section, const QString& key, bool def = false) const;
    double readFloat(const QString& section, const QString& key, double def = 0.0) const;
    QDateTime readDateTime(const QString& section, const QString& key, const QDateTime& def) const;

    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, int value);
    void writeBool(const QString& section, const QString& key, bool value);
    void writeFloat(const QString& section, const QString& key, double value);
    void writeDateTime(const QString& section, const QString& key, const QDateTime& value);

    bool valueExists(const QString& section, const QString& key) const;
    bool sectionExists(const QString& section) const;
    QStringList readSection(const QString& section) const;  // key names in file order
    void deleteKey(const QString& section, const QString& key);
    void eraseSection(const QString& section);

    // False when the last write could not reach the disk.
    bool lastWriteOk() const;
    QString lastWriteError() const;
    // Writes the values kept in memory since a failed write; true when nothing is left unsaved.
    bool flush();
    // Told when writes start failing (ok false, with the reason) and when they work again;
    // once per change, outside the file's lock, on the writing thread.
    void setWriteStateHandler(std::function<void(bool ok, const QString& why)> handler);

    // Keeps the numbers read within what the program can live with: given the section, the key,
    // the number read and the reader's default, it answers the number to use. Set once, before
    // other threads read.
    using NumberGuard =
        std::function<double(const QString& section, const QString& key, double value, double def)>;
    void setNumberGuard(NumberGuard guard) { guard_ = std::move(guard); }

    static QString dateTimeFormat() { return QStringLiteral("dd.MM.yyyy HH:mm:ss"); }

private:
    struct Line {
        enum Kind { Other, Section, Value } kind = Other;
        QString text;  // the line as it stands in the file (Other, Section)
        QString key;   // Value: the key as spelled in the file
        QString value; // Value
    };

    void reloadIfChanged() const;
    int findSection(const QString& section) const;  // index of its header line, -1
    int findKey(int sectionLine, const QString& key) const;
    bool lookup(const QString& section, const QString& key, QString& out) const;
    // A change as the writers make it; kept while unsaved and made again over a reloaded file.
    struct Change {
        enum Kind { Set, DeleteKey, EraseSection } kind = Set;
        QString section, key, value;
    };
    bool apply(const Change& c) const;  // false when it changes nothing
    void write(const Change& c);
    bool save();  // true when the write state changed
    void tellState();

    QString path_;
    mutable QMutex mutex_;
    mutable std::vector<Line> lines_;
    // What the loaded text was read from: a write replaces the file, so its inode changes too.
    struct Stamp {
        long long inode = -1, size = -1, mtimeNs = -1;
        bool operator==(const Stamp&) const = default;
    };
    Stamp fileStamp() const;
    mutable Stamp loaded_;
    bool lastWriteOk_ = true;
    QString lastWriteError_;
    std::vector<Change> unsaved_;
    std::function<void(bool, const QString&)> stateHandler_;
    QMutex handlerMutex_;
    NumberGuard guard_;
};

}  // namespace zsys
