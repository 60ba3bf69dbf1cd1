/*
 * Checks what is typed into the audio page's fields and loads and stores the stream-out server
 * with its password. The address and port checks are pure functions that trim their input first.
 * Saving runs castServer, then seals the password, and only then touches the ini file; loading
 * unseals what saving wrote.
 */
#include "settings/logic/AudioPageLogic.h"

#include "platform/sys/IniFile.h"
#include "platform/sys/Secret.h"

#include <QRegularExpression>

namespace zset {

namespace {
const QString kAudio = QStringLiteral("audio");
}

QString streamInAddressError(const QString& text)
{
    const QString t = text.trimmed();
    const bool ok = (t.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) && t.size() > 7) ||
                    (t.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) && t.size() > 8);
    return ok && !t.contains(QLatin1Char(' ')) ? QString() : QStringLiteral("Неверный адрес");
}

// Zero can stand for refusal because it is not an accepted port: "8000" gives 8000, while "80a",
// "-5" and "70000" give 0.
int previewPort(const QString& text)
{
    bool ok = false;
    const int p = text.trimmed().toInt(&ok);
    return ok && p > 0 && p <= 65535 ? p : 0;
}

CastServer castServer(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9._-]+:(\\d{1,5})(/\\S*)?$"));
    const QString t = text.trimmed();
    const auto m = re.match(t);
    const int port = m.hasMatch() ? m.captured(1).toInt() : 0;
    if (port < 1 || port > 65535)
        return {t, QStringLiteral("Неверный адрес сервера: нужно адрес:порт (Shoutcast) или адрес:порт/точка (Icecast), "
                                  "порт от 1 до 65535")};
    return {t, {}};
}

StoredPassword storedStreamPassword(const zsys::IniFile& ini)
{
    const QString stored = ini.readString(kAudio, QStringLiteral("outputMp3StreamPass"), defaultStreamPassword());
    StoredPassword r;
    r.sealed = zsys::isProtectedSecret(stored);
    r.unreadable = !zsys::unprotectSecret(stored, r.plain);
    // Whatever a failed unsealing left behind must not reach the page.
    if (r.unreadable)
        r.plain.clear();
    return r;
}

StreamOutSave saveStreamOut(zsys::IniFile& ini, const QString& server, const QString& password)
{
    StreamOutSave r;
    const CastServer s = castServer(server);
    if (!s.error.isEmpty()) {
        r.error = s.error;
        r.serverError = true;
        return r;
    }
    const QString pass = password.trimmed();
    if (pass.isEmpty()) {
        r.error = QStringLiteral("Введите пароль сервера");
        return r;
    }
    // Sealing comes before both writes, so a missing key leaves the stored server and password as
    // they were.
    const QString sealed = zsys::protectSecret(pass);
    if (sealed.isEmpty()) {
        r.error = QStringLiteral("Пароль не сохранён: не удалось создать ключ шифрования ") + zsys::secretKeyFile() +
                  QStringLiteral(". Сохранённый пароль не изменён.");
        return r;
    }
    ini.writeString(kAudio, QStringLiteral("outputMp3StreamUrl"), s.server);
    ini.writeString(kAudio, QStringLiteral("outputMp3StreamPass"), sealed);
    if (!ini.lastWriteOk()) {
        r.error = QStringLiteral("Настройка не сохранена: файл настроек недоступен для записи");
        return r;
    }
    r.ok = true;
    return r;
}

}  // namespace zset
