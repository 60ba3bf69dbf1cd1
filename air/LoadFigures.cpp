/*
 * Formats the status line and derives processor load from the kernel's running totals. The load is
 * a difference between two readings, which sampleFrom remembers, so one CpuMeanLoad object has to
 * be sampled repeatedly.
 */
#include "air/LoadFigures.h"

#include <QFile>
#include <QList>

#include <cmath>

namespace zload {

QString figuresText(double dspPercent, uint32_t memoryPercent, int threads, int maxWorkerThreads, double cpuShare)
{
    // A maximum of 0 shows 0 instead of dividing by it; 60 threads of 500 show 12.
    const int threadShare = maxWorkerThreads > 0 ? int(std::nearbyint(threads * 100.0 / maxWorkerThreads)) : 0;
    return QString::asprintf("DSP %3.1f%%", dspPercent) + QStringLiteral("   MEM ") + QString::number(memoryPercent) +
           QStringLiteral("%   Threads ") + QString::number(threadShare) + QStringLiteral("%   CPU ") +
           QString::number(int(std::nearbyint(cpuShare * 100))) + QStringLiteral("%");
}

double CpuMeanLoad::sample()
{
    QFile f(QStringLiteral("/proc/stat"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return sampleFrom(f.read(4096));
}

double CpuMeanLoad::sampleFrom(const QByteArray& stat)
{
    // "cpu  user nice system idle iowait irq softirq steal ...": idle and iowait are the idle time.
    const QByteArray first = stat.left(stat.indexOf('\n'));
    const QList<QByteArray> parts = first.simplified().split(' ');
    if (parts.size() < 5 || parts[0] != "cpu")
        return 0;
    uint64_t total = 0, idle = 0;
    // Field 0 is the word cpu. Stopping at 8 leaves out the guest times, which Linux already
    // counts in user and nice.
    for (int i = 1; i < parts.size() && i <= 8; ++i) {
        const uint64_t v = parts[i].toULongLong();
        total += v;
        if (i == 4 || i == 5)
            idle += v;
    }
    const uint64_t busy = total - idle;
    double share = 0;
    // Going from busy 100 of 1000 to busy 130 of 1200 gives 30 / 200 = 0.15; totals that did not
    // grow give 0.
    if (have_ && total > total_ && busy >= busy_)
        share = double(busy - busy_) / double(total - total_);
    busy_ = busy;
    total_ = total;
    have_ = true;
    return std::clamp(share, 0.0, 1.0);
}

}  // namespace zload
