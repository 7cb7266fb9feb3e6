#include "client/package/CswPackage.h"

#include "client/data/Common.h"
#include "client/data/Global.h"
#include "platform/base/ProgramDir.h"
#include "platform/base/SafePath.h"
#include "platform/compose/PackageReader.h"
#include "platform/compose/ReplacingFile.h"

#include <QDir>
#include <QFileInfo>

using base::fileSystemPath;

namespace {

constexpr qint64 kMaxXmlReserve = 64 * 1024 * 1024;

void logRefusedName(const QString &what, const QString &name)
{
    WriteLog(QStringLiteral("error.log"), QStringLiteral("UnpackCswPackage"),
        QStringLiteral("跳过不安全的%1：").arg(what) + base::printableName(name));
}

// Where an entry goes below the unpack folder; empty for a name that must not be written.
QString entryPath(const QString &folder, const QString &name)
{
    const QString joined = base::safeJoin(folder, name);
    if (joined.isEmpty() || !joined.startsWith(folder + QLatin1Char('/')))
        return {};
    // The original found existing folders and files whatever the case of the stored name.
    return base::resolvePath(folder, joined.mid(folder.size() + 1));
}

void setCurrentItem(const TCswFileInfo &info)
{
    g_UserInfo.update([&](TUserInfo &u) { u.g_grade = info.cGrade; });
    g_CurSubject = info.cSubject;
    g_CurColumn = info.cColume;
    g_CurFileId.set(info.cFileId);
}

CswResult unpack(QIODevice &stream, const QString &folder, QByteArray *xml)
{
    compose::PackageReader reader(stream);
    TCswFileInfo info;
    if (auto r = reader.readHeader(info); !r)
        return r;

    QString target = fileSystemPath(folder);
    if (!info.cFileId.isEmpty()) {
        if (!base::isSafeRelativeName(info.cFileId)) {
            logRefusedName(QStringLiteral("包文件号"), info.cFileId);
            return CswResult::failure(QStringLiteral("the package's file id \"%1\" would leave its folder")
                                          .arg(base::printableName(info.cFileId)));
        }
        target = base::resolvePath(target, QString(info.cFileId).replace('\\', '/'));
    }
    target = QDir::cleanPath(target);
    setCurrentItem(info);

    if (auto r = reader.openBody(); !r)
        return r;
    for (int i = 0; i < reader.fileNum(); ++i) {
        QString name;
        qint64 size = 0;
        if (auto r = reader.nextEntry(name, size); !r)
            return r;
        const QString path = entryPath(target, name);
        if (path.isEmpty()) {
            logRefusedName(QStringLiteral("文件名"), name);
            if (auto r = reader.skipContent(); !r)
                return r;
            continue;
        }
        const QString dir = QFileInfo(path).absolutePath();
        if (!QDir().mkpath(dir))
            return CswResult::failure(QStringLiteral("cannot create the folder \"%1\"").arg(dir));

        if (xml && path.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive)) {
            QByteArray content;
            content.reserve(qsizetype(std::min(size, kMaxXmlReserve)));
            auto r = reader.readContent([&](QByteArrayView piece) {
                content.append(piece);
                return true;
            });
            if (!r)
                return r;
            *xml = std::move(content);
            continue;
        }

        compose::ReplacingFile file(path);
        if (!file.open())
            return CswResult::failure(file.errorString());
        auto r = reader.readContent(
            [&](QByteArrayView piece) { return file.write(piece); }, QStringLiteral("cannot write \"%1\"").arg(path));
        if (!r)
            return file.errorString().isEmpty() ? r : CswResult::failure(file.errorString());
        if (!file.commit())
            return CswResult::failure(file.errorString());
    }
    return reader.finish();
}

} // namespace

CswResult ReadCswFileInfo(QIODevice &stream, TCswFileInfo &info)
{
    compose::PackageReader reader(stream);
    return reader.readHeader(info);
}

CswResult UnpackCswPackage(QIODevice &stream, const QString &folder)
{
    return unpack(stream, folder, nullptr);
}

CswResult UnpackCswPackageToStream(QIODevice &stream, const QString &folder, QByteArray &xml)
{
    return unpack(stream, folder, &xml);
}
