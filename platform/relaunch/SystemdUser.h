#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

// The user's service manager (systemd --user) as the relaunch task's home: unit files under
// $XDG_CONFIG_HOME/systemd/user, commands through `systemctl --user`.
//
// Threads: any one thread at a time; every command blocks for at most its time-out.
namespace zrelaunch {

struct RunResult {
    bool started = false;
    bool timedOut = false;
    int exitCode = -1;
    QString out;
    QString err;
    bool ok() const { return started && !timedOut && exitCode == 0; }
};

// Runs `systemctl --user` with the given arguments; tests inject their own.
using Runner = std::function<RunResult(const QStringList& args, int timeoutMs)>;

// The real runner: systemctl with TZ=UTC and the C locale, so its times read back exactly.
Runner systemctlRunner();
RunResult runProgram(const QString& program, const QStringList& args, int timeoutMs,
                     const QStringList& extraEnv = {});

class UserUnits {
public:
    explicit UserUnits(Runner runner = {}, const QString& configHome = {});

    QString unitFolder() const { return configHome_ + QStringLiteral("/systemd/user/"); }
    QString autostartFolder() const { return configHome_ + QStringLiteral("/autostart/"); }

    RunResult systemctl(const QStringList& args, int timeoutMs = 15000) const;
    // True when a user manager answers.
    bool managerRunning() const;
    // One property of a unit as systemctl shows it (empty when unknown).
    QString property(const QString& unit, const QString& name) const;
    // A realtime timestamp property ("Thu 2026-12-17 10:30:00 UTC") as a date-time, invalid when unset.
    static QDateTime parseTimestamp(const QString& text);

    // Writes a file through a temporary file and a rename; false with *error on failure.
    static bool writeFile(const QString& path, const QByteArray& text, QString* error);

    // Unit file quoting: a word for ExecStart= ("%" doubled, "$" doubled, backslash escaped);
    // empty when systemd would refuse it (a double quote, a line break).
    static QString quoteWord(const QString& word);
    // "KEY=value" for Environment=, quoted the same way.
    static QString quoteAssignment(const QString& key, const QString& value);

private:
    Runner runner_;
    QString configHome_;
};

}  // namespace zrelaunch
