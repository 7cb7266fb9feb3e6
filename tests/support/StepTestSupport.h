#pragma once

// Small builders and probes shared by the tests of the list steps.
#include "tests/support/SyncFixture.h"

#include "client/data/DM.h"
#include "platform/base/Ansi.h"
#include "platform/db/Connection.h"

#include <QPair>

namespace sync_test {

using ItemFields = QList<QPair<QString, QString>>;

inline QString xmlElement(const QString &name, const ItemFields &fields)
{
    QString s = QLatin1Char('<') + name + QLatin1Char('>');
    for (const auto &[k, v] : fields)
        s += QLatin1Char('<') + k + QLatin1Char('>') + v + QStringLiteral("</") + k + QLatin1Char('>');
    return s + QStringLiteral("</") + name + QLatin1Char('>');
}

// "<Root><Result>result</Result><List>items</List></Root>"
inline QString listReply(const QString &list, const QStringList &items, const QString &result = QStringLiteral("0"))
{
    return QStringLiteral("<Root><Result>") + result + QStringLiteral("</Result><") + list + QLatin1Char('>')
        + items.join(QString()) + QStringLiteral("</") + list + QStringLiteral("></Root>");
}

inline ItemFields &set(ItemFields &fields, const QString &name, const QString &value)
{
    for (auto &f : fields) {
        if (f.first == name) {
            f.second = value;
            return fields;
        }
    }
    fields.append({name, value});
    return fields;
}

inline ItemFields without(ItemFields fields, const QString &name)
{
    fields.removeIf([&](const auto &f) { return f.first == name; });
    return fields;
}

// Whether a second connection gets the database's write lock within waitMs, as the paper
// window needs it to save a result; a writer that kept its transaction open would hold it.
inline bool writeLockFree(int waitMs = 50)
{
    db::Connection other;
    if (!openProgramDatabase(other) || other.execute(QStringLiteral("PRAGMA busy_timeout=%1").arg(waitMs)) < 0)
        return false;
    if (!other.beginTransaction())
        return false;
    other.rollback();
    return true;
}

// The platform's log path of a request whose path went out as GBK bytes: the server decodes
// the percent-encoding to those bytes and reads them as UTF-8.
inline QString gbkRoute(const QString &path)
{
    return QString::fromUtf8(base::toAnsi(path));
}

} // namespace sync_test
