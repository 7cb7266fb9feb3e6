#pragma once

#include <QPoint>
#include <QProcess>
#include <QRgb>
#include <QString>

#include <memory>

namespace testing_support {

// An X server of the test's own (Xvfb, 1440x900, on a display number it picks, its local
// socket only), and input sent through it to a program's windows as a keyboard and a mouse
// would send it. Windows are named by the ids the program reports (CORVELLO_REPORT_SHOWN).
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;

    // False when the server did not start or cannot be reached; error() says why.
    bool start();
    QString error() const { return m_error; }
    QString name() const { return m_name; } // ":N"

    // Lower-case letters, digits and "\r" (Return), to the window's focused control.
    bool type(quint32 window, const QByteArray &keys);
    // The left button pressed and released at a point of the window (its top-left corner is
    // the screen's), twice in quick succession for a double click.
    bool click(quint32 window, QPoint at, bool twice = false);
    // The colour the screen shows at a point.
    QRgb pixel(QPoint at);

private:
    struct Connection;
    QProcess m_server;
    std::unique_ptr<Connection> m_x;
    QString m_name;
    QString m_error;
};

} // namespace testing_support
