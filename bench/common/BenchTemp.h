#pragma once
// A benchmark run's own temporary folder: TMPDIR (and the runtime folder) point into it, so the
// program's caches, sockets and speech files, and the sound servers' runtime files, go with the
// run instead of staying in the system's temporary folder.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <sys/stat.h>

namespace bench {

// Call first in main(); the folder is removed when the process ends.
inline void privateTemp()
{
    static QTemporaryDir temp(QDir::tempPath() + QStringLiteral("/zrv-bench-XXXXXX"));
    static bool done = false;
    if (done || !temp.isValid())
        return;
    done = true;
    const QByteArray tmp = QFile::encodeName(temp.path() + QStringLiteral("/tmp"));
    const QByteArray runtime = QFile::encodeName(temp.path() + QStringLiteral("/runtime"));
    ::mkdir(tmp.constData(), 0700);
    ::mkdir(runtime.constData(), 0700);
    ::setenv("TMPDIR", tmp.constData(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.constData(), 1);
}

}  // namespace bench
