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

    static constexpr int kAlpha = 200; // of 255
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
