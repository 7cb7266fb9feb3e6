/*
 * Checks the path helpers on paths that mix backslash and slash. It covers the last element, the
 * folder with its trailing separator, the extension (taken only from the last element) and the
 * base name, and checks that printableName writes a NUL visibly.
 */
#include "platform/base/PathText.h"
#include "platform/base/SafePath.h"

#include <gtest/gtest.h>

TEST(PathText, SplitsAtEitherSeparator)
{
    struct Case {
        const char *path, *last, *folder, *extension, *baseName;
    };
    // Each row reads: path, last element, folder, extension, base name. A leading dot as in a/.mer
    // counts wholly as extension and leaves an empty base name, and a path ending in a separator
    // has an empty last element.
    const Case cases[] = {
        {"a\\b/c.d.jpg", "c.d.jpg", "a\\b/", ".jpg", "c.d"},
        {"pic\\face.PNG", "face.PNG", "pic\\", ".PNG", "face"},
        {"name", "name", "", "", "name"},
        {"dir.x\\name", "name", "dir.x\\", "", "name"}, // a dot in a folder is no extension
        {"a/.mer", ".mer", "a/", ".mer", ""},
        {"a\\", "", "a\\", "", ""},
        {"", "", "", "", ""},
    };
    for (const Case &c : cases) {
        const QString p = QString::fromUtf8(c.path);
        EXPECT_EQ(base::lastPathElement(p), QString::fromUtf8(c.last)) << c.path;
        EXPECT_EQ(base::pathFolder(p), QString::fromUtf8(c.folder)) << c.path;
        EXPECT_EQ(base::pathExtension(p), QString::fromUtf8(c.extension)) << c.path;
        EXPECT_EQ(base::pathBaseName(p), QString::fromUtf8(c.baseName)) << c.path;
    }
}

TEST(PathText, PrintableNameShowsNulWithoutCuttingTheRecord)
{
    // The NUL comes out as the two characters backslash and 0, so the b after it survives; other
    // characters, such as the dots of ../x, pass unchanged.
    EXPECT_EQ(base::printableName(QStringLiteral("a") + QChar(0) + QStringLiteral("b")), QStringLiteral("a\\0b"));
    EXPECT_EQ(base::printableName(QStringLiteral("../x")), QStringLiteral("../x"));
}
