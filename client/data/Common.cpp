/*
 * Shared helpers of the data layer: log records, message boxes, percent-encoding of posted bodies,
 * a wait that keeps events running, and subject lists per stage. The rest covers folder deletion
 * and copying, random record ids, picture-type detection from the leading bytes, and grade-code
 * mapping. No routine keeps state between calls.
 */
#include "client/data/Common.h"

#include "client/data/LogFile.h"
#include "platform/base/Clock.h"
#include "platform/base/ProgramDir.h"
#include "platform/base/TextTrim.h"
#include "platform/win/Application.h"
#include "platform/win/MessageBox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>

using base::fileSystemPath;

bool WriteLog(const QString &fileName, const QString &title, const QString &text)
{
    const QString dir = base::programPath(QStringLiteral("log"));
    // With no log folder there is no record and the result is false, before any formatting work is
    // done.
    if (!QFileInfo(dir).isDir())
        return false;
    const QString record = base::now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1Char(':') + title
        + QStringLiteral("********:\r\n") + text + QStringLiteral("\r\n");
    return appendLogRecord(dir, fileName, record);
}

int ShowInfoBox(win::Handle owner, const QString &text, const QString &caption)
{
    return win::messageBox({text, caption, win::MbIcon::Information, win::MbButtons::Ok, owner});
}

int ShowWarningBox(win::Handle owner, const QString &text, const QString &caption)
{
    return win::messageBox({text, caption, win::MbIcon::Warning, win::MbButtons::Ok, owner});
}

QByteArray UrlEncodeAnsi(const QByteArray &s)
{
    QByteArray in = s;
    // Only one trailing "&" is removed: "a=1&&" becomes "a=1&".
    if (in.endsWith('&'))
        in.chop(1);
    static const char kHex[] = "0123456789ABCDEF";
    QByteArray out;
    // Reserves the worst case, three output bytes for every input byte.
    out.reserve(in.size() * 3);
    for (const char ch : std::as_const(in)) {
        const auto b = static_cast<unsigned char>(ch);
        // For example, a space (0x20) becomes "%20" and the byte 0xE4 becomes "%E4", while
        // "a=1&b=2" passes through unchanged.
        const bool escape
            = b < 0x21 || b >= 0x80 || b == '#' || b == '%' || b == '*' || b == '<' || b == '>' || b == '[' || b == ']';
        if (escape) {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
        } else {
            out += ch;
        }
    }
    return out;
}

void DelayWithMessages(int ms)
{
    const base::IClock &clock = base::clock();
    // Elapsed time is the difference of two tick readings, so a wait of 0 or less still processes
    // events once before it leaves.
    const qint64 start = clock.tickMs();
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // Once the program is asked to stop, nothing waits on: its end must come before the
        // system's patience runs out.
        if (clock.tickMs() - start >= ms || win::stopSignalled())
            break;
        // Give the processor back between passes instead of spinning.
        QThread::msleep(1);
    }
}

std::optional<QStringList> GetSubjectNameList(int stage)
{
    switch (stage) {
    case 2:
        // Keep this list aligned entry for entry with the id list in GetSubjectIdList; a change to
        // one needs the same change in the other.
        return QStringLiteral("英语,语文,数学").split(',');
    case 3:
    case 4:
        return QStringLiteral("英语,语文,数学,历史,政治,物理,化学,地理,生物").split(',');
    default:
        return std::nullopt;
    }
}

std::optional<QStringList> GetSubjectIdList(int stage)
{
    switch (stage) {
    case 2:
        return QStringLiteral("1,2,3").split(',');
    case 3:
    case 4:
        return QStringLiteral("1,2,3,4,5,6,7,8,9").split(',');
    default:
        return std::nullopt;
    }
}

bool TouchMarkerPresent()
{
    return QFileInfo::exists(base::programPath(QStringLiteral("Tapvane.dll")));
}

QString ExtractExtNoDot(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf('.');
    // The last dot in the whole text counts, so "a." gives an empty text, ".x" gives "x" and
    // "my.dir/file" gives "dir/file".
    return dot < 0 ? fileName : fileName.mid(dot + 1);
}

bool DeleteFolder(const QString &path)
{
    const QString p = fileSystemPath(path);
    const QFileInfo fi(p);
    // The link test comes first because QFileInfo::isDir follows links; without it,
    // removeRecursively would empty the folder the link points to.
    if (fi.isSymLink())
        return QFile::remove(p); // the link goes, whatever it points at stays
    if (fi.isDir())
        return QDir(p).removeRecursively();
    if (fi.exists())
        return QFile::remove(p);
    return false;
}

void CopyFolder(const QString &src, const QString &dst, const QString &prefix)
{
    const QString from = fileSystemPath(src);
    const QString to = fileSystemPath(dst);
    const QFileInfoList entries
        = QDir(from).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        // A symbolic link to a folder fails this test, reaches the file branch below, fails there
        // too and is logged as not copied.
        if (entry.isDir() && !entry.isSymLink()) {
            const QString sub = to + '/' + name;
            // An existing folder is merged into rather than skipped.
            if (!QFileInfo(sub).isDir() && !QDir().mkdir(sub)) {
                win::messageBox({QStringLiteral("创建目录失败: ") + name, QCoreApplication::applicationName(),
                    win::MbIcon::None, win::MbButtons::Ok});
                continue;
            }
            CopyFolder(entry.filePath(), sub, prefix);
            continue;
        }
        // The prefix goes on file names only, while sub-folders keep their names: with the prefix
        // "w_", the file "a.png" lands as "w_a.png".
        const QString target = to + '/' + prefix + name;
        bool ok = entry.isFile() && !entry.isSymLink();
        if (ok) {
            // QFile::copy refuses an existing target, so the old file or link is removed first.
            if (QFileInfo(target).isFile() || QFileInfo(target).isSymLink())
                QFile::remove(target);
            ok = QFile::copy(entry.filePath(), target);
        }
        if (!ok)
            WriteLog(QStringLiteral("exception.log"), QStringLiteral("周错题复制文件失败： "), name);
    }
}

QString GenerateRecordId()
{
    // Ids must not repeat across attempts and machines, so they come straight from the
    // system's random source; zero is drawn again so the id is never "0".
    quint64 v = 0;
    while (v == 0)
        v = QRandomGenerator::system()->generate64();
    // Hexadecimal without leading zeros, so the length varies: 0x1F gives "1F".
    return QString::number(v, 16).toUpper();
}

quint8 GetImageFileType(const QString &fileName)
{
    QFile f(fileSystemPath(fileName));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray head = f.read(2);
    // When nothing is read, an empty file is type 1 and a read error is type 0. A one-byte file
    // returns one byte here, and GetImageDataType gives 0 for it.
    if (head.isEmpty())
        return f.size() == 0 ? 1 : 0;
    return GetImageDataType(head);
}

quint8 GetImageDataType(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return 1;
    if (bytes.size() < 2)
        return 0;
    const QByteArray head = bytes.left(2);
    // The first byte is the low half and the second the high half: the bytes 0x01, 0x02 give
    // 0x0201, which matches no case and yields 0. Bytes after the second are never examined.
    const quint16 magic = static_cast<quint16>(static_cast<quint8>(head[0]) | (static_cast<quint8>(head[1]) << 8));
    switch (magic) {
    case 0x4D42:
        return 2;
    case 0xD8FF:
        return 3;
    case 0x4947:
        return 4;
    case 0x050A:
        return 5;
    case 0x5089:
        return 6;
    case 0x4238:
        return 7;
    case 0xA659:
        return 8;
    case 0xDA01:
        return 9;
    case 0x4949:
        return 10;
    default:
        return 0;
    }
}

int MapGradeCode(int gradeCode)
{
    switch (gradeCode) {
    case 0:
        return 15;
    case 1:
        return 9;
    case 2:
        return 10;
    case 3:
        return 11;
    case 4:
        return 12;
    case 5:
        return 13;
    case 6:
        return 14;
    case 7:
        return 7;
    case 11:
        return 1;
    case 12:
        return 2;
    case 13:
        return 3;
    case 21:
        return 4;
    case 22:
        return 5;
    case 23:
        return 6;
    default:
        // Any code not listed, for example 8 or 14, maps to -1.
        return -1;
    }
}

bool IsAllDigits(const QString &text)
{
    const QString trimmed = base::trimBlanks(text);
    for (const QChar c : trimmed) {
        // Only ASCII 0 to 9 count, so a sign, a decimal point or a full-width digit makes the
        // result false. An empty or all-blank text has nothing to test and gives true.
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}
