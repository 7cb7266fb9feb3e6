/*
 * Converts date-times to and from the stored day-count form and parses date texts into the same
 * QDateTime form; for valid date-times, toJetDay and fromJetDay undo each other to the
 * millisecond.
 */
#include "platform/base/JetDate.h"

#include <QRegularExpression>
#include <cmath>

namespace base {
namespace {
const QDate kEpoch(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;
} // namespace

double toJetDay(const QDateTime &dt)
{
    if (!dt.isValid())
        return 0;
    // The whole days are counted as a signed number from the epoch, so a date before 1899-12-30
    // gives a negative count.
    const qint64 days = kEpoch.daysTo(dt.date());
    const double frac = dt.time().msecsSinceStartOfDay() / kMsPerDay;
    // Before the epoch the fraction is counted away from zero, as stored day numbers are:
    // 1899-12-29 06:00 is -1.25.
    return days >= 0 ? days + frac : days - frac;
}

QDateTime fromJetDay(double day)
{
    if (!std::isfinite(day))
        return {};
    // The fraction is taken by size, and its sign comes from whole: -1.25 gives whole -1, frac
    // 0.25 and ms 21600000, which is 1899-12-29 06:00.
    const double whole = std::trunc(day);
    const double frac = std::fabs(day - whole);
    qint64 ms = std::llround(frac * kMsPerDay);
    qint64 days = static_cast<qint64>(whole);
    // Rounding can make a whole day: 2.9999999999 rounds to 86400000 ms, so ms goes to 0 and the
    // day moves one further from zero, to day 3.
    if (ms >= static_cast<qint64>(kMsPerDay)) {
        ms -= static_cast<qint64>(kMsPerDay);
        days += day >= 0 ? 1 : -1;
    }
    return QDateTime(kEpoch.addDays(days), QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

QDateTime parseDateText(const QString &text)
{
    // Time, seconds and fraction are optional groups. Only the first three fraction digits are
    // captured, and the rest are matched and dropped.
    static const QRegularExpression re(QStringLiteral(
        R"(^\s*(\d{4})[-/.](\d{1,2})[-/.](\d{1,2})(?:[ T]+(\d{1,2}):(\d{1,2})(?::(\d{1,2})(?:\.(\d{1,3})\d*)?)?)?\s*$)"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return {};
    const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!d.isValid())
        return {};
    QTime t(0, 0);
    if (m.capturedLength(4)) {
        QString msText = m.captured(7);
        // Pads the fraction on the right, so ".5" means 500 ms, not 5. A missing fraction stays
        // empty, and toInt gives 0 for it, as it does for missing seconds.
        while (!msText.isEmpty() && msText.size() < 3)
            msText += '0';
        t = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), msText.toInt());
        if (!t.isValid())
            return {};
    }
    return QDateTime(d, t);
}

} // namespace base
