/*
 * Writes a control's failure as one "where: what" line to the host's log hook, or to stderr as
 * UTF-8 when no hook is set.
 */
#include "controls/ZdGuard.h"

#include "controls/ControlHooks.h"

#include <cstdio>

void zctl::logControlFailure(const char* where, const QString& what)
{
    const QString line = QString::fromLatin1(where) + QStringLiteral(": ") + what;
    if (const auto& log = controlHooks().log)
        log(line);
    else
        std::fprintf(stderr, "%s\n", line.toUtf8().constData());
}
