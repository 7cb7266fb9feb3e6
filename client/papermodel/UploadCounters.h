#pragma once

// The per-knowledge and per-ability counters an answered question leaves for the upload: the
// first attempt inserts a row counting 1 (and 1 or 0 correct), a later one adds to the row;
// either way the row waits for the upload again. Both answer engines count through these,
// inside the attempt's transaction on the connection they are given.
//
// A failure, with its reason, when the row cannot be read or an insert stores nothing: the
// caller rolls the whole attempt back, since a half-saved attempt is lost data. A row that
// exists but cannot be moved on is logged and skipped.

#include "platform/db/Result.h"

#include <QString>

namespace db {
class Connection;
}

db::Result CountKnowledgeAttempt(
    db::Connection &conn, const QString &userId, int subject, int knowledgeId, const QString &title, bool correct);
db::Result CountAbilityAttempt(
    db::Connection &conn, const QString &userId, int subject, int abilityIndex, bool correct);
