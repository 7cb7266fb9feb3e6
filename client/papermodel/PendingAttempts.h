#pragma once

#include "client/papermodel/AttemptRows.h"

#include <QString>

namespace db {
class Connection;
}

// How saving an attempt came out.
enum class TAttemptSaved {
    Stored, // the rows are committed
    Kept, // not stored now, but kept on disk: a later try stores it
    Failed, // not stored, and the database refused it (kept on disk when that could be written)
};

// Whether a save failed for another program's lock outlasting the wait, a full or failing
// disk, or a stop: the same save may succeed later.
bool SaveMayWait(const db::Result &failure);

// Writes the attempt as its user's pending attempt, replacing an earlier version of it, and
// syncs it; false (with the reason) when the disk refused it.
bool KeepPendingAttempt(const TAttemptRows &rows, QString *error);

// Writes the answer file, then the rows in one transaction brought to the disk, unless the
// rows of that id are there already; removes the pending attempt once they are stored for
// good. error gets the reason of a save that did not store.
TAttemptSaved StoreAttempt(db::Connection &conn, const TAttemptRows &rows, QString *error);

// Stores every pending attempt of the user that no open window holds, whatever the letter case
// of the user's name. One whose content fails its check is set aside (".bad"), logged and
// never stored; one that cannot be read now, of a later program's format, of another user, or
// a link or a folder in place of a file, is left as it is and logged once. Scratch files of
// writes that ended with their process go; those of writes going on stay. The number stored.
int StorePendingAttempts(db::Connection &conn, const QString &userId);

// Whether the user has a pending attempt on disk.
bool HasPendingAttempts(const QString &userId);

// An open window holds its committed attempt: the later tries leave it alone until the
// window let go of it. False when another holds it.
bool HoldAttempt(const QString &id);
void ReleaseAttempt(const QString &id);
