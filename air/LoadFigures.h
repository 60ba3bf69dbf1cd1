#pragma once

#include <QString>
#include <cstdint>

// The load figures of the status bar: the audio library's processing share, memory, threads and
// the processors' mean load.
namespace zload {

// "DSP 1.5%   MEM 37%   Threads 12%   CPU 8%": threads are the process's threads per the pool's
// maximum worker threads.
QString figuresText(double dspPercent, uint32_t memoryPercent, int threads, int maxWorkerThreads, double cpuShare);

// Busy share of all processors (0..1) since the previous sample, from the lines of /proc/stat;
// the first sample has nothing to compare with and gives 0.
class CpuMeanLoad {
public:
    double sample();                          // reads /proc/stat
    double sampleFrom(const QByteArray& stat);  // the same from its text

private:
    uint64_t busy_ = 0, total_ = 0;
    bool have_ = false;
};

}  // namespace zload
