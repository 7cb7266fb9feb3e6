#pragma once

#include "client/papermodel/AttemptRows.h"

#include <QByteArray>
#include <QString>

namespace db {
class Connection;
}

// What the student is told when a full or failing disk keeps the attempt from being kept or
// saved: it is still in the window, whose close tries again.
QString DiskRefusedText();

// A committed attempt while its window is open: kept on disk as it changes, and held against
// the later tries until the window's save (or its end) lets go of it.
class TCommittedAttempt {
public:
    TCommittedAttempt() = default;
    ~TCommittedAttempt();
    // A copy holds nothing and has nothing on disk: only the engine the window saves does.
    TCommittedAttempt(const TCommittedAttempt &) { }
    TCommittedAttempt &operator=(const TCommittedAttempt &other);

    // Writes rows as the pending attempt unless they are on disk as they stand; false (logged)
    // when the disk refused them.
    bool keep(const TAttemptRows &rows);
    // Whether the newest rows given to keep() or save() are on disk whole: kept, or stored by
    // the save.
    bool kept() const { return m_keptNewest; }
    // The window's save at its close: keeps rows, stores them and tells the student when they
    // were kept for later or failed, then lets go. True once stored.
    bool save(db::Connection *conn, const TAttemptRows &rows);
    // The same save when the rows could not even be made (failed tells why).
    void failed(const QString &id, const QString &why);

private:
    void release();

    QString m_id; // held
    QByteArray m_written; // what is on disk
    bool m_keptNewest = false;
};
