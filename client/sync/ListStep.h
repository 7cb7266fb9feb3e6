#pragma once

#include "client/sync/DownloadStep.h"

// One row to store, with what its error record names.
struct ListRow {
    qint32 pkid = 0;
    db::Params values;
    QString attachment; // reading: AttachmentPath as listed
    QString context; // homework: the item's texts for its error record
};

// The texts of a list step: its progress lines and the titles of its log records.
struct ListStepTexts {
    const char *operation;
    const char *root; // of the request
    const char *listElement; // of the reply
    const char *table;
    const char *opening;
    const char *working;
    const char *done;
    const char *failed;
    const char *callTitle; // the service call failed
    const char *xmlTitle; // the reply is no XML
    const char *itemTitle; // an item or its row failed
    const char *exchangeTitle; // the exchange in "Download.log"
};

// The homework, reading and class-notice steps: an item listed again replaces its row and
// becomes unopened. The whole reply is stored in one transaction: a failure anywhere stores
// none of it, so the date window stays where it was and the next run asks for the same
// items again.
class ListStep : public DownloadStep {
protected:
    ListStep(TDownloadCenter &centre, TSynType kind, const ListStepTexts &texts);

    // Reads one item into row; false when the item is left for a later run. Conversion
    // failures show in r.
    virtual bool readRow(steps::ItemReader &r, const QDateTime &now, ListRow &row) = 0;
    // Once the items are read (ok: all of them converted), before anything is written.
    virtual void itemsRead(bool ok, QList<ListRow> &rows)
    {
        Q_UNUSED(ok);
        Q_UNUSED(rows);
    }
    // After the rows were stored (ok) or not.
    virtual void rowsStored(bool ok, const QList<ListRow> &rows)
    {
        Q_UNUSED(ok);
        Q_UNUSED(rows);
    }
    // The title of a failed delete of an older row.
    virtual QString deleteTitle() const { return QString::fromLatin1(m_texts.itemTitle); }

    void afterWindow() override;
    QString operation() const override { return QString::fromLatin1(m_texts.operation); }
    QString request() const override { return windowRequest(QString::fromLatin1(m_texts.root)); }
    QString callTitle() const override { return QString::fromLatin1(m_texts.callTitle); }
    StepResult replyNotXml(const QString &parseError) override;
    void replyAccepted() override { logExchange(QString::fromLatin1(m_texts.exchangeTitle), false); }
    StepResult takeItems(const pugi::xml_document &doc) override;

    const ListStepTexts &m_texts;
};
