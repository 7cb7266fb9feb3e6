// Writes the delivered database: a new encrypted file from the schema and seed scripts.
#include "platform/db/Connection.h"
#include "platform/db/DatabaseKey.h"

#include <QFile>
#include <QTextStream>
#include <cstdio>

int main(int argc, char **argv)
{
    // The tool needs an output path and at least one script. It exits with 2 on wrong usage and 1
    // on any other failure.
    if (argc < 3) {
        std::fprintf(stderr, "usage: dbbuilder OUTPUT SCRIPT...\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    // The database is built into OUTPUT.tmp and renamed only after every script has run, so a
    // failed build leaves an existing OUTPUT as it was. A stale tmp file is removed first.
    const QString tmp = out + QStringLiteral(".tmp");
    QFile::remove(tmp);
    {
        db::Connection conn;
        if (!conn.create(tmp, db::databasePassword())) {
            std::fprintf(stderr, "dbbuilder: %s\n", qPrintable(conn.lastError()));
            return 1;
        }
        for (int i = 2; i < argc; ++i) {
            QFile f(QString::fromLocal8Bit(argv[i]));
            if (!f.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "dbbuilder: cannot read %s\n", argv[i]);
                return 1;
            }
            // Scripts run in argument order and are read as UTF-8.
            if (!conn.executeScript(QString::fromUtf8(f.readAll()))) {
                std::fprintf(stderr, "dbbuilder: %s: %s\n", argv[i], qPrintable(conn.lastError()));
                return 1;
            }
        }
    }
    // QFile::rename does not replace an existing file, so the old output is removed first.
    QFile::remove(out);
    if (!QFile::rename(tmp, out)) {
        std::fprintf(stderr, "dbbuilder: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
