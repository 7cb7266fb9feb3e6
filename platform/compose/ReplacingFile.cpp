/*
 * Writes a file under a random sibling name, target plus ".~" plus 8 hex digits. commit() flushes
 * it, closes it and renames it over the target. The destructor calls discard(), which removes the
 * temporary file unless commit succeeded or no file was created.
 */
#include "platform/compose/ReplacingFile.h"

#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace compose {

ReplacingFile::ReplacingFile(const QString &target) : m_target(target) { }

ReplacingFile::~ReplacingFile()
{
    discard();
}

bool ReplacingFile::open()
{
    QString why;
    // Makes at most 16 attempts. NewOnly fails on a name that already exists, and only such a
    // collision triggers another try; any other error stops at once.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name
            = m_target + QStringLiteral(".~%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        m_file.setFileName(name);
        if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return true;
        why = m_file.errorString();
        const bool taken = QFile::exists(name);
        // Never leave the name of a file we did not create where discard() would remove it.
        m_file.setFileName(QString());
        if (!taken)
            break;
    }
    m_error = QStringLiteral("cannot create \"%1\": %2").arg(m_target, why);
    return false;
}

bool ReplacingFile::write(QByteArrayView data)
{
    if (m_file.write(data.data(), data.size()) == data.size())
        return true;
    m_error = QStringLiteral("cannot write \"%1\": %2").arg(m_target, m_file.errorString());
    return false;
}

bool ReplacingFile::commit()
{
    if (!m_file.isOpen()) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("\"%1\" was not opened").arg(m_target);
        return false;
    }
    if (!m_file.flush()) {
        m_error = QStringLiteral("cannot write \"%1\": %2").arg(m_target, m_file.errorString());
        return false;
    }
    // The file is closed before the rename, so all written bytes reach the renamed file.
    m_file.close();
    // rename(2) replaces an existing file in one step, which QFile::rename will not do.
    if (std::rename(QFile::encodeName(m_file.fileName()).constData(), QFile::encodeName(m_target).constData()) != 0) {
        m_error
            = QStringLiteral("cannot replace \"%1\": %2").arg(m_target, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    m_committed = true;
    return true;
}

void ReplacingFile::discard()
{
    // After a commit the temporary name has become the target. With no name set, this object
    // created no file.
    if (m_committed || m_file.fileName().isEmpty())
        return;
    if (m_file.isOpen())
        m_file.close();
    QFile::remove(m_file.fileName());
    m_file.setFileName(QString());
}

} // namespace compose
