#pragma once

#include <QDialog>

class ClickLabel;
class QLabel;
class QPlainTextEdit;

// Shows one text item (a homework notice, a reading item, a class notice) with its title,
// date, content and an optional attachment.
class TfrmShowContent : public QDialog {
    Q_OBJECT
public:
    explicit TfrmShowContent(QWidget *owner);

    void FormShow();
    void imgCloseClick() { close(); }
    void lblAttachClick();

    QString FTeacher;
    QString FPublishDate;
    QString FTitle;
    QString FContent;
    QString FFileName; // full path of the attachment; may be empty
    QString FOwerClass;

    QLabel *Label3;
    QLabel *Label4;
    ClickLabel *imgClose;
    QLabel *Image1;
    QLabel *lblTeacher;
    QLabel *lblPublishTime;
    QLabel *lblTitle;
    QPlainTextEdit *memContent;
    QLabel *imgAttach;
    ClickLabel *lblAttach;

    static constexpr int kMaxContent = 8000;

protected:
    void showEvent(QShowEvent *event) override;
};
