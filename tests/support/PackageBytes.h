#pragma once

// Packages built byte by byte, independent of the writer, so tests can state the format
// and build the shapes the writer refuses to make.

#include "platform/compose/CswFileInfo.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>
#include <zlib.h>

namespace package_bytes {

inline QByteArray text(const QString &s)
{
    QByteArray b;
    b.append(char(quint8(s.size())));
    for (QChar c : s) {
        b.append(char(c.unicode() & 0xff));
        b.append(char(c.unicode() >> 8));
    }
    return b;
}

inline QByteArray int64le(qint64 v)
{
    QByteArray b;
    for (int i = 0; i < 8; ++i)
        b.append(char((quint64(v) >> (8 * i)) & 0xff));
    return b;
}

inline QByteArray header(const TCswFileInfo &h)
{
    QByteArray b = text(h.cMarker) + text(h.cDate) + text(h.cMaker) + text(h.cCourceID) + text(h.cTitle);
    b.append(char(h.cGrade));
    b.append(char(h.cSubject));
    b.append(char(h.cVersion));
    b.append(char(h.cColume));
    return b + text(h.cFileId);
}

struct RawEntry {
    QString name;
    QByteArray content;
    qint64 size = -2; // -2: the content's own size
};

// The inflated body: content name, entry count (given or the list's), entries.
inline QByteArray body(
    const QList<RawEntry> &entries, int fileNum = -1, const QString &companyFlag2 = QStringLiteral("内容"))
{
    QByteArray b = text(companyFlag2);
    b.append(char(quint8(fileNum < 0 ? entries.size() : fileNum)));
    for (const RawEntry &e : entries)
        b += text(e.name) + int64le(e.size == -2 ? e.content.size() : e.size) + e.content;
    return b;
}

inline QByteArray zlib(const QByteArray &raw)
{
    uLongf len = compressBound(uLong(raw.size()));
    QByteArray out(qsizetype(len), Qt::Uninitialized);
    compress2(reinterpret_cast<Bytef *>(out.data()), &len, reinterpret_cast<const Bytef *>(raw.constData()),
        uLong(raw.size()), 6);
    out.resize(qsizetype(len));
    return out;
}

inline TCswFileInfo sampleInfo(const QString &fileId = QStringLiteral("123"))
{
    TCswFileInfo h;
    h.cMarker = QStringLiteral("澜岫学苑");
    h.cDate = QStringLiteral("2026-03-01 08:30:00");
    h.cMaker = QStringLiteral("王老师");
    h.cCourceID = QStringLiteral("4711");
    h.cTitle = QStringLiteral("第一单元 测试");
    h.cGrade = 9;
    h.cSubject = 2;
    h.cVersion = 1;
    h.cColume = 5;
    h.cFileId = fileId;
    return h;
}

inline QByteArray package(const TCswFileInfo &h, const QList<RawEntry> &entries, int fileNum = -1)
{
    return header(h) + zlib(body(entries, fileNum));
}

// Every file below dir, relative, sorted: what an unpack left behind (temporary files too).
inline QStringList filesBelow(const QString &dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(dir).relativeFilePath(it.next());
    out.sort();
    return out;
}

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace package_bytes
