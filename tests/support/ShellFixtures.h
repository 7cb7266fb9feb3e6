#pragma once

#include "client/shell/MainFormSeams.h"
#include "platform/win/Messages.h"

#include <QDialog>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class QEvent;

namespace shell_testing {

// Links the pictures the build drew ("pic" beside the built program) into a program folder.
void linkPictures(const QString &programDir);

// Processes events until pred holds or timeoutMs passes; returns pred().
bool processUntil(const std::function<bool()> &pred, int timeoutMs = 10000);
void processPending(); // everything posted so far

// Last lines of the folder's "log\\error.log".
QString errorLog(const QString &programDir);

// A window that records the messages posted to its handle.
class MessageRecorder : public QObject {
public:
    MessageRecorder();
    win::Handle handle() const { return m_handle; }
    struct Msg {
        unsigned msg;
        quintptr wParam;
    };
    QList<Msg> messages;

protected:
    bool event(QEvent *e) override;

private:
    win::Handle m_handle = 0;
};

// A modal form whose exec runs a scripted body and returns a scripted result.
class ScriptedDialog : public QDialog {
public:
    explicit ScriptedDialog(QWidget *owner, std::function<int()> body) : QDialog(owner), m_body(std::move(body)) { }
    int exec() override { return m_body ? m_body() : QDialog::Rejected; }

private:
    std::function<int()> m_body;
};

// Counts by kind from a table a test fills; an error when failing is set.
class FakeCounter : public IUnCompleteCounter {
public:
    std::optional<int> count(TSynType kind, const QDateTime &from, const QDateTime &to, QString *error) override
    {
        lastFrom = from;
        lastTo = to;
        if (failing) {
            *error = QStringLiteral("no such table: CswFiles");
            return std::nullopt;
        }
        return counts.value(int(kind), 0);
    }
    QHash<int, int> counts;
    bool failing = false;
    QDateTime lastFrom, lastTo;
};

} // namespace shell_testing
