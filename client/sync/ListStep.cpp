/*
 * Shared flow of the list steps. It reads every item under the reply's list element through the
 * subclass's readRow and lets itemsRead adjust the rows. It then replaces each row, first deleting
 * by user and PKID and then inserting, all in one transaction. Progress lines and the statistics
 * count follow the outcome. rowsStored runs last, whether storing succeeded or not.
 */
#include "client/sync/ListStep.h"

#include "client/data/Common.h"
#include "client/sync/DownloadMgr.h"
#include "client/sync/DownloadStatistics.h"
#include "platform/base/Clock.h"
#include "platform/db/InsertRow.h"
#include "platform/db/Transaction.h"

ListStep::ListStep(TDownloadCenter &centre, TSynType kind, const ListStepTexts &texts)
    : DownloadStep(centre, kind), m_texts(texts)
{
}

void ListStep::afterWindow()
{
    m_centre.ShowInfo(QString::fromUtf8(m_texts.opening), false);
    m_centre.ShowInfo(QString::fromUtf8(m_texts.working), false);
}

StepResult ListStep::replyNotXml(const QString &parseError)
{
    WriteLog(steps::kErrorLog, QString::fromLatin1(m_texts.xmlTitle), parseError + m_reply);
    return StepResult::Finished;
}

StepResult ListStep::takeItems(const pugi::xml_document &doc)
{
    const QString itemTitle = QString::fromLatin1(m_texts.itemTitle);
    const QDateTime now = base::now();
    // The time is taken once, so every item of one reply is judged against the same moment.
    const steps::ItemList<ListRow> list = steps::readItems<ListRow>(doc, m_texts.listElement,
        [&](steps::ItemReader &r, const pugi::xml_node &, ListRow &row) { return readRow(r, now, row); });
    bool ok = list.ok();
    // A conversion failure logs the error with the failed item's context. itemsRead is still
    // called, with ok false, and nothing is written.
    if (!ok)
        WriteLog(steps::kErrorLog, itemTitle, list.error + list.failed.context);
    QList<ListRow> rows = list.items;
    itemsRead(ok, rows);

    if (ok) {
        db::Connection &cnn = m_centre.connection();
        const QString table = QString::fromLatin1(m_texts.table);
        QString error;
        QString title = itemTitle;
        QString context;
        // Every delete and insert of this reply shares this transaction, so a failure on any row
        // stores none of them.
        db::Transaction tx(cnn);
        if (!tx.begun()) {
            error = tx.begun().error();
        } else {
            for (const ListRow &row : rows) {
                // The delete comes first, so an item listed again replaces its row instead of
                // clashing with it. A failed delete is logged under deleteTitle without the row's
                // context.
                if (cnn.execute(QStringLiteral("delete from %1 where UserId=:user and PKID=:pid").arg(table),
                        {{QStringLiteral("user"), g_CurUserId.get()}, {QStringLiteral("pid"), row.pkid}})
                    < 0) {
                    error = cnn.lastError();
                    title = deleteTitle();
                    break;
                }
                // A failed insert keeps the default item title and adds the row's context to the
                // log record.
                if (db::insertRow(cnn, table, row.values) < 0) {
                    error = cnn.lastError();
                    context = row.context;
                    break;
                }
            }
            // The commit is attempted only if every row went in, and a commit error takes the same
            // logging path.
            if (error.isEmpty())
                error = tx.commit().error();
            // Over before the failure is logged; nothing once committed.
            tx.rollback();
        }
        if (!error.isEmpty()) {
            WriteLog(steps::kErrorLog, title, error + context);
            ok = false;
        }
    }

    if (ok) {
        m_centre.ShowInfo(QString::fromUtf8(m_texts.done), true);
        if (m_mgr.FcountObj)
            m_mgr.FcountObj->InCrease(m_kind, int(rows.size()));
    } else {
        m_centre.ShowInfo(QString::fromUtf8(m_texts.failed), true);
    }
    // Runs after both success and failure, so subclasses can act on either outcome.
    rowsStored(ok, rows);
    return StepResult::Finished;
}
