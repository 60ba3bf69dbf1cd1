#pragma once

#include "support/Hung.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

// Spins the event loop until pred holds; the bound only keeps a broken run from hanging.
template <typename P>
bool waitUntil(P pred, int boundMs = kHungMs)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > boundMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}
