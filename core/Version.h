/*
 * Gives the program's version as one string literal.
 */
#pragma once

#define ZORVANE_VERSION "1.0.0.1"
