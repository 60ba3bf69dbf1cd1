#pragma once

#include <QString>

namespace zsys {

// Makes the folder (its parent must exist) with mode 0700, or takes it when it already is a
// folder of this user; false when it is something else, another user's, or cannot be closed
// to others.
bool makePrivateFolder(const QString& path);

// 16 hexadecimal digits naming a folder by its canonical path, so two program folders never
// share a name built from it.
QString folderTag(const QString& folder);

}  // namespace zsys
