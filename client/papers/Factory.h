#pragma once

// Makes paper windows by show kind and second-format question objects by question kind.
// Class methods only.

#include "client/papermodel/PreviewTypes.h"
#include "client/papermodel/QuesType.h"

#include <QString>
#include <pugixml.hpp>

#include <memory>
#include <optional>

class QWidget;
class TFrmPreviewBase;
class TTestQuestionBase;

class TFactory {
public:
    TFactory() = delete;

    // A window of the kind's class, owned by Parent (none for the remedy opener). FName is
    // not used. A kind outside the eight gives no window.
    static TFrmPreviewBase *CreateTestForm(TCswShowType csType, const QString &FName, QWidget *Parent);
    static TFrmPreviewBase *CreateTestForm(int csType, const QString &FName, QWidget *Parent);
    // Columns 1, 4, 6 and 8 show plain courseware; 2, 3, 5 and 7 their test kinds. Other
    // columns have no show kind.
    static std::optional<TCswShowType> GetShowTypebyColumn(int col);

    // A question object read from its element; none for line matching and multiple choice,
    // which have no question class.
    static std::unique_ptr<TTestQuestionBase> CreateQues(TQuesType qtype, const pugi::xml_node &xNode);
    static std::unique_ptr<TTestQuestionBase> CreateNullQues(TQuesType qtype);
};
