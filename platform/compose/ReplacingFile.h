#pragma once

#include <QByteArrayView>
#include <QFile>
#include <QString>

namespace compose {

// Writes a file under a temporary name beside its target and puts it in place with one
// rename, so a failed write leaves neither a half-written file nor a damaged older one.
// Not committed means discarded: the destructor removes the temporary file.
class ReplacingFile {
public:
    explicit ReplacingFile(const QString &target);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;

    bool open();
    QFile &device() { return m_file; }
    bool write(QByteArrayView data);
    // Closes and renames over the target (replacing a file of that name).
    bool commit();
    void discard();
    QString errorString() const { return m_error; }
    QString target() const { return m_target; }

private:
    QString m_target;
    QFile m_file;
    QString m_error;
    bool m_committed = false;
};

} // namespace compose
