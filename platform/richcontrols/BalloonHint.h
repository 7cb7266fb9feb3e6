#pragma once

// The balloon hints of the paper pages: a small popup with a rounded body and a tail pointing
// at the control, light blue, "微软雅黑" 16, with a shadow and at most 302 pixels wide. One
// balloon per top-level window, shown for one owner at a time.

#include <QPointer>
#include <QWidget>

class QLabel;

namespace rc {

class BalloonHint : public QWidget {
    Q_OBJECT
public:
    static constexpr int MaxWidth = 302;

    // Shows `text` under `owner` (replacing whatever the balloon showed); an empty text
    // hides it.
    static void showFor(QWidget *owner, const QString &text);
    // Hides the balloon when it is showing for `owner`.
    static void hideFor(QWidget *owner);
    // The balloon of `owner`'s window, or nullptr when none was made yet.
    static BalloonHint *of(const QWidget *owner);

    QString text() const;
    QWidget *owner() const { return m_owner; }
    bool isShowing() const { return isVisible() && m_owner; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    explicit BalloonHint(QWidget *window);
    void showText(QWidget *owner, const QString &text);

    QLabel *m_label = nullptr;
    QPointer<QWidget> m_owner;
};

} // namespace rc
