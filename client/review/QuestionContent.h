#pragma once

#include <QDateTime>
#include <QDialog>

class ClickLabel;
class QLabel;
class QPlainTextEdit;

// One question with its reply as the content window shows it.
struct TQuesStru {
    QString Subject;
    QDateTime AskTime;
    QString AskContent;
    QString AskAttach;
    QString Status;
    QDateTime AnswerTime;
    QString AnswerContent;
    QString AnswerAttach;
};

// Shows one question and its reply with their pictures; the borderless window is dragged by
// its surface.
class TfrmQuestionContent : public QDialog {
    Q_OBJECT
public:
    explicit TfrmQuestionContent(QWidget *owner = nullptr);

    void FormShow();
    void lblAttachClick();
    void lblAttach2Click();

    TQuesStru FStruQ;
    QLabel *lblTeacher;
    QLabel *lblPublishTime;
    QLabel *imgAttach;
    ClickLabel *lblAttach;
    QPlainTextEdit *memContent;
    QLabel *Label4; // status
    QLabel *Label3; // reply time
    QLabel *imgAttach2;
    ClickLabel *lblAttach2;
    QPlainTextEdit *memContent2;

protected:
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QPoint m_dragOffset;
    bool m_dragging = false;
};
