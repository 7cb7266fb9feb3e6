#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <future>

// A picture file stretched over the whole control. Only the stretched copy is held, in three
// bytes a pixel, made from the file whenever the size changes: the main window's background
// is drawn larger than most screens, and the file's decoded image and a label's stretched
// cache would hold it twice over at four. The picture is decoded and stretched on a thread
// while the rest of the window is built, and waited for when first needed.
class StretchedPicture : public QWidget {
public:
    explicit StretchedPicture(QWidget *parent = nullptr);
    ~StretchedPicture() override;

    // A file that is missing or cannot be decoded leaves the control empty.
    void setFile(const QString &path);
    // What is shown: the file's picture at the control's size; null when empty.
    QImage shown();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void stretch();

    QString m_path;
    QImage m_shown;
    std::future<QImage> m_pending; // m_shown being made
};
