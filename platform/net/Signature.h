#pragma once

#include <QString>

namespace znet {

// Checks a file against its detached Ed25519 signature (64 bytes) with a public key given as
// base64 of its 32 bytes. False with the reason in why when the key, the signature or the
// file is missing or unusable, or the signature does not match.
bool verifyDetachedSignature(const QString& filePath, const QString& signaturePath, const QString& publicKeyBase64,
                             QString* why);

}  // namespace znet
