/*
 * Maps show kinds to their paper window classes, grid columns to show kinds, and question kinds to
 * question objects through the question-object constructors.
 */
#include "client/papers/Factory.h"

#include "client/papers/PreviewForms.h"

#include "client/papermodel/QuestionObjects.h"

TFrmPreviewBase *TFactory::CreateTestForm(TCswShowType csType, const QString &, QWidget *Parent)
{
    switch (csType) {
    case cstYaoDian:
        return new TFrmPreviewYaoDian(Parent);
    case cstBaseTest:
        return new TFrmPreviewBasicTest(Parent);
    case cstCompreTest:
        return new TFrmPreviewCompreTest(Parent);
    case cstDuiZheng:
        return new TFrmPreviewDZXYTest(Parent);
    case cstAbility:
        return new TFrmPreviewAbilityTest(Parent);
    case cstErrRecord:
        return new TFrmPreviewErrorTest(Parent);
    case cstTestRecord:
        return new TFrmPreviewHistoryRecord(Parent);
    case cstWeekErr:
        return new TFrmPreviewWeekError(Parent);
    }
    // Reached only by a value the switch has no case for.
    return nullptr;
}

TFrmPreviewBase *TFactory::CreateTestForm(int csType, const QString &FName, QWidget *Parent)
{
    // Checks that the integer lies in the enum's span before the cast, so 99 gives null instead of
    // an unnamed enumerator reaching the switch.
    if (csType < cstYaoDian || csType > cstWeekErr)
        return nullptr;
    return CreateTestForm(TCswShowType(csType), FName, Parent);
}

std::optional<TCswShowType> TFactory::GetShowTypebyColumn(int col)
{
    switch (col) {
    case 1:
    case 4:
    case 6:
    case 8:
        return cstYaoDian;
    case 2:
        return cstBaseTest;
    case 3:
        return cstAbility;
    case 5:
        return cstCompreTest;
    case 7:
        return cstDuiZheng;
    default:
        // Column 0, negative columns and those past 8 land here.
        return std::nullopt;
    }
}

std::unique_ptr<TTestQuestionBase> TFactory::CreateQues(TQuesType qtype, const pugi::xml_node &xNode)
{
    // Passes straight to CreateQuestionObject; the caller owns the object, and a null result is
    // passed on unchanged.
    return CreateQuestionObject(qtype, xNode);
}

std::unique_ptr<TTestQuestionBase> TFactory::CreateNullQues(TQuesType qtype)
{
    return CreateNullQuestionObject(qtype);
}
