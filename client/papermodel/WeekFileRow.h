#pragma once

#include "platform/db/Result.h"

#include <QDateTime>
#include <QString>

namespace db {
class Connection;
}

// The student's row of a weekly wrong-question file, added or moved to at.
db::Result RecordWeekFile(
    db::Connection &conn, const QString &userId, int subject, const QString &errorFileName, const QDateTime &at);
