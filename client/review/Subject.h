#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QRadioButton;

// The subject filter of the record forms: "全部" and one radio button per subject of the
// student's stage. The digits of a button's name are the subject it selects.
class TfraSubject : public QWidget {
    Q_OBJECT
public:
    TfraSubject(QWidget *owner, int gl);

    void ShowSubjects();
    int CurSubject() const { return FCurSubject; }
    // Checks the subject's button; a button that was not checked raises the selection event
    // as a click would. A subject without a button changes nothing.
    void SetCurSubject(int Value);
    // The button of a subject (0 to 9); nullptr for others.
    QRadioButton *button(int subject) const;

    int FOldCurSubject = 0;
    int FCurSubject = 0;
    std::function<void(QObject *sender)> FOnSelectSubject;
    int FGralevel = 0;
    QLabel *Label1;

private:
    void rb2Click(QRadioButton *sender);
    QRadioButton *m_buttons[10] = {};
};
