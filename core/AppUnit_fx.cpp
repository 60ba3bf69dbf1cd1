#include "core/AppUnit.h"

#include "platform/audio/AudioLib.h"

// The effect chain and the mp3 outputs. Until they are built, starts and mixers go without
// effects and no encoder runs; an encoder handle, should one be set, is only cleared.

void TApp::bassToggleFX(int, int, bool) {}

void TApp::bassRunStreamcastIfNeed() {}

void TApp::bassRestartPreviewStream() {}

void TApp::bassStopEncoder(uint32_t& encoder) { encoder = 0; }
