#include "TestPki.h"

// The certificates live as long as the test program, outside any one test's temporary folder.
static const bool pkiMade = (TestPki::instance(), true);
