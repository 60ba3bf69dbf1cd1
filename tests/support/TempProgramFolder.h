/*
 * Gives a test its own directory tree and points three environment variables into it for as long
 * as the object lives. The destructor puts the old values back, and the QTemporaryDir member then
 * removes the tree. The environment belongs to the whole process, so objects that overlap must end
 * in reverse order of creation.
 */
#pragma once

#include "support/Hung.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstdlib>

// A fresh program folder for one test: ZORVANE_DIR points at it, HOME and the temporary
// folder lie inside it, so nothing outside is touched.
class TempProgramFolder {
public:
    TempProgramFolder()
    {
        path_ = dir_.path() + QStringLiteral("/prog/");
        QDir().mkpath(path_);
        QDir().mkpath(dir_.path() + QStringLiteral("/home"));
        QDir().mkpath(dir_.path() + QStringLiteral("/tmp"));
        // The old values are read before the first qputenv; later they would already be the new
        // ones.
        saved_ = qgetenv("ZORVANE_DIR");
        savedHome_ = qgetenv("HOME");
        savedTmp_ = qgetenv("TMPDIR");
        qputenv("ZORVANE_DIR", path_.toUtf8());
        qputenv("HOME", (dir_.path() + QStringLiteral("/home")).toUtf8());
        qputenv("TMPDIR", (dir_.path() + QStringLiteral("/tmp")).toUtf8());
    }
    ~TempProgramFolder()
    {
        restore("ZORVANE_DIR", saved_);
        restore("HOME", savedHome_);
        restore("TMPDIR", savedTmp_);
    }
    QString path() const { return path_; }  // with a trailing slash
    QString file(const QString& name) const { return path_ + name; }
    QString root() const { return dir_.path(); }

    static QString readText(const QString& path)
    {
        // A file that cannot be opened reads as an empty string, the same as an empty file.
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    static void writeText(const QString& path, const QByteArray& text)
    {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(text);
    }

private:
    static void restore(const char* name, const QByteArray& value)
    {
        // A null array means the variable was not set at all, which differs from set but empty, so
        // it is removed again.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    QTemporaryDir dir_;
    QString path_;
    QByteArray saved_, savedHome_, savedTmp_;
};
