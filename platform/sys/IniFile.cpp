#include "platform/sys/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <cmath>
#include <sys/stat.h>

namespace zsys {

IniFile::IniFile(const QString& path) : path_(path)
{
    QMutexLocker lock(&mutex_);
    reloadIfChanged();
}

void IniFile::reloadIfChanged() const
{
    const Stamp now = fileStamp();
    if (now == loaded_ && now.inode != -1)
        return;
    loaded_ = now;
    lines_.clear();
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QByteArray raw = f.readAll();
    // Files written by older installations may be in the Windows Cyrillic code page.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(raw);
    if (utf8.hasError()) {
        QStringDecoder cp1251("windows-1251");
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
        if (i == rows.size() - 1 && row.isEmpty())
            break;
        Line line;
        line.text = row;
        const QString t = row.trimmed();
        if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
            line.kind = Line::Section;
            line.key = t.mid(1, t.size() - 2).trimmed();
        } else if (!t.startsWith(QLatin1Char(';')) && !t.startsWith(QLatin1Char('#')) && t.contains(QLatin1Char('='))) {
            const int eq = row.indexOf(QLatin1Char('='));
            line.kind = Line::Value;
            line.key = row.left(eq).trimmed();
            line.value = row.mid(eq + 1);
            if (line.key.isEmpty())
                line.kind = Line::Other;
        }
        lines_.push_back(line);
    }
}

int IniFile::findSection(const QString& section) const
{
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == Line::Section && lines_[i].key.compare(section, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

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
    if (!ok && v.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        n = v.mid(2).toInt(&ok, 16);
    if (!ok)
        return def;
    return guard_ ? static_cast<int>(guard_(section, key, n, def)) : n;
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const
{
    const QString v = readString(section, key).trimmed();
    bool ok = false;
    const long long n = v.toLongLong(&ok);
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
    QMutexLocker lock(&mutex_);
    reloadIfChanged();
    QString clean = value;
    clean.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    int s = findSection(section);
    if (s < 0) {
        Line header;
        header.kind = Line::Section;
        header.key = section;
        header.text = QLatin1Char('[') + section + QLatin1Char(']');
        lines_.push_back(header);
        s = static_cast<int>(lines_.size()) - 1;
    }
    const int k = findKey(s, key);
    if (k >= 0) {
        if (lines_[k].value == clean)
            return;
        lines_[k].value = clean;
    } else {
        // after the section's last value line, so blank lines and comments stay where they were
        size_t at = s + 1;
        for (size_t i = s + 1; i < lines_.size() && lines_[i].kind != Line::Section; ++i)
            if (lines_[i].kind == Line::Value)
                at = i + 1;
        Line line;
        line.kind = Line::Value;
        line.key = key;
        line.value = clean;
        lines_.insert(lines_.begin() + static_cast<long>(at), line);
    }
    save();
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
    for (size_t i = s + 1; i < lines_.size() && lines_[i].kind != Line::Section; ++i)
        if (lines_[i].kind == Line::Value)
            keys << lines_[i].key;
    return keys;
}

void IniFile::deleteKey(const QString& section, const QString& key)
{
    QMutexLocker lock(&mutex_);
    reloadIfChanged();
    const int s = findSection(section);
    if (s < 0)
        return;
    const int k = findKey(s, key);
    if (k < 0)
        return;
    lines_.erase(lines_.begin() + k);
    save();
}

void IniFile::eraseSection(const QString& section)
{
    QMutexLocker lock(&mutex_);
    reloadIfChanged();
    const int s = findSection(section);
    if (s < 0)
        return;
    size_t end = s + 1;
    while (end < lines_.size() && lines_[end].kind != Line::Section)
        ++end;
    lines_.erase(lines_.begin() + s, lines_.begin() + static_cast<long>(end));
    save();
}

bool IniFile::lastWriteOk() const
{
    QMutexLocker lock(&mutex_);
    return lastWriteOk_;
}

void IniFile::save()
{
    QString text;
    for (const Line& line : lines_) {
        if (line.kind == Line::Value)
            text += line.key + QLatin1Char('=') + line.value;
        else
            text += line.text;
        text += QLatin1String("\r\n");
    }
    QSaveFile f(path_);
    lastWriteOk_ = f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) >= 0 && f.commit();
    loaded_ = fileStamp();
}

IniFile::Stamp IniFile::fileStamp() const
{
    struct stat st {};
    if (::stat(QFile::encodeName(path_).constData(), &st) != 0)
        return {};
    return {static_cast<long long>(st.st_ino), static_cast<long long>(st.st_size),
            static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

}  // namespace zsys
