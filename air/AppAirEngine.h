#pragma once

#include "air/AirPorts.h"

#include <memory>

// The transport's player calls on the core's audio engine (App).
std::unique_ptr<IAirEngine> createAppAirEngine();
