#pragma once

// How long a test waits for the event it needs before it counts as hung: far beyond what a
// busy machine needs, so only a real hang ends a wait this way.
inline constexpr int kHungMs = 60000;
