#pragma once

#include <QFile>
#include <QString>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

namespace testing_support {

// Standard error of this process, into a temporary file for as long as the object lives or
// until text() reads it back.
class CapturedStderr {
public:
    CapturedStderr()
    {
        if (!m_file.open())
            return;
        std::fflush(stderr);
        m_saved = ::dup(2);
        ::dup2(m_file.handle(), 2);
    }
    CapturedStderr(const CapturedStderr &) = delete;
    CapturedStderr &operator=(const CapturedStderr &) = delete;
    ~CapturedStderr() { text(); }

    // What was written so far; standard error is given back.
    QString text()
    {
        if (m_saved < 0)
            return m_text;
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        m_saved = -1;
        QFile f(m_file.fileName());
        if (f.open(QIODevice::ReadOnly))
            m_text = QString::fromLocal8Bit(f.readAll());
        return m_text;
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
    QString m_text;
};

} // namespace testing_support
