#include "core/DbDamage.h"

#include <QRegularExpression>

namespace zapp {

DbErrorKind classifyDbError(const QString& message)
{
    DbErrorKind k;
    const bool missingTable = message.contains(QLatin1String("no such table")) && !message.contains(QLatin1String("table: trax"));
    const bool locked = message.contains(QLatin1String("is locked"));
    const bool io = message.contains(QLatin1String("disk I/O error"));
    k.damage = missingTable || locked || io;
    k.lockOnly = locked && !missingTable && !io;
    k.missingField = message.contains(QLatin1String("Field")) && message.contains(QLatin1String("not found"));
    k.malformed = message.contains(QLatin1String("is malformed"));
    return k;
}

int dumpRowCount(const QString& dumpText, const QString& table)
{
    const QRegularExpression re(QStringLiteral("^INSERT INTO (\"%1\"|%1) VALUES\\(")
                                    .arg(QRegularExpression::escape(table)),
                                QRegularExpression::MultilineOption);
    int n = 0;
    for (auto it = re.globalMatch(dumpText); it.hasNext(); it.next())
        ++n;
    return n;
}

QString loadableDump(const QString& dumpText)
{
    QString text = dumpText;
    static const QRegularExpression lastRollback(QStringLiteral("\\nROLLBACK;[^\\n]*\\s*$"));
    text.replace(lastRollback, QStringLiteral("\nCOMMIT;\n"));
    return QStringLiteral("PRAGMA encoding='UTF-16';\n") + text;
}

}  // namespace zapp
