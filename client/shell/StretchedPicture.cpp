#include "client/shell/StretchedPicture.h"

#include "client/widgets/FormPicture.h"
#include "platform/base/ProgramDir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPaintEvent>
#include <QPainter>
#include <QTemporaryFile>

#include <cstdio>

namespace {

// The stretched picture of the last start is kept in the program's Temp folder, so that the
// next start shows it without decoding and stretching the file again (the longest step
// before the main window's first paint). A copy is taken only when it names the same file,
// unchanged, at the same size; anything else is made anew.
QString copyPath(const QSize &size)
{
    return base::programDir() + QStringLiteral("/Temp/stretched-%1x%2.rgb").arg(size.width()).arg(size.height());
}

QByteArray copyKey(const QFileInfo &source, const QSize &size)
{
    return source.absoluteFilePath().toUtf8() + '|' + QByteArray::number(source.size()) + '|'
        + QByteArray::number(source.lastModified().toMSecsSinceEpoch()) + '|' + QByteArray::number(size.width()) + 'x'
        + QByteArray::number(size.height()) + '\n';
}

QImage readCopy(const QString &path, const QByteArray &key, const QSize &size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.readLine(key.size() + 1) != key)
        return {};
    const qsizetype row = qsizetype(size.width()) * 3;
    if (file.size() != key.size() + row * size.height())
        return {};
    QImage picture(size, QImage::Format_RGB888);
    for (int y = 0; y < size.height(); ++y) {
        if (file.read(reinterpret_cast<char *>(picture.scanLine(y)), row) != row)
            return {};
    }
    return picture;
}

void writeCopy(const QString &path, const QByteArray &key, const QImage &picture)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return;
    // Written under a name of its own and renamed over the copy's: the rename replaces whatever
    // stands at the name, a symbolic link included, where writing to the name would write
    // through a link to wherever it points.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    if (!file.open())
        return;
    bool written = file.write(key) == key.size();
    const qsizetype row = qsizetype(picture.width()) * 3;
    for (int y = 0; written && y < picture.height(); ++y)
        written = file.write(reinterpret_cast<const char *>(picture.constScanLine(y)), row) == row;
    // A copy not written is made again next time.
    if (written && file.flush()
        && std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) == 0)
        file.setAutoRemove(false);
}

QImage stretched(const QString &path, const QSize &size)
{
    const QFileInfo source(path);
    if (!source.isFile())
        return {};
    const QByteArray key = copyKey(source, size);
    const QString copy = copyPath(size);
    QImage picture = readCopy(copy, key, size);
    if (!picture.isNull())
        return picture;
    const QImage decoded = loadFormPicture(path, nullptr);
    if (decoded.isNull())
        return {};
    picture
        = decoded.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB888);
    writeCopy(copy, key, picture);
    return picture;
}

} // namespace

StretchedPicture::StretchedPicture(QWidget *parent) : QWidget(parent) { }

StretchedPicture::~StretchedPicture()
{
    if (m_pending.valid())
        m_pending.wait();
}

void StretchedPicture::setFile(const QString &path)
{
    m_path = path;
    m_shown = QImage();
    if (m_pending.valid())
        m_pending.wait();
    m_pending = {};
    m_madeFor = QSize();
    stretch();
    update();
}

void StretchedPicture::stretch()
{
    // Compared with the size asked for, not the picture's: a picture still being made is not
    // waited for before the window is shown, only when it is painted.
    if (m_path.isEmpty() || size().isEmpty() || m_madeFor == size())
        return;
    m_madeFor = size();
    m_shown = QImage();
    m_pending = std::async(std::launch::async, [path = m_path, size = size()] { return stretched(path, size); });
}

QImage StretchedPicture::shown()
{
    if (m_pending.valid())
        m_shown = m_pending.get();
    return m_shown;
}

void StretchedPicture::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    stretch();
}

void StretchedPicture::paintEvent(QPaintEvent *event)
{
    const QImage picture = shown();
    if (picture.isNull())
        return;
    QPainter p(this);
    p.drawImage(event->rect(), picture, event->rect());
}
