#pragma once

#include "core/AppUnit.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <exception>

// Slots, timer ticks and queued calls of the windows must never let an exception out: it goes
// to the core's handler of errors nobody handled (logged with its stack, counted, badge).
template <typename F>
void guarded(const char* where, F&& f)
{
    zapp::guardedCall(where, std::forward<F>(f));
}

// Runs f on the main thread: at once when called there, else queued in call order without
// waiting (a worker the main thread waits for must not wait for it). Dropped when ctx is gone.
template <typename F>
void onMainQueued(QObject* ctx, const char* where, F f)
{
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        guarded(where, f);
        return;
    }
    QMetaObject::invokeMethod(ctx, [where, f = std::move(f)]() mutable { guarded(where, f); }, Qt::QueuedConnection);
}
