/*
 * Ties one transaction to a connection's begin, commit and rollback. The constructor begins under
 * the connection's mutex and keeps the begin's failure in m_begun; commit() and commitToDisk()
 * share end(), which closes the transaction before committing; the destructor rolls back whatever
 * is still open, so each begun transaction ends exactly once.
 */
#include "platform/db/Transaction.h"

#include "platform/db/Connection.h"

#include <QMutexLocker>

namespace db {

Transaction::Transaction(Connection &conn) : m_conn(conn)
{
    // The error is read before another thread can take the connection and set its own.
    QMutexLocker lock(&conn.mutex());
    if (conn.beginTransaction())
        m_open = true;
    else
        m_begun = Result::failureOf(conn);
}

Transaction::~Transaction()
{
    rollback();
}

Result Transaction::commit()
{
    return end(false);
}

Result Transaction::commitToDisk()
{
    return end(true);
}

Result Transaction::end(bool toDisk)
{
    if (!m_open)
        return Result::failure(m_begun.ok() ? QStringLiteral("no transaction is active") : m_begun.error());
    // Cleared before the commit, so a failed commit, which the connection already rolled back, is
    // not rolled back again by the destructor.
    m_open = false;
    QMutexLocker lock(&m_conn.mutex());
    if (!m_conn.commit(toDisk ? &m_durable : nullptr))
        return Result::failureOf(m_conn);
    // Only an outermost commit leaves the connection outside a transaction; there, a commit to
    // disk that is not durable keeps the connection's error as the reason. A nested one keeps it
    // empty.
    if (toDisk && !m_durable && !m_conn.inTransaction())
        m_notOnDisk = m_conn.lastError();
    return {};
}

void Transaction::rollback()
{
    // Nothing after commit, an earlier rollback, or a begin that failed.
    if (!m_open)
        return;
    m_open = false;
    m_conn.rollback();
}

} // namespace db
