#pragma once

#include <QString>
#include <atomic>
#include <functional>

struct sqlite3;

namespace zsys {

// PRAGMA integrity_check of a file opened read-only: "ok", or the first problem (or why it
// could not be opened). A missing file is not created.
QString integrityCheck(const QString& path);

// Copies the main database of a live connection into target with SQLite's online backup, a
// few pages at a time: the connection's mutex is held only for one step, so the thread that
// writes through it meanwhile waits for one step at most, and its writes reach the copy. The
// copy is made under target + ".part" and renamed to target only when complete; a failed or
// stopped copy leaves no file under either name. Writes through other connections start the
// copy over; after two such restarts the rest is copied in one step. Any thread (the
// connection is serialized).
struct OnlineCopyOptions {
    int pagesPerStep = 32;
    int pauseMs = 2;                         // between steps, so others get the connection
    const std::atomic<bool>* stop = nullptr; // set: the copy ends unfinished
};
bool onlineCopy(sqlite3* source, const QString& target, QString* error, const OnlineCopyOptions& options = {});

}  // namespace zsys
