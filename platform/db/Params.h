#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

namespace db {

// Named statement parameters, written ":name" in the statement. A QDateTime is stored as
// its day number; a null QVariant as NULL.
using Params = QList<QPair<QString, QVariant>>;

} // namespace db
