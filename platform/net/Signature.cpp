/*
 * Decides whether a file matches its signature by running the small checks first: library start,
 * key, signature length, then the file itself. The file is mapped rather than read where possible,
 * and the first check that fails gives the reason.
 */
#include "platform/net/Signature.h"

#include <QByteArray>
#include <QFile>
#include <sodium.h>

namespace znet {

bool verifyDetachedSignature(const QString& filePath, const QString& signaturePath, const QString& publicKeyBase64,
                             QString* why)
{
    auto fail = [why](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    // sodium_init gives 1 when the library is already started, so only a negative result is a
    // failure.
    if (sodium_init() < 0)
        return fail(QStringLiteral("libsodium cannot start"));
    const QByteArray trimmed = publicKeyBase64.trimmed().toLatin1();
    if (trimmed.isEmpty())
        return fail(QStringLiteral("no public key for updates is set"));
    const auto decoded = QByteArray::fromBase64Encoding(trimmed, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != crypto_sign_PUBLICKEYBYTES)
        return fail(QStringLiteral("the public key for updates is not base64 of 32 bytes"));

    QFile sigFile(signaturePath);
    if (!sigFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("no signature file ") + signaturePath);
    // One byte more than a signature is asked for, so that a longer file shows: 70 bytes on disk
    // give 65 here, not 64.
    const QByteArray sig = sigFile.read(crypto_sign_BYTES + 1);
    if (sig.size() != crypto_sign_BYTES)
        return fail(QStringLiteral("the signature is not %1 bytes").arg(crypto_sign_BYTES));

    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read ") + filePath);
    const qint64 size = file.size();
    if (size <= 0)
        return fail(QStringLiteral("empty file ") + filePath);
    const uchar* data = file.map(0, size);
    QByteArray copy;
    // When the file cannot be mapped, it is read whole into copy, which has to live until the
    // check below is done. A short read counts as a failure.
    if (!data) {
        copy = file.readAll();
        if (copy.size() != size)
            return fail(QStringLiteral("cannot read ") + filePath);
        data = reinterpret_cast<const uchar*>(copy.constData());
    }
    const int rc = crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig.constData()), data,
                                               static_cast<unsigned long long>(size),
                                               reinterpret_cast<const unsigned char*>(decoded.decoded.constData()));
    if (rc != 0)
        return fail(QStringLiteral("the signature does not match"));
    return true;
}

}  // namespace znet
