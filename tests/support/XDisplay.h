#pragma once

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>

struct xcb_connection_t;

namespace testing_support {

// An X server of the test's own (Xvfb, 1440x900, its local socket only) for a built program
// that must run on a real one: what the test sends it arrives through the server as the
// keyboard's and mouse's would, and what it paints is read back from the screen.
class XDisplay {
public:
    XDisplay();
    ~XDisplay();
    XDisplay(const XDisplay &) = delete;
    XDisplay &operator=(const XDisplay &) = delete;

    // Whether Xvfb is installed at all.
    static bool available();
    // Empty when the server did not start.
    QString name() const { return m_name; }
    QString error() const { return m_error; }
    // What a program started on this display needs in its environment: the display, Qt's
    // platform for it, and no session bus (X11's autolaunch of one can hold a window's first
    // show for a long time, with Qt's accessibility asking it). runtimeDir is its own.
    void addTo(QProcessEnvironment &env, const QString &runtimeDir) const;

    // The title the window manager shows.
    QString title(quint32 window);
    // The window's place on the screen.
    QRect geometry(quint32 window);
    // A window on the screen (mapped, not hidden) with that title, of whichever program; 0 when none.
    quint32 shownWindow(const QString &title);

    // Key presses of lower-case letters and digits ("\r" is Return) sent to a window, which
    // gets the keyboard first.
    bool type(quint32 window, const QByteArray &keys);
    // A press and release of the left button at a point of a window. Two in a row at one
    // point are a double click.
    bool click(quint32 window, QPoint at);
    // Covers an area of the screen with a black window of the test's own and takes it away
    // again: the windows below are asked to paint it again, and until they do it stays black.
    bool coverAndUncover(const QRect &area);
    // The colour of one point of the screen.
    QColor pixel(QPoint at);
    // What an area of the screen shows; null when it cannot be read.
    QImage image(const QRect &area);

private:
    QProcess m_server;
    QString m_name;
    QString m_error;
    xcb_connection_t *m_c = nullptr;
    quint32 m_root = 0;
    quint32 m_black = 0;
    quint32 m_netWmName = 0;
    quint32 m_wmName = 0;
    quint32 m_utf8 = 0;
    QHash<quint32, quint8> m_codes; // key symbol -> key code
    QHash<quint32, quint8> m_shifted; // key symbol -> key code with Shift
};

// Starts a window manager (openbox) on the display env names, with home as its home and
// configuration folder, and waits until it has taken the screen. False when openbox is not
// installed or did not take it. The manager ends with the test's process.
bool startWindowManager(QProcess &manager, QProcessEnvironment env, const QString &home);

} // namespace testing_support
