/*
 * Holds the one paper opener, which stays empty until the program assigns it.
 */
#include "client/browse/PaperOpenerSeam.h"

PaperOpener &paperOpener()
{
    static PaperOpener opener;
    return opener;
}
