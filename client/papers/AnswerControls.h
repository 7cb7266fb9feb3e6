#pragma once

// The answer controls of a paper window's page. PaperAnswers gives the controls the renderer
// inserts their behaviour (buttons toggle, graphs take and check links, boxes grow, sound and
// flash play one at a time) and moves first-format answers between them and the scores.
// TAnswerControls is where second-format controls meet the question objects' values: the
// renderer appends each control it inserts to the list of the question it belongs to; before
// an attempt is collected the window reads the controls into the objects' `Answers`, and
// after a review it writes back what dispatching changed there.

#include "client/widgets/RichInsert.h"
#include "platform/richview/StyleSheet.h"
#include "platform/win/Messages.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <unordered_map>

class QWidget;
class TDecideScores;
class TTestBaseObj;
class TTestQuestionBase;

namespace rv {
class RichView;
} // namespace rv

namespace rc {
class IMediaPlayer;
class SimpleGraph;
class GraphObject;
class FlashControl;
} // namespace rc

class TAnswerControls {
public:
    // The controls of one question object, in page order (a composite's sub-questions have
    // lists of their own).
    ControlList &of(const TTestQuestionBase &q);
    // Forgets every list: the objects they belonged to are gone with their attempt.
    void clear() { lists.clear(); }

    // Every question of the attempt, sub-questions included.
    void Read(TTestBaseObj &test) const;
    void Write(TTestBaseObj &test) const;
    void Read(TTestQuestionBase &q) const;
    void Write(TTestQuestionBase &q) const;

private:
    std::unordered_map<const TTestQuestionBase *, ControlList> lists;
};

// What the answer controls use of their window; each outlives the PaperAnswers built on it.
struct PaperAnswersHost {
    // The page; the written-answer boxes inserted into other editors still re-lay it out.
    rv::RichView *const &page;
    const rv::StyleSheetPtr &studentAnswerStyles;
    const win::Handle &owner; // of the message boxes
    const std::unique_ptr<TDecideScores> &scores;
    const std::unique_ptr<rc::IMediaPlayer> &player;
    // Cleared by a link that joins no left node to a right one; the commit refuses then.
    bool &allowCommit;
    // First-format bookkeeping of the page shown: question k's "type-id" and the page items
    // that enclose its controls.
    const QStringList &typeList;
    const QStringList &testBegin;
    const QStringList &testEnd;
    // Waits until the package's files are written (sounds play from them).
    std::function<void()> waitForFiles;
};

class PaperAnswers {
public:
    explicit PaperAnswers(PaperAnswersHost host) : h(std::move(host)) { }

    // A written-answer box named `name` at the caret of `edit`; the second also appends it to
    // the collector.
    rv::RichView *InsertAnswerBox(rv::RichView &edit, const QString &name);
    rv::RichView *InsertCollectedAnswerBox(rv::RichView &edit, const QString &name, ControlList &collector);

    // Handlers bound to the page's controls.
    void ChoiceButtonClick(QWidget *sender);
    void JudgeButtonClick(QWidget *sender);
    void AnswerBoxChange(rv::RichView *box);
    void GraphObjectInit(rc::SimpleGraph *graph, rc::GraphObject *object);
    void ValidateLinks(rc::SimpleGraph *graph);
    void AddLinkClick(rc::SimpleGraph *graph);
    void N1Click(rc::SimpleGraph *graph);
    void FlashClick(QWidget *sender);
    void ImgSoundClick(QWidget *sender);
    void StopOtherFlash(rc::FlashControl *keep);

    // No control of `edit` takes an answer any more.
    void LockAnswerControls(rv::RichView &edit);
    // False with the first standard question the student left unanswered.
    bool CheckAllAnswered(QString &firstId) const;
    // Selects the separators after question n and scrolls to the last; nothing for n < 1.
    void SelectQuestion(rv::RichView &edit, int n);

    // First-format answers: collected from the controls into the scores afresh, or (review)
    // restored from the scores into the controls.
    void SyncOldUserAnswers(bool review);
    void CollectGraphLinks(rc::SimpleGraph &graph, int id);
    void RestoreGraphLinks(rc::SimpleGraph &graph, const QStringList &pairs);

    // The second-format attempt's controls, per question object.
    TAnswerControls &controls() { return lists; }

private:
    void syncQuestion(int k, bool review);

    PaperAnswersHost h;
    TAnswerControls lists;
};
