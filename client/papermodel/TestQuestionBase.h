#pragma once

// The question objects of second-format papers. The renderer builds one per question
// element and records `RVPos`; the attempt (TTestBaseObj) collects, scores, saves and
// reloads through the virtual operations. The objects never see a control: the window puts
// what its answer controls hold into `Answers` before collecting, and puts back into the
// controls what dispatching changed there (client/papers/AnswerControls.h).
//
// Loading virtual operations cannot run from a C++ base constructor, so each class's
// element constructor calls load() itself once the object is complete.

#include "client/papermodel/PendingAttempt.h"
#include "client/papermodel/TestRecords.h"

#include <QString>
#include <QVector>
#include <pugixml.hpp>

#include <memory>
#include <vector>

namespace db {
class Connection;
}

// One answer control of a question, in page order: what the student put there, or what a
// review puts back.
struct TAnswerValue {
    enum Kind : quint8 {
        Gone, // destroyed with its page
        Text, // a fill-in box
        Button, // a choice or true/false button: its picture index
        Written, // a written-answer box: its plain text
        Other, // a control that holds no answer
    };
    Kind kind = Gone;
    QString text;
    int imageIndex = -1;
    bool typed = false; // a written-answer box holds text the student typed
    bool changed = false; // dispatching set it: the control is to show it
};
using TAnswerValues = QVector<TAnswerValue>;

class TTestQuestionBase {
public:
    // An empty object; a composite fills its children's fields itself.
    TTestQuestionBase();
    virtual ~TTestQuestionBase();
    TTestQuestionBase(const TTestQuestionBase &) = delete;
    TTestQuestionBase &operator=(const TTestQuestionBase &) = delete;

    const TQues &qes() const { return Ques; }

    virtual void BuildAnswerStrings();
    virtual void ParseUserAnswer(const QString &text);
    // Takes the student's answer from `Answers`; whether the question counts as answered.
    virtual bool CollectUserAnswer();
    // Puts the typed answers back into `Answers`, marked changed (a review).
    virtual void DispatchUserAnswer();
    virtual void CalScroes();
    virtual void LoadAnswerAnalysis(const pugi::xml_node &xNode);
    // The question's `TestDetail` row(s) in attempt `test` (its id and student), added to
    // what the attempt's save stores.
    virtual void SaveTestDeatil(const TTestStru &test, TAttemptRows &rows);
    // Its counter rows (UploadCounters.h), of the student and subject of `test`, likewise.
    virtual void SaveKnowledge(const TTestStru &test, TAttemptRows &rows);
    virtual void SaveAbility(const TTestStru &test, TAttemptRows &rows);
    virtual bool SaveTestTrack(db::Connection &qry);
    // Reloads the stored answer and score of attempt TID.
    virtual void LoadTestDeatil(const QString &TID, db::Connection &qry);

    int ChildNum = 0; // kept for the record layout; unused
    TQues Ques;
    int RVPos = 0; // page item after the question's content, where result boxes go
    TAnswerValues Answers;
    std::vector<std::unique_ptr<TTestQuestionBase>> Child;

    // The child made from the k-th `SubExercise` element (from 0), or null. Line-matching
    // sub-questions get no object, so a position in Child and a position among the elements
    // can differ: code that walks the elements must look children up here.
    TTestQuestionBase *subExerciseChild(int k) const;

protected:
    // For each entry of Child, the position of its `SubExercise` element.
    std::vector<int> childElementIndex;

    // Reads the question element's attributes, then runs LoadAnswerAnalysis.
    void load(const pugi::xml_node &xNode);

    // `analysis` and `useranswer`, which every kind reads the same way; true when the
    // element was one of them.
    bool loadCommonElement(const pugi::xml_node &child);

    // A question counts as right for the counters when it got full points, or when it is a
    // written one with an answer.
    bool countsAsCorrect() const;

    // The stored row of this question in attempt TID: sets Scores and gives its answer.
    bool loadDetailRow(const QString &TID, db::Connection &qry, QString &userAnswer);
    // One `TestDetail` insert; the answer columns only when given.
    void insertDetail(const TTestStru &test, TAttemptRows &rows, const QString *userAnswer, const QString *testAnswer);

    // The control interface over `Answers`: the i-th control (from 0), null when there is
    // none or it was destroyed with its page.
    int controlCount() const { return int(Answers.size()); }
    const TAnswerValue *controlAt(int i) const;
    bool hasControl(int i) const { return controlAt(i) != nullptr; }
    // A fill-in box's text (empty without one).
    QString controlText(int i) const;
    void setControlText(int i, const QString &text);
    // A button's picture index (-1 without one).
    int controlImageIndex(int i) const;
    void setControlImageIndex(int i, int index);
    // The written-answer box: the first control when it is one.
    TAnswerValue *answerBox();
    const TAnswerValue *answerBox() const;
};

// Knowledge points of a `gist` text: items at "," and at runs of control characters, each a
// five-digit number, a blank and the title. Blank lines are collapsed first.
AKnowledge parseKnowledgeList(const QString &gist);

// Round to the nearest whole number, halves to the even neighbour.
double roundHalfEven(double x);
