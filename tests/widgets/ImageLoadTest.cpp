/*
 * Tests loading picture files into an ImageControl with LoadImageToTImage, and the JPEG decoder on
 * its own. The type is chosen by content, not by extension. A load that finds nothing to show
 * keeps the previous picture, and it returns false only for damaged data of a known type. An
 * animated GIF keeps playing after its file is removed, and a still picture replaces it. Inputs
 * are built in memory: JPEGs with libjpeg, BMP and PNG with Qt's writers, and the GIF from fixed
 * bytes.
 */
#include "client/widgets/CommonImage.h"
#include "client/widgets/ImageControl.h"
#include "tests/support/TempProgramDir.h"

#include <QBuffer>
#include <QImageWriter>
#include <array>
#include <cstddef>
#include <cstdio>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <vector>

namespace {

// A JPEG made with libjpeg itself, so the test needs no image plugin. components 1, 3 or 4
// (grey, RGB, Adobe CMYK).
QByteArray makeJpeg(int w, int h, int components, const std::array<unsigned char, 4> &pixel, bool noisy = false)
{
    // libjpeg's standard error manager is used. jpeg_mem_dest allocates `mem` as it writes; the
    // bytes are copied into the result before `mem` is freed.
    jpeg_compress_struct c {};
    jpeg_error_mgr err {};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = components;
    // jpeg_set_defaults reads in_color_space, so the colour space is set before the defaults are
    // applied.
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(w * components));
    for (int x = 0; x < w; ++x)
        for (int k = 0; k < components; ++k)
            row[static_cast<size_t>(x * components + k)] = pixel[static_cast<size_t>(k)];
    while (c.next_scanline < c.image_height) {
        // Noisy rows vary each byte with its position and scanline. This keeps the data from
        // compressing well, giving a larger file for the truncation test.
        if (noisy) {
            for (size_t i = 0; i < row.size(); ++i)
                row[i] = static_cast<unsigned char>(i * 37 + c.next_scanline * 11);
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    QByteArray out(reinterpret_cast<const char *>(mem), static_cast<qsizetype>(size));
    jpeg_destroy_compress(&c);
    free(mem);
    return out;
}

// Saves the image in the named format through a buffer. If the save fails, the bytes are empty.
QByteArray encode(const QImage &img, const char *format)
{
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    img.save(&b, format);
    return bytes;
}

// Two 1x1 frames, white then black, looping.
QByteArray twoFrameGif()
{
    return QByteArray("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00", 19)
        + QByteArray("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19)
        + QByteArray("\x21\xf9\x04\x00\x0a\x00\x00\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00", 23)
        + QByteArray("\x21\xf9\x04\x00\x0a\x00\x00\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x4c\x01\x00", 23)
        + QByteArray("\x3b", 1);
}

// Compares only red, green and blue, within a tolerance that allows for JPEG loss.
bool near(QRgb a, QRgb b, int tolerance = 12)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

class ImageLoadTest : public ::testing::Test {
protected:
    testing_support::TempProgramDir dir {{.withDatabase = false, .withLog = false}};
    ImageControl image;
};

TEST_F(ImageLoadTest, EachTypeLoadsByItsContent)
{
    QImage red(8, 6, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    struct Case {
        const char *name;
        QByteArray bytes;
        QSize size;
        QRgb colour;
    };
    const Case cases[] = {
        {"photo.bmp", encode(red, "BMP"), {8, 6}, qRgb(255, 0, 0)},
        {"photo.jpg", makeJpeg(16, 8, 3, {0, 0, 255, 0}), {16, 8}, qRgb(0, 0, 255)},
        {"grey.jpg", makeJpeg(4, 4, 1, {128, 0, 0, 0}), {4, 4}, qRgb(128, 128, 128)},
        // Adobe CMYK is stored inverted: full magenta and yellow ink give red.
        {"cmyk.jpg", makeJpeg(4, 4, 4, {255, 0, 0, 255}), {4, 4}, qRgb(255, 0, 0)},
        {"face.png", encode(red, "PNG"), {8, 6}, qRgb(255, 0, 0)},
        // A PNG whose extension names no picture format still loads.
        {"face.dat", encode(red, "PNG"), {8, 6}, qRgb(255, 0, 0)},
        // A bitmap named like a JPEG is a bitmap.
        {"bmp.jpg", encode(red, "BMP"), {8, 6}, qRgb(255, 0, 0)},
    };
    for (const Case &c : cases) {
        // Cleared so the size and colour checked come from this load alone.
        image.clearPicture();
        dir.writeFile(QString::fromLatin1(c.name), c.bytes);
        EXPECT_TRUE(LoadImageToTImage(dir.file(QString::fromLatin1(c.name)), &image)) << c.name;
        EXPECT_EQ(image.picture().size(), c.size) << c.name;
        EXPECT_TRUE(near(image.picture().pixel(1, 1), c.colour))
            << c.name << " " << std::hex << image.picture().pixel(1, 1);
        EXPECT_FALSE(image.isAnimating()) << c.name;
    }
}

TEST_F(ImageLoadTest, NothingToShowLeavesThePictureAsItWas)
{
    QImage blue(3, 3, QImage::Format_RGB32);
    blue.fill(qRgb(0, 0, 255));
    image.setPicture(blue);
    struct Case {
        const char *name;
        QByteArray bytes;
        bool result;
    };
    // Empty, one-byte and unsupported files return true and show nothing. Damaged data of a known
    // type returns false. In every case the blue picture remains.
    const Case cases[] = {
        {"empty.jpg", {}, true},
        {"one.jpg", "B", true}, // one byte: no type, no failure
        {"tiff.tif", "II*\0", true}, // a type the control does not show
        {"bad.jpg", QByteArray("\xFF\xD8\xFF\xE0 not really a jpeg", 22), false},
        {"bad.bmp", "BM broken", false},
        {"bad.png", QByteArray("\x89PNG\r\n\x1a\n...", 11), false},
        {"bad.gif", "GIF89a", false},
    };
    for (const Case &c : cases) {
        dir.writeFile(QString::fromLatin1(c.name), c.bytes);
        EXPECT_EQ(LoadImageToTImage(dir.file(QString::fromLatin1(c.name)), &image), c.result) << c.name;
        EXPECT_EQ(image.picture(), blue) << c.name;
    }
    EXPECT_TRUE(LoadImageToTImage(dir.file(QStringLiteral("missing.jpg")), &image));
    EXPECT_EQ(image.picture(), blue);
}

TEST_F(ImageLoadTest, AnimatedGifRunsAndOutlivesItsFile)
{
    dir.writeFile(QStringLiteral("wait.gif"), twoFrameGif());
    // The name differs in case from the file written above.
    ASSERT_TRUE(LoadImageToTImage(QStringLiteral("WAIT.GIF"), &image)); // found without regard to case
    ASSERT_NE(image.movie(), nullptr);
    EXPECT_TRUE(image.isAnimating());
    EXPECT_EQ(image.movie()->frameCount(), 2);
    EXPECT_EQ(image.picture().size(), QSize(1, 1));
    EXPECT_TRUE(near(image.picture().pixel(0, 0), qRgb(255, 255, 255)));
    // The movie still steps to its black second frame after the file is removed.
    QFile::remove(dir.file(QStringLiteral("wait.gif")));
    EXPECT_TRUE(image.movie()->jumpToFrame(1));
    EXPECT_TRUE(near(image.movie()->currentImage().pixel(0, 0), qRgb(0, 0, 0)));

    // A still picture replaces the animation.
    QImage red(2, 2, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    image.setPicture(red);
    EXPECT_EQ(image.movie(), nullptr);
    EXPECT_FALSE(image.isAnimating());
}

TEST(DecodeJpeg, RefusesWhatIsNoJpeg)
{
    // An empty input, a bare start marker and plain text all give a null image.
    EXPECT_TRUE(DecodeJpeg({}).isNull());
    EXPECT_TRUE(DecodeJpeg("\xFF\xD8").isNull());
    EXPECT_TRUE(DecodeJpeg("plain text").isNull());
    const QByteArray good = makeJpeg(32, 32, 3, {10, 200, 30, 0});
    EXPECT_FALSE(DecodeJpeg(good).isNull());
    // A file cut short in its picture data still shows what arrived, as a browser would.
    const QByteArray noisy = makeJpeg(64, 64, 3, {}, true);
    ASSERT_GT(noisy.size(), 2000);
    // With 500 bytes cut from the end, the image still decodes at its full 64x64 size.
    EXPECT_EQ(DecodeJpeg(noisy.left(noisy.size() - 500)).size(), QSize(64, 64));
}

} // namespace
