#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

namespace zsys {

// Puts new contents in place of a file as one step: a temporary file beside it, every write,
// the flush and fsync checked, then a rename and an fsync of the folder. A failure at any step
// leaves the old file byte for byte as it was and removes the temporary file. QSaveFile is not
// used: on Qt 6.4 its commit() can report success over a write that hit a full disk.
// Safe from any thread.
bool replaceFile(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// What the disk does under replaceFile, for tests: called before each step with the bytes
// written so far; a non-zero errno fails that step as the system would (ENOSPC, EIO, ...).
enum class DiskStep { Write, Sync, Rename };
using DiskFault = std::function<int(DiskStep step, qint64 writtenSoFar)>;
void setDiskFaultForTests(DiskFault fault);

}  // namespace zsys
