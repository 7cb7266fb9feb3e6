#pragma once

#include <QWidget>

// The dimmed full-screen form shown behind modal forms. Each form that needs one creates
// its own on first need, owned by itself, and reuses it.
class TfrmBackground : public QWidget {
    Q_OBJECT
public:
    explicit TfrmBackground(QWidget *owner);
    // For an owner that fills the screen itself: the same dim painted over the owner as a
    // child of it, which needs neither a window nor a second screen-sized backing store.
    struct OverOwner { };
    TfrmBackground(OverOwner, QWidget *owner);

    // Shown non-modally just before a modal form, over the owner's screen.
    void showBehindModal();

    static constexpr int kAlpha = 200; // of 255

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_overOwner = false;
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
