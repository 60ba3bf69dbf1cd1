/*
 * Runs outside programs on a finished report and returns what they read as lines a test can
 * compare. Each reader starts a process, waits with a time limit and splits the output; the two
 * that return text put a failure into the list as its one line, so a failed comparison shows the
 * cause.
 */
#pragma once

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

// Reads a report back with programs other than ours: python's xlrd and LibreOffice.
namespace reporttools {

// Each cell as "ctype:value", cells joined by "|", one line per row; sheet 0.
inline QStringList readWithXlrd(const QString& path)
{
    QProcess p;
    // The path goes in as an argument of its own, with no shell between, so spaces and quotes in
    // it need no escaping. A text cell abc prints as "1:abc" and the number 5 as "2:5.0".
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"), QStringLiteral("import sys, xlrd\n"
                                                  "s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)\n"
                                                  "for r in range(s.nrows):\n"
                                                  "    print('|'.join('%d:%s' % (c.ctype, c.value) for c in s.row(r)))\n"),
             path});
    // This is also false when python3 cannot be started. The second wait lets the killed process
    // end before QProcess is destroyed.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return {QStringLiteral("xlrd did not finish")};
    }
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    if (p.exitCode() != 0)
        return {QStringLiteral("xlrd failed: ") + QString::fromUtf8(p.readAllStandardError())};
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The widths of sheet 0's first columns in characters (xlrd's 1/256 units), -1 for a column at
// the default width.
inline QList<double> columnWidthsWithXlrd(const QString& path, int columns)
{
    QProcess p;
    // xlrd fills colinfo_map only with formatting_info=True. A stored width of 2560 comes out as
    // 10.
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"), QStringLiteral("import sys, xlrd\n"
                                                  "s = xlrd.open_workbook(sys.argv[1], formatting_info=True).sheet_by_index(0)\n"
                                                  "for c in range(int(sys.argv[2])):\n"
                                                  "    i = s.colinfo_map.get(c)\n"
                                                  "    print(i.width / 256.0 if i else -1)\n"),
             path, QString::number(columns)});
    // There is no error text here: after a timeout the list is empty, so compare its size with
    // columns before indexing.
    QList<double> out;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return out;
    }
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        out << line.toDouble();
    return out;
}

// Searches PATH, as the start of "soffice" below does.
inline bool haveLibreOffice() { return !QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty(); }

// The report converted to CSV (UTF-8, comma, quoted texts) by LibreOffice with a profile of its own.
inline QStringList readWithLibreOffice(const QString& path, const QString& workDir)
{
    QDir().mkpath(workDir);
    QProcess p;
    p.setWorkingDirectory(workDir);
    // The own profile keeps this run apart from a LibreOffice that is already open. workDir must
    // be absolute, since it becomes part of a file URL, and a relative path would be looked up
    // from workDir.
    p.start(QStringLiteral("soffice"),
            {QStringLiteral("--headless"), QStringLiteral("--norestore"),
             QStringLiteral("-env:UserInstallation=file://") + workDir + QStringLiteral("/profile"),
             QStringLiteral("--convert-to"), QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76"),
             QStringLiteral("--outdir"), workDir, path});
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return {QStringLiteral("LibreOffice did not finish")};
    }
    // The converter names its output after the source: report.xls becomes report.csv. Whether that
    // file opens decides success, not the exit code.
    QFile f(workDir + QLatin1Char('/') + QFileInfo(path).completeBaseName() + QStringLiteral(".csv"));
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("no CSV: ") + QString::fromUtf8(p.readAllStandardError())};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace reporttools
