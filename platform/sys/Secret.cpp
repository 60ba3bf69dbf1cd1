/*
 * Seals short texts with a per-user key file and opens them again. protectSecret() loads the key,
 * making it on first use, and stores nonce, authentication tag and ciphertext together as base64
 * behind a prefix. unprotectSecret() takes that layout apart, and only reads the key: a new one
 * could not open an old value.
 */
#include "platform/sys/Secret.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sodium.h>
#include <sys/stat.h>

namespace zsys {

namespace {

const QString kPrefix = QStringLiteral("sealed1:");

bool readKey(QByteArray& key)
{
    QFile f(secretKeyFile());
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // Asks for one byte too many, so a file longer than a key fails the size test instead of being
    // cut.
    key = f.read(crypto_secretbox_KEYBYTES + 1);
    return key.size() == crypto_secretbox_KEYBYTES;
}

// Makes the key file once; never replaces one that exists (that would lose every sealed value).
bool makeKey(QByteArray& key)
{
    const QString path = secretKeyFile();
    if (QFileInfo::exists(path))
        return readKey(key);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    key.resize(crypto_secretbox_KEYBYTES);
    randombytes_buf(key.data(), size_t(key.size()));
    // The key is written under another name and then renamed, so a reader never finds half a key
    // at the final path.
    const QString tmp = path + QStringLiteral(".new");
    QFile f(tmp);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    ::chmod(QFile::encodeName(tmp).constData(), 0600);  // before the key is in it
    // Flushing here brings a write error out before the rename.
    const bool written = f.write(key) == key.size() && f.flush();
    f.close();
    // QFile::rename does not overwrite, so a key that appeared meanwhile stays and is read below.
    if (!written || !QFile::rename(tmp, path)) {
        QFile::remove(tmp);
        return readKey(key);  // another process may have made it meanwhile
    }
    return true;
}

// sodium_init() returns 1 when the library is already set up, so repeated calls succeed too.
bool sodiumReady() { return sodium_init() >= 0; }

}  // namespace

QString secretKeyFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/zorvane/secret.key");
}

bool isProtectedSecret(const QString& stored) { return stored.startsWith(kPrefix); }

QString protectSecret(const QString& plain)
{
    QByteArray key;
    if (!sodiumReady() || !makeKey(key))
        return {};
    const QByteArray msg = plain.toUtf8();
    // The nonce takes 24 bytes and the tag 16, so a 5-byte text gives 45 bytes, or 60 base64
    // characters.
    QByteArray out(int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + msg.size(), 0);
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    // A nonce must not repeat under one key; a fresh one also makes equal texts look different
    // when stored.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(msg.constData()),
                          static_cast<unsigned long long>(msg.size()), nonce,
                          reinterpret_cast<const unsigned char*>(key.constData()));
    sodium_memzero(key.data(), size_t(key.size()));
    return kPrefix + QString::fromLatin1(out.toBase64());
}

bool unprotectSecret(const QString& stored, QString& plain)
{
    if (!isProtectedSecret(stored)) {
        plain = stored;
        return true;
    }
    const QByteArray box = QByteArray::fromBase64(stored.mid(kPrefix.size()).toLatin1());
    QByteArray key;
    // A shorter box would give msg a negative size below; exactly 40 bytes is a sealed empty text.
    if (box.size() < int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) || !sodiumReady() || !readKey(key))
        return false;
    const auto* nonce = reinterpret_cast<const unsigned char*>(box.constData());
    QByteArray msg(box.size() - int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES), 0);
    const bool ok =
        crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(msg.data()), nonce + crypto_secretbox_NONCEBYTES,
                                   static_cast<unsigned long long>(box.size()) - crypto_secretbox_NONCEBYTES, nonce,
                                   reinterpret_cast<const unsigned char*>(key.constData())) == 0;
    sodium_memzero(key.data(), size_t(key.size()));
    // On a failed tag check the caller's plain is left untouched.
    if (ok)
        plain = QString::fromUtf8(msg);
    return ok;
}

}  // namespace zsys
