#pragma once

#include "core/AppUnit.h"
#include "platform/sys/FileReplace.h"

#include <QByteArray>
#include <QUrl>
#include <QString>
#include <exception>
#include <nlohmann/json.hpp>
#include <stdexcept>

// Helpers shared by the web data module's units.
namespace zweb {

inline void logLine(const QString& s)
{
    if (App)
        App->Log(s);
}

inline QString exceptionText(std::exception_ptr ep)
{
    try {
        std::rethrow_exception(ep);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// An address as logs and status texts show it: without a user name or password in it.
inline QString shownUrl(const QString& url)
{
    const QUrl u(url);
    return u.userInfo().isEmpty() ? url : u.toString(QUrl::RemoveUserInfo);
}

inline zsys::IniFile& settings()
{
    if (!App || !App->Ini)
        throw std::runtime_error("no settings file");
    return *App->Ini;
}

inline QString stationTitle()
{
    return settings().readString(QStringLiteral("main"), QStringLiteral("stationFullTitle"),
                                 QString::fromUtf8("Зорвейн Радио"));
}

// Writes a whole file through a temporary one: a failed write leaves the old file as it was.
inline void writeWholeFile(const QString& path, const QByteArray& bytes)
{
    QString error;
    if (!zsys::replaceFile(path, bytes, &error))
        throw std::runtime_error(error.toStdString());
}

// Compact JSON in UTF-8; bytes that are not UTF-8 are replaced, never thrown over.
inline QString jsonText(const nlohmann::ordered_json& j)
{
    return QString::fromStdString(j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

// The service's reply: one JSON object with a string "error"; anything else is a failure.
inline nlohmann::ordered_json parseServiceReply(const QByteArray& body)
{
    auto j = nlohmann::ordered_json::parse(body.constData(), body.constData() + body.size());
    if (!j.is_object())
        throw std::runtime_error("the reply is not a JSON object");
    const auto e = j.find("error");
    if (e == j.end() || !e->is_string())
        throw std::runtime_error("the reply has no \"error\"");
    return j;
}

// A string member, empty when missing or of another type.
inline QString stringMember(const nlohmann::ordered_json& j, const char* name)
{
    const auto it = j.find(name);
    return it != j.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

}  // namespace zweb
