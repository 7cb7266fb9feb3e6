#include "platform/db/Transaction.h"

#include "platform/db/Connection.h"

namespace db {

Transaction::Transaction(Connection &conn) : m_conn(conn)
{
    if (conn.beginTransaction())
        m_open = true;
    else
        m_begun = Result::failure(conn.lastError());
}

Transaction::~Transaction()
{
    rollback();
}

Result Transaction::commit()
{
    if (!m_open)
        return Result::failure(m_begun.ok() ? QStringLiteral("no transaction is active") : m_begun.error());
    m_open = false;
    if (!m_conn.commit())
        return Result::failure(m_conn.lastError());
    return {};
}

void Transaction::rollback()
{
    if (!m_open)
        return;
    m_open = false;
    m_conn.rollback();
}

} // namespace db
