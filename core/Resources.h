#pragma once

#include <QString>
#include <QStringList>

// Resources the program reads but never writes (img/, mp3/ with beeps, effects and demo files,
// Web/) ship in assets/, which the build copies beside the executable. A station may bring its
// own copy, so a resource is looked for in this order:
//   1. the program folder (ZORVANE_DIR, or the executable's folder),
//   2. the executable's own folder.
// Never in a folder above the program folder: for a station inside the system's temporary
// folder that would be a folder anyone on the computer can write to.
// The first path that exists wins, file or folder. Files the station writes (logos, the speech
// cache, reports) do not go through here: they belong to the program folder.
// Everything here is safe from any thread.

namespace zrv {

struct ResourceLookup {
    QString path;          // absolute path of the first match; empty when nothing was found
    QStringList searched;  // every place looked at, in order, without repeats
};

// The search itself over the given folders (with or without a trailing slash).
ResourceLookup findResource(const QString& name, const QString& programFolder, const QString& executableFolder);

}  // namespace zrv

// The resource `name` (for example "mp3/beeps", "img/arrow.cur", "Web") of the running program.
// Returns its absolute path without a trailing slash, or an empty string when it is nowhere;
// then the log gets one line naming the places searched (once per name and places).
QString zorvaneResource(const QString& name);
