#include "client/papermodel/CommittedAttempt.h"

#include "client/data/Common.h"
#include "client/papermodel/PendingAttempts.h"
#include "platform/db/Connection.h"
#include "platform/win/MessageBox.h"

#include <optional>

namespace {

const QString kSaveFailed = QStringLiteral("保存测试结果没有成功！");
const QString kKeptForLater = QStringLiteral("测试结果已保留，将在稍后自动保存。");
const QString kLogTitle = QStringLiteral("SavePaperResult: ");

} // namespace

QString DiskRefusedText()
{
    return QStringLiteral("磁盘已满或无法写入，测试结果还没有保存。请腾出磁盘空间后再关闭试卷，关闭时将再次保存。");
}

TCommittedAttempt::~TCommittedAttempt()
{
    release();
}

TCommittedAttempt &TCommittedAttempt::operator=(const TCommittedAttempt &other)
{
    if (this != &other) {
        release();
        m_written.clear();
        m_keptNewest = false;
    }
    return *this;
}

void TCommittedAttempt::release()
{
    if (!m_id.isEmpty())
        ReleaseAttempt(m_id);
    m_id.clear();
}

bool TCommittedAttempt::keep(const TAttemptRows &rows)
{
    if (m_id != rows.id) {
        release();
        if (HoldAttempt(rows.id))
            m_id = rows.id;
    }
    const QByteArray bytes = rows.toBytes();
    m_keptNewest = bytes == m_written;
    if (m_keptNewest)
        return true;
    QString error;
    if (!KeepPendingAttempt(rows, &error)) {
        WriteLog(QStringLiteral("error.log"), kLogTitle, error);
        return false;
    }
    m_written = bytes;
    m_keptNewest = true;
    return true;
}

bool TCommittedAttempt::save(db::Connection *conn, const TAttemptRows &rows)
{
    const bool keptNow = keep(rows);
    WriteLog(QStringLiteral("SavePaperResult"), QStringLiteral("guid: "), rows.id);
    QString error = QStringLiteral("the data module is not open");
    TAttemptSaved saved = TAttemptSaved::Failed;
    if (conn) {
        // Rows safe on disk are no work a stop may lose: it ends the wait for another
        // program's lock at once and leaves them pending.
        std::optional<db::WaitsEndOnCall> stopEndsTheWait;
        if (keptNow)
            stopEndsTheWait.emplace();
        saved = StoreAttempt(*conn, rows, &error);
    }
    // Whatever is left for later is the later tries' now.
    release();
    if (saved == TAttemptSaved::Stored) {
        m_written.clear();
        m_keptNewest = true;
        return true;
    }
    WriteLog(QStringLiteral("error.log"), kLogTitle, rows.id + QStringLiteral(": ") + error);
    // The box comes only once the transaction is over and the connection is free again.
    // "Kept" only when the rows as they stand now are what a later try stores; a save that may
    // pass later with nothing on disk leaves the attempt in its window, for its close to retry.
    if (saved == TAttemptSaved::Kept)
        win::appMessageBox(keptNow ? kKeptForLater : DiskRefusedText());
    else
        win::appMessageBox(kSaveFailed + error);
    return false;
}

void TCommittedAttempt::failed(const QString &id, const QString &why)
{
    WriteLog(QStringLiteral("SavePaperResult"), QStringLiteral("guid: "), id);
    release();
    win::appMessageBox(kSaveFailed + why);
}
