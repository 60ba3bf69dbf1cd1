#pragma once

#include <QString>

namespace zprog {

// The row tables whose names may reach SQL text: "tracks" and "playlist". Anything else gives an
// empty name, and the caller must then run no statement at all.
inline QString rowTable(const QString& name)
{
    if (name == QLatin1String("tracks"))
        return QStringLiteral("tracks");
    if (name == QLatin1String("playlist"))
        return QStringLiteral("playlist");
    return {};
}

}  // namespace zprog
