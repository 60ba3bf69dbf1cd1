/*
 * Looks for the watchdog from the onHour callback and greets it when found. searchWatchdog
 * connects on a pool thread, and TetheringManager1EndAutoConnect then logs the outcome and sends
 * the greeting from that same thread.
 */
#include "web/WebUnit.h"

#include "core/AppHealth.h"
#include "core/AppUnit.h"
#include "platform/link/LinkClient.h"
#include "platform/sys/Clock.h"
#include "platform/sys/MainThread.h"

#include <QThreadPool>

void TWebDataModule::searchWatchdogHourly()
{
    onHour = [] { searchWatchdog(); };
}

void TWebDataModule::searchWatchdog()
{
    if (!App)
        return;
    const std::shared_ptr<zlink::LinkClient> link = App->watchdogLink();
    if (!link || link->isConnected())
        return;
    // The handshake may take its full time-out: never on the GUI thread.
    QThreadPool::globalInstance()->start([link] {
        // The task holds its own shared_ptr, so the link outlives the search even if App drops it.
        zapp::guardedCall("HourTimerTimer", [&] {
            TetheringManager1EndAutoConnect(link->connectToWatchdog(2000), link->host());
        });
    });
}

void TWebDataModule::TetheringManager1EndAutoConnect(bool found, const QString& host)
{
    // Tested again, as App may have gone while the handshake ran.
    if (!App)
        return;
    if (!found) {
        App->Log(QStringLiteral("Нет вахтера"));
        return;
    }
    App->Log(QStringLiteral("Найден Вахтёр IP ") + host);
    const std::shared_ptr<zlink::LinkClient> link = App->watchdogLink();
    if (!link)
        return;
    const QString hint = QStringLiteral("Привет от Зорвейн");
    const QString text = hint + QStringLiteral("! ") + zsys::Clock::now().toString(QStringLiteral("HH:mm:ss"));
    // A worker thread sends in place; the GUI thread passes the send to the pool so as not to wait
    // for it.
    if (!zsys::onMainThread())
        link->sendString(hint, text);
    else
        QThreadPool::globalInstance()->start([link, hint, text] {
            zapp::guardedCall("TetheringManager1EndAutoConnect", [&] { link->sendString(hint, text); });
        });
}
