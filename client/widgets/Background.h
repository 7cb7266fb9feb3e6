#pragma once

#include <QWidget>

// The dimmed full-screen form shown behind modal forms. Each form that needs one creates
// its own on first need, owned by itself, and reuses it.
class TfrmBackground : public QWidget {
    Q_OBJECT
public:
    explicit TfrmBackground(QWidget *owner);

    // Shown non-modally just before a modal form, over the owner's screen.
    void showBehindModal();

    // On an X server the form's window is black by its own background, drawn by the server:
    // no full-screen image is held for it.
    bool drawnByServer() const { return m_x11 != nullptr; }

    static constexpr int kAlpha = 200; // of 255

protected:
    QPaintEngine *paintEngine() const override;
    void paintEvent(QPaintEvent *event) override;

private:
    void *m_x11 = nullptr; // the X connection, when the form is drawn by the server
};

// Shows the background for as long as it lives: a modal form that returns or fails
// closes it in every case.
class BackgroundScope {
public:
    explicit BackgroundScope(TfrmBackground *background);
    ~BackgroundScope();
    BackgroundScope(const BackgroundScope &) = delete;
    BackgroundScope &operator=(const BackgroundScope &) = delete;

private:
    TfrmBackground *m_background;
};
