#pragma once

#include "platform/db/Result.h"

namespace db {

class Connection;

// One transaction on a connection, begun here and rolled back when it goes out of scope
// unless it was committed or rolled back first: an early return or an exception can't leave
// the connection (and its lock) held. Nested on a connection already in a transaction, it
// follows the connection's rules: the outermost one decides, and a rollback anywhere undoes
// the whole and leaves every statement and commit on the connection failing until the
// outermost one ends.
class Transaction {
public:
    explicit Transaction(Connection &conn);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    // Whether the begin worked; its failure carries the connection's error.
    const Result &begun() const { return m_begun; }
    bool isOpen() const { return m_open; }

    // A failed commit has already rolled back; its failure carries the connection's error.
    // Inside an outer transaction, success only hands the work on to it: see durable().
    // It does not wait for the disk: a power cut may still take the last commits.
    Result commit();
    // commit(), and the work is brought to the disk before it answers. Work outside the
    // database that must not happen unless the rows are stored (an acknowledgment, deleting
    // the files they replace) commits this way and waits for durable(), not for success alone.
    Result commitToDisk();
    // Whether commitToDisk() stored the work for good and on the disk, as only the outermost
    // transaction's does.
    bool durable() const { return m_durable; }
    // Why an outermost commitToDisk() that succeeded is not durable (the disk refused the
    // sync); empty otherwise.
    const QString &notOnDisk() const { return m_notOnDisk; }
    // Rolls back now rather than at the end of the scope; nothing once the transaction ended.
    void rollback();

private:
    Result end(bool toDisk);

    Connection &m_conn;
    Result m_begun;
    bool m_open = false;
    bool m_durable = false;
    QString m_notOnDisk;
};

} // namespace db
