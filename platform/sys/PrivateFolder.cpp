/*
 * Prepares a folder closed to other users and derives a short, stable tag from a folder's path.
 */
#include "platform/sys/PrivateFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace zsys {

bool makePrivateFolder(const QString& path)
{
    // Cleaning drops a trailing slash, which would make lstat follow a symbolic link instead of
    // refusing it.
    const QByteArray native = QFile::encodeName(QDir::cleanPath(path));
    ::mkdir(native.constData(), 0700);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    // A folder others can enter would let them plant or read what we keep there.
    return (st.st_mode & 077) == 0 || ::chmod(native.constData(), 0700) == 0;
}

QString folderTag(const QString& folder)
{
    QString path = folder;
    // Empty when the folder does not exist; the path is then hashed as given, with links
    // unresolved.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (!canonical.isEmpty())
        path = canonical;
    return QString::fromLatin1(
        QCryptographicHash::hash(QFile::encodeName(QDir::cleanPath(path)), QCryptographicHash::Sha256).toHex().left(16));
}

}  // namespace zsys
