#pragma once

// The files of the log folder: each record appended whole, each file bounded.

#include <QString>

// Past this size a log file is moved to its one older copy before the next record, so a
// log name never holds more than twice this on the disk (a single larger record excepted).
constexpr qint64 kLogFileLimit = 4 * 1024 * 1024;

// The bound in force: kLogFileLimit unless a test set another (0 restores it).
qint64 logFileLimit();
void setLogFileLimit(qint64 bytes);

// The name of a log file's older copy: ".1" before the extension, so it opens as the file
// does ("Download.log" -> "Download.1.log", "GetTableInfo" -> "GetTableInfo.1").
QString olderLogName(const QString &fileName);

// Appends record, in the ANSI code page, to fileName below dir (found without regard to
// case), first moving the file to its older copy when the record would take it past the
// bound. Records are serialised, the move included, also with other programs writing in
// the same folder (a lock on the folder itself; no file is added). A program that holds that
// lock and does not let go (stopped, or stuck on a hung disk) is waited for 1.5 s at most,
// once: until the lock is free again, records are appended without it and without moves,
// which standard error is told once. A record that cannot be written goes to standard error
// with the reason, and the result is false.
bool appendLogRecord(const QString &dir, const QString &fileName, const QString &record);
