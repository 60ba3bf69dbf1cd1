#include "controls/ZdGuard.h"

#include "core/AppUnit.h"

#include <cstdio>

void zctl::logControlFailure(const char* where, const QString& what)
{
    const QString line = QString::fromLatin1(where) + QStringLiteral(": ") + what;
    if (App)
        App->Log(line);
    else
        std::fprintf(stderr, "%s\n", line.toUtf8().constData());
}
