/*
 * A message-box backend for tests that is installed through win::setMessageBoxBackend while it
 * lives. Each show() appends its request under the mutex and returns the scripted answer.
 */
#include "tests/support/FakeMessageBox.h"

namespace testing_support {

FakeMessageBox::FakeMessageBox()
{
    win::setMessageBoxBackend(this);
}

FakeMessageBox::~FakeMessageBox()
{
    win::setMessageBoxBackend(nullptr);
}

int FakeMessageBox::show(const win::MessageBoxRequest &request)
{
    QMutexLocker lock(&m_mutex);
    m_shown.append(request);
    return m_answer;
}

QList<win::MessageBoxRequest> FakeMessageBox::shown() const
{
    QMutexLocker lock(&m_mutex);
    return m_shown;
}

QStringList FakeMessageBox::texts() const
{
    // Takes a copy under the lock through shown(), then reads the texts without holding the lock.
    QStringList out;
    for (const auto &r : shown())
        out << r.text;
    return out;
}

void FakeMessageBox::clear()
{
    QMutexLocker lock(&m_mutex);
    m_shown.clear();
}

} // namespace testing_support
