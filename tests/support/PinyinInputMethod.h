#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace testing_support {

class XDisplay;

// Whether this process runs in the session bus execInOwnSessionBus made for it.
bool inOwnSessionBus();
// Replaces this process by the same program with the same arguments run by dbus-run-session,
// in a session bus that ends with it: what an input method and the program say to each other
// stays between them. Returns only when that cannot be done, with the reason.
QString execInOwnSessionBus(char **argv);

// fcitx5 on an X server and the session bus of this process, under a home folder of its own,
// with pinyin on from the start: keys typed into a Qt program of the session started with
// QT_IM_MODULE=fcitx compose Chinese as a student's input method does. Only the addons for
// the keyboard, pinyin, X, D-Bus and its own windows run, none that reaches the network.
class PinyinInputMethod {
public:
    explicit PinyinInputMethod(const XDisplay &display);
    // Ends it by its process id.
    ~PinyinInputMethod();
    PinyinInputMethod(const PinyinInputMethod &) = delete;
    PinyinInputMethod &operator=(const PinyinInputMethod &) = delete;

    // Empty when it runs and answers on the bus.
    QString error() const { return m_error; }
    // Whether, within timeoutMs, the text entry that has the keyboard is one of its clients
    // with pinyin on: keys typed into it now compose.
    bool composingInFocus(int timeoutMs);
    // The title of the window it lists the candidates in, under the caret of the entry.
    static QString candidateWindowTitle() { return QStringLiteral("Fcitx5 Input Window"); }

private:
    // fcitx5-remote's answer about the focused entry: "2" when pinyin is on there.
    QByteArray focusState() const;

    QTemporaryDir m_home;
    QProcess m_process;
    QString m_error;
};

} // namespace testing_support
