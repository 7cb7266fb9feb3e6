#include "client/widgets/FormPicture.h"

#include "client/data/Common.h"
#include "client/widgets/CommonImage.h"
#include "platform/base/ProgramDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString formPicturePath(const QString &relative)
{
    return base::programPath(QStringLiteral("pic\\form\\") + relative);
}

QImage loadFormPicture(const QString &path, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return QImage();
    };
    if (!QFileInfo(path).isFile())
        return fail(QStringLiteral("Cannot open file \"%1\". No such file.").arg(QDir::toNativeSeparators(path)));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Cannot open file \"%1\". %2").arg(path, f.errorString()));
    const QByteArray bytes = f.readAll();
    QImage image = GetImageFileType(path) == 3 ? DecodeJpeg(bytes) : QImage::fromData(bytes);
    if (image.isNull())
        return fail(QStringLiteral("Bitmap image is not valid: \"%1\"").arg(path));
    return image;
}
