#pragma once

// What a stored paper result is sent to the platform as ("UploadEP"), beside the savers that
// write its rows: a field added to the result goes into both here.

#include "client/data/UploadText.h"

#include <QList>
#include <QString>

// Reads the student's newest result of a downloaded paper still to send, with its answers, into
// xml (always a whole "UploadEP" document) and the rows that went into it into sent. identity is
// the sign-in name the platform knows the student by, userId the student's rows are stored
// under. A database failure fails work; what was read so far is then not to be sent.
void composePaperUpload(
    UploadWork &work, const QString &identity, const QString &userId, QString &xml, QList<SentRow> &sent);
