#pragma once

#include "platform/win/MessageBox.h"

#include <QList>
#include <QMutex>
#include <QStringList>

namespace testing_support {

// Records every box instead of showing it and answers with a scripted button. Installed
// for its lifetime.
class FakeMessageBox final : public win::IMessageBoxBackend {
public:
    FakeMessageBox();
    ~FakeMessageBox() override;

    int show(const win::MessageBoxRequest &request) override;

    QList<win::MessageBoxRequest> shown() const;
    QStringList texts() const;
    void clear();
    void setAnswer(int answer) { m_answer = answer; }

private:
    mutable QMutex m_mutex;
    QList<win::MessageBoxRequest> m_shown;
    int m_answer = win::IdOk;
};

} // namespace testing_support
