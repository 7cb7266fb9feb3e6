#include "client/widgets/FormPicture.h"

#include "client/data/Common.h"
#include "client/widgets/CommonImage.h"
#include "platform/base/ProgramDir.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

QString formPicturePath(const QString &relative)
{
    return base::programPath(QStringLiteral("pic\\form\\") + relative);
}

QImage decodeFormPicture(const QByteArray &bytes)
{
    const quint8 type = GetImageDataType(bytes);
    // In the format the screen's pixmaps use, so a control's pixmap shares the picture's
    // pixels instead of holding a converted copy beside it.
    if (type == 3)
        return DecodeJpeg(bytes).convertToFormat(QImage::Format_RGB32);
    const char *format = type == 2 ? "bmp" : type == 4 ? "gif" : type == 6 ? "png" : nullptr;
    if (!format)
        return QImage::fromData(bytes);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    return reader.read();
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
    const QImage image = decodeFormPicture(f.readAll());
    if (image.isNull())
        return fail(QStringLiteral("Bitmap image is not valid: \"%1\"").arg(path));
    return image;
}
