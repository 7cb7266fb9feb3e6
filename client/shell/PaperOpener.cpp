/*
 * One function-local static opener, created on first use and shared by every caller.
 */
#include "client/shell/PaperOpener.h"

PaperOpener &paperOpener()
{
    static PaperOpener opener;
    return opener;
}
