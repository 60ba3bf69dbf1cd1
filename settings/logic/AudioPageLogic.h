#pragma once
// The rules of the audio chain page that need no widget: what its fields accept and how the
// stream-out password is kept. QtCore only.
#include <QString>

namespace zsys {
class IniFile;
}

namespace zset {

// The built-in source password of the stream-out row (the setting's default).
inline QString defaultStreamPassword() { return QStringLiteral("MapleOrbitVane9"); }

// The incoming stream's address: http:// or https:// (the engine opens only those); empty text
// when it is fine, else the hint.
QString streamInAddressError(const QString& text);

// The preview stream's port: a number 1..65535; 0 when refused.
int previewPort(const QString& text);

// The streaming server: host:port or host:port/mount, port 1..65535 (trimmed). Empty error when
// fine.
struct CastServer {
    QString server;
    QString error;
};
CastServer castServer(const QString& text);

// The stored stream password as the page shows it. A sealed one that cannot be opened (the key
// file lost or another user's) is unreadable: the page shows an empty field and asks for it.
struct StoredPassword {
    QString plain;
    bool unreadable = false;
    bool sealed = false;
};
StoredPassword storedStreamPassword(const zsys::IniFile& ini);

// Saves the server and the password (sealed) of the stream-out row together, or neither: the
// error says why (a server that is not host:port[/mount], an empty password, no key to seal
// with). Nothing plain or empty ever takes the place of the stored password.
struct StreamOutSave {
    bool ok = false;
    QString error;
    bool serverError = false;  // the hint belongs to the server field
};
StreamOutSave saveStreamOut(zsys::IniFile& ini, const QString& server, const QString& password);

}  // namespace zset
