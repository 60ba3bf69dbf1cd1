#pragma once

#include <exception>

#include <QString>

// Host handlers run inside Qt's event delivery, where an exception must not pass. Each control
// runs its event handling through this: a failure is logged (the program's log, else stderr)
// and the event counts as handled.
namespace zctl {

void logControlFailure(const char* where, const QString& what);

template <class F>
bool guarded(const char* where, F&& f)
{
    try {
        return f();
    } catch (const std::exception& ex) {
        logControlFailure(where, QString::fromUtf8(ex.what()));
    } catch (...) {
        logControlFailure(where, QStringLiteral("unknown error"));
    }
    return true;
}

}  // namespace zctl
