/*
 * Keeps an INI file in memory as a list of lines, so that comments, blank lines and unrecognised
 * rows survive a save. Reading a value first compares the file's stamp with the loaded one and
 * parses the file again if they differ. Changes go through write(), which applies them to the
 * lines, queues them in unsaved_ and saves the whole file; they stay queued until a save succeeds
 * and are replayed after a reload. mutex_ guards this data, handlerMutex_ the handler told about
 * write failures and recoveries.
 */
#include "platform/sys/IniFile.h"

#include "platform/sys/FileReplace.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <cmath>
#include <sys/stat.h>

namespace zsys {

IniFile::IniFile(const QString& path) : path_(path)
{
    QMutexLocker lock(&mutex_);
    reloadIfChanged();
}

// The caller holds mutex_. A stamp with inode -1 never counts as unchanged, so the file is then
// read anew on each call.
void IniFile::reloadIfChanged() const
{
    const Stamp now = fileStamp();
    if (now == loaded_ && now.inode != -1)
        return;
    // The stamp is from before the read: if the file changes meanwhile, the next call sees a
    // different stamp and reads again.
    loaded_ = now;
    lines_.clear();
    QFile f(path_);
    // A file that cannot be opened counts as an empty one.
    const QByteArray raw = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    // Files written by older installations may be in the Windows Cyrillic code page.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(raw);
    if (utf8.hasError()) {
        QStringDecoder cp1251("windows-1251");
        // The code page depends on how Qt was built; without it the UTF-8 text stays, with
        // replacement characters for the bad bytes.
        if (cp1251.isValid())
            text = cp1251.decode(raw);
    }
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QStringList rows = text.split(QLatin1Char('\n'));
    for (int i = 0; i < rows.size(); ++i) {
        QString row = rows[i];
        if (row.endsWith(QLatin1Char('\r')))
            row.chop(1);
        // The newline at the file's end leaves an empty last row. Kept as a line, it would add one
        // more blank row with each save.
        if (i == rows.size() - 1 && row.isEmpty())
            break;
        Line line;
        line.text = row;
        const QString t = row.trimmed();
        if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
            line.kind = Line::Section;
            line.key = t.mid(1, t.size() - 2).trimmed();
        } else if (!t.startsWith(QLatin1Char(';')) && !t.startsWith(QLatin1Char('#')) && t.contains(QLatin1Char('='))) {
            // Only the first '=' divides: "a=b=c" is key "a" with value "b=c".
            const int eq = row.indexOf(QLatin1Char('='));
            line.kind = Line::Value;
            line.key = row.left(eq).trimmed();
            // Spaces around the value are kept, unlike those of the key: "Name = Bob" gives "
            // Bob". The number, bool and date readers trim them.
            line.value = row.mid(eq + 1);
            // A row such as "=x" has no key to find it by, so it is kept as plain text.
            if (line.key.isEmpty())
                line.kind = Line::Other;
        }
        lines_.push_back(line);
    }
    // Another process wrote the file while our last changes could not be stored: they go over it.
    for (const Change& c : unsaved_)
        apply(c);
}

// Names match without regard to case, and of several equal sections the first one counts.
int IniFile::findSection(const QString& section) const
{
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == Line::Section && lines_[i].key.compare(section, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

// sectionLine is the index of a header line. The search ends at the next header, so a key of the
// same name in another section is not found.
int IniFile::findKey(int sectionLine, const QString& key) const
{
    for (size_t i = sectionLine + 1; i < lines_.size(); ++i) {
        if (lines_[i].kind == Line::Section)
            break;
        if (lines_[i].kind == Line::Value && lines_[i].key.compare(key, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

// The caller holds mutex_. When the result is false, out is left as it was.
bool IniFile::lookup(const QString& section, const QString& key, QString& out) const
{
    reloadIfChanged();
    const int s = findSection(section);
    if (s < 0)
        return false;
    const int k = findKey(s, key);
    if (k < 0)
        return false;
    out = lines_[k].value;
    return true;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const
{
    QMutexLocker lock(&mutex_);
    QString v;
    return lookup(section, key, v) ? v : def;
}

int IniFile::readInteger(const QString& section, const QString& key, int def) const
{
    const QString v = readString(section, key).trimmed();
    bool ok = false;
    int n = v.toInt(&ok);
    // Decimal parsing refuses the prefix, so "0x1F" gets here and gives 31.
    if (!ok && v.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        n = v.mid(2).toInt(&ok, 16);
    if (!ok)
        return def;
    // guard_, when set, decides what to return for a parsed number; the default for absent or
    // unreadable text bypasses it.
    return guard_ ? static_cast<int>(guard_(section, key, n, def)) : n;
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const
{
    const QString v = readString(section, key).trimmed();
    bool ok = false;
    const long long n = v.toLongLong(&ok);
    // Any non-zero integer is true, "2" and "-1" included.
    if (ok)
        return n != 0;
    if (v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (v.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    return def;
}

double IniFile::readFloat(const QString& section, const QString& key, double def) const
{
    QString v = readString(section, key).trimmed();
    // Accepts a decimal comma: "3,5" reads as 3.5. "1,234.5" turns into "1.234.5" and gives the
    // default.
    v.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return def;
    return guard_ ? guard_(section, key, d, def) : d;
}

QDateTime IniFile::readDateTime(const QString& section, const QString& key, const QDateTime& def) const
{
    const QString v = readString(section, key).trimmed();
    if (v.isEmpty())
        return def;
    // Each format has to match the whole text, so the order runs from full to short; a date alone
    // means midnight.
    for (const char* fmt : {"dd.MM.yyyy HH:mm:ss", "dd.MM.yyyy H:mm:ss", "dd.MM.yyyy HH:mm", "dd.MM.yyyy"}) {
        const QDateTime t = QDateTime::fromString(v, QString::fromLatin1(fmt));
        if (t.isValid())
            return t;
    }
    const QDateTime iso = QDateTime::fromString(v, Qt::ISODate);
    return iso.isValid() ? iso : def;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    QString clean = value;
    // A line break inside a value would split it into two rows at the next load.
    clean.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    write({Change::Set, section, key, clean});
}

void IniFile::write(const Change& c)
{
    bool changed = false;
    {
        QMutexLocker lock(&mutex_);
        reloadIfChanged();
        // A change without effect is neither queued nor saved. Writing the same value again after
        // a failed save therefore does not retry it; flush() does.
        if (!apply(c))
            return;
        // A long outage keeps only the last value of a key.
        if (c.kind == Change::Set)
            std::erase_if(unsaved_, [&](const Change& u) {
                return u.kind == Change::Set && u.section.compare(c.section, Qt::CaseInsensitive) == 0 &&
                       u.key.compare(c.key, Qt::CaseInsensitive) == 0;
            });
        // Queued before save(), which empties the queue on success. The order is kept, since a
        // replay may have to erase a section and then set a key in it.
        unsaved_.push_back(c);
        changed = save();
    }
    // Told once mutex_ is released, so the handler can call the reading methods.
    if (changed)
        tellState();
}

// Carries out one change on lines_ and returns whether anything differs. The caller holds mutex_.
// It is also the replay step of reloadIfChanged().
bool IniFile::apply(const Change& c) const
{
    int s = findSection(c.section);
    if (c.kind == Change::EraseSection) {
        if (s < 0)
            return false;
        size_t end = s + 1;
        while (end < lines_.size() && lines_[end].kind != Line::Section)
            ++end;
        // Comments and blank lines up to the next header go with the section.
        lines_.erase(lines_.begin() + s, lines_.begin() + static_cast<long>(end));
        return true;
    }
    if (c.kind == Change::DeleteKey) {
        const int k = s < 0 ? -1 : findKey(s, c.key);
        if (k < 0)
            return false;
        lines_.erase(lines_.begin() + k);
        return true;
    }
    if (s < 0) {
        Line header;
        header.kind = Line::Section;
        header.key = c.section;
        header.text = QLatin1Char('[') + c.section + QLatin1Char(']');
        lines_.push_back(header);
        s = static_cast<int>(lines_.size()) - 1;
    }
    const int k = findKey(s, c.key);
    if (k >= 0) {
        if (lines_[k].value == c.value)
            return false;
        // Only the value is replaced; the key keeps the spelling it has in the file.
        lines_[k].value = c.value;
        return true;
    }
    // after the section's last value line, so blank lines and comments stay where they were
    size_t at = s + 1;
    for (size_t i = s + 1; i < lines_.size() && lines_[i].kind != Line::Section; ++i)
        if (lines_[i].kind == Line::Value)
            at = i + 1;
    // With the header at 3, values at 4 and 6 and a comment at 7, the new line goes in at 7 and
    // the comment moves to 8. In a section without values it goes right below the header.
    Line line;
    line.kind = Line::Value;
    line.key = c.key;
    line.value = c.value;
    lines_.insert(lines_.begin() + static_cast<long>(at), line);
    return true;
}

void IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::writeFloat(const QString& section, const QString& key, double value)
{
    // Fifteen significant digits write 0.1 as "0.1", without binary rounding noise.
    writeString(section, key, QString::number(value, 'g', 15));
}

void IniFile::writeDateTime(const QString& section, const QString& key, const QDateTime& value)
{
    writeString(section, key, value.toString(dateTimeFormat()));
}

bool IniFile::valueExists(const QString& section, const QString& key) const
{
    QMutexLocker lock(&mutex_);
    QString v;
    return lookup(section, key, v);
}

bool IniFile::sectionExists(const QString& section) const
{
    QMutexLocker lock(&mutex_);
    reloadIfChanged();
    return findSection(section) >= 0;
}

QStringList IniFile::readSection(const QString& section) const
{
    QMutexLocker lock(&mutex_);
    reloadIfChanged();
    QStringList keys;
    const int s = findSection(section);
    if (s < 0)
        return keys;
    // Keys come in file order, and one that occurs twice is listed twice.
    for (size_t i = s + 1; i < lines_.size() && lines_[i].kind != Line::Section; ++i)
        if (lines_[i].kind == Line::Value)
            keys << lines_[i].key;
    return keys;
}

void IniFile::deleteKey(const QString& section, const QString& key)
{
    write({Change::DeleteKey, section, key, {}});
}

void IniFile::eraseSection(const QString& section)
{
    write({Change::EraseSection, section, {}, {}});
}

bool IniFile::lastWriteOk() const
{
    QMutexLocker lock(&mutex_);
    return lastWriteOk_;
}

QString IniFile::lastWriteError() const
{
    QMutexLocker lock(&mutex_);
    return lastWriteError_;
}

bool IniFile::flush()
{
    bool changed = false, ok = true;
    {
        QMutexLocker lock(&mutex_);
        // Brings in what others wrote and replays the queue over it, so the save does not undo
        // their changes.
        reloadIfChanged();
        if (!unsaved_.empty())
            changed = save();
        // True as well when nothing was waiting.
        ok = unsaved_.empty();
    }
    if (changed)
        tellState();
    return ok;
}

void IniFile::setWriteStateHandler(std::function<void(bool, const QString&)> handler)
{
    QMutexLocker lock(&handlerMutex_);
    stateHandler_ = std::move(handler);
}

void IniFile::tellState()
{
    bool ok;
    QString why;
    {
        // Both fields are read under one lock, so that the flag and the reason belong to the same
        // save.
        QMutexLocker lock(&mutex_);
        ok = lastWriteOk_;
        why = lastWriteError_;
    }
    // Held during the call: another thread replacing the handler waits until the running one
    // returns.
    QMutexLocker lock(&handlerMutex_);
    if (stateHandler_)
        stateHandler_(ok, why);
}

// The caller holds mutex_. The result tells whether writing went from working to failing or back,
// not whether this save succeeded.
bool IniFile::save()
{
    QString text;
    for (const Line& line : lines_) {
        if (line.kind == Line::Value)
            text += line.key + QLatin1Char('=') + line.value;
        else
            text += line.text;
        text += QLatin1String("\r\n");
    }
    QString error;
    // The output is UTF-8 whatever the file was read as, so the first save converts an old code
    // page file.
    const bool ok = replaceFile(path_, text.toUtf8(), &error);
    const bool changed = ok != lastWriteOk_;
    lastWriteOk_ = ok;
    lastWriteError_ = ok ? QString() : error;
    if (ok)
        unsaved_.clear();
    // A failed write left the old file: its stamp is still the loaded one, so the values kept
    // in memory are not read over until the file really changes.
    loaded_ = fileStamp();
    return changed;
}

IniFile::Stamp IniFile::fileStamp() const
{
    struct stat st {};
    if (::stat(QFile::encodeName(path_).constData(), &st) != 0)
        return {};
    // The time is in nanoseconds: 2 s and 5 ns make 2000000005. Together with inode and size it
    // reveals most rewrites within the same second.
    return {static_cast<long long>(st.st_ino), static_cast<long long>(st.st_size),
            static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

}  // namespace zsys
