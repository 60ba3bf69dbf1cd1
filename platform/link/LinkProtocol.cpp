/*
 * Turns JSON objects into length-prefixed frames and back, and supplies the cryptography of the
 * link. Handshake proofs and the session key are HMACs keyed with the password over a transcript
 * of both nonces. After the handshake SecureChannel wraps each message in an envelope with a
 * sequence number and a MAC; the content is authenticated, not encrypted. Both ends must build
 * these byte strings identically, so a change to separators, tags or field order breaks the link
 * with a peer that lacks it.
 */
#include "platform/link/LinkProtocol.h"

#include <QIODevice>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QtEndian>
#include <vector>

namespace zlink {

QByteArray encodeFrame(const QJsonObject& object)
{
    const QByteArray body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    QByteArray frame(4, '\0');
    qToBigEndian<quint32>(quint32(body.size()), frame.data());
    return frame + body;
}

// A body of 11 bytes, such as {"t":"ack"}, needs 15 buffered bytes before it is parsed. The size
// is checked before waiting for the body, so a false length cannot make the buffer grow towards
// it. A bad length stays in the buffer and fails again on the next call, so the connection has to
// be dropped.
FrameReader::Status FrameReader::next(QJsonObject* out)
{
    if (buffer_.size() < 4)
        return Status::NeedMore;
    const quint32 size = qFromBigEndian<quint32>(buffer_.constData());
    if (size == 0 || size > quint32(kMaxFrame))
        return Status::Error;
    if (buffer_.size() < qsizetype(4 + size))
        return Status::NeedMore;
    QJsonParseError err {};
    const QJsonDocument doc = QJsonDocument::fromJson(buffer_.mid(4, size), &err);
    buffer_.remove(0, 4 + size);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return Status::Error;
    *out = doc.object();
    return Status::Frame;
}

bool readFrame(QIODevice& socket, FrameReader& reader, QJsonObject* out, const QDeadlineTimer& deadline)
{
    // Buffered bytes are tried before the deadline and the socket, since one read may have brought
    // several frames.
    for (;;) {
        const FrameReader::Status s = reader.next(out);
        if (s == FrameReader::Status::Frame)
            return true;
        if (s == FrameReader::Status::Error || deadline.hasExpired())
            return false;
        // Bytes already in the socket are taken without waiting, because waitForReadyRead() waits
        // for new ones.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
        reader.append(socket.readAll());
    }
}

QByteArray hmacSha256(const QByteArray& key, const QByteArray& message)
{
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256);
}

QByteArray randomHex(int bytes)
{
    // Rounded up to whole 32-bit words: 5 bytes take 2 words, of which the first 5 bytes are used.
    // The result has two digits per byte, so 32 bytes give the 64 that isNonce() expects.
    std::vector<quint32> words(size_t(bytes + 3) / 4);
    QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
    return QByteArray(reinterpret_cast<const char*>(words.data()), bytes).toHex();
}

// Looks at every byte even after a difference, so the time taken does not tell how much of a proof
// matched.
bool constantTimeEquals(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

namespace {
bool isLowerHex(const QString& s, qsizetype size)
{
    if (s.size() != size)
        return false;
    for (QChar c : s)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    return true;
}

// The tag separates the uses: with 'c', 's' and 'k' the same nonces give unrelated values, so a
// client proof cannot be returned as the server's.
QByteArray transcript(char tag, const HandshakeNonces& h, bool withIds)
{
    QByteArray t = QByteArray(1, tag) + '|' + h.serverNonce.toLatin1() + '|' + h.clientNonce.toLatin1();
    if (withIds)
        t += '|' + h.serverId.toUtf8() + '|' + h.clientId.toUtf8();
    return t;
}
}  // namespace

bool isNonce(const QString& s) { return isLowerHex(s, 64); }
bool isProof(const QString& s) { return isLowerHex(s, 64); }

// '|' is barred because it separates the transcript fields: otherwise ids "a|b" and "c" would read
// the same as "a" and "b|c".
bool isPeerId(const QString& s)
{
    if (s.isEmpty() || s.size() > 64)
        return false;
    for (QChar c : s)
        if (c == QLatin1Char('|') || c.unicode() < 0x20)
            return false;
    return true;
}

QByteArray clientProof(const QString& password, const HandshakeNonces& h)
{
    return hmacSha256(password.toUtf8(), transcript('c', h, true)).toHex();
}

QByteArray serverProof(const QString& password, const HandshakeNonces& h)
{
    return hmacSha256(password.toUtf8(), transcript('s', h, true)).toHex();
}

QByteArray sessionKey(const QString& password, const HandshakeNonces& h)
{
    return hmacSha256(password.toUtf8(), transcript('k', h, false));
}

SecureChannel::SecureChannel(const QByteArray& key, char outDir, char inDir)
    : key_(key), outDir_(outDir), inDir_(inDir)
{
}

// Covers direction and sequence number as well as the body, so an envelope cannot be turned round
// or renumbered.
QByteArray SecureChannel::mac(char dir, qint64 seq, const QByteArray& body) const
{
    return hmacSha256(key_, QByteArray(1, dir) + '|' + QByteArray::number(seq) + '|' + body).toHex();
}

QJsonObject SecureChannel::seal(const QJsonObject& message)
{
    const QByteArray body = QJsonDocument(message).toJson(QJsonDocument::Compact);
    ++outSeq_;
    // The body travels as a string, so the receiver checks the very bytes that were signed and
    // need not reproduce the JSON formatting.
    return QJsonObject{{"seq", double(outSeq_)},
                       {"body", QString::fromUtf8(body)},
                       {"mac", QString::fromLatin1(mac(outDir_, outSeq_, body))}};
}

std::optional<QJsonObject> SecureChannel::open(const QJsonObject& envelope)
{
    const QJsonValue seqValue = envelope.value("seq");
    const QJsonValue bodyValue = envelope.value("body");
    const QJsonValue macValue = envelope.value("mac");
    if (!seqValue.isDouble() || !bodyValue.isString() || !macValue.isString())
        return std::nullopt;
    const qint64 seq = seqValue.toInteger(-1);
    const QByteArray body = bodyValue.toString().toUtf8();
    // Only the direct successor is accepted: after 4 comes 5, while a repeated 4 or a skip to 6 is
    // refused. The body is parsed only once its MAC matches.
    if (seq != inSeq_ + 1 || !constantTimeEquals(macValue.toString().toLatin1(), mac(inDir_, seq, body)))
        return std::nullopt;
    QJsonParseError err {};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    // Advanced only on success, so a rejected envelope does not use up a number.
    inSeq_ = seq;
    return doc.object();
}

}  // namespace zlink
