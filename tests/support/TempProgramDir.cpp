/*
 * Builds a temporary program folder with a Data subfolder, an optional log folder and an optional
 * fresh database copy, then points the process-wide program folder at it until destruction
 * restores the saved one; the file helpers resolve paths inside the folder.
 */
#include "tests/support/TempProgramDir.h"

#include "platform/base/ProgramDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace testing_support {

TempProgramDir::TempProgramDir() : TempProgramDir(Options {}) { }

TempProgramDir::TempProgramDir(Options options)
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    m_previous = base::programDir();
    QDir root(m_dir.path());
    root.mkpath(QStringLiteral("Data"));
    if (options.withLog)
        root.mkpath(QStringLiteral("log"));
    if (options.withDatabase)
        copyDatabase();
    // The global is switched last: a throw above leaves it untouched, since a constructor that
    // throws never reaches the destructor that would restore it.
    base::setProgramDir(m_dir.path());
}

void TempProgramDir::copyDatabase() const
{
    // Made again because this can run later, after the Data folder has been replaced.
    QDir().mkpath(file(QStringLiteral("Data")));
    if (!QFile::copy(QStringLiteral(CORVELLO_BUILT_DB), databaseFile()))
        throw std::runtime_error("cannot copy the delivered database");
    // Owner read and write are set so the test can write to the copy whatever mode the source file
    // has.
    QFile::setPermissions(databaseFile(), QFile::ReadOwner | QFile::WriteOwner);
}

TempProgramDir::~TempProgramDir()
{
    base::setProgramDir(m_previous);
}

QString TempProgramDir::file(const QString &relative) const
{
    QString r = relative;
    r.replace('\\', '/');
    return m_dir.path() + '/' + r;
}

QByteArray TempProgramDir::readFile(const QString &relative) const
{
    QFile f(file(relative));
    // A missing or unreadable file gives an empty array, the same as an empty file.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void TempProgramDir::writeFile(const QString &relative, const QByteArray &bytes) const
{
    const QString p = file(relative);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write test file");
    f.write(bytes);
}

} // namespace testing_support
