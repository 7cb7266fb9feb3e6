#pragma once

#include "platform/win/Messages.h"

#include <QWidget>

#include <array>
#include <functional>

class ClickLabel;

using TSubjectCount = std::array<qint32, 11>; // 0 all subjects, k subject code k

// The subject column of the material list: a picture per subject with the number of listed
// items, reporting the subject the student picks.
class TfraSubjectList : public QWidget {
    Q_OBJECT
public:
    TfraSubjectList(win::Handle formHandle, int gradeClass);

    int CurSubject() const { return FCurSubject; }
    void setCurSubject(int v);
    TSubjectCount &sc() { return FSC; }

    // Counts into the labels.
    void RefreshData();

    void imgEnglishClick(int code);
    void lbl0Click(int code) { imgEnglishClick(code); }
    void imgEnglishMouseEnter(int code);
    void imgEnglishMouseLeave(int code);

    static QString subjectName(int code); // "全部" for 0
    ClickLabel *picture(int code) const { return m_images[size_t(code)]; }
    ClickLabel *countLabel(int code) const { return m_labels[size_t(code)]; }

    std::function<void(QObject *sender)> FOnSelectSubject;

private:
    void ShowSubjects();
    void UpdateImages();
    void loadPicture(int code, const char *suffix);

    int FCurSubject = 0;
    int FOldCurSubject = 0;
    win::Handle m_formHandle;
    TSubjectCount FSC {};
    int FGralevel;
    std::array<ClickLabel *, 10> m_images {};
    std::array<ClickLabel *, 10> m_labels {};
};
