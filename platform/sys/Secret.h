#pragma once
// Secrets kept in the settings file (the cast password): sealed with a key of the user's own
// (libsodium secretbox), kept in a file of the user's config folder that only the user may read.
// A value without the seal's prefix is plain text and used as it stands.
#include <QString>

namespace zsys {

// ~/.config/zorvane/secret.key (XDG_CONFIG_HOME honoured)
QString secretKeyFile();
// The sealed text ("sealed1:" + base64 of nonce and box); the key file is made when missing.
// Empty when no key could be made or kept.
QString protectSecret(const QString& plain);
// The plain secret of a stored value; false when a sealed value cannot be opened (no key, other key,
// damaged text).
bool unprotectSecret(const QString& stored, QString& plain);
bool isProtectedSecret(const QString& stored);

}  // namespace zsys
