/*
 * Runs the statements of one upload transaction on a shared connection and builds the pieces of
 * upload texts: escaped or CDATA element content, stored durations as whole seconds, answers cut
 * to a bounded length, and EQ code lookups. UploadWork keeps the first error text, and its later
 * open and execute calls do nothing once that text is set.
 */
#include "client/data/UploadText.h"

#include "platform/base/XmlText.h"

#include <QTime>

#include <algorithm>
#include <cmath>

namespace {

constexpr qsizetype kAnswerChars = 497;

} // namespace

bool UploadWork::open(db::Recordset &rs, const QString &sql, const db::Params &params)
{
    // Once the work has failed, the recordset is not opened and the earlier error stays; the
    // result is ok() after the step.
    if (ok() && !rs.open(m_conn, sql, params))
        fail(rs.lastError());
    return ok();
}

int UploadWork::execute(const QString &sql, const db::Params &params)
{
    if (!ok())
        return -1;
    const int n = m_conn.execute(sql, params);
    if (n < 0)
        fail(m_conn.lastError());
    return n;
}

namespace upload {

QString content(const QString &value)
{
    return base::xmlEscaped(base::xmlCarried(value));
}

namespace {

QString wrapped(const QString &name, const QString &markup)
{
    return QLatin1Char('<') + name + QLatin1Char('>') + markup + QStringLiteral("</") + name + QLatin1Char('>');
}

} // namespace

QString element(const QString &name, const QString &value)
{
    return wrapped(name, content(value));
}

QString cdataElement(const QString &name, const QString &value)
{
    return wrapped(name, wrapCData(value));
}

QString text(const db::Recordset &rs, const char *name)
{
    return rs.field(QLatin1String(name)).asString();
}

QString costSeconds(const db::Field &f)
{
    if (f.isNull())
        return QStringLiteral("0");
    const QVariant v = f.value();
    if (v.typeId() == QMetaType::QString) {
        // A time stored as text such as "00:01:30.500" parses here and gives 90 seconds; anything
        // else is read as a day fraction below.
        const QTime t = QTime::fromString(v.toString().trimmed(), Qt::ISODateWithMs);
        if (t.isValid())
            return QString::number(t.msecsSinceStartOfDay() / 1000);
    }
    // Milliseconds first, so a time stored as a day fraction never loses its last second.
    const qint64 ms = std::llround(f.asFloat() * 86400000.0);
    // A day fraction of 0.5 gives 43200000 ms, so 43200 s; a zero or negative value gives 0.
    return QString::number(ms > 0 ? ms / 1000 : 0);
}

QString answerText(const QString &stored)
{
    // Left out before the cut, so what is cut is what is sent.
    const QString answer = base::xmlCarried(stored);
    qsizetype n = std::min(answer.size(), kAnswerChars);
    // With 497 characters kept, a high surrogate at index 496 would lose its low half, so the cut
    // moves back to 496 characters.
    if (n < answer.size() && n > 0 && answer.at(n - 1).isHighSurrogate())
        --n; // never half a character
    return answer.left(n).trimmed();
}

QString wrapCData(const QString &text)
{
    QString s = base::xmlCarried(text);
    s.replace(QLatin1String("<![CDATA["), QLatin1String("< ![CDATA["));
    s.replace(QLatin1String("]]>"), QLatin1String("] ]>"));
    return QStringLiteral("<![CDATA[") + s + QStringLiteral("]]>");
}

int findEqCode(const QVector<StruEQ> &pairs, int key)
{
    for (const StruEQ &p : pairs) {
        if (p.qid == key)
            return p.EQ_CODE;
    }
    return -1;
}

} // namespace upload
