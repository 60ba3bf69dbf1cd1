#pragma once

#include "AirHarness.h"
#include "FakeEngine.h"

// The air logic on decks that follow the program clock; rows get a file of their own.
class ClockAirFixture : public AirFixture {
protected:
    void SetUp() override
    {
        AirFixture::SetUp();
        engine.t0 = t0;
        makeCore(engine);
    }
    // A row of lengthSec seconds at startSec; deviationSec below 0 makes it a free row.
    int add(const QString& title, double startSec, double lengthSec, int type = 1, double deviationSec = -1,
            const QString& format = {})
    {
        QFile f(path(title + ".mp3"));
        f.open(QIODevice::WriteOnly);
        f.write("ID3");
        engine.lengths[path(title + ".mp3")] = lengthSec;
        Row r;
        r.title = title;
        r.file = title + ".mp3";
        r.startSec = startSec;
        r.lengthSec = lengthSec;
        r.type = type;
        r.deviationSec = deviationSec;
        r.format = format;
        return addRow(r);
    }

    ClockEngine engine;
};
