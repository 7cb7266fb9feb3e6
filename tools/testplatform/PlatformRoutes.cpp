#include "tools/testplatform/PlatformRoutes.h"

#include "tools/testplatform/DownloadStepRoutes.h"
#include "tools/testplatform/PlatformServer.h"
#include "tools/testplatform/SignInRoutes.h"
#include "tools/testplatform/SoapService.h"
#include "tools/testplatform/UploadRoutes.h"
#include "tools/testplatform/WebPageRoutes.h"

#include <QDateTime>
#include <QtEndian>

#include <algorithm>

namespace testplatform {

namespace {

// --- Courseware step: the list operation, sample packages, an update package, question files.

// A package text: one length byte, then UTF-16LE code units.
QByteArray packageText(const QString &s)
{
    QByteArray b(1, char(s.size()));
    for (const QChar c : s) {
        b.append(char(c.unicode() & 0xff));
        b.append(char(c.unicode() >> 8));
    }
    return b;
}

// A courseware package with one XML entry, written by hand so the server needs no package
// library: header, then one zlib stream of the entries.
QByteArray samplePackage(quint8 subject, quint8 column, const QString &title, const QString &fileId)
{
    const QByteArray xml = QStringLiteral("<paper><question type=\"0\" id=\"1\">%1</question></paper>").arg(title).toUtf8();
    QByteArray body = packageText(title) + char(1) + packageText(fileId + QStringLiteral(".xml"));
    char size[8];
    qToLittleEndian<qint64>(xml.size(), size);
    body.append(size, 8).append(xml);
    QByteArray zlib = qCompress(body);
    zlib.remove(0, 4); // Qt's length prefix; the rest is one zlib stream
    const char codes[] = {char(7), char(subject), char(1), char(column)}; // grade, subject, version, column
    return packageText(QStringLiteral("澜岫学苑")) + packageText(QStringLiteral("2014-02-01 08:30:00"))
        + packageText(QStringLiteral("示例老师")) + packageText(fileId) + packageText(title)
        + QByteArray(codes, 4) + packageText(fileId) + zlib;
}

void installSyncRoutes(PlatformServer &server, SoapService &soap)
{
    struct Sample {
        const char *fileId;
        const char *listedName; // "@" separates folders
        const char *path;       // below the courseware root "/Courseware/"
        quint8 subject;
        quint8 column;
        const char *title;
    };
    static const Sample samples[] = {
        {"KJ-1001", "sample@2014@lesson1", "sample/2014/lesson1.csw", 3, 1, "示例课件一"},
        {"KJ-1002", "sample@reading.mer", "sample/reading.mer", 4, 4, "示例课件二"},
    };
    for (const Sample &s : samples)
        server.addFile(QStringLiteral("/Courseware/") + QLatin1String(s.path),
                       samplePackage(s.subject, s.column, QString::fromUtf8(s.title), QLatin1String(s.fileId)));
    // The update package is served but not listed: a client that fetched it would hand it to
    // the updater at its next start. A test lists "sample@Update.sky" in a reply of its own.
    server.addFile(QStringLiteral("/Courseware/sample/Update.sky"), QByteArray("PK\x05\x06", 4) + QByteArray(18, 0));
    // Question files of papers, as bare question documents.
    for (int i = 1; i <= 3; ++i)
        server.addFile(QStringLiteral("/Question/sample/q%1.xml").arg(i),
                       QStringLiteral("<paper><question type=\"1\" id=\"1\">示例题目%1</question></paper>").arg(i).toUtf8());

    // Published with the rest of the sample material: a minute before the server started,
    // but never before today, so the client's badges count it on the day it arrives.
    // Whole seconds: dates travel as text to the second, and the lists compare them with
    // what the client stored.
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime started(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()));
    const QDateTime published = std::max(started.addSecs(-60), QDateTime(started.date(), QTime(0, 0)));
    soap.add(QStringLiteral("GetCourseWareList"), [published](const QString &) {
        const QString down = published.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const QString created = published.addDays(-1).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QString xml = QStringLiteral("<CourseWareList><Result>0</Result><Courseware>");
        for (const Sample &s : samples) {
            xml += QStringLiteral("<Item><FileId>%1</FileId><FileName>%2</FileName><Title>%3</Title>"
                                  "<FileSize>0</FileSize><DownDate>%4</DownDate><CreateDate>%5</CreateDate>"
                                  "<isReplaced>0</isReplaced><ReplaceDate></ReplaceDate></Item>")
                       .arg(QLatin1String(s.fileId), QLatin1String(s.listedName), QString::fromUtf8(s.title), down,
                            created);
        }
        return xml + QStringLiteral("</Courseware></CourseWareList>");
    });
}

} // namespace

std::shared_ptr<SoapService> installPlatformRoutes(PlatformServer &server)
{
    // A cheap "is it up" probe for scripts.
    server.setReply("GET", QStringLiteral("/ping"), Reply::text(QStringLiteral("pong")));

    // One SOAP service for every operation; each part of the platform registers its own.
    const std::shared_ptr<SoapService> soap = SoapService::install(server);
    installSignInRoutes(server, *soap);
    installSyncRoutes(server, *soap);
    installDownloadStepRoutes(server, *soap);
    installUploadRoutes(server);
    installWebPageRoutes(server);
    return soap;
}

} // namespace testplatform
