/*
 * Turns input events into small activity codes and brings errors that nobody caught to one place
 * that logs them and decides on a restart. An exception goes from reportUnhandledError to the TApp
 * object, where reportUnhandled makes text of it and passes it to ApplicationEvents1Exception on
 * the main thread. That method compares the text with the previous one, so lastEMessage and
 * lastErepeats are touched on the main thread only by this path. Activity takes a separate way:
 * noteActivity drops code 0 and otherwise may log an arrival and schedule the update offer.
 */
#include "core/AppUnit.h"

#include "platform/sys/Clock.h"
#include "platform/sys/MainThread.h"
#include "platform/sys/Trace.h"

#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <cstdio>

namespace zapp {

// The result 0 means that the event does not count as activity. Alt changes only the key codes: a
// press gives 5 instead of 2, a release 6 instead of 3.
int activityCode(QEvent::Type type, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, bool windowActive)
{
    const bool alt = modifiers.testFlag(Qt::AltModifier);
    switch (type) {
    case QEvent::KeyPress:
        return alt ? 5 : 2;
    case QEvent::KeyRelease:
        return alt ? 6 : 3;
    case QEvent::Wheel:
        return 8;
    case QEvent::MouseButtonPress:
        // A click into a window that is not active first activates it.
        if (!windowActive && (button == Qt::LeftButton || button == Qt::RightButton))
            return 7;
        // Reached for an active window, or for a button other than left and right, which gives 0
        // in either case.
        return button == Qt::LeftButton ? 9 : button == Qt::RightButton ? 10 : 0;
    case QEvent::MouseButtonDblClick:
        return button == Qt::LeftButton ? 11 : 0;
    default:
        return 0;
    }
}

// Before App exists, or once it is null, the text goes to stderr, since the log is reached through
// App.
void reportUnhandledError(const char* where, std::exception_ptr error)
{
    if (App) {
        App->reportUnhandled(where, std::move(error));
        return;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", where, e.what());
    } catch (...) {
        std::fprintf(stderr, "%s: unknown error\n", where);
    }
}

}  // namespace zapp

namespace {

bool needsRestart(const QString& message)
{
    // Matched as case-sensitive parts of the message, so text around them does not matter.
    static const char* const fatal[] = {"Out of system resources", "Canvas does not allow drawing",
                                        "Connection is not defined for [FDQueryPlaylist]"};
    for (const char* f : fatal)
        if (message.contains(QLatin1String(f)))
            return true;
    return false;
}

// A restart frees no space, and a program started on a full disk may not come back on air.
bool diskIsFull(const QString& message)
{
    return message.contains(QLatin1String("database or disk is full")) || message.contains(QLatin1String("No space left on device"));
}

}  // namespace

void TApp::reportUnhandled(const char* where, std::exception_ptr error)
{
    QString message;
    QString trace;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
        if (const auto* traced = dynamic_cast<const zsys::TracedError*>(&e))
            trace = traced->trace();
    } catch (...) {
        message = QStringLiteral("Неизвестная ошибка");
    }
    // Errors that carry no stack of their own get the one where they were caught.
    if (trace.isEmpty())
        trace = QStringLiteral("(стек места перехвата) ") + zsys::currentTrace(1);
    trace = QString::fromUtf8(where) + QStringLiteral(": ") + trace;

    if (zsys::onMainThread()) {
        ApplicationEvents1Exception(nullptr, message, trace);
        return;
    }
    // The queued call may run after this object has gone, so it holds a guarded pointer and its
    // own copies of both strings.
    QPointer<TApp> self(this);
    zsys::runOnMainQueued([self, message, trace] {
        if (self)
            self->ApplicationEvents1Exception(nullptr, message, trace);
    });
}

void TApp::ApplicationEvents1Exception(QObject* Sender, const QString& message, const QString& trace)
{
    Q_UNUSED(Sender);
    try {
        // A full disk: said once for each run of its errors, never counted toward a restart.
        if (diskIsFull(message)) {
            if (message != lastEMessage) {
                Log(QStringLiteral("App error: диск заполнен, перезапуск не поможет: ") + message + QStringLiteral("\n") + trace);
                if (health.bugsBadgeInc)
                    health.bugsBadgeInc(message);
            }
            // Remembering the text keeps its direct repeats silent. Another error in between
            // changes lastEMessage, and the next disk error is logged again.
            lastEMessage = message;
            lastErepeats = 0;
            return;
        }
        // Counts direct repeats only: the first occurrence gives 0, the tenth 9, and the eleventh
        // gives 10 and enters the restart branch. Two messages that alternate stay at 0.
        lastErepeats = message == lastEMessage ? lastErepeats + 1 : 0;
        lastEMessage = message;
        if (lastErepeats < 10) {
            Log(QStringLiteral("App error(%1): ").arg(lastErepeats) + message + QStringLiteral("\\n") + trace);
            Log(QStringLiteral("lastDBaction: ") + lastDBaction);
            if (health.bugsBadgeInc)
                health.bugsBadgeInc(message);
            markCrashLogForUpload();
            if (needsRestart(message))
                requestRestart(false);
        } else {
            Log(QStringLiteral("App error: Многократные повторы (%1). ").arg(lastErepeats) + message);
            Log(QStringLiteral("lastDBaction: ") + lastDBaction);
            Log(QStringLiteral("ApplicationEvents1Exception: Автоперезапуск"));
            // The argument turns true from the 21st occurrence in a row, when the counter reaches
            // 20.
            requestRestart(lastErepeats >= 20);
        }
        SplashErr(QStringLiteral("Фатальная ошибка: ") + message);
    } catch (const std::exception& e) {
        // A failure while reporting ends here on stderr; letting it out could start another round
        // of reporting.
        std::fprintf(stderr, "ApplicationEvents1Exception: %s\n", e.what());
    }
}

void TApp::noteActivity(int code)
{
    try {
        if (code == 0)
            return;
        const QDateTime now = zsys::Clock::now();
        // IDLEinterval is in days: 0.25 gives 21600000 ms. lastNotIDLE moves only when this test
        // passes, so steady activity is logged about once per interval, not at each event.
        if (lastNotIDLE.msecsTo(now) <= qint64(IDLEinterval * 86400000.0))
            return;
        Log(QStringLiteral("ApplicationEvents1Message: кто-то пришёл (%1)").arg(code));
        lastNotIDLE = now;
        // A missing installMoment reads as 1, so the offer needs an explicit 0 as well as a
        // non-empty updateFile.
        if (Ini && !Ini->readString(QStringLiteral("system"), QStringLiteral("updateFile")).isEmpty() &&
            Ini->readInteger(QStringLiteral("main"), QStringLiteral("installMoment"), 1) == 0) {
            QPointer<TApp> self(this);
            // The two-second wait is spent on a pool thread to keep the main thread free; the hook
            // itself is looked up and called back on the main thread.
            QThreadPool::globalInstance()->start([self] {
                zapp::guardedCall("updateOffer", [&] {
                    QThread::msleep(2000);
                    zsys::runOnMainQueued([self] {
                        if (self && self->health.updateOffer)
                            zapp::guardedCall("updateOffer", self->health.updateOffer);
                    });
                });
            });
        }
    } catch (const std::exception& e) {
        Log(QStringLiteral("ApplicationEvents1Message: ") + QString::fromUtf8(e.what()));
    }
}

void TApp::ApplicationEvents1Restore()
{
    if (health.restoreLayout)
        zapp::guardedCall("ApplicationEvents1Restore", health.restoreLayout);
}
