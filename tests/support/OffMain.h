#pragma once

#include <QCoreApplication>
#include <chrono>
#include <future>

// Runs a blocking call on another thread while this (main) thread keeps serving its events,
// for peers that live on the main thread (the watchdog's end of the link).
template <typename F>
auto offMain(F f) -> decltype(f())
{
    auto result = std::async(std::launch::async, std::move(f));
    while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return result.get();
}
