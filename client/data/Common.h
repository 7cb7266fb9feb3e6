#pragma once

#include "platform/win/Messages.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// The line break of log records and of the texts they hold.
inline const QString kCrLf = QStringLiteral("\r\n");

// Appends one record to "log\\<fileName>" beside the program, only when that folder exists.
// Records from several threads are serialised and never torn; each file is bounded
// (client/data/LogFile.h). A record that cannot be written goes to standard error with the
// reason; only the result tells whether the record was written.
bool WriteLog(const QString &fileName, const QString &title, const QString &text);

// Modal boxes with an OK button; any thread may call them.
int ShowInfoBox(win::Handle owner, const QString &text, const QString &caption);
int ShowWarningBox(win::Handle owner, const QString &text, const QString &caption);

// Percent-encoding of a posted body (the caller passes UTF-8 or ANSI bytes). One final "&"
// is dropped; bytes below 0x21, from 0x80 up and the characters # % * < > [ ] become "%XX";
// everything else, "&", "=", "+" and "/" included, stays as it is. The platform decodes
// exactly this, so the set must not change.
QByteArray UrlEncodeAnsi(const QByteArray &s);

// Keeps the calling thread's events flowing for at least ms milliseconds of
// base::clock().tickMs(); events are processed at least once.
void DelayWithMessages(int ms);

// Subjects of a school stage: names and the matching ids, in the same order. Stage 2 has
// three subjects, stages 3 and 4 nine; other stages have no list.
std::optional<QStringList> GetSubjectNameList(int stage);
std::optional<QStringList> GetSubjectIdList(int stage);

// Whether the touch-screen marker "Tapvane.dll" lies in the program folder.
bool TouchMarkerPresent();

// The text after the last ".", or the whole text when it has none ("a.b.sky" -> "sky").
QString ExtractExtNoDot(const QString &fileName);

// Deletes a folder with its contents; a symbolic link is removed, never followed. False
// when the folder does not exist or something could not be deleted.
bool DeleteFolder(const QString &path);

// Copies the tree under src into dst (which must exist), every file name prefixed with
// prefix and existing files replaced. Sub-folders are merged into existing ones. A file
// that cannot be copied is logged and skipped; a sub-folder that cannot be created is
// reported with a message box and skipped. Symbolic links are not followed.
void CopyFolder(const QString &src, const QString &dst, const QString &prefix);

// A new test-result id: at most 16 upper-case hexadecimal digits.
QString GenerateRecordId();

// Picture type by the first two bytes of the file: 1 empty file, 2 BMP, 3 JPEG, 4 GIF,
// 5 PCX, 6 PNG, 7 PSD, 8 Sun raster, 9 SGI, 10 TIFF; 0 for anything else, a file of one
// byte and a file that cannot be read.
quint8 GetImageFileType(const QString &fileName);
// The same for a picture's bytes in memory (1 when there are none).
quint8 GetImageDataType(const QByteArray &bytes);

// The grade code of the platform's paper list to the grade written into a composed
// package; -1 for an unknown code.
int MapGradeCode(int gradeCode);

// After trimming blanks every character is a decimal digit; the empty text counts as digits.
bool IsAllDigits(const QString &text);

// The network routines of the same unit.
#include "client/data/CommonNet.h"
