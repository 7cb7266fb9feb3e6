#pragma once

#include "client/sync/ListStep.h"

// Homework of the window; an item published for a later day is left for a later run.
class HomeworkStep final : public ListStep {
public:
    explicit HomeworkStep(TDownloadCenter &centre);

protected:
    bool readRow(steps::ItemReader &r, const QDateTime &now, ListRow &row) override;
    QString deleteTitle() const override { return QStringLiteral("DownLoadHomework.search.PkId"); }
    void replyAccepted() override { logExchange(QString::fromLatin1(m_texts.exchangeTitle), true); }
};
