#include "client/package/CswPackage.h"
#include "client/data/Global.h"
#include "client/package/CswPackageWriter.h"
#include "platform/base/Ansi.h"
#include "tests/support/PackageBytes.h"
#include "tests/support/TempProgramDir.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace package_bytes;

namespace {

class CswPackageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetGlobals();
        out = program.path() + QStringLiteral("/PreviewTemp");
    }
    void TearDown() override { resetGlobals(); }

    // Takes the bytes by value, so the QBuffer reads a QByteArray that lives for the whole call.
    CswResult unpack(QByteArray bytes)
    {
        QBuffer b(&bytes);
        b.open(QIODevice::ReadOnly);
        return UnpackCswPackage(b, out);
    }
    CswResult unpackToStream(QByteArray bytes, QByteArray &xml)
    {
        QBuffer b(&bytes);
        b.open(QIODevice::ReadOnly);
        return UnpackCswPackageToStream(b, out, xml);
    }
    // The log file is decoded with base::fromAnsi before searching, so logged entry names can be
    // compared as QStrings.
    QString errorLog() const { return base::fromAnsi(program.readFile(QStringLiteral("log/error.log"))); }

    testing_support::TempProgramDir program {{.withDatabase = false, .withLog = true}};
    QString out;
};

TEST_F(CswPackageTest, HeaderBytesAreExact)
{
    TCswFileInfo h;
    h.cMarker = QStringLiteral("ab");
    h.cTitle = QStringLiteral("中");
    h.cGrade = 1;
    h.cSubject = 2;
    h.cVersion = 3;
    // 255 tests the top of cColume's one-byte range.
    h.cColume = 255;
    h.cFileId = QStringLiteral("7");
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    CswPackageWriter w(b);
    ASSERT_TRUE(w.writeHeader(h));
    // An empty body with zero entries must still be written as a complete zlib stream.
    ASSERT_TRUE(w.beginBody({}, 0));
    ASSERT_TRUE(w.finish());

    // The first 18 bytes must match exactly. They are compared as hex text so that a mismatch
    // prints readable bytes.
    const QByteArray expected("\x02"
                              "a\0b\0"
                              "\x00"
                              "\x00"
                              "\x00"
                              "\x01"
                              "\x2D\x4E"
                              "\x01\x02\x03\xFF"
                              "\x01"
                              "7\0",
        18);
    ASSERT_GT(bytes.size(), expected.size());
    EXPECT_EQ(bytes.left(expected.size()).toHex(' '), expected.toHex(' '));
    // The body is one zlib stream: deflate method, window 32K, and a header check that divides by 31.
    const quint8 cmf = quint8(bytes[expected.size()]), flg = quint8(bytes[expected.size() + 1]);
    EXPECT_EQ(cmf, 0x78);
    EXPECT_EQ((cmf * 256 + flg) % 31, 0);
    // An empty body inflates to an empty content name and a zero count.
    EXPECT_EQ(bytes.mid(expected.size()), zlib(QByteArray("\0\0", 2)));
}

TEST_F(CswPackageTest, HeaderTextsOfEveryLengthReadWhole)
{
    // 254 wide units plus one ASCII character make 255, the most a header text may hold; a 256th
    // unit is refused below.
    const QString longest = QString(254, QChar(u'学')) + QLatin1Char('x');
    TCswFileInfo h = sampleInfo(QStringLiteral("卷子12"));
    h.cMarker = longest;
    // An empty date checks that a zero-length text reads back empty.
    h.cDate.clear();
    h.cMaker = QString(255, QLatin1Char('m'));
    // The bytes after the header are not a zlib stream, which shows that ReadCswFileInfo never
    // inflates the body.
    QByteArray bytes = header(h) + QByteArray("garbage, not a zlib stream");
    QBuffer b(&bytes);
    b.open(QIODevice::ReadOnly);
    b.seek(5); // the header is always read from the start
    TCswFileInfo read;
    ASSERT_TRUE(ReadCswFileInfo(b, read));
    EXPECT_EQ(read, h);
    EXPECT_EQ(read.cMarker.size(), 255);
    EXPECT_EQ(b.pos(), header(h).size()); // left after the header; the body is not looked at

    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    CswPackageWriter w(sink);
    h.cTitle = longest + QLatin1Char('!');
    EXPECT_FALSE(w.writeHeader(h)); // 256 units cannot be stored
}

TEST_F(CswPackageTest, HeaderCutShortIsAnErrorAtEveryPoint)
{
    const QByteArray full = package(sampleInfo(), {{QStringLiteral("a.txt"), "x"}});
    const int headerSize = int(header(sampleInfo()).size());
    // The cuts fall at the very start, inside the first text, and just short of the header's end.
    // Each must fail both the header reader and a full unpack.
    for (int cut : {0, 1, 2, 9, headerSize - 4, headerSize - 1}) {
        SCOPED_TRACE(cut);
        QByteArray bytes = full.left(cut);
        QBuffer b(&bytes);
        b.open(QIODevice::ReadOnly);
        TCswFileInfo info;
        EXPECT_FALSE(ReadCswFileInfo(b, info));
        EXPECT_FALSE(unpack(full.left(cut)));
        // A failed unpack must leave g_CurFileId unset.
        EXPECT_EQ(g_CurFileId.get(), QString());
    }
    // With a short header, the output folder is not even created.
    EXPECT_FALSE(QDir(out).exists());
}

TEST_F(CswPackageTest, RoundTripWritesEveryEntryAndSetsTheCurrentItem)
{
    // An older, longer a.txt at the target checks that unpacking replaces the file instead of
    // overwriting only its start, which would leave the old tail behind.
    QDir().mkpath(out + QStringLiteral("/123"));
    QFile old(out + QStringLiteral("/123/a.txt"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older and longer file");
    old.close();

    // 300 KiB from a multiply-and-shift pattern give a large entry that is not all one byte.
    QByteArray big(300 * 1024, Qt::Uninitialized);
    for (int i = 0; i < big.size(); ++i)
        big[i] = char((unsigned(i) * 7919u) >> 3);
    const QString pkg = program.path() + QStringLiteral("/csw/p.csw");
    // The entry names mix backslash and slash separators and non-ASCII folders. Both separators
    // become subfolders under file id 123, the id used by sampleInfo.
    ASSERT_TRUE(WriteCswPackage(pkg, sampleInfo(),
        {{QStringLiteral("a.txt"), "new", {}}, {QStringLiteral("Pic\\图片.png"), big, {}},
            {QStringLiteral("empty.bin"), {}, {}}, {QStringLiteral("声音/读音.mp3"), "sound", {}}}));
    QFile f(pkg);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    ASSERT_TRUE(UnpackCswPackage(f, out));

    EXPECT_EQ(filesBelow(out),
        QStringList({QStringLiteral("123/Pic/图片.png"), QStringLiteral("123/a.txt"), QStringLiteral("123/empty.bin"),
            QStringLiteral("123/声音/读音.mp3")}));
    EXPECT_EQ(readAll(out + QStringLiteral("/123/a.txt")), "new");
    EXPECT_EQ(readAll(out + QStringLiteral("/123/Pic/图片.png")), big);
    EXPECT_TRUE(QFileInfo(out + QStringLiteral("/123/empty.bin")).exists());
    EXPECT_EQ(QFileInfo(out + QStringLiteral("/123/empty.bin")).size(), 0);
    // Unpacking copies grade, subject and column from the header into the user and current-item
    // globals.
    EXPECT_EQ(g_UserInfo.get().g_grade, 9);
    EXPECT_EQ(g_CurSubject.load(), 2);
    EXPECT_EQ(g_CurColumn.load(), 5);
    EXPECT_EQ(g_CurFileId.get(), QStringLiteral("123"));
}

TEST_F(CswPackageTest, ZeroEntriesStillSetTheCurrentItem)
{
    // A body with zero entries still counts as success and still sets the globals.
    ASSERT_TRUE(unpack(package(sampleInfo(QStringLiteral("88")), {})));
    EXPECT_EQ(g_CurFileId.get(), QStringLiteral("88"));
    EXPECT_EQ(g_CurColumn.load(), 5);
    EXPECT_TRUE(filesBelow(out).isEmpty());
}

TEST_F(CswPackageTest, ToStreamKeepsTheLastXmlEntryOffDisk)
{
    QByteArray xml("stale");
    // Both XML entries are kept off disk whatever the case of .xml, and xml ends up holding the
    // last one, second.xml, in place of "stale".
    ASSERT_TRUE(unpackToStream(package(sampleInfo(),
                                   {{QStringLiteral("x\\first.XML"), "<a/>"}, {QStringLiteral("pic.png"), "png"},
                                       {QStringLiteral("second.xml"), "<b/>"}}),
        xml));
    EXPECT_EQ(xml, "<b/>");
    EXPECT_EQ(filesBelow(out), QStringList({QStringLiteral("123/pic.png")}));
    EXPECT_TRUE(QFileInfo(out + QStringLiteral("/123/x")).isDir()); // folders are still made
}

TEST_F(CswPackageTest, EntryNamesThatLeaveTheirFolderAreLoggedAndSkipped)
{
    // Each of these must be refused: parent steps, absolute and drive-relative paths, an embedded
    // NUL, empty and "." names, and a network share path.
    const QString names[] = {QStringLiteral("..\\escape.txt"), QStringLiteral("a/../../escape.txt"),
        QStringLiteral("/tmp/escape.txt"), QStringLiteral("C:\\escape.txt"), QStringLiteral("c:escape.txt"),
        QStringLiteral("bad") + QChar(0) + QStringLiteral(".txt"), QString(), QStringLiteral("."),
        QStringLiteral("\\\\server\\share")};
    QList<RawEntry> entries;
    for (const QString &n : names)
        entries.append({n, "evil"});
    entries.append({QStringLiteral("ok.txt"), "fine"});
    ASSERT_TRUE(unpack(package(sampleInfo(), entries)));
    // The listing covers the whole program folder, so an entry that escaped into any sibling
    // folder would show up here.
    EXPECT_EQ(filesBelow(program.path()),
        QStringList({QStringLiteral("PreviewTemp/123/ok.txt"), QStringLiteral("log/error.log")}));
    const QString log = errorLog();
    // The log holds one line naming the routine for each refused entry.
    EXPECT_EQ(log.count(QStringLiteral("UnpackCswPackage")), int(std::size(names)));
    EXPECT_TRUE(log.contains(QStringLiteral("..\\escape.txt")));
    // The NUL is logged as the two characters \0, so the log line stays readable.
    EXPECT_TRUE(log.contains(QStringLiteral("bad\\0.txt")));
}

TEST_F(CswPackageTest, AFileIdThatLeavesTheFolderRefusesThePackage)
{
    // Unlike a bad entry name, which is only skipped, a bad file id refuses the whole package,
    // since every entry would land outside out.
    for (const QString &id :
        {QStringLiteral(".."), QStringLiteral("../up"), QStringLiteral("/abs"), QStringLiteral("D:\\x")}) {
        SCOPED_TRACE(id.toStdString());
        QByteArray xml;
        EXPECT_FALSE(unpack(package(sampleInfo(id), {{QStringLiteral("a.txt"), "x"}})));
        EXPECT_FALSE(unpackToStream(package(sampleInfo(id), {{QStringLiteral("a.xml"), "<a/>"}}), xml));
        // The stream variant refuses as well and leaves xml empty.
        EXPECT_TRUE(xml.isEmpty());
    }
    EXPECT_EQ(filesBelow(program.path()), QStringList({QStringLiteral("log/error.log")}));
    EXPECT_EQ(g_CurFileId.get(), QString());
}

// Damaged packages: the routine fails, entries before the damage stay, the entry being
// written leaves no trace (nor its temporary file), and an older file of that name survives.
// Where the damage is only found at the stream's end, entries may or may not be written
// first, depending on how much one inflate step sees.
TEST_F(CswPackageTest, DamagedBodiesFailWithoutHalfWrittenFiles)
{
    QByteArray big(200 * 1024, Qt::Uninitialized);
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 31 + (i >> 9));
    const QList<RawEntry> good = {{QStringLiteral("first.txt"), "first"}, {QStringLiteral("big.bin"), big}};
    const QByteArray head = header(sampleInfo());
    // stream is the complete zlib body; the cases below cut it or alter it at chosen points.
    const QByteArray stream = zlib(body(good));
    const QString first = QStringLiteral("first.txt"), second = QStringLiteral("big.bin");

    struct Case {
        const char *what;
        QByteArray bytes;
        QStringList mustRemain;
        bool foundAtEnd = false; // entries may be complete before the damage shows
    } cases[] = {
        {"garbage after the header", head + QByteArray("this is not deflate data at all, not even close"), {}},
        {"nothing after the header", head, {}},
        {"stream cut inside the second entry", head + stream.left(stream.size() / 2), {first}},
        {"stream cut before its checksum", head + stream.left(stream.size() - 4), {}, true},
        {"checksum wrong", head + stream.left(stream.size() - 1) + char(stream.back() ^ 0x55), {}, true},
        {"size past the end of the body", package(sampleInfo(), {good[0], {second, "short", 1000}}), {first}},
        {"negative size", package(sampleInfo(), {good[0], {second, "", -1}}), {first}},
        {"more entries announced than present", package(sampleInfo(), good, 3), {first, second}},
        {"body ends inside an entry name",
            head
                + zlib(body({}, 1)
                    + QByteArray("\x05"
                                 "a\0",
                        3)),
            {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty out with an older big.bin in place, to see that only a
        // finished entry replaces it.
        QDir(out).removeRecursively();
        QDir().mkpath(out + QStringLiteral("/123"));
        QFile old(out + QStringLiteral("/123/big.bin"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("older");
        old.close();

        const CswResult r = unpack(c.bytes);
        EXPECT_FALSE(r);
        EXPECT_FALSE(r.error.isEmpty());
        const QStringList left = filesBelow(out);
        for (const QString &f : left)
            EXPECT_TRUE(f == QStringLiteral("123/") + first || f == QStringLiteral("123/") + second) << f.toStdString();
        for (const QString &f : c.mustRemain)
            EXPECT_TRUE(left.contains(QStringLiteral("123/") + f)) << f.toStdString();
        if (left.contains(QStringLiteral("123/") + first)) {
            EXPECT_EQ(readAll(out + QStringLiteral("/123/first.txt")), "first");
        }
        // Only a complete entry replaces the older file.
        const QByteArray bigNow = readAll(out + QStringLiteral("/123/big.bin"));
        // big.bin may hold the new bytes when it was complete or when the damage shows only at the
        // end; in the end case it may also still be old. In every other case it must still hold
        // "older".
        if (c.mustRemain.contains(second) || c.foundAtEnd) {
            EXPECT_TRUE(bigNow == big || (c.foundAtEnd && bigNow == "older"));
        } else {
            EXPECT_EQ(bigNow, "older");
        }
    }
}

// Unpacked for showing: the same files and XML as the streaming unpack once the files are
// written, the entries found in memory by the names a page gives, and nothing written from
// a damaged package.
TEST_F(CswPackageTest, UnpackedForShowingHoldsTheEntriesAndWritesTheSameFiles)
{
    // paper.XML goes to xml and is not held for find. The escaping name is skipped. The two
    // pictures differ only in folder case. a.txt appears twice, and the later copy wins both on
    // disk and in memory.
    const QList<RawEntry> entries = {{QStringLiteral("x\\paper.XML"), "<a/>"}, {QStringLiteral("Pic\\P1.png"), "one"},
        {QStringLiteral("..\\escape.txt"), "evil"}, {QStringLiteral("pic\\p2.png"), "two"},
        {QStringLiteral("a.txt"), "old"}, {QStringLiteral("a.txt"), "new"}};
    QByteArray bytes = package(sampleInfo(), entries);
    QByteArray streamed;
    ASSERT_TRUE(unpackToStream(bytes, streamed));
    const QStringList files = filesBelow(out);
    QDir(out).removeRecursively();
    // Globals are reset so that CswUnpacked::open must set g_CurFileId itself.
    resetGlobals();

    QBuffer b(&bytes);
    b.open(QIODevice::ReadOnly);
    QByteArray xml;
    {
        // The block ends the CswUnpacked object's life before a.txt is checked once more below.
        CswUnpacked unpacked;
        ASSERT_TRUE(unpacked.open(b, out, xml));
        EXPECT_EQ(xml, streamed);
        EXPECT_EQ(g_CurFileId.get(), QStringLiteral("123"));
        EXPECT_EQ(unpacked.itemFolder(), out + QStringLiteral("/123"));
        const struct {
            const char *name;
            const char *held; // null: not held
        } lookups[] = {{"Pic\\P1.png", "one"}, {"pic/p1.PNG", "one"}, {"PIC\\P2.png", "two"}, {"a.txt", "new"},
            {"./a.txt", "new"}, {"x\\paper.xml", nullptr}, {"..\\escape.txt", nullptr}, {"missing.png", nullptr}};
        for (const auto &l : lookups) {
            SCOPED_TRACE(l.name);
            const QByteArray *held = unpacked.find(QString::fromUtf8(l.name));
            ASSERT_EQ(held != nullptr, l.held != nullptr);
            if (held) {
                EXPECT_EQ(*held, QByteArray(l.held));
            }
        }
        // The file list is compared only after waitForFiles returns true, and it then matches the
        // streaming unpack's list.
        EXPECT_TRUE(unpacked.waitForFiles());
        EXPECT_EQ(filesBelow(out), files);
        EXPECT_TRUE(QFileInfo(out + QStringLiteral("/123/x")).isDir());
    }
    EXPECT_EQ(readAll(out + QStringLiteral("/123/a.txt")), "new");

    QDir(out).removeRecursively();
    // Cutting the last 3 bytes damages the checksum at the stream's end. open must fail and leave
    // nothing on disk, not even entries that came before the damage.
    QByteArray damaged = bytes.left(bytes.size() - 3);
    QBuffer d(&damaged);
    d.open(QIODevice::ReadOnly);
    CswUnpacked unpacked;
    EXPECT_FALSE(unpacked.open(d, out, xml));
    EXPECT_TRUE(filesBelow(out).isEmpty());
}

TEST_F(CswPackageTest, ReadCswFileInfoIgnoresADamagedBody)
{
    // A body of repeated bytes that is no zlib stream.
    QByteArray bytes = header(sampleInfo()) + QByteArray(40, '\xAB');
    QBuffer b(&bytes);
    b.open(QIODevice::ReadOnly);
    TCswFileInfo info;
    ASSERT_TRUE(ReadCswFileInfo(b, info));
    EXPECT_EQ(info, sampleInfo());
    // Reading the header alone changes no current-item global.
    EXPECT_EQ(g_CurFileId.get(), QString());
}

TEST_F(CswPackageTest, WriterRefusesWhatTheReaderCouldNotReadBack)
{
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    {
        CswPackageWriter w(sink);
        ASSERT_TRUE(w.writeHeader(sampleInfo()));
        // Announcing 256 entries is refused.
        EXPECT_FALSE(w.beginBody({}, 256));
    }
    {
        CswPackageWriter w(sink);
        ASSERT_TRUE(w.writeHeader(sampleInfo()));
        ASSERT_TRUE(w.beginBody({}, 1));
        // A negative entry size is refused before any content is written.
        EXPECT_FALSE(w.beginEntry(QStringLiteral("a"), -1));
    }
    {
        CswPackageWriter w(sink);
        ASSERT_TRUE(w.writeHeader(sampleInfo()));
        ASSERT_TRUE(w.beginBody({}, 1));
        ASSERT_TRUE(w.beginEntry(QStringLiteral("a"), 3));
        EXPECT_FALSE(w.writeContent("abcd")); // more than the size
    }
    {
        CswPackageWriter w(sink);
        ASSERT_TRUE(w.writeHeader(sampleInfo()));
        ASSERT_TRUE(w.beginBody({}, 2));
        ASSERT_TRUE(w.addEntry(QStringLiteral("a"), "x"));
        EXPECT_FALSE(w.finish()); // one entry short
    }
    {
        CswPackageWriter w(sink);
        ASSERT_TRUE(w.writeHeader(sampleInfo()));
        ASSERT_TRUE(w.beginBody({}, 1));
        // A 256-unit entry name is refused, as header texts of that length are.
        EXPECT_FALSE(w.addEntry(QString(256, QLatin1Char('n')), "x"));
    }
    QList<CswEntry> tooMany;
    for (int i = 0; i < 256; ++i)
        tooMany.append({QString::number(i), {}, {}});
    const QString path = program.path() + QStringLiteral("/many.csw");
    // The whole-file writer refuses 256 entries and leaves no file at path.
    EXPECT_FALSE(WriteCswPackage(path, sampleInfo(), tooMany));
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(CswPackageTest, PackedFolderUnpacksToTheSameFiles)
{
    const QString src = program.path() + QStringLiteral("/src");
    QDir().mkpath(src + QStringLiteral("/图/sub"));
    for (const auto &[name, content] :
        {std::pair {"a.xml", QByteArray("<paper/>")}, std::pair {"图/sub/b.png", QByteArray(70000, 'b')}}) {
        QFile f(src + QLatin1Char('/') + QString::fromUtf8(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    const QString pkg = program.path() + QStringLiteral("/p.csw");
    // PackCswFolder stores each file under src by its relative path, and unpacking recreates the
    // same tree under file id 9.
    ASSERT_TRUE(PackCswFolder(src, sampleInfo(QStringLiteral("9")), pkg));
    QFile f(pkg);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    ASSERT_TRUE(UnpackCswPackage(f, out));
    EXPECT_EQ(filesBelow(out), QStringList({QStringLiteral("9/a.xml"), QStringLiteral("9/图/sub/b.png")}));
    EXPECT_EQ(readAll(out + QStringLiteral("/9/图/sub/b.png")), QByteArray(70000, 'b'));
}

} // namespace
