#include "settings/WorkFrame.h"

// The frame class lives in its header; this unit gives it its meta-object.
