#pragma once

// A page of answer controls for second-format question objects, made as the renderer makes
// them (the insertion routines into a rich page, offscreen), without the paper window:
// fill-in boxes, choice and true/false buttons, and a written-answer box per written
// question. Controls go to the Collector of the object they belong to; a composite's
// sub-questions get the controls of their own `SubExercise`.

#include "client/papers/Convert.h"
#include "client/papers/PaperXml.h"
#include "client/papers/QuestionObjects.h"
#include "client/papers/TestBaseObj.h"
#include "client/papers/TestQuestionBase.h"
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
    static rc::FillBlankEdit *edit(const TTestQuestionBase &q, int i)
    {
        return qobject_cast<rc::FillBlankEdit *>(q.Collector.value(i).data());
    }
    static rc::ImageButton *button(const TTestQuestionBase &q, int i)
    {
        return qobject_cast<rc::ImageButton *>(q.Collector.value(i).data());
    }
    static rv::RichView *box(const TTestQuestionBase &q)
    {
        return qobject_cast<rv::RichView *>(q.Collector.value(0).data());
    }
    // Types into a written-answer box as the student would (style 0 text).
    static void write(const TTestQuestionBase &q, const QString &text)
    {
        rv::Document &doc = box(q)->document();
        doc.clear();
        if (!text.isEmpty())
            doc.insertText(text, 0);
    }

    std::unique_ptr<rv::RichView> page;

private:
    void insertControls(TTestQuestionBase &q, const pugi::xml_node &node)
    {
        const PaperTypeKind kind = PaperTypeKindOf(
            node.name() == std::string("SubExercise") ? XmlAttr(node, "testtype") : XmlAttr(node, "type"));
        for (const pugi::xml_node &child : ElementChildren(node)) {
            switch (PaperElementOf(child)) {
            case PaperElement::FillBlank:
                InsertFillBlankEditEx(*page, q.Collector, QString(), 80);
                break;
            case PaperElement::Choise:
                InsertChoiseButtonEx(*page, rc::ImageList(), 0, q.Collector, nullptr);
                break;
            case PaperElement::JgChoise:
                InsertJgChoiseButtonEx(*page, rc::ImageList(), 0, q.Collector, nullptr);
                break;
            default:
                break;
            }
        }
        if (kind == PaperTypeKind::Written) {
            auto *answerBox = new rv::RichView(page.get());
            answerBox->resize(600, 40);
            page->document().insertControl(QStringLiteral("UserAnswer"), answerBox);
            q.Collector.append(answerBox);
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
