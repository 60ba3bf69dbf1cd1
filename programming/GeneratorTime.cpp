#include "programming/GeneratorTime.h"

#include "platform/sys/Clock.h"

#include <QTime>

namespace gentime {

QString timeText(double d)
{
    const bool negative = ms(d) < 0;
    const qint64 m = msOfDay(negative ? -d : d);
    const QString t = QTime::fromMSecsSinceStartOfDay(static_cast<int>(m)).toString(QStringLiteral("HH:mm:ss"));
    return negative ? QStringLiteral("-") + t : t;
}

QString dateTimeText(double d) { return zsys::fromDays(d).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")); }

}  // namespace gentime
