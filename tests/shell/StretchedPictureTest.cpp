#include "client/shell/StretchedPicture.h"
#include "client/widgets/FormPicture.h"
#include "tests/support/TempProgramDir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

namespace {

const QSize kSize(300, 200);

// A picture whose every pixel depends on where it is, so a wrong or stale copy shows.
void writePicture(const QString &path, int seed)
{
    QImage image(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 4 + seed) % 256, (y * 5 + seed) % 256, (x + y + seed) % 256));
    ASSERT_TRUE(image.save(path, "PNG"));
}

QImage expected(const QString &path, const QSize &size)
{
    return loadFormPicture(path, nullptr)
        .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB888);
}

QImage shownAt(const QString &path, const QSize &size)
{
    StretchedPicture picture;
    picture.resize(size);
    picture.setFile(path);
    return picture.shown();
}

QString copyOf(const testing_support::TempProgramDir &dir, const QSize &size)
{
    return dir.file(QStringLiteral("Temp/stretched-%1x%2.rgb").arg(size.width()).arg(size.height()));
}

} // namespace

// The stretched picture a start made is taken by the next start only while it is what the file
// would give: the same file, unchanged, at the same size, and the copy whole.
TEST(StretchedPictureTest, KeptCopyIsTakenOnlyWhileItIsWhatTheFileGives)
{
    const testing_support::TempProgramDir dir({.withDatabase = false, .withLog = false});
    const QString path = dir.file(QStringLiteral("background.png"));
    writePicture(path, 0);

    // Made from the file, and kept.
    EXPECT_EQ(shownAt(path, kSize), expected(path, kSize));
    const QString copy = copyOf(dir, kSize);
    ASSERT_TRUE(QFile::exists(copy));

    // Taken: a copy changed behind the program's back shows, so the file was not read again.
    QFile file(copy);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray bytes = file.readAll();
    const qsizetype pixels = bytes.indexOf('\n') + 1;
    file.seek(pixels);
    file.write(QByteArray(3, char(0x7f)));
    file.close();
    QImage marked = expected(path, kSize);
    marked.setPixel(0, 0, qRgb(0x7f, 0x7f, 0x7f));
    EXPECT_EQ(shownAt(path, kSize), marked);

    struct Case {
        const char *name;
        std::function<void()> change;
        QSize size;
    };
    const Case cases[] = {
        {"another size", [] {}, QSize(120, 90)},
        {"file changed",
            [&] {
                writePicture(path, 77);
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                f.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
            },
            kSize},
        {"copy cut short",
            [&] {
                QFile f(copy);
                ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                f.resize(f.size() / 2);
            },
            kSize},
        {"copy of another file",
            [&] {
                QFile f(copy);
                ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                f.write("other.png|");
            },
            kSize},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        EXPECT_EQ(shownAt(path, c.size), expected(path, c.size));
        // And kept again for the next start.
        EXPECT_EQ(shownAt(path, c.size), expected(path, c.size));
    }

    // A missing file shows nothing and keeps nothing.
    const QString missing = dir.file(QStringLiteral("gone.png"));
    EXPECT_TRUE(shownAt(missing, QSize(50, 50)).isNull());
    EXPECT_FALSE(QFile::exists(copyOf(dir, QSize(50, 50))));
}

// A symbolic link standing at the copy's name is replaced, never written through: the file it
// points to, outside the Temp folder, keeps its bytes.
TEST(StretchedPictureTest, CopyIsNotWrittenThroughALinkAtItsName)
{
    const testing_support::TempProgramDir dir({.withDatabase = false, .withLog = false});
    const QString path = dir.file(QStringLiteral("background.png"));
    writePicture(path, 0);
    const QString outside = dir.file(QStringLiteral("outside.txt"));
    dir.writeFile(QStringLiteral("outside.txt"), "not the program's");
    const QString copy = copyOf(dir, kSize);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(copy).absolutePath()));
    ASSERT_TRUE(QFile::link(outside, copy));

    EXPECT_EQ(shownAt(path, kSize), expected(path, kSize));
    EXPECT_EQ(dir.readFile(QStringLiteral("outside.txt")), QByteArray("not the program's"));
    EXPECT_FALSE(QFileInfo(copy).isSymLink());
    EXPECT_EQ(QDir(QFileInfo(copy).absolutePath()).entryList(QDir::Files), QStringList {QFileInfo(copy).fileName()});
    // And the copy made in its place is taken by the next start.
    EXPECT_EQ(shownAt(path, kSize), expected(path, kSize));
}
