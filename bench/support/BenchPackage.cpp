/*
 * Builds one benchmark package in memory for number n: a filled-in header, then a body titled
 * after it holding a single entry named data.bin, all written through the package writer into a
 * byte buffer.
 */
#include "bench/support/BenchPackage.h"

#include "platform/compose/PackageWriter.h"

#include <QBuffer>

namespace bench {

QByteArray makePackage(int n, const QByteArray &content)
{
    TCswFileInfo info;
    info.cMarker = QStringLiteral("bench");
    info.cDate = QStringLiteral("2014-02-01 08:30:00");
    info.cMaker = QStringLiteral("bench");
    info.cCourceID = QString::number(n);
    info.cTitle = QStringLiteral("package %1").arg(n);
    info.cGrade = 7;
    // The subject cycles through 1 to 9 with n; for example, n = 10 gives 1 + 10 % 9 = 2.
    info.cSubject = quint8(1 + n % 9);
    info.cVersion = 1;
    info.cColume = 1;
    info.cFileId = QStringLiteral("B%1").arg(n);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    compose::PackageWriter w(buffer, 0);
    // The chain stops at the first writer step that fails, and any failure gives an empty array
    // rather than partial bytes.
    if (!w.writeHeader(info) || !w.beginBody(info.cTitle, 1) || !w.addEntry(QStringLiteral("data.bin"), content)
        || !w.finish())
        return {};
    return bytes;
}

} // namespace bench
