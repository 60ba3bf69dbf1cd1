#include "core/AppUnit.h"

// The sound engine's start-up and volume calls. Until the engine is there they keep the
// start-up sequence in its order and do nothing.

void TApp::bassInit(int) {}
void TApp::bassStopPlayers(int) {}
void TApp::bassSetMasterVol(double) {}
void TApp::bassSetWindowsVol(double) {}
