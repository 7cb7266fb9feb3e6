/*
 * Tests the compressed XML file format: a four-byte little-endian length of the uncompressed text,
 * followed by a zlib stream. Expected bytes are built independently of the code under test:
 * serialise renders a pugixml document, lengthBytes writes the header and zlibOf compresses with
 * zlib. The tests cover round trips through SaveXmlCompressed, LoadXmlCompressed and
 * DecompressFileToStream, and empty documents. They also cover damaged files under the DamagedFile
 * policy that deletes or keeps them, the stated length as an upper bound, and links or folders
 * standing where the file should be.
 */
#include "client/data/CompressedXml.h"
#include "tests/support/TempProgramDir.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sstream>
#include <zlib.h>

namespace {

std::string serialise(const pugi::xml_document &doc, unsigned flags = pugi::format_default)
{
    std::ostringstream os;
    // Tab indent, the given flags and UTF-8 give the text whose byte count the saved header must
    // hold.
    doc.save(os, "\t", flags, pugi::encoding_utf8);
    return os.str();
}

QByteArray lengthBytes(quint32 n)
{
    QByteArray b(4, '\0');
    // Lowest byte first, so 5 becomes 05 00 00 00.
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    return b;
}

QByteArray zlibOf(const QByteArray &data)
{
    // compressBound gives the largest possible output. The buffer is then cut to the size
    // compress2 writes back.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    QByteArray out(static_cast<qsizetype>(size), '\0');
    compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(data.constData()),
        static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION);
    out.resize(static_cast<qsizetype>(size));
    return out;
}

// The one-space text inside q is what StatedLengthIsACap uses to check that parse_ws_pcdata keeps
// whitespace-only text.
const QByteArray kXml = "<?xml version=\"1.0\"?>\n<周错记录 week=\"2014-03-07\"><q id=\"1\"> </q></周错记录>\n";

class CompressedXmlTest : public ::testing::Test {
protected:
    QString path(const char *name) const { return dir.file(QString::fromLatin1(name)); }
    testing_support::TempProgramDir dir {{.withDatabase = false, .withLog = false}};
};

TEST_F(CompressedXmlTest, SavedDocumentLoadsBackEqual)
{
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string("<root a=\"中文\"><item n=\"1\">text</item><item n=\"2\"/></root>"));
    ASSERT_TRUE(SaveXmlCompressed(doc, path("w.xml")));

    const QByteArray file = dir.readFile(QStringLiteral("w.xml"));
    const std::string text = serialise(doc);
    ASSERT_GE(file.size(), 4);
    EXPECT_EQ(file.left(4), lengthBytes(static_cast<quint32>(text.size())));
    // 0x78 is the usual first byte of a zlib header, so the stream starts right after the length.
    EXPECT_EQ(static_cast<unsigned char>(file[4]), 0x78); // a zlib stream follows

    pugi::xml_document back;
    ASSERT_TRUE(LoadXmlCompressed(path("w.xml"), back));
    EXPECT_EQ(serialise(back), text);

    QBuffer stream;
    ASSERT_TRUE(DecompressFileToStream(path("w.xml"), stream));
    // The stream is rewound to position 0, so the caller can read from the start.
    EXPECT_EQ(stream.pos(), 0);
    EXPECT_EQ(stream.data().toStdString(), text);

    // Saving again replaces the file in place and leaves no temporary file behind.
    doc.child("root").append_child("more");
    ASSERT_TRUE(SaveXmlCompressed(doc, path("w.xml")));
    ASSERT_TRUE(LoadXmlCompressed(path("w.xml"), back));
    EXPECT_TRUE(back.child("root").child("more"));
    // Only w.xml remains in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList {QStringLiteral("w.xml")});
}

TEST_F(CompressedXmlTest, EmptyDocumentIsFourZeroBytesAndAnEmptyStream)
{
    pugi::xml_document empty;
    // Without a declaration an empty document renders as nothing. The file is then a zero length
    // plus the zlib stream of no bytes.
    ASSERT_TRUE(SaveXmlCompressed(empty, path("e.xml"), "\t", pugi::format_no_declaration));
    EXPECT_EQ(dir.readFile(QStringLiteral("e.xml")), lengthBytes(0) + zlibOf({}));
    pugi::xml_document back;
    EXPECT_TRUE(LoadXmlCompressed(path("e.xml"), back));
    EXPECT_FALSE(back.first_child());
    EXPECT_TRUE(QFile::exists(path("e.xml")));
}

TEST_F(CompressedXmlTest, EmptyDocumentSavedWithItsDeclarationLoadsBack)
{
    // Found by fuzzing: the declaration alone was saved, and the loader refused and deleted it.
    pugi::xml_document empty;
    ASSERT_TRUE(SaveXmlCompressed(empty, path("d.xml")));
    // Even with default flags, the empty document must give exactly the same bytes as the
    // no-declaration case.
    EXPECT_EQ(dir.readFile(QStringLiteral("d.xml")), lengthBytes(0) + zlibOf({}));
    pugi::xml_document back;
    EXPECT_TRUE(LoadXmlCompressed(path("d.xml"), back));
    EXPECT_TRUE(QFile::exists(path("d.xml")));
}

TEST_F(CompressedXmlTest, SaveIntoAMissingFolderFailsCleanly)
{
    pugi::xml_document doc;
    doc.append_child("a");
    // A file that cannot be created makes the save return false.
    EXPECT_FALSE(SaveXmlCompressed(doc, path("no/such/folder/w.xml")));
}

TEST_F(CompressedXmlTest, DamagedFilesReportFalseAndAreDeletedUnlessKept)
{
    const QByteArray stream = zlibOf(kXml);
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    // Cases: no bytes, fewer than four header bytes, a header with no stream, half a stream, bytes
    // that are not deflate, junk after a zero length, and the largest length over filler.
    const Case cases[] = {
        {"empty file", {}},
        {"short header", "\x10\x00\x00"},
        {"header only", lengthBytes(quint32(kXml.size()))},
        {"truncated stream", lengthBytes(quint32(kXml.size())) + stream.left(stream.size() / 2)},
        {"garbage", lengthBytes(quint32(kXml.size())) + QByteArray("this is not deflate data at all")},
        {"garbage with zero length", lengthBytes(0) + QByteArray("junk")},
        {"huge length, no stream", lengthBytes(0xFFFFFFFFu) + QByteArray(64, '\x55')},
    };
    for (const Case &c : cases) {
        // Every case runs under both policies and through both loaders. bad.xml is rewritten each
        // time because Delete removes it.
        for (const DamagedFile damaged : {DamagedFile::Delete, DamagedFile::Keep}) {
            const bool keep = damaged == DamagedFile::Keep;
            for (int loader = 0; loader < 2; ++loader) {
                dir.writeFile(QStringLiteral("bad.xml"), c.bytes);
                bool ok;
                if (loader == 0) {
                    pugi::xml_document doc;
                    ok = LoadXmlCompressed(path("bad.xml"), doc, pugi::parse_default, damaged);
                } else {
                    // The buffer starts with stale content, and a failed decompress must leave it
                    // empty.
                    QBuffer buffer;
                    buffer.setData("stale");
                    ok = DecompressFileToStream(path("bad.xml"), buffer, damaged);
                    EXPECT_TRUE(buffer.data().isEmpty()) << c.name;
                }
                EXPECT_FALSE(ok) << c.name << " loader " << loader << " keep " << keep;
                // Delete removes the file, and Keep leaves it byte for byte.
                EXPECT_EQ(QFile::exists(path("bad.xml")), keep) << c.name << " loader " << loader;
                if (keep) {
                    EXPECT_EQ(dir.readFile(QStringLiteral("bad.xml")), c.bytes) << c.name << " loader " << loader;
                }
            }
        }
    }
}

TEST_F(CompressedXmlTest, StatedLengthIsACap)
{
    // More data than stated: only the stated bytes are data.
    dir.writeFile(QStringLiteral("long.xml"), lengthBytes(5) + zlibOf(kXml));
    QBuffer buffer;
    ASSERT_TRUE(DecompressFileToStream(path("long.xml"), buffer));
    // A stated length of 5 keeps only the first five bytes, "<?xml".
    EXPECT_EQ(buffer.data(), kXml.left(5));

    // A whole, checked stream shorter than stated is taken as it is; a huge stated length
    // is never allocated up front.
    dir.writeFile(QStringLiteral("short.xml"), lengthBytes(0x7FFFFFF0u) + zlibOf(kXml));
    ASSERT_TRUE(DecompressFileToStream(path("short.xml"), buffer));
    // The stated length is near 2 GiB, yet the roughly 80 real bytes come back exactly.
    EXPECT_EQ(buffer.data(), kXml);
    pugi::xml_document doc;
    ASSERT_TRUE(LoadXmlCompressed(path("short.xml"), doc, pugi::parse_default | pugi::parse_ws_pcdata));
    // With parse_ws_pcdata, the single space inside q survives parsing.
    EXPECT_STREQ(doc.first_child().child("q").child_value(), " ");
}

TEST_F(CompressedXmlTest, UnparsableDocumentIsDeletedOnlyByTheXmlLoader)
{
    // The bytes decompress without error but never close their elements.
    const QByteArray notXml = "<open><never-closed>";
    dir.writeFile(QStringLiteral("n.xml"), lengthBytes(quint32(notXml.size())) + zlibOf(notXml));
    QBuffer buffer;
    ASSERT_TRUE(DecompressFileToStream(path("n.xml"), buffer)); // bytes are bytes
    EXPECT_EQ(buffer.data(), notXml);
    pugi::xml_document doc;
    // Only the XML loader counts a parse failure as damage: under Keep the file stays, and by
    // default it is deleted.
    EXPECT_FALSE(LoadXmlCompressed(path("n.xml"), doc, pugi::parse_default, DamagedFile::Keep));
    EXPECT_TRUE(QFile::exists(path("n.xml")));
    EXPECT_FALSE(LoadXmlCompressed(path("n.xml"), doc));
    EXPECT_FALSE(QFile::exists(path("n.xml")));
}

TEST_F(CompressedXmlTest, MissingFileIsFalseAndABadLinkLosesOnlyTheLink)
{
    pugi::xml_document doc;
    // A missing file gives false, and nothing else happens.
    EXPECT_FALSE(LoadXmlCompressed(path("missing.xml"), doc));

    dir.writeFile(QStringLiteral("target/real.xml"), "garbage!");
    ASSERT_TRUE(QFile::link(path("target/real.xml"), path("link.xml")));
    // The link points at a damaged file. Only the link is removed, and the target's bytes are
    // untouched.
    EXPECT_FALSE(LoadXmlCompressed(path("link.xml"), doc));
    EXPECT_FALSE(QFileInfo(path("link.xml")).isSymLink());
    EXPECT_EQ(dir.readFile(QStringLiteral("target/real.xml")), QByteArray("garbage!"));

    // A link to a folder is removed as a link; the folder and its files stay.
    ASSERT_TRUE(QFile::link(path("target"), path("dirlink.xml")));
    QBuffer buffer;
    EXPECT_FALSE(DecompressFileToStream(path("dirlink.xml"), buffer));
    EXPECT_FALSE(QFileInfo(path("dirlink.xml")).isSymLink());
    EXPECT_TRUE(QFileInfo(path("target/real.xml")).isFile());

    // A real folder of that name is not a file to delete.
    QDir().mkpath(path("folder.xml"));
    // A folder with the file's name fails to load and is left in place.
    EXPECT_FALSE(LoadXmlCompressed(path("folder.xml"), doc));
    EXPECT_TRUE(QFileInfo(path("folder.xml")).isDir());
}

} // namespace
