#pragma once

#include <QString>

namespace zprobe {

struct ProbeAnswer {
    bool answered = false;
    // Nothing listens at the socket (no file, or a file nobody serves): the program is not
    // reachable this way at all, which says nothing about whether it hangs. A program that
    // hangs still has its socket, which then accepts and does not answer.
    bool noSocket = false;
    qint64 pid = 0;   // of the answering process, from the socket's peer credentials
    QString title;
};

// Connects to the probe socket and exchanges one PING/PONG within timeoutMs in all.
// Blocks the calling thread for at most that long. Only a process of this user counts.
ProbeAnswer probe(const QString& socketPath, int timeoutMs = 1000);

// Parses a reply line for request number n; false when it is not the answer to it.
bool parseProbeReply(const QByteArray& line, quint64 n, qint64* pid, QString* title);

}  // namespace zprobe
