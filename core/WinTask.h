#pragma once

// The scheduled relaunch task: the task wrapper over the user's service manager.
#include "platform/relaunch/WinTask.h"
