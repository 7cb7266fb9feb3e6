#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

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

// Decodes pictures on threads of their own while its owner goes on: the first window's
// pictures are decoded while the window is being shown instead of one after another in its
// show step. While it lives, the first loadFormPicture of one of them takes its result
// (waiting for it if need be) and a later one decodes the file anew. What was not taken is
// dropped with it; its destructor waits for the threads. One at a time.
class FormPicturesAhead {
public:
    explicit FormPicturesAhead(const QStringList &paths);
    ~FormPicturesAhead();
    FormPicturesAhead(const FormPicturesAhead &) = delete;
    FormPicturesAhead &operator=(const FormPicturesAhead &) = delete;

    struct Pending;

private:
    std::vector<std::unique_ptr<Pending>> m_pending;
    std::atomic<size_t> m_next = 0; // the next picture a thread takes
    std::vector<std::thread> m_threads;
};
