#include "core/SettingRanges.h"

#include "platform/sys/IniFile.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <algorithm>

namespace {

struct Range {
    double lo, hi;
    bool useDefault = false;  // outside the range the reader's default, not the nearest end
};

// section/key, lower case.
const QHash<QString, Range>& ranges()
{
    static const QHash<QString, Range> table = [] {
        QHash<QString, Range> t;
        // Levels are shares of full scale; a level out of it is no level the station chose, so
        // it plays at the usual one rather than silent.
        for (const char* key : {"masterVolume", "fxVolume", "lineinLevel", "metronomVol", "mixer1", "mixerPreview",
                                "streaminLevel", "ttsVolume", "windowsVolume"})
            t.insert(QStringLiteral("audio/") + QString::fromLatin1(key).toLower(), {0, 1, true});
        t.insert(QStringLiteral("audio/lineinbalance"), {-100, 100});
        t.insert(QStringLiteral("audio/mp3compattack"), {1, 1000});
        t.insert(QStringLiteral("audio/mp3comprelease"), {1, 5000});
        t.insert(QStringLiteral("audio/mp3compratio"), {1, 20});
        t.insert(QStringLiteral("audio/mp3compthreshold"), {-60, 0});
        t.insert(QStringLiteral("audio/mp3compgain"), {-20, 20});
        // Hours of air one generator run makes: beyond a few days a run only eats memory.
        t.insert(QStringLiteral("rotator/generateduration"), {1, 72});
        t.insert(QStringLiteral("rotator/historicaldepth"), {1, 365});
        t.insert(QStringLiteral("rotator/usesweepergap"), {0, 3600});
        t.insert(QStringLiteral("air/watchdogtresholdsec"), {1, 3600});
        t.insert(QStringLiteral("events/mourningduration"), {1, 24 * 31});
        // How long a start waits for a database another program holds locked.
        t.insert(QStringLiteral("db/lockwaitsec"), {1, 600});
        return t;
    }();
    return table;
}

}  // namespace

void guardSettingRanges(zsys::IniFile& ini, std::function<void(const QString&)> note)
{
    auto said = std::make_shared<QSet<QString>>();
    auto mutex = std::make_shared<QMutex>();
    ini.setNumberGuard([note = std::move(note), said, mutex](const QString& section, const QString& key, double v,
                                                          double def) {
        const QString name = section.toLower() + QLatin1Char('/') + key.toLower();
        const auto it = ranges().constFind(name);
        if (it == ranges().constEnd())
            return v;
        if (v >= it->lo && v <= it->hi)
            return v;
        const double clamped = it->useDefault ? std::clamp(def, it->lo, it->hi) : std::clamp(v, it->lo, it->hi);
        if (clamped == v)
            return v;
        bool first = false;
        {
            QMutexLocker lock(mutex.get());
            first = !said->contains(name);
            said->insert(name);
        }
        if (first && note)
            note(QStringLiteral("Настройка ") + key + QStringLiteral(" в [") + section + QStringLiteral("] = ") +
                 QString::number(v, 'g', 17) + QStringLiteral(" вне допустимого (") + QString::number(it->lo) +
                 QStringLiteral("..") + QString::number(it->hi) + QStringLiteral("), используется ") +
                 QString::number(clamped, 'g', 17));
        return clamped;
    });
}
