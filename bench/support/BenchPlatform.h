#pragma once

#include <QDateTime>
#include <QString>

namespace testplatform {
class PlatformServer;
}

namespace bench {

extern const QString kDateFormat;

// List items the platform answers with: a package of size bytes, a question of a paper and a
// paper holding questionItems, published at down and made at created.
QString coursewareItem(int n, qsizetype size, const QString &down, const QString &created);
QString questionItem(int paper, int question);
QString paperItem(int paper, int questions, const QString &down, const QString &created, const QString &questionItems);

// The courseware and paper lists hold the items for a request whose window begins before
// published (all at first, then nothing); the other lists fail and the server time is now.
void installLists(
    testplatform::PlatformServer &server, const QDateTime &published, const QString &courseware, const QString &papers);

} // namespace bench
