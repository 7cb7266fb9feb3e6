/*
 * Builds a student's weekly wrong-question file for a second-format attempt. Each top-level paper
 * question whose ExciseIndex matches an entry of FErrorSet is copied into a week document, given
 * the student's answers and a content element, and then renumbered from 1. The constructor passes
 * an empty set to TWeekErrorList, so FErrorSet alone decides what is copied. The result is queued
 * twice with AddWrite: compressed under FFullWeekFileName, and as indented UTF-8 under that name
 * plus "2" (the two names weekFiles returns). WriteAll(AFileName) then writes both.
 */
#include "client/papermodel/WeekErrorList2.h"

#include "client/data/CompressedXml.h"
#include "client/papermodel/PaperXml.h"
#include "client/papermodel/TestBaseObj.h"
#include "client/papermodel/TestQuestionBase.h"
#include "platform/base/Clock.h"

#include <sstream>
#include <stdexcept>

namespace {

// Carries the message as UTF-8 in a std::runtime_error; being noreturn, the compression check that
// calls it needs no return after it.
[[noreturn]] void fail(const QString &what)
{
    throw std::runtime_error(what.toStdString());
}

void setText(pugi::xml_node n, const QString &text)
{
    n.text().set(text.toUtf8().constData());
}

} // namespace

TWeekErrorList2::TWeekErrorList2(int ASubject, const TWeekOwner &owner, const AErrorQes &errorList)
    : TWeekErrorList(ASubject, owner, TIntSet()), FErrorSet(errorList)
{
    // A virtual call made in this constructor runs this class's override, so the "2" suffix is in
    // place when the name is built.
    MakeWeekFileName();
}

void TWeekErrorList2::MakeWeekFileName()
{
    FNameSuffix = QStringLiteral("2");
    TWeekErrorList::MakeWeekFileName();
}

QStringList TWeekErrorList2::weekFiles() const
{
    return {FFullWeekFileName, FFullWeekFileName + QLatin1Char('2')};
}

bool TWeekErrorList2::BuildWeekErrorFile2(
    const QString &AFileName, const QByteArray &xmlFileStream, const TTestBaseObj &testObj)
{
    // The timestamp prefix is set even when the error set is empty; that case writes nothing and
    // reports success.
    Fattach = base::now().toString(QStringLiteral("yyyyMMddhhmmss")) + QLatin1Char('_');
    if (FErrorSet.isEmpty())
        return true;
    pugi::xml_document week;
    pugi::xml_node root = OpenWeekDocument(week);
    pugi::xml_document paper;
    const pugi::xml_node paperRoot = LoadRenamedPaper(xmlFileStream, paper);
    const QString testTime = testObj.testInfo.TestTime.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));

    for (pugi::xml_node q = paperRoot.first_child(); q; q = q.next_sibling()) {
        if (q.type() != pugi::node_element || !q.attribute("ExciseIndex"))
            continue;
        const std::optional<qint32> k = ParsePaperInteger(XmlAttr(q, "ExciseIndex"));
        if (!k)
            continue;
        const TErrorQes *entry = nullptr;
        // With duplicate Ids the last entry wins; a question with no entry is not collected.
        for (const TErrorQes &e : FErrorSet)
            if (e.Id == *k)
                entry = &e;
        if (!entry)
            continue;
        const TTestQuestionBase *obj = nullptr;
        // The object may be missing, and then every useranswer written below is empty.
        for (const auto &o : testObj.quesObjs)
            if (o && o->qes().id == *k)
                obj = o.get();

        pugi::xml_node ex = root.append_copy(q);
        if (XmlAttr(q, "type") != QLatin1String("8")) {
            setText(ex.append_child("useranswer"), obj ? obj->qes().UserAnswerStr : QString());
        } else {
            int pos = 0;
            std::vector<pugi::xml_node> drop;
            for (pugi::xml_node s = ex.child("SubExercise"); s; s = s.next_sibling("SubExercise"), ++pos) {
                const TTestQuestionBase *child = obj ? obj->subExerciseChild(pos) : nullptr;
                setText(s.append_child("useranswer"), child ? child->qes().UserAnswerStr : QString());
                const std::optional<qint32> id = ParsePaperInteger(XmlAttr(s, "id"));
                // Children whose id is unparsable or not among the entry's wrong children are only
                // gathered here and removed after the walk, so next_sibling is never taken from a
                // removed node.
                if (!id || !entry->childQesId.contains(*id))
                    drop.push_back(s);
            }
            for (const pugi::xml_node &s : drop)
                ex.remove_child(s);
            // Only subjective children wrong: nothing of this question is collected.
            if (entry->childQesId.isEmpty()) {
                root.remove_child(ex);
                continue;
            }
        }
        // Each kept copy carries the paper root's attributes, plus publishDate and TestTime.
        pugi::xml_node content = ex.append_child("content");
        for (pugi::xml_attribute a = paperRoot.first_attribute(); a; a = a.next_attribute())
            content.append_attribute(a.name()).set_value(a.value());
        content.append_attribute("publishDate").set_value(FOwner.publishDate.toUtf8().constData());
        content.append_attribute("TestTime").set_value(testTime.toUtf8().constData());
    }
    int n = 0;
    // Renumbers the copies by position: if the paper's questions 3 and 7 were collected, they
    // become 1 and 2, and each SubExercise takes its parent's number.
    for (pugi::xml_node ex = root.first_child(); ex; ex = ex.next_sibling()) {
        if (ex.type() != pugi::node_element)
            continue;
        ++n;
        pugi::xml_attribute idx = ex.attribute("ExciseIndex");
        if (!idx)
            idx = ex.append_attribute("ExciseIndex");
        idx.set_value(n);
        for (pugi::xml_node s = ex.child("SubExercise"); s; s = s.next_sibling("SubExercise")) {
            pugi::xml_attribute si = s.attribute("ExciseIndex");
            if (!si)
                si = s.append_attribute("ExciseIndex");
            si.set_value(n);
        }
    }
    DropNonXmlText(week);
    const std::optional<QByteArray> compressed = CompressXml(week);
    if (!compressed)
        fail(QStringLiteral("cannot write \"%1\"").arg(FFullWeekFileName));
    std::ostringstream plain;
    week.save(plain, "  ", pugi::format_default, pugi::encoding_utf8);
    AddWrite(FFullWeekFileName, *compressed);
    AddWrite(FFullWeekFileName + QLatin1Char('2'), QByteArray::fromStdString(plain.str()));
    return WriteAll(AFileName);
}
