#pragma once

// A committed attempt is kept on disk from the commit until its rows are in the database for
// good: the rows it will store and its answer file, as one file under the student's folder
// ("csw\\<user>\\pending\\<id>.attempt"), written whole or not at all. The window's close
// stores it; where that cannot happen now (another program's lock outlasting the wait, a full
// disk, a stop), the upload cycle and the student's next sign-in store it later, exactly once
// under its own id, and only then remove the file.
//
// AttemptRows.h: what one attempt stores, and its file's bytes.
// PendingAttempts.h: the pending folder: keeping, storing, and the later tries' pass.
// CommittedAttempt.h: the attempt while its window is open.
// WeekFileRow.h: the weekly file's row an attempt may carry.

#include "client/papermodel/AttemptRows.h"
#include "client/papermodel/CommittedAttempt.h"
#include "client/papermodel/PendingAttempts.h"
#include "client/papermodel/WeekFileRow.h"
