/*
 * Runs systemctl against the user's service manager and prepares the text of unit files. Commands
 * of UserUnits go through its Runner, by default one built on runProgram, which blocks until the
 * child ends or the time runs out. Failures come back inside RunResult, so callers test ok()
 * before using the output.
 */
#include "platform/relaunch/SystemdUser.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QTimeZone>

namespace zrelaunch {

RunResult runProgram(const QString& program, const QStringList& args, int timeoutMs, const QStringList& extraEnv)
{
    RunResult r;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Split at the first "=" only: "A=b=c" sets A to "b=c", and "SYSTEMD_PAGER=" sets an empty
    // value.
    for (const QString& kv : extraEnv)
        env.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
    p.setProcessEnvironment(env);
    p.start(program, args);
    // timeoutMs bounds the start here and the run below separately.
    if (!p.waitForStarted(timeoutMs)) {
        r.err = p.errorString();
        return r;
    }
    r.started = true;
    if (!p.waitForFinished(timeoutMs)) {
        r.timedOut = true;
        p.kill();
        // kill() only sends the signal; this wait lets the child be collected before p is
        // destroyed.
        p.waitForFinished(1000);
        r.err = QStringLiteral("time-out after %1 ms").arg(timeoutMs);
        return r;
    }
    // A crashed program has no meaningful exit code, so it gets -1 and ok() stays false.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError()).trimmed();
    return r;
}

Runner systemctlRunner()
{
    return [](const QStringList& args, int timeoutMs) {
        return runProgram(QStringLiteral("systemctl"), QStringList{QStringLiteral("--user")} + args, timeoutMs,
                          {QStringLiteral("TZ=UTC"), QStringLiteral("LC_ALL=C"), QStringLiteral("SYSTEMD_PAGER=")});
    };
}

UserUnits::UserUnits(Runner runner, const QString& configHome)
    : runner_(runner ? std::move(runner) : systemctlRunner()), configHome_(configHome)
{
    if (configHome_.isEmpty())
        configHome_ = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome_.isEmpty())
        configHome_ = QDir::homePath() + QStringLiteral("/.config");
    configHome_ = QDir::cleanPath(configHome_);
}

RunResult UserUnits::systemctl(const QStringList& args, int timeoutMs) const { return runner_(args, timeoutMs); }

bool UserUnits::managerRunning() const
{
    // Without a unit name, show asks the manager about itself, so success means that it answered.
    return systemctl({QStringLiteral("show"), QStringLiteral("--property=Version")}, 5000).ok();
}

QString UserUnits::property(const QString& unit, const QString& name) const
{
    // --value leaves out the "name=" part. A failed command and an unset property both end as an
    // empty string.
    const RunResult r = systemctl({QStringLiteral("show"), QStringLiteral("--property=") + name, QStringLiteral("--value"), unit});
    return r.ok() ? r.out.trimmed() : QString();
}

QDateTime UserUnits::parseTimestamp(const QString& text)
{
    // "Thu 2026-12-17 10:30:00 UTC": systemctl runs with TZ=UTC.
    const QStringList parts = text.simplified().split(QLatin1Char(' '));
    // An unset time such as "n/a" has too few words and stays invalid.
    if (parts.size() < 3)
        return {};
    QDateTime t = QDateTime::fromString(parts[1] + QLatin1Char(' ') + parts[2], QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!t.isValid())
        return {};
    // setTimeZone relabels the clock reading without shifting it; toLocalTime then converts. 10:30
    // UTC becomes 11:30 in a zone one hour ahead.
    t.setTimeZone(QTimeZone::utc());
    return t.toLocalTime();
}

bool UserUnits::writeFile(const QString& path, const QByteArray& text, QString* error)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    // The old file stays in place until commit() succeeds; after a short write commit() is not
    // reached and the temporary file is dropped.
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.commit()) {
        if (error)
            *error = path + QStringLiteral(": ") + f.errorString();
        return false;
    }
    return true;
}

namespace {

// For example, "50% $x" becomes "50%% $$x", which systemd reads back as the original text.
QString escapeUnitText(const QString& s)
{
    QString out;
    for (QChar c : s) {
        if (c == QLatin1Char('%'))
            out += QStringLiteral("%%");
        else if (c == QLatin1Char('$'))
            out += QStringLiteral("$$");
        else if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else
            out += c;
    }
    return out;
}

}  // namespace

QString UserUnits::quoteWord(const QString& word)
{
    // Callers must test for an empty result; a valid empty word still returns its two quotes.
    if (word.contains(QLatin1Char('"')) || word.contains(QLatin1Char('\n')) || word.contains(QLatin1Char('\r')))
        return {};
    return QLatin1Char('"') + escapeUnitText(word) + QLatin1Char('"');
}

QString UserUnits::quoteAssignment(const QString& key, const QString& value)
{
    // Environment= takes no "$" expansion; only "%" and the quoting matter there.
    if (value.contains(QLatin1Char('"')) || value.contains(QLatin1Char('\n')))
        return {};
    QString v = value;
    // For example, key A with value C:\50% gives "A=C:\\50%%", quotes included.
    v.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QLatin1Char('"') + key + QLatin1Char('=') + v + QLatin1Char('"');
}

}  // namespace zrelaunch
