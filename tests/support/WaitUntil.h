#pragma once

#include "support/Hung.h"

#include <QTest>

// Runs the event loop until pred holds; the bound only keeps a broken run from hanging.
template <typename P>
bool waitUntil(P pred, int boundMs = kHungMs)
{
    return QTest::qWaitFor(pred, boundMs);
}
