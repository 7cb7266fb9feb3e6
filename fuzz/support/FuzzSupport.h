#pragma once

// What every fuzz target shares: a check that stops the run with a finding, a temporary
// program folder kept for the whole process, and a look at a folder's tree.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace fuzz {

// A broken invariant is a finding: the message goes to stderr and the process aborts, so
// libFuzzer keeps the input as a crash.
[[noreturn]] void fail(const char *file, int line, const QString &message);

#define FUZZ_CHECK(condition, message)                                                                                 \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            ::fuzz::fail(__FILE__, __LINE__, QStringLiteral(#condition ": ") + (message));                             \
    } while (false)

inline QByteArray bytesOf(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Once per process: a QCoreApplication (unless the target made an application already) and
// a temporary root folder that is removed at exit.
// The program folder is set to root() + "/program" (without a log folder, so nothing is
// logged), unless the target sets it elsewhere.
void initProcess();
QString root();

// Copies the database the build delivered into the program folder; false when it is missing.
bool installDatabase();

// Every path below folder, relative to it, sorted; symbolic links are listed with a "@"
// suffix and never followed.
QStringList treeOf(const QString &folder);

// Removes everything below folder and creates it again, empty.
void freshFolder(const QString &folder);

} // namespace fuzz
