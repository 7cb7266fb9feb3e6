#pragma once

#include "client/data/Global.h"
#include "client/sync/DownloadCenter.h"
#include "client/sync/StepReply.h"
#include "platform/db/Params.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <pugixml.hpp>

class TDownloadMgr;

// The opening every download step shares: the kind's busy bit, the date window, the request,
// the service call and the reply's status. A step says only what differs: its progress lines,
// its request, its reply fields and what it stores.
class DownloadStep {
public:
    virtual ~DownloadStep() = default;
    DownloadStep(const DownloadStep &) = delete;
    DownloadStep &operator=(const DownloadStep &) = delete;

    StepResult run();

protected:
    DownloadStep(TDownloadCenter &centre, TSynType kind);

    // Around the date window. The courseware and paper steps announce themselves before it is
    // asked for and refuse a window that ends before it begins; the others announce themselves
    // once it is known.
    virtual void beforeWindow() { }
    virtual bool windowAccepted() { return true; }
    virtual void afterWindow() { }

    // The service operation and its request; a failed call is logged in "error.log" under
    // callTitle().
    virtual QString operation() const = 0;
    virtual QString request() const = 0;
    virtual QString callTitle() const = 0;
    virtual void beforeCall() { }

    // Every reply that came back, before an empty one ends the step.
    virtual void replyArrived() { }
    // The reply is no XML: ReplyNotXml ends the cycle's run, Finished lets it go on.
    virtual StepResult replyNotXml(const QString &parseError) = 0;
    // The reply was read and its status is not the failure "1".
    virtual void replyAccepted() { }
    // Reads the reply's items and stores them.
    virtual StepResult takeItems(const pugi::xml_document &doc) = 0;

    // "<root><UserId/><PassWord/><BeginDate/><EndDate/><SynBeginTime/>" + own + "</root>",
    // the user and password escaped; own is pasted as it is.
    QString windowRequest(const QString &root, const QString &ownElements = {}) const;
    // A record in "Download.log": the reply before the request, or after it.
    void logExchange(const QString &title, bool replyFirst) const;

    TDownloadCenter &m_centre;
    TDownloadMgr &m_mgr;
    const TSynType m_kind;
    QDateTime m_beginDate;
    QDateTime m_serverTime;
    QDateTime m_synBeginDate;
    // The request as the logs hold it: the password masked. What went out is never kept.
    QString m_request;
    QString m_reply;
};

namespace steps {

inline const QString kErrorLog = QStringLiteral("error.log");

// The items of a list reply as a step reads them.
template <typename Item> struct ItemList {
    QList<Item> items;
    QString error; // the first value that did not convert; empty when all did
    Item failed; // the item it belongs to, as far as it was read
    pugi::xml_node failedNode;
    bool ok() const { return error.isEmpty(); }
};

// Reads every item of the list element with read(reader, node, item); an item for which read
// returns false is left for a later run. The first item that does not convert ends the
// reading: the step then drops the whole reply.
template <typename Item, typename Read>
ItemList<Item> readItems(const pugi::xml_document &doc, const char *listElement, Read read)
{
    ItemList<Item> list;
    for (const pugi::xml_node &node : listItems(doc, listElement)) {
        ItemReader r(node);
        Item item;
        const bool take = read(r, node, item);
        if (!r.ok()) {
            list.error = r.error();
            list.failed = item;
            list.failedNode = node;
            break;
        }
        if (take)
            list.items << item;
    }
    return list;
}

// A request with the text of its "PassWord" element replaced by "***", for the logs.
QString passwordMasked(const QString &request);

// Adds a column's value to a row unless the value is null.
void addValue(db::Params &p, const char *column, const QVariant &v);

// GETs a file of the platform's file servers into relative (below the program folder). The
// address goes out in the platform's own encoding: GBK bytes, percent-encoded. A failure
// leaves no file (one that fails before the file arrives leaves an older file as it was);
// the file is flushed to the disk before this returns true.
bool fetchAttachment(TDownloadMgr &mgr, const QString &url, const QString &relative, QString &error);
// A relative path from the service made into a stored path below prefix; empty when it
// would leave its folder or names no file.
QString attachmentPath(const QString &prefix, const QString &name);

} // namespace steps
