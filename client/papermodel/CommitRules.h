#pragma once

// What a commit of a test window does with an attempt that is complete or not: go on and
// score, refuse with a message, or ask the student. Kept apart from the windows so the whole
// table of test kinds and generations can be read in one place.

#include "client/papermodel/CswType.h"

#include <QString>

enum class TTestKind { Basic, Compre, Ability, Remedy };

enum class TCommitStep { Go, Refuse, Ask };

struct TCommitDecision {
    TCommitStep step = TCommitStep::Go;
    QString text; // the refusal or the question
    bool jumpToQuestion = false; // a refusal shows the first unanswered question
    bool operator==(const TCommitDecision &) const = default;
};

inline const QString UnfinishedRefusal = QStringLiteral("你的试卷还没有做完, 暂时不能交卷");
inline const QString UnfinishedQuestion = QStringLiteral("试卷未做完, 是否交卷");

inline TCommitDecision DecideCommit(TTestKind kind, TCswType ct, bool complete)
{
    if (complete)
        return {};
    const bool strict = kind == TTestKind::Basic || kind == TTestKind::Remedy;
    if (strict)
        return {TCommitStep::Refuse, UnfinishedRefusal, ct == ctFirst};
    // The second format scores what is there without asking.
    if (ct == ctSecond)
        return {};
    return {TCommitStep::Ask, UnfinishedQuestion, true};
}
