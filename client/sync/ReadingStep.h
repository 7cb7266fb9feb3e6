#pragma once

#include "client/sync/ListStep.h"

// Recommended reading with its attachments. An attachment that cannot be fetched leaves no
// file; it is logged, asked about in a box and fetched again by the next run.
class ReadingStep final : public ListStep {
public:
    explicit ReadingStep(TDownloadCenter &centre);

protected:
    bool readRow(steps::ItemReader &r, const QDateTime &now, ListRow &row) override;
    StepResult replyNotXml(const QString &parseError) override;
    void itemsRead(bool ok, QList<ListRow> &rows) override;
    void rowsStored(bool ok, const QList<ListRow> &rows) override;

private:
    void askAboutUnfetched();

    QString m_root; // the attachments' server
    QStringList m_unfetched; // the addresses of listed attachments that did not arrive
};
