// Unpacking a 50 MB package of 200 entries to disk, against plain zlib inflating the same
// body in memory. Prints both throughputs (of unpacked bytes) and their ratio.
#include "bench/support/Median.h"
#include "client/package/CswPackage.h"
#include "platform/compose/PackageReader.h"
#include "platform/compose/PackageWriter.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>
#include <zlib.h>

namespace {

using bench::median;

// 50,000,000 / 200 = 250,000 bytes per entry, so 50 MB unpacked in total.
constexpr int kEntries = 200;
constexpr qsizetype kEntrySize = 50 * 1000 * 1000 / kEntries;
// An odd count, so the median is a single measured run.
constexpr int kRuns = 7;

// Text of words drawn from a made-up vocabulary, with a sprinkle of raw bytes: compresses
// about as well as paper XML with a few pictures, and not trivially.
QByteArray entryContent(std::mt19937 &rng, const std::vector<QByteArray> &words)
{
    QByteArray out;
    out.reserve(kEntrySize + 16);
    // Indices 0 to words.size() − 1; byte gives values 0 to 255.
    std::uniform_int_distribution<size_t> pick(0, words.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    while (out.size() < kEntrySize) {
        // About one step in 48 appends 24 random bytes. The other steps append a word and then a
        // space, or a newline about one time in 8.
        if (rng() % 48 == 0) {
            for (int i = 0; i < 24; ++i)
                out.append(char(byte(rng)));
        } else {
            out.append(words[pick(rng)]);
            out.append(rng() % 8 == 0 ? '\n' : ' ');
        }
    }
    // The last append can pass the target, so the entry is cut to exactly kEntrySize bytes.
    out.resize(kEntrySize);
    return out;
}

bool makePackage(const QString &path)
{
    // A fixed seed builds the same package on every run.
    std::mt19937 rng(20260301);
    std::vector<QByteArray> words;
    // 3000 words of 2 + rng() % 9, that is 2 to 10, lowercase letters.
    for (int i = 0; i < 3000; ++i) {
        QByteArray w;
        const int len = 2 + int(rng() % 9);
        for (int k = 0; k < len; ++k)
            w.append(char('a' + rng() % 26));
        words.push_back(w);
    }
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    TCswFileInfo info;
    info.cMarker = QStringLiteral("bench");
    info.cTitle = QStringLiteral("benchmark package");
    info.cFileId = QStringLiteral("bench");
    compose::PackageWriter w(f);
    // The header comes first, then the body, which must declare the entry count before the entries
    // are added.
    if (!w.writeHeader(info) || !w.beginBody(QStringLiteral("bench"), kEntries))
        return false;
    for (int i = 0; i < kEntries; ++i) {
        // Ten folders with backslash separators; entry 23 goes to res\3\entry23.bin.
        const QString name = QStringLiteral("res\\%1\\entry%2.bin").arg(i % 10).arg(i);
        if (!w.addEntry(name, entryContent(rng, words)))
            return false;
    }
    return bool(w.finish());
}

// The reference: the same body inflated through a buffer of the same size, output dropped.
qint64 plainInflate(const QByteArray &body)
{
    // Zero-initialising leaves the allocator fields null, so zlib uses its defaults.
    z_stream zs {};
    inflateInit(&zs);
    std::vector<unsigned char> out(256 * 1024);
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(body.constData()));
    zs.avail_in = uInt(body.size());
    qint64 total = 0;
    int ret = Z_OK;
    // Each pass refills the 256 KB buffer and counts what it produced. The loop ends at
    // Z_STREAM_END, which is success, or at any other code, which gives −1.
    while (ret == Z_OK) {
        zs.next_out = out.data();
        zs.avail_out = uInt(out.size());
        ret = inflate(&zs, Z_NO_FLUSH);
        total += qint64(out.size() - zs.avail_out);
    }
    inflateEnd(&zs);
    return ret == Z_STREAM_END ? total : -1;
}

// The format alone: the whole package read from memory, entries dropped.
bool readerOnly(QByteArray &package)
{
    // QBuffer needs a non-const array, which is why the parameter is not const.
    QBuffer in(&package);
    in.open(QIODevice::ReadOnly);
    compose::PackageReader r(in);
    TCswFileInfo info;
    if (!r.readHeader(info) || !r.openBody())
        return false;
    for (int i = 0; i < r.fileNum(); ++i) {
        QString name;
        qint64 size = 0;
        // skipContent reads past each entry's data without keeping it, so this times the format
        // and the inflating alone.
        if (!r.nextEntry(name, size) || !r.skipContent())
            return false;
    }
    return r.finish().ok();
}

// Returns −1 when the work fails; main treats any negative time as a failed run.
double seconds(const std::function<bool()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    if (!work())
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString pkg = tmp.path() + QStringLiteral("/bench.csw");
    if (!tmp.isValid() || !makePackage(pkg)) {
        std::fprintf(stderr, "cannot generate the package\n");
        return 1;
    }
    QFile f(pkg);
    f.open(QIODevice::ReadOnly);
    TCswFileInfo info;
    // Reads the header so that readAll returns the body that follows it. The plainInflate check
    // below confirms that this is one complete zlib stream and gives the unpacked size that every
    // later run must reproduce.
    ReadCswFileInfo(f, info);
    const QByteArray body = f.readAll();
    const qint64 unpacked = plainInflate(body);
    if (unpacked <= 0) {
        std::fprintf(stderr, "the generated body does not inflate\n");
        return 1;
    }

    const QString out = tmp.path() + QStringLiteral("/out");
    // The whole file, header included, is what readerOnly parses from memory.
    f.seek(0);
    QByteArray whole = f.readAll();
    // The three measurements take turns, so a slow spell of the machine hits them alike.
    std::vector<double> ours, plain, reader;
    for (int i = 0; i < kRuns; ++i) {
        QDir(out).removeRecursively(); // as the paper window empties its folder first; untimed
        ours.push_back(seconds([&] {
            QFile in(pkg);
            return in.open(QIODevice::ReadOnly) && UnpackCswPackage(in, out).ok();
        }));
        // Counts as success only if it yields the same byte count as the first inflate.
        plain.push_back(seconds([&] { return plainInflate(body) == unpacked; }));
        reader.push_back(seconds([&] { return readerOnly(whole); }));
        if (ours.back() < 0 || plain.back() < 0 || reader.back() < 0) {
            std::fprintf(stderr, "a run failed\n");
            return 1;
        }
    }
    const double oursS = median(ours), plainS = median(plain), readerS = median(reader);
    const double mb = double(unpacked) / 1e6;
    std::printf("package: %.1f MB compressed, %.1f MB in %d entries, median of %d runs\n", double(body.size()) / 1e6,
        mb, kEntries, kRuns);
    std::printf("UnpackCswPackage (file to %d files): %8.1f MB/s\n", kEntries, mb / oursS);
    std::printf("PackageReader (memory, dropped):      %8.1f MB/s\n", mb / readerS);
    std::printf("plain zlib inflate (memory, dropped): %8.1f MB/s\n", mb / plainS);
    // With the same byte count on both sides, plainS / oursS equals our throughput over plain
    // inflate's; 0.20 s against 0.25 s gives 0.80.
    std::printf("ratio of UnpackCswPackage to plain inflate: %.2f (target at least 0.80)\n", plainS / oursS);
    return 0;
}
