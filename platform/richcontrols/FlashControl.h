#pragma once

// Stand-in for the Flash movie control: no Flash runtime exists here, so it keeps the movie
// path and the play state the pages drive and shows the movie's file name.

#include "platform/richcontrols/Control.h"

#include <QWidget>

namespace rc {

class FlashControl : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString movie READ movie WRITE setMovie)
public:
    explicit FlashControl(QWidget *parent = nullptr);

    // Loading a movie rewinds to its first frame and starts it, as the control did.
    QString movie() const { return m_movie; }
    void setMovie(const QString &path);

    void play();
    void stopPlay();
    bool isPlaying() const { return m_playing; }
    // Bumped on every (re)load, so a rewind can be observed.
    int loadCount() const { return m_loads; }

    bool showHint() const { return m_showHint; }
    void setShowHint(bool on) { m_showHint = on; }

    int tag() const { return tagOf(this); }
    void setTag(int tag) { setTagOf(this, tag); }

    // Called when the control receives focus (a click into the movie).
    void setEnterHandler(ClickHandler handler) { m_onEnter = std::move(handler); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    QString m_movie;
    bool m_playing = false;
    bool m_showHint = true;
    int m_loads = 0;
    ClickHandler m_onEnter;
};

} // namespace rc
