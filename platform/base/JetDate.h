#pragma once

#include <QDateTime>
#include <QString>

namespace base {

// Date-times as the stored database holds them (REAL columns) and its statements compare
// them: a day count from 1899-12-30, the fraction being the time of day. 0 means "no date".
double toJetDay(const QDateTime &dt);
QDateTime fromJetDay(double day);

// Parses the date texts the system writes and receives ("2014-03-05 14:22:07",
// "2014-3-5", "2014/03/05 14:22", with an optional "T"). Invalid when none fits.
QDateTime parseDateText(const QString &text);

} // namespace base
