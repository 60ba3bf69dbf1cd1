#pragma once
// The library's effect kinds: parametric equaliser, compressor, echo, chorus and flanger, with the
// parameter meanings and ranges of the classic DirectX 8 effects (values out of range are clamped).
#include "platform/audio/AudioLib.h"

#include <memory>

namespace zaudio {

// A new effect of the type at the sample rate, with the type's default parameters; null for a
// type the library does not have.
std::unique_ptr<Effect> makeEffect(FxType type, int rate = kRate);

}  // namespace zaudio
