#include "settings/WinTask.h"

int32_t InitWinTaskScheduler(std::unique_ptr<TWinTaskScheduler>& scheduler)
{
    // No task service is connected yet: callers treat this as a service that is not running.
    scheduler.reset();
    return SCHED_E_SERVICE_NOT_RUNNING;
}
