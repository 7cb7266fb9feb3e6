/*
 * Holds the one process-wide seams object, and resets it to its defaults for tests.
 */
#include "client/shell/MainFormSeams.h"

namespace {
MainFormSeams g_seams;
} // namespace

MainFormSeams &mainFormSeams()
{
    return g_seams;
}

void resetMainFormSeams()
{
    g_seams = MainFormSeams {};
}
