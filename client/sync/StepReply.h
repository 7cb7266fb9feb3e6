#pragma once

// Reading the platform's list replies, shared by the download steps.

#include <QDateTime>
#include <QList>
#include <QString>

#include <pugixml.hpp>

#include <optional>

namespace steps {

// A date-time on the day-number scale in milliseconds, zone and daylight saving ignored as the
// stored day numbers ignore them. An invalid date-time counts as the zero date.
qint64 dayMs(const QDateTime &dt);

// The values of one reply item. The first value that does not convert is kept as the item's
// error; the step then drops the whole reply.
class ItemReader {
public:
    explicit ItemReader(const pugi::xml_node &node) : m_node(node) { }

    // A missing element reads as an empty text.
    QString text(const char *name) const { return QString::fromUtf8(m_node.child(name).text().get()); }

    qint32 strictInt(const char *name);
    qint32 lenientInt(const char *name, qint32 fallback) const { return parseInt(text(name)).value_or(fallback); }
    // Null when the trimmed text is empty, else a strict integer.
    QVariant optionalInt(const char *name);
    QDateTime date(const char *name);

    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    // Records a failure of a part of the item (a paper's question); the first one is kept.
    void fail(const QString &message);

private:
    // An optional sign and decimal digits, nothing else.
    static std::optional<qint32> parseInt(const QString &t);

    pugi::xml_node m_node;
    QString m_error;
};

// Every element child of the list element, whatever its name, in document order.
QList<pugi::xml_node> listItems(const pugi::xml_document &doc, const char *listElement);

// False with the parser's complaint when the reply is not a document with a root element.
bool loadReply(const QString &reply, pugi::xml_document &doc, QString &error);

// False, after telling the user, when the download window ends before it begins.
bool windowInOrder(const QDateTime &BeginDate, const QDateTime &ServerTime);

} // namespace steps
