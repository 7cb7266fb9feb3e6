#pragma once

#include <QImage>
#include <QString>

// Pictures of the shell's forms under "pic\form\" beside the program. They are part of the
// installation: a missing or unreadable one is an error, unlike a student's photo.

// Full path of a picture below "pic\form\" ("1440_768\\an1.jpg"), found without case.
QString formPicturePath(const QString &relative);

// Decodes the file (JPEG through libjpeg, PNG, BMP and GIF through Qt). A null image with
// *error set when the file is missing or cannot be decoded.
QImage loadFormPicture(const QString &path, QString *error);

// Decodes a picture held in memory the same way. Known kinds are decoded as what their first
// bytes say: left to guess, Qt would load every image format plugin to ask each.
QImage decodeFormPicture(const QByteArray &bytes);
