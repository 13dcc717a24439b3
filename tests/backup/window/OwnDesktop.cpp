/*
 * Sets up this test program through two file-scope macros from TestDesktop.h.
 */
#include "tests/backup/integration/support/TestDesktop.h"

VEXO_TESTS_ON_OWN_DESKTOP();
VEXO_TESTS_HOLD_PROGRAM_LOCK();
