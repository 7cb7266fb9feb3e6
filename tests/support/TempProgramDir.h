#pragma once

#include <QString>
#include <QTemporaryDir>

namespace testing_support {

// A throw-away program folder: a fresh copy of the delivered database in Data\, an
// optional "log" folder, and the program folder pointed at it for the test's life.
class TempProgramDir {
public:
    struct Options {
        bool withDatabase = true;
        bool withLog = true;
    };
    TempProgramDir();
    explicit TempProgramDir(Options options);
    ~TempProgramDir();

    QString path() const { return m_dir.path(); }
    QString file(const QString &relative) const; // relative may use "\\"
    QString databaseFile() const { return file(QStringLiteral("Data/Tavinor.sdb")); }
    QByteArray readFile(const QString &relative) const;
    void writeFile(const QString &relative, const QByteArray &bytes) const;
    // A fresh copy of the delivered database (again, in a folder a disk was mounted over).
    void copyDatabase() const;

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

} // namespace testing_support
