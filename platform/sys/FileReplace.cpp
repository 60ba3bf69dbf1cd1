/*
 * Replaces a file by writing a randomly named temporary one in the same folder, syncing it and
 * renaming it over the target. A failure on the way removes the temporary file and reports the
 * path, the step and the system's message. A test hook, kept under its own mutex, can make a
 * write, the sync or the rename fail.
 */
#include "platform/sys/FileReplace.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zsys {

namespace {

QMutex faultMutex;
DiskFault diskFault;

int injected(DiskStep step, qint64 written)
{
    // The hook runs with the mutex held, so it must not call replaceFile() or
    // setDiskFaultForTests() itself.
    QMutexLocker lock(&faultMutex);
    return diskFault ? diskFault(step, written) : 0;
}

// The result is false in each case, so a caller can report and return in one statement.
bool fail(QString* error, const QString& path, const char* what, int err)
{
    if (error)
        *error = path + QStringLiteral(": ") + QString::fromLatin1(what) + QStringLiteral(": ") +
                 QString::fromLocal8Bit(std::strerror(err));
    return false;
}

}  // namespace

void setDiskFaultForTests(DiskFault fault)
{
    QMutexLocker lock(&faultMutex);
    diskFault = std::move(fault);
}

bool replaceFile(const QString& path, const QByteArray& bytes, QString* error)
{
    const QFileInfo info(path);
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    const QByteArray temp = target + ".tmp" + QByteArray::number(QRandomGenerator::global()->generate(), 16);

    // The new file keeps the old one's rights (a password file stays owner-only).
    mode_t mode = 0644;
    struct stat st {};
    if (::stat(target.constData(), &st) == 0)
        mode = st.st_mode & 07777;

    // O_EXCL makes a name collision an error instead of overwriting somebody's file.
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return fail(error, path, "create", errno);
    // err is passed as a value because close() and unlink() may change errno before the message is
    // built.
    auto abandon = [&](const char* what, int err) {
        ::close(fd);
        ::unlink(temp.constData());
        return fail(error, path, what, err);
    };
    ::fchmod(fd, mode);  // not narrowed by the umask

    qint64 done = 0;
    while (done < bytes.size()) {
        if (const int err = injected(DiskStep::Write, done))
            return abandon("write", err);
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        // A signal interrupted the call before it wrote anything: try again.
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as a full disk; going on could loop forever.
        if (n <= 0)
            return abandon("write", n < 0 ? errno : ENOSPC);
        // write() may take only a part, and the next round goes on from there.
        done += n;
    }
    if (const int err = injected(DiskStep::Sync, done))
        return abandon("fsync", err);
    if (::fsync(fd) != 0)
        return abandon("fsync", errno);
    // abandon() is not used from here on: it would close the descriptor a second time.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.constData());
        return fail(error, path, "close", err);
    }
    int err = injected(DiskStep::Rename, done);
    if (err == 0 && ::rename(temp.constData(), target.constData()) != 0)
        err = errno;
    if (err != 0) {
        ::unlink(temp.constData());
        return fail(error, path, "rename", err);
    }
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace zsys
