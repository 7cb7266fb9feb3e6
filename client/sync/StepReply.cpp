#include "client/sync/StepReply.h"

#include "client/sync/DownloadMgr.h"
#include "platform/base/JetDate.h"
#include "platform/win/MessageBox.h"

#include <QVariant>

namespace steps {

namespace {
constexpr qint64 kMsPerDay = 86400000;
}

qint64 dayMs(const QDateTime &dt)
{
    const QDateTime d = dt.isValid() ? dt : zeroSyncDate();
    return zeroSyncDate().date().daysTo(d.date()) * kMsPerDay + d.time().msecsSinceStartOfDay();
}

qint32 ItemReader::strictInt(const char *name)
{
    const QString t = text(name);
    if (const std::optional<qint32> v = parseInt(t))
        return *v;
    fail(QStringLiteral("'%1' is not a valid integer value").arg(t));
    return 0;
}

QVariant ItemReader::optionalInt(const char *name)
{
    if (text(name).trimmed().isEmpty())
        return {};
    return strictInt(name);
}

QDateTime ItemReader::date(const char *name)
{
    const QString t = text(name);
    const QDateTime d = base::parseDateText(t);
    if (!d.isValid())
        fail(QStringLiteral("'%1' is not a valid date and time").arg(t));
    return d;
}

std::optional<qint32> ItemReader::parseInt(const QString &t)
{
    bool ok = false;
    const int v = t.toInt(&ok, 10);
    if (!ok || t.isEmpty() || t.front().isSpace() || t.back().isSpace())
        return std::nullopt;
    return v;
}

void ItemReader::fail(const QString &message)
{
    if (m_error.isEmpty())
        m_error = message;
}

QList<pugi::xml_node> listItems(const pugi::xml_document &doc, const char *listElement)
{
    QList<pugi::xml_node> items;
    for (const pugi::xml_node &n : doc.document_element().child(listElement).children()) {
        if (n.type() == pugi::node_element)
            items << n;
    }
    return items;
}

bool loadReply(const QString &reply, pugi::xml_document &doc, QString &error)
{
    const QByteArray bytes = reply.toUtf8();
    const pugi::xml_parse_result r
        = doc.load_buffer(bytes.constData(), size_t(bytes.size()), pugi::parse_default, pugi::encoding_utf8);
    if (!r) {
        error = QString::fromUtf8(r.description());
        return false;
    }
    if (!doc.document_element()) {
        error = QStringLiteral("no document element");
        return false;
    }
    return true;
}

bool windowInOrder(const QDateTime &BeginDate, const QDateTime &ServerTime)
{
    if (dayMs(BeginDate) <= dayMs(ServerTime))
        return true;
    win::messageBox({QStringLiteral("下载终止日期要大于开始日期"), QStringLiteral("提示"), win::MbIcon::Information,
        win::MbButtons::Ok});
    return false;
}

} // namespace steps
