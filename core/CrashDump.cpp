/*
 * Records a fatal signal in a small text file and later turns that file into a readable report.
 * installFatalSignalHandlers prepares the path and a stack in static memory, because onFatalSignal
 * must not allocate. The handler writes a signal line, one frame line per address and then the
 * mappings; fatalSignalReport parses these and takeFatalSignalReport feeds it the file. The words
 * "signal ", "frame " and "maps" are the format both sides share, so they must change together.
 */
#include "core/CrashDump.h"

#include <QFile>
#include <QList>
#include <boost/stacktrace/safe_dump_to.hpp>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zapp {

namespace {

char g_dumpPath[4096];
char g_altStack[64 * 1024];
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGABRT, SIGILL};

// write may take only part of the data, hence the loop. On an error it gives up silently, as a
// signal handler has nowhere to report it.
void writeAll(int fd, const char* p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w <= 0)
            return;
        p += w;
        n -= size_t(w);
    }
}

void writeText(int fd, const char* s) { writeAll(fd, s, std::strlen(s)); }

// Formats by hand because printf is not async-signal-safe. Digits come out lowest first, so the
// buffer is filled from its end: 0x1f stores newline, f, 1, x, 0 backwards.
void writeHex(int fd, uintptr_t v)
{
    char buf[2 + 2 * sizeof v + 1];
    // For an 8-byte value the buffer has 19 bytes: newline at 18, up to 16 digits from 17 down to
    // 2, then x and 0 at 1 and 0.
    int i = int(sizeof buf) - 1;
    buf[i] = '\n';
    do {
        buf[--i] = "0123456789abcdef"[v & 15];
        v >>= 4;
    } while (v && i > 2);
    buf[--i] = 'x';
    buf[--i] = '0';
    writeAll(fd, buf + i, sizeof buf - size_t(i));
}

// The dump is optional: if the file cannot be opened, the signal still takes its course. The
// signal raised at the end is blocked while the handler runs and ends the process once it returns.
void onFatalSignal(int sig)
{
    // O_TRUNC drops an earlier dump, so the file holds one crash at most.
    const int fd = ::open(g_dumpPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        writeText(fd, "signal ");
        writeHex(fd, uintptr_t(sig));
        void* frames[64];
        const std::size_t n = boost::stacktrace::safe_dump_to(1, frames, sizeof frames);
        for (std::size_t i = 0; i < n && i < 64; ++i) {
            writeText(fd, "frame ");
            writeHex(fd, reinterpret_cast<uintptr_t>(frames[i]));
        }
        // The mappings turn addresses into module offsets that stay true in the next run.
        writeText(fd, "maps\n");
        const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
        if (maps >= 0) {
            char buf[4096];
            ssize_t r;
            while ((r = ::read(maps, buf, sizeof buf)) > 0)
                writeAll(fd, buf, size_t(r));
            ::close(maps);
        }
        ::close(fd);
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

const char* signalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGILL: return "SIGILL";
    default: return "?";
    }
}

}  // namespace

void installFatalSignalHandlers(const QString& folder)
{
    // The name is appended directly, so folder must end with a separator.
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("crash.dump"));
    // The size excludes the final zero, which is copied too: 4095 bytes just fit, 4096 do not. A
    // longer path means no handlers are installed.
    if (path.size() >= qsizetype(sizeof g_dumpPath))
        return;
    std::memcpy(g_dumpPath, path.constData(), size_t(path.size()) + 1);
    // Unwinding code loads lazily; warm it up here, where allocating is allowed.
    void* warm[4];
    boost::stacktrace::safe_dump_to(0, warm, sizeof warm);
    // A stack overflow leaves no stack for the handler: give it one of its own.
    stack_t ss{};
    ss.ss_sp = g_altStack;
    ss.ss_size = sizeof g_altStack;
    ::sigaltstack(&ss, nullptr);
    struct sigaction sa {};
    sa.sa_handler = onFatalSignal;
    sigemptyset(&sa.sa_mask);
    // SA_ONSTACK moves the handler to the stack set above. SA_RESETHAND restores the default
    // action on entry, so the same fault inside the handler ends the process instead of looping.
    sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (int sig : kSignals)
        ::sigaction(sig, &sa, nullptr);
}

QString fatalSignalReport(const QByteArray& dump)
{
    struct Map {
        quint64 from, to, offset;
        QString path;
    };
    // Stays 0 when the dump has no signal line; the report then shows "?" as the name.
    int sig = 0;
    QList<quint64> frames;
    QList<Map> maps;
    bool inMaps = false;
    for (const QByteArray& raw : dump.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty())
            continue;
        if (inMaps) {
            // from-to perms offset dev inode path
            const QList<QByteArray> f = line.simplified().split(' ');
            // "7f00-8000 r-xp 1000 08:01 42 /lib/x.so" gives the range, offset 1000 and the path.
            // Fields from the sixth on are joined again because a path may contain blanks;
            // mappings without a path are skipped.
            const QList<QByteArray> range = f.value(0).split('-');
            if (f.size() >= 6 && range.size() == 2)
                maps.append({range[0].toULongLong(nullptr, 16), range[1].toULongLong(nullptr, 16),
                             f[2].toULongLong(nullptr, 16), QString::fromUtf8(f.mid(5).join(' '))});
        } else if (line.startsWith("signal ")) {
            // Base 0 accepts the 0x prefix the handler writes: "0xb" becomes 11.
            sig = int(line.mid(7).toULongLong(nullptr, 0));
        } else if (line.startsWith("frame ")) {
            frames.append(line.mid(6).toULongLong(nullptr, 0));
        } else if (line == "maps") {
            inMaps = true;
        }
    }
    QString text = QStringLiteral("сигнал %1 (%2)").arg(sig).arg(QString::fromLatin1(signalName(sig)));
    for (int i = 0; i < frames.size(); ++i) {
        const quint64 a = frames[i];
        // An address outside the listed mappings stays a bare number. With the mapping 7f00-8000
        // at offset 1000, address 7f34 becomes path+0x1034.
        QString where = QStringLiteral("0x%1").arg(a, 0, 16);
        for (const Map& m : maps)
            if (a >= m.from && a < m.to) {
                where = m.path + QStringLiteral("+0x%1").arg(a - m.from + m.offset, 0, 16);
                break;
            }
        text += QStringLiteral("\n%1# ").arg(i, 2) + where;
    }
    return text;
}

QString takeFatalSignalReport(const QString& folder)
{
    QFile f(folder + QStringLiteral("crash.dump"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray dump = f.readAll();
    f.close();
    // Removed after reading, so a crash is reported once.
    f.remove();
    return fatalSignalReport(dump);
}

}  // namespace zapp
