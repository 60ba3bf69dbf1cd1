#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <QString>
#include <optional>

class QIODevice;

namespace zlink {

// The link between the watchdog (server) and the main program (client).
// Wire: frames of a 4-byte big-endian length (at most kMaxFrame) and a UTF-8 JSON object.
// The handshake proves that both ends know the link password without sending it; after it
// every frame is an envelope {"seq","body","mac"} authenticated with the session key.

inline constexpr const char* kGroup = "ZrvWatchdog";
inline constexpr const char* kDefaultPassword = "qxv";
inline constexpr const char* kDefaultBind = "127.0.0.1";
inline constexpr quint16 kDefaultPort = 47210;
inline constexpr int kMaxFrame = 16 * 1024;

struct LinkConfig {
    // When set, the link goes over this local socket (owner-only) instead of TCP.
    QString localSocket;
    QString bindHost = QString::fromLatin1(kDefaultBind);  // server: where to listen; client: where to call
    quint16 port = kDefaultPort;
    QString password = QString::fromLatin1(kDefaultPassword);
    // The station folder this end serves (stationKey()); both hellos carry it and a peer of
    // another station is refused.
    QString station;
    // Where the link is, for messages.
    QString endpoint() const { return localSocket.isEmpty() ? bindHost + QLatin1Char(':') + QString::number(port) : localSocket; }
    bool usesDefaultPassword() const { return password == QLatin1String(kDefaultPassword); }
};

QByteArray encodeFrame(const QJsonObject& object);

// Collects bytes and cuts them into frames.
class FrameReader {
public:
    enum class Status { Frame, NeedMore, Error };
    void append(const QByteArray& bytes) { buffer_.append(bytes); }
    // Frame: *out holds the next object. Error: oversized frame or not a JSON object; the
    // connection must close.
    Status next(QJsonObject* out);

private:
    QByteArray buffer_;
};

// Blocking read of the next frame from socket (on a thread where blocking is fine);
// false on a bad frame, a closed connection or the deadline.
bool readFrame(QIODevice& socket, FrameReader& reader, QJsonObject* out, const QDeadlineTimer& deadline);

QByteArray hmacSha256(const QByteArray& key, const QByteArray& message);
QByteArray randomHex(int bytes);
bool constantTimeEquals(const QByteArray& a, const QByteArray& b);

// Fields the handshake accepts: lower-case hex nonces and proofs of fixed size, short ids
// without the separator the proofs use.
bool isNonce(const QString& s);
bool isProof(const QString& s);
bool isPeerId(const QString& s);

struct HandshakeNonces {
    QString serverNonce, clientNonce, serverId, clientId;
};
QByteArray clientProof(const QString& password, const HandshakeNonces& h);  // hex
QByteArray serverProof(const QString& password, const HandshakeNonces& h);  // hex
QByteArray sessionKey(const QString& password, const HandshakeNonces& h);   // raw

// Numbered, authenticated messages of one connection after the handshake. Sequence numbers
// rise by one in each direction, so a captured frame can neither be replayed nor reordered.
class SecureChannel {
public:
    // outDir/inDir: 'c' for frames from the client, 's' for frames from the server.
    SecureChannel(const QByteArray& key, char outDir, char inDir);
    QJsonObject seal(const QJsonObject& message);
    // The message when mac and seq are right; nullopt otherwise (the connection must close).
    std::optional<QJsonObject> open(const QJsonObject& envelope);

private:
    QByteArray mac(char dir, qint64 seq, const QByteArray& body) const;
    QByteArray key_;
    char outDir_, inDir_;
    qint64 outSeq_ = 0;
    qint64 inSeq_ = 0;
};

}  // namespace zlink
