#pragma once

// A page of answer controls for second-format question objects, made as the renderer makes
// them (the insertion routines into a rich page, offscreen), without the paper window:
// fill-in boxes, choice and true/false buttons, and a written-answer box per written
// question. Controls go to the list of the object they belong to, as the window keeps them
// (TAnswerControls); a composite's sub-questions get the controls of their own `SubExercise`.

#include "client/papermodel/Convert.h"
#include "client/papermodel/PaperXml.h"
#include "client/papermodel/QuestionObjects.h"
#include "client/papermodel/TestBaseObj.h"
#include "client/papermodel/TestQuestionBase.h"
#include "client/papers/AnswerControls.h"
#include "client/widgets/RichInsert.h"
#include "platform/richcontrols/FillBlankEdit.h"
#include "platform/richcontrols/ImageButton.h"
#include "platform/richview/RichView.h"

#include <QPointer>
#include <gtest/gtest.h>

#include <memory>

namespace papers_test {

class AnswerPage {
public:
    AnswerPage() : page(std::make_unique<rv::RichView>()) { page->resize(800, 600); }

    // Inserts the controls of `node` for `q` (and its children).
    void attach(TTestQuestionBase &q, const pugi::xml_node &node)
    {
        if (XmlAttr(node, "type") == QLatin1String("8")) {
            int k = 0;
            for (const pugi::xml_node &sub : ChildrenNamed(node, "SubExercise")) {
                if (TTestQuestionBase *child = q.subExerciseChild(k++))
                    insertControls(*child, sub);
            }
        } else {
            insertControls(q, node);
        }
        q.RVPos = page->document().itemCount();
    }

    // The i-th control of a question, typed.
    rc::FillBlankEdit *edit(const TTestQuestionBase &q, int i)
    {
        return qobject_cast<rc::FillBlankEdit *>(controls.of(q).value(i).data());
    }
    rc::ImageButton *button(const TTestQuestionBase &q, int i)
    {
        return qobject_cast<rc::ImageButton *>(controls.of(q).value(i).data());
    }
    rv::RichView *box(const TTestQuestionBase &q)
    {
        return qobject_cast<rv::RichView *>(controls.of(q).value(0).data());
    }
    // Types into a written-answer box as the student would (style 0 text).
    void write(const TTestQuestionBase &q, const QString &text)
    {
        rv::Document &doc = box(q)->document();
        doc.clear();
        if (!text.isEmpty())
            doc.insertText(text, 0);
    }

    std::unique_ptr<rv::RichView> page;
    TAnswerControls controls;

private:
    void insertControls(TTestQuestionBase &q, const pugi::xml_node &node)
    {
        const PaperTypeKind kind = PaperTypeKindOf(
            node.name() == std::string("SubExercise") ? XmlAttr(node, "testtype") : XmlAttr(node, "type"));
        for (const pugi::xml_node &child : ElementChildren(node)) {
            switch (PaperElementOf(child)) {
            case PaperElement::FillBlank:
                InsertFillBlankEditEx(*page, controls.of(q), QString(), 80);
                break;
            case PaperElement::Choise:
                InsertChoiseButtonEx(*page, rc::ImageList(), 0, controls.of(q), nullptr);
                break;
            case PaperElement::JgChoise:
                InsertJgChoiseButtonEx(*page, rc::ImageList(), 0, controls.of(q), nullptr);
                break;
            default:
                break;
            }
        }
        if (kind == PaperTypeKind::Written) {
            auto *answerBox = new rv::RichView(page.get());
            answerBox->resize(600, 40);
            page->document().insertControl(QStringLiteral("UserAnswer"), answerBox);
            controls.of(q).append(answerBox);
        }
    }
};

} // namespace papers_test

namespace papers_test {

// A second-format paper as the renderer would set it up: the attempt object with one
// question object per question element (headings and line matching get none), each with
// its controls on the page.
class PaperAttempt {
public:
    PaperAttempt(const QByteArray &xml, const TTestStru &info)
    {
        EXPECT_EQ(LoadPaperXml(doc, xml), PaperLoadStatus::Ok);
        test = std::make_unique<TTestBaseObj>(info);
        for (const pugi::xml_node &entry : PaperEntries(doc)) {
            const QString type = XmlAttr(entry, "type");
            if (type == QLatin1String("0"))
                continue;
            std::unique_ptr<TTestQuestionBase> q = CreateQuestionObject(TConvert::GetQuesTypebyNum(type), entry);
            if (!q)
                continue;
            page.attach(*q, entry);
            test->AddTestQues(std::move(q));
        }
    }

    // As the window does it: the controls read into the objects' values before collecting,
    // and what a review changed there written back.
    bool complete()
    {
        page.controls.Read(*test);
        return test->CompleteTest();
    }
    bool review()
    {
        page.controls.Read(*test);
        const bool ok = test->ReviewTest();
        page.controls.Write(*test);
        return ok;
    }
    bool review2()
    {
        page.controls.Read(*test);
        const bool ok = test->ReviewTest2();
        page.controls.Write(*test);
        return ok;
    }

    // The top-level question with this number.
    TTestQuestionBase &question(int id)
    {
        for (const auto &q : test->quesObjs) {
            if (q->Ques.id == id)
                return *q;
        }
        ADD_FAILURE() << "no question " << id;
        return *test->quesObjs.front();
    }

    pugi::xml_document doc;
    AnswerPage page;
    std::unique_ptr<TTestBaseObj> test;
};

} // namespace papers_test
