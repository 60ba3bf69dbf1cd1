#pragma once
// Memory figures of this process from /proc/self/status.
#include <QByteArray>
#include <QFile>

namespace bench {

// The value of a "VmRSS:"/"VmHWM:"-style line in MB; 0 when the line cannot be read.
inline double procStatusMb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray name(key);
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

inline double rssMb() { return procStatusMb("VmRSS:"); }
inline double peakMb() { return procStatusMb("VmHWM:"); }

}  // namespace bench
