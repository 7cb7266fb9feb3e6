// The second-format question model and its fill-in matcher on a paper from outside: the
// input is the paper XML, then a 0 byte, then the student's answers, one line per question
// object in paper order (composite children after their composite). Invariants: loading
// and scoring never crash or hang; a question never scores below nothing nor above its
// points; a composite scores the sum of its children; a blank-free answer equal to a
// blank's standard answer always matches it.

#include "client/papermodel/CompreQuestion.h"
#include "client/papermodel/Convert.h"
#include "client/papermodel/MatchAnswerObj.h"
#include "client/papermodel/PaperXml.h"
#include "client/papermodel/QuestionObjects.h"
#include "client/papermodel/TestBaseObj.h"
#include "fuzz/support/FuzzSupport.h"

#include <cmath>
#include <functional>

namespace {

bool hasBlankOrControl(const QString &s)
{
    for (const QChar c : s) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return true;
    }
    return false;
}

void checkSelfMatch(const QString &text)
{
    if (text.isEmpty() || text.size() > 200 || hasBlankOrControl(text))
        return;
    TMatchAnswerObj m(text, text);
    FUZZ_CHECK(m.ExcuteMatch(), QStringLiteral("\"%1\" does not match itself").arg(text));
}

void forEachObject(TTestQuestionBase &q, const std::function<void(TTestQuestionBase &)> &f)
{
    f(q);
    for (const auto &c : q.Child)
        forEachObject(*c, f);
}

bool bounded(float point)
{
    return std::isfinite(point) && point >= 0 && point < 1e6f;
}

void checkScores(const TTestQuestionBase &q)
{
    const TQues &s = q.qes();
    // The class, not QType, makes a composite: a child's class comes from one attribute and
    // its QType from another, and a paper may set them apart.
    if (dynamic_cast<const TCompreQuestion *>(&q)) {
        float sum = 0;
        for (const auto &c : q.Child)
            sum += c->Ques.Scores;
        FUZZ_CHECK(s.Scores == sum || (std::isnan(s.Scores) && std::isnan(sum)),
            QStringLiteral("composite %1 scored %2, its children %3").arg(s.id).arg(s.Scores).arg(sum));
    } else if (bounded(s.Point)) {
        FUZZ_CHECK(s.Scores >= 0 && s.Scores <= s.Point,
            QStringLiteral("question %1 scored %2 of %3").arg(s.id).arg(s.Scores).arg(s.Point));
    }
    for (const auto &c : q.Child)
        checkScores(*c);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::initProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytesOf(data, size);
    const qsizetype split = input.indexOf('\0');
    const QByteArray paper = split < 0 ? input : input.left(split);
    const QStringList answers
        = split < 0 ? QStringList() : QString::fromUtf8(input.mid(split + 1)).split(QLatin1Char('\n'));

    pugi::xml_document doc;
    if (LoadPaperXml(doc, paper) != PaperLoadStatus::Ok)
        return 0;

    for (const pugi::xpath_node &blank : doc.select_nodes("//FillBlank")) {
        const QString standard = QString::fromUtf8(blank.node().child_value());
        for (const QString &alt : standard.split(QLatin1Char('_')))
            checkSelfMatch(alt);
    }

    TTestBaseObj attempt {TTestStru()};
    for (const pugi::xml_node &e : doc.document_element().children("exercise"))
        attempt.AddTestQues(CreateQuestionObject(TConvert::GetQuesTypebyNum(XmlAttr(e, "type")), e));

    int line = 0;
    for (const auto &q : attempt.quesObjs) {
        forEachObject(*q, [&](TTestQuestionBase &o) {
            if (line < answers.size())
                o.ParseUserAnswer(answers.at(line));
            ++line;
        });
    }
    attempt.ReviewTest2();
    for (const auto &q : attempt.quesObjs)
        checkScores(*q);
    return 0;
}
