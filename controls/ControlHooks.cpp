/*
 * Keeps one process-wide set of hooks, created on first use and replaced whole.
 */
#include "controls/ControlHooks.h"

namespace {

zctl::ControlHooks& hooks()
{
    static zctl::ControlHooks h;
    return h;
}

}  // namespace

void zctl::setControlHooks(ControlHooks h) { hooks() = std::move(h); }

const zctl::ControlHooks& zctl::controlHooks() { return hooks(); }
