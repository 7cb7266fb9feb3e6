#pragma once

// The question objects of second-format papers. The renderer builds one per question
// element, appends the answer controls it inserts to `Collector` and records `RVPos`; the
// attempt (TTestBaseObj) collects, scores, saves and reloads through the virtual operations.
//
// Loading virtual operations cannot run from a C++ base constructor, so each class's
// element constructor calls load() itself once the object is complete.

#include "client/papers/TestRecords.h"
#include "client/widgets/RichInsert.h"

#include <pugixml.hpp>

#include <memory>
#include <vector>

namespace db {
class Connection;
}
namespace rv {
class RichView;
}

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
    // Reads the student's answer from the controls; whether the question counts as answered.
    virtual bool CollectUserAnswer();
    // Puts the typed answers back into the controls (a review).
    virtual void DispatchUserAnswer();
    virtual void CalScroes();
    virtual void LoadAnswerAnalysis(const pugi::xml_node &xNode);
    // The question's `TestDetail` row(s); false with `error` on a database failure, which
    // must roll the attempt back.
    virtual bool SaveTestDeatil(const QString &TID, db::Connection &qry, QString *error = nullptr);
    // Counter rows (UploadCounters.h); false with `error` when a row could not be read or
    // inserted, which must roll the attempt back. Failures to post an existing row are
    // logged and skipped.
    virtual bool SaveKnowledge(db::Connection &qry, QString *error = nullptr);
    virtual bool SaveAbility(db::Connection &qry, QString *error = nullptr);
    virtual bool SaveTestTrack(db::Connection &qry);
    // Reloads the stored answer and score of attempt TID.
    virtual void LoadTestDeatil(const QString &TID, db::Connection &qry);

    int ChildNum = 0; // kept for the record layout; unused
    TQues Ques;
    int RVPos = 0; // page item after the question's content, where result boxes go
    ControlList Collector;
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
    bool insertDetail(
        const QString &TID, db::Connection &qry, const QString *userAnswer, const QString *testAnswer, QString *error);

    // The control interface: the i-th collected control (from 0), null when there is none
    // or it was destroyed with its page.
    int controlCount() const { return int(Collector.size()); }
    QWidget *controlAt(int i) const;
    bool hasControl(int i) const { return controlAt(i) != nullptr; }
    // A fill-in box's text (empty without one).
    QString controlText(int i) const;
    void setControlText(int i, const QString &text);
    // A button's picture index (-1 without one).
    int controlImageIndex(int i) const;
    void setControlImageIndex(int i, int index);
    // The written-answer box: the first control when it is a rich-page editor.
    rv::RichView *answerBox() const;
};

// Knowledge points of a `gist` text: items at "," and at runs of control characters, each a
// five-digit number, a blank and the title. Blank lines are collapsed first.
AKnowledge parseKnowledgeList(const QString &gist);

// Round to the nearest whole number, halves to the even neighbour.
double roundHalfEven(double x);
