/*
 * Runs the given write function once a restarting timer expires: touches at 0, 100 and 250 ms give
 * one write at about 550 ms.
 */
#include "air/SettledPlacement.h"

#include "core/Guarded.h"

TSettledPlacement::TSettledPlacement(QObject* parent, std::function<void()> write)
    : QObject(parent), write_(std::move(write))
{
    timer_.setSingleShot(true);
    timer_.setInterval(kSettleMs);
    connect(&timer_, &QTimer::timeout, this, [this] { this->write(); });
}

void TSettledPlacement::touched() { timer_.start(); }

void TSettledPlacement::flush()
{
    if (!timer_.isActive())
        return;
    // Stopped first, or the timer would write a second time.
    timer_.stop();
    write();
}

void TSettledPlacement::write() { guarded("savePlacement", [this] { write_(); }); }
