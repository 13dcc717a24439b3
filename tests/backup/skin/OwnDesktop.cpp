/*
 * Expands the VEXO_TESTS_ON_OWN_DESKTOP macro once, at namespace scope, for this program.
 */
#include "tests/backup/integration/support/TestDesktop.h"

VEXO_TESTS_ON_OWN_DESKTOP();
