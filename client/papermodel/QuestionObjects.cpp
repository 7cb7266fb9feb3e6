/*
 * Turns a question kind into its question object, either loaded from a paper element or empty for
 * a composite to fill, so callers need not know the concrete classes.
 */
#include "client/papermodel/QuestionObjects.h"

#include "client/papermodel/AnswerQuestion.h"
#include "client/papermodel/CompreQuestion.h"
#include "client/papermodel/FillblankQuestion.h"
#include "client/papermodel/JudgeQuestion.h"
#include "client/papermodel/OneSelectQuestion.h"

std::unique_ptr<TTestQuestionBase> CreateQuestionObject(TQuesType qtype, const pugi::xml_node &xNode)
{
    // Each kind with a class gets its own; qtMultiSelect, qtLine and any number outside the enum
    // reach the null return, which AddTestQues passes on without adding points.
    switch (qtype) {
    case qtFillblank:
        return std::make_unique<TFillblankQuestion>(xNode);
    case qtSelect:
        return std::make_unique<TOneSelectQuestion>(xNode);
    case qtJudge:
        return std::make_unique<TJudgeQuestion>(xNode);
    case qtAnswer:
        return std::make_unique<TAnswerQuestion>(xNode);
    case qtCompre:
        return std::make_unique<TCompreQuestion>(xNode);
    case qtMultiSelect:
    case qtLine:
        break;
    }
    return nullptr;
}

std::unique_ptr<TTestQuestionBase> CreateNullQuestionObject(TQuesType qtype)
{
    // Same mapping as above, built without an element.
    switch (qtype) {
    case qtFillblank:
        return std::make_unique<TFillblankQuestion>();
    case qtSelect:
        return std::make_unique<TOneSelectQuestion>();
    case qtJudge:
        return std::make_unique<TJudgeQuestion>();
    case qtAnswer:
        return std::make_unique<TAnswerQuestion>();
    case qtCompre:
        return std::make_unique<TCompreQuestion>();
    case qtMultiSelect:
    case qtLine:
        break;
    }
    return nullptr;
}
