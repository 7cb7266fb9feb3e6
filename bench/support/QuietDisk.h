#pragma once

#include <unistd.h>

namespace bench {

// Writes and deletions left by the previous run reach the disk before the next measured
// part starts: otherwise the first flush a part makes pays for them (on a filesystem
// mounted with "discard", for every block the previous run freed).
inline void quietDisk()
{
    ::sync();
}

} // namespace bench
