#include "platform/probe/ProbeServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

// Answers the watchdog's probe with a fixed title and appends "<pid> <args>" to started.log in
// ZORVANE_DIR, so a test sees every start and its arguments.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString dir = qEnvironmentVariable("ZORVANE_DIR");
    QFile log(QDir(dir).filePath(QStringLiteral("started.log")));
    if (log.open(QIODevice::Append)) {
        log.write(QByteArray::number(QCoreApplication::applicationPid()) + ' '
                  + QCoreApplication::arguments().mid(1).join(QLatin1Char(' ')).toUtf8() + '\n');
        log.close();
    }
    zprobe::ProbeServer probe;
    probe.setTitle(qEnvironmentVariable("ZRV_TARGET_TITLE", QStringLiteral("Зорвейн в эфире")));
    if (!probe.listen())
        return 3;
    return QCoreApplication::exec();
}
