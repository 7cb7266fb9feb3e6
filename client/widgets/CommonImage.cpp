/*
 * Reads picture files into an ImageControl, choosing the decoder from the detected file type: BMP
 * and PNG go through QImage, JPEG through libjpeg, and GIF through the control's animation. The
 * JPEG path keeps all libjpeg state in one struct so that the setjmp error exit can unwind safely.
 * It refuses oversized pictures before allocating them and converts CMYK output to RGB afterwards.
 */
#include "client/widgets/CommonImage.h"

#include "client/data/Common.h"
#include "client/widgets/ImageControl.h"
#include "platform/base/ProgramDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>

using base::fileSystemPath;

namespace {

bool readAll(const QString &path, QByteArray *bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    *bytes = f.readAll();
    // An empty file gives empty bytes and true; only an error reported by QFile makes the read
    // fail.
    return f.error() == QFileDevice::NoError;
}

// Pictures beyond this many bytes of pixels are refused rather than allocated.
constexpr qint64 kMaxPixelBytes = 256LL * 1024 * 1024;

// Everything libjpeg touches lives here, outside the function that calls setjmp, so
// nothing that function owns is left half-changed by the error jump.
struct JpegState {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errorManager;
    std::jmp_buf jump;
    bool cmyk;
    bool adobe;
};

void jpegErrorExit(j_common_ptr cinfo)
{
    // errorManager is not the first member, so find the state through client_data.
    auto *state = static_cast<JpegState *>(cinfo->client_data);
    std::longjmp(state->jump, 1);
}

void jpegSilent(j_common_ptr) { }

bool decodeJpegInto(JpegState *st, const QByteArray *bytes, QImage *out)
{
    st->cinfo.err = jpeg_std_error(&st->errorManager);
    // libjpeg's default error_exit ends the process; here it jumps back to the setjmp below
    // instead. Warnings are silenced through output_message.
    st->errorManager.error_exit = jpegErrorExit;
    st->errorManager.output_message = jpegSilent;
    if (setjmp(st->jump)) {
        jpeg_destroy_decompress(&st->cinfo);
        return false;
    }
    jpeg_create_decompress(&st->cinfo);
    // jpegErrorExit reaches the jump buffer through this pointer.
    st->cinfo.client_data = st;
    jpeg_mem_src(&st->cinfo, reinterpret_cast<const unsigned char *>(bytes->constData()),
        static_cast<unsigned long>(bytes->size()));
    jpeg_read_header(&st->cinfo, TRUE);
    st->cmyk = st->cinfo.jpeg_color_space == JCS_CMYK || st->cinfo.jpeg_color_space == JCS_YCCK;
    st->adobe = st->cinfo.saw_Adobe_marker;
    // CMYK and YCCK files come out as raw four-channel CMYK and are converted later; all others
    // come out as RGB with a padding byte, matching Format_RGBX8888.
    st->cinfo.out_color_space = st->cmyk ? JCS_CMYK : JCS_EXT_RGBX;
    jpeg_calc_output_dimensions(&st->cinfo);
    // The output size is known before jpeg_start_decompress, so the check runs before any pixel
    // buffer exists; a 10000×10000 picture needs 400,000,000 bytes and is refused.
    if (qint64(st->cinfo.output_width) * qint64(st->cinfo.output_height) * 4 > kMaxPixelBytes) {
        jpeg_destroy_decompress(&st->cinfo);
        return false;
    }
    jpeg_start_decompress(&st->cinfo);
    *out = QImage(int(st->cinfo.output_width), int(st->cinfo.output_height), QImage::Format_RGBX8888);
    if (out->isNull()) {
        jpeg_destroy_decompress(&st->cinfo);
        return false;
    }
    // Rows are read one at a time straight into the image's scan lines, whose four bytes per pixel
    // match the four output components.
    while (st->cinfo.output_scanline < st->cinfo.output_height) {
        JSAMPROW row = out->scanLine(int(st->cinfo.output_scanline));
        jpeg_read_scanlines(&st->cinfo, &row, 1);
    }
    jpeg_finish_decompress(&st->cinfo);
    jpeg_destroy_decompress(&st->cinfo);
    return true;
}

void cmykToRgb(QImage &image, bool adobe)
{
    for (int y = 0; y < image.height(); ++y) {
        uchar *p = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x, p += 4) {
            // Adobe writes the inks inverted.
            const int c = adobe ? p[0] : 255 - p[0];
            const int m = adobe ? p[1] : 255 - p[1];
            const int yy = adobe ? p[2] : 255 - p[2];
            const int k = adobe ? p[3] : 255 - p[3];
            // Each channel becomes its value times the key over 255; e.g. Adobe bytes 255, 0, 255,
            // 255 give red 255, green 0, blue 255, and a key byte of 0 gives black.
            p[0] = uchar(c * k / 255);
            p[1] = uchar(m * k / 255);
            p[2] = uchar(yy * k / 255);
            p[3] = 255;
        }
    }
}

} // namespace

QImage DecodeJpeg(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    JpegState state {};
    QImage image;
    if (!decodeJpegInto(&state, &bytes, &image))
        return {};
    if (state.cmyk)
        cmykToRgb(image, state.adobe);
    return image;
}

bool LoadAnimatedGif(const QString &fileName, ImageControl *image)
{
    if (!image)
        return false;
    QByteArray bytes;
    if (!readAll(fileSystemPath(fileName), &bytes))
        return false;
    return image->setAnimation(bytes, QByteArrayLiteral("gif"));
}

bool LoadImageToTImage(const QString &fileName, ImageControl *image)
{
    const QString path = fileSystemPath(fileName);
    // A missing file returns true before the control is checked, so a null control passes here as
    // well.
    if (!QFileInfo::exists(path))
        return true;
    if (!image)
        return false;
    const quint8 type = GetImageFileType(path);
    // GIF hands the raw file bytes to the control's animation rather than decoding a single
    // QImage.
    if (type == 4)
        return LoadAnimatedGif(path, image);
    if (type != 2 && type != 3 && type != 6)
        return true; // a type we do not show leaves the picture as it was
    QByteArray bytes;
    if (!readAll(path, &bytes))
        return false;
    QImage picture;
    switch (type) {
    case 2:
        picture = QImage::fromData(bytes, "BMP");
        break;
    case 3:
        picture = DecodeJpeg(bytes);
        break;
    case 6:
        picture = QImage::fromData(bytes, "PNG");
        break; // by its content, whatever its extension
    default:
        break;
    }
    if (picture.isNull())
        return false;
    image->setPicture(picture);
    return true;
}
