#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

class ImageControl;

// Loads a picture file into the control by the type its first bytes name (BMP, JPEG, GIF,
// PNG); other types leave the control as it was. A missing file is no error and changes
// nothing; false when the file cannot be read or decoded.
bool LoadImageToTImage(const QString &fileName, ImageControl *image);

// Decodes a GIF file into the control and starts its animation.
bool LoadAnimatedGif(const QString &fileName, ImageControl *image);

// JPEG decoding through libjpeg (baseline, progressive, grey and CMYK). A null image when
// the bytes are no JPEG or the picture would be unreasonably large.
QImage DecodeJpeg(const QByteArray &bytes);
