/*
 * First-format scorer. GetStandardAnswer reads each paper entry's points and right answers into
 * StdAnswer and totals objective and subjective points. The GetUserAnswer methods, or
 * GetUserAnswerFromStream from a saved answer file, build UserAnswer keyed by question id and
 * sub-answer index. CalculateScores compares the two for objective entries, writes each question's
 * points into UserAnswer and collects wrong ids in FErrorSet. UserAnswerToXml writes UserAnswer in
 * the layout readUserAnswer reads back.
 */
#include "client/papermodel/DecideScores.h"

#include "client/data/Common.h"
#include "client/papermodel/PaperXml.h"
#include "platform/base/Ansi.h"
#include "platform/base/TextTrim.h"

#include <QStringDecoder>

#include <cmath>

namespace {

// Points as the system's number format writes them: whole numbers without a fraction,
// others with up to 15 significant digits.
QString numberText(double v)
{
    // For example, 3.0 gives "3" and 2.5 gives "2.5"; values of 1e15 or more, and non-finite ones,
    // use the "g" form.
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15)
        return QString::number(qint64(v));
    return QString::number(v, 'g', 15);
}

// Line-matching pairs share the question's points; each share is kept to one decimal.
double pairPoint(double questionPoint, int pairs)
{
    // For example, 10 points over 3 pairs gives 3.3 each, so the shares can sum to less than the
    // question's points.
    return QString::number(questionPoint / pairs, 'f', 1).toDouble();
}

TAnswer subAnswer(int index, const QString &text)
{
    TAnswer a;
    a.qIndex = index;
    a.qanswer = text;
    return a;
}

// The sub-answers of a choice or composite question.
void readChoiceAnswers(const pugi::xml_node &question, TQestionAnswerStru &entry)
{
    const std::vector<pugi::xml_node> groups = ChildrenNamed(question, "SubExercise");
    if (groups.empty()) {
        const std::vector<pugi::xml_node> options = ChildrenNamed(question, "Choise");
        if (options.empty())
            return;
        // Without groups, the letters of every right option go into a single sub-answer with index
        // 1.
        TAnswer a = subAnswer(1, QString());
        for (size_t k = 0; k < options.size(); ++k) {
            if (ChoiseIsRight(options[k]))
                a.qanswer += OptionLetterOf(int(k) + 1);
        }
        entry.qAnswer.append(a);
        entry.qChildNum = 1;
        return;
    }
    // One right option per group is the format. A group without one gets no sub-answer and
    // one with several keeps all their letters, so the count always matches the
    // sub-answers that exist.
    for (size_t n = 0; n < groups.size(); ++n) {
        const std::vector<pugi::xml_node> options = ChildrenNamed(groups[n], "Choise");
        const QString letters = RightOptionLetters(groups[n]);
        // The index stays the group's position, so later groups keep their numbers when one is
        // skipped.
        if (letters.isEmpty())
            continue;
        TAnswer a = subAnswer(int(n) + 1, letters);
        // Only grouped answers record their option count.
        a.qOptNum = int(options.size());
        entry.qAnswer.append(a);
    }
    entry.qChildNum = int(entry.qAnswer.size());
}

void readFillInAnswers(const pugi::xml_node &question, TQestionAnswerStru &entry)
{
    for (const pugi::xml_node &blank : ChildrenNamed(question, "FillBlank")) {
        const QString text = XmlText(blank);
        // Blank-only fills are dropped and the rest are numbered consecutively from 1, keeping
        // their untrimmed text.
        if (text.trimmed().isEmpty())
            continue;
        entry.qAnswer.append(subAnswer(int(entry.qAnswer.size()) + 1, text));
    }
    entry.qChildNum = int(entry.qAnswer.size());
}

void readTrueFalseAnswers(const pugi::xml_node &question, TQestionAnswerStru &entry)
{
    // Every jgChoise counts, whatever its answer text.
    for (const pugi::xml_node &item : ChildrenNamed(question, "jgChoise"))
        entry.qAnswer.append(subAnswer(int(entry.qAnswer.size()) + 1, JgChoiseAnswer(item)));
    entry.qChildNum = int(entry.qAnswer.size());
}

void readLineMatchingAnswers(const pugi::xml_node &question, TQestionAnswerStru &entry)
{
    // The spare items are recorded even when no pairs follow.
    entry.qSpare = ConnSpareText(ConnItemsOfQuestion(question));
    const QStringList pairs = SplitLinePairs(LinePairString(question));
    if (pairs.isEmpty())
        return;
    // The caller set qpoint before this, so the share divides the question's own points.
    const double share = pairPoint(entry.qpoint, int(pairs.size()));
    for (qsizetype j = 0; j < pairs.size(); ++j) {
        TAnswer a = subAnswer(int(j) + 1, pairs[j]);
        a.qpoint = share;
        entry.qAnswer.append(a);
    }
    entry.qChildNum = int(pairs.size());
}

QString analysisText(const pugi::xml_node &question)
{
    const pugi::xml_node analysis = question.child("analysis");
    QString text;
    for (const pugi::xml_node &txt : ChildrenNamed(analysis, "txt")) {
        const QString t = XmlText(txt);
        if (!t.trimmed().isEmpty())
            text += t;
    }
    // The pieces are joined, trimmed as a whole, and then the first three characters are dropped.
    return text.trimmed().mid(3);
}

// A fill-in standard is compared trimmed, as its alternatives are: one written with a blank
// around it is still matched by the answer typed, which arrives trimmed.
bool sameAnswer(int type, const QString &standard, const QString &user)
{
    // Type 2 is fill-in; every other type compares exactly.
    if (type == 2)
        return base::trimBlanks(standard) == base::trimBlanks(user);
    return standard == user;
}

// Halves go to the even neighbour.
double roundHalfEven(double v)
{
    // For example, 2.5 gives 2, 3.5 gives 4 and 2.6 gives 3.
    const double lower = std::floor(v);
    const double diff = v - lower;
    if (diff < 0.5)
        return lower;
    if (diff > 0.5)
        return lower + 1;
    return std::fmod(lower, 2.0) == 0 ? lower : lower + 1;
}

// --- the answer file ---------------------------------------------------------------------

const QString kEol = QStringLiteral("\r\n");

// Escapes for element text and attribute values. In text a line feed and a tab stay as they
// are; in an attribute they and the quote are written as references, as is a CR anywhere, so
// reading gives back the same text.
QString escapeXml(const QString &s, bool attribute)
{
    QString out;
    out.reserve(s.size());
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        // Each character is escaped at most once, so a literal & always becomes &amp; and never
        // joins a reference.
        if (u == '&')
            out += QStringLiteral("&amp;");
        else if (u == '<')
            out += QStringLiteral("&lt;");
        else if (u == '>')
            out += QStringLiteral("&gt;");
        else if (u == '"' && attribute)
            out += QStringLiteral("&quot;");
        else if (u < 0x20 && (attribute || (u != '\n' && u != '\t')))
            out += QStringLiteral("&#%1;").arg(u);
        else
            out += c;
    }
    return out;
}

QString escapeText(const QString &s)
{
    return escapeXml(s, false);
}

QString escapeAttr(const QString &s)
{
    return escapeXml(s, true);
}

QString attr(const char *name, const QString &value)
{
    return QLatin1Char(' ') + QLatin1String(name) + QStringLiteral("=\"") + escapeAttr(value) + QLatin1Char('"');
}

// Base64 in lines of 76 characters, each ended by CR LF.
QString base64Lines(const QByteArray &bytes)
{
    const QByteArray b64 = bytes.toBase64();
    QString out;
    out.reserve(b64.size() + b64.size() / 76 * 2 + 2);
    // A break follows only a full 76-character line: 80 characters give 76, CR LF, then 4, and
    // exactly 152 end with CR LF.
    for (qsizetype at = 0; at < b64.size(); at += 76) {
        out += QString::fromLatin1(b64.mid(at, 76));
        if (at + 76 <= b64.size())
            out += kEol;
    }
    return out;
}

// Answer files are written in UTF-8; one that is not valid UTF-8 is read as GBK, the code
// page in which a stored attempt may hold it.
QString decodeAnswerFile(const QByteArray &bytes)
{
    QByteArray b = bytes;
    // A UTF-8 byte order mark is dropped before the check.
    if (b.startsWith("\xEF\xBB\xBF"))
        b.remove(0, 3);
    // Stateless, so hasError reflects only this one decode.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(b);
    if (!utf8.hasError())
        return text;
    return base::fromAnsi(b);
}

} // namespace

bool MatchAlternatives(const QString &standard, const QString &user)
{
    const QStringList parts = FillBlankAlternatives(standard);
    // At least two alternatives are needed; a standard with one piece is left to sameAnswer.
    return parts.size() >= 2 && parts.contains(user);
}

TDecideScores::TDecideScores() = default;

TDecideScores::~TDecideScores()
{
    StdAnswer.clear();
    UserAnswer.clear();
}

bool TDecideScores::GetStandardAnswer(const QByteArray &xmlFileStream, const TIntSet &testErrorSet)
{
    // Totals and StdAnswer restart, so a failed load leaves an empty standard and zero totals.
    StdAnswer.clear();
    FPaperKGPoint = 0;
    FPaperZGPoint = 0;
    pugi::xml_document doc;
    QString error;
    if (LoadPaperXml(doc, xmlFileStream, &error) != PaperLoadStatus::Ok) {
        WriteLog(QStringLiteral("error.log"), QStringLiteral("GetStandardAnswer: "), error);
        return false;
    }
    const std::vector<pugi::xml_node> entries = PaperEntries(doc);
    StdAnswer.qNum = int(entries.size());
    // One slot per entry in paper order, including entries skipped below.
    StdAnswer.qPAnswer.resize(qsizetype(entries.size()));
    // The filter applies only for that window column with a non-empty error set; otherwise every
    // entry is read.
    const bool remedyFilter = WindowInfo.Item.column == 7 && !testErrorSet.isEmpty();

    for (size_t i = 0; i < entries.size(); ++i) {
        const pugi::xml_node &q = entries[i];
        TQestionAnswerStru &entry = StdAnswer.qPAnswer[qsizetype(i)];
        const PaperQuestionAttrs attrs = ReadQuestionAttrs(q);
        // An attribute that does not convert leaves the rest of the entry empty.
        entry.qid = attrs.id;
        const std::optional<qint32> type = ParsePaperInteger(attrs.type);
        // With an unparsable type the entry keeps only its id.
        if (!type)
            continue;
        entry.qtype = *type;
        entry.qDifficult = attrs.difficulty;
        entry.qImportant = attrs.import;
        entry.qLevel = attrs.level;
        // Unrated entries keep their id and type but get no points or answers.
        if (IsUnratedEntry(q))
            continue;
        if (remedyFilter) {
            const std::optional<qint32> id = ParsePaperInteger(attrs.id);
            // Only ids in testErrorSet are read fully; other ids and non-integer ids keep no
            // points.
            if (!id || !testErrorSet.contains(*id))
                continue;
        }
        const std::optional<double> point = ParsePaperNumber(attrs.point);
        // Without points the entry gets no zkg either, so the totals below count it on the
        // subjective side.
        if (!point)
            continue;
        entry.qpoint = *point;
        entry.qzkg = attrs.zkg;
        entry.qKnowledge = attrs.gist;
        WriteLog(QStringLiteral("priview.log"), QStringLiteral("knowledge: "), attrs.gist);

        // Types 1 and 8 are choice and composite, 2 fill-in, 3 true/false and 4 line matching; 5
        // and 6 keep only their analysis text and no sub-answers.
        switch (entry.qtype) {
        case 1:
        case 8:
            readChoiceAnswers(q, entry);
            break;
        case 2:
            readFillInAnswers(q, entry);
            break;
        case 3:
            readTrueFalseAnswers(q, entry);
            break;
        case 4:
            readLineMatchingAnswers(q, entry);
            break;
        case 5:
        case 6:
            entry.qAnalysys = analysisText(q);
            break;
        default:
            break;
        }
    }

    for (const TQestionAnswerStru &entry : std::as_const(StdAnswer.qPAnswer)) {
        // Every slot is counted, including the skipped ones.
        if (entry.qzkg == ZkgObjective)
            FPaperKGPoint += entry.qpoint;
        else
            FPaperZGPoint += entry.qpoint;
    }
    return true;
}

bool TDecideScores::GetUserAnswerFromPaper(const QString &qid, int qindex, const QString &answer)
{
    bool found = false;
    // Every entry with this id is updated, not only the first. An existing index is overwritten;
    // otherwise the answer is appended and the count grows.
    for (TQestionAnswerStru &entry : UserAnswer.qPAnswer) {
        if (entry.qid != qid)
            continue;
        found = true;
        bool hasIndex = false;
        for (TAnswer &sub : entry.qAnswer) {
            if (sub.qIndex == qindex) {
                sub.qanswer = answer;
                hasIndex = true;
            }
        }
        if (!hasIndex) {
            entry.qAnswer.append(subAnswer(qindex, answer));
            ++entry.qChildNum;
        }
    }
    if (!found) {
        TQestionAnswerStru entry;
        entry.qid = qid;
        entry.qAnswer.append(subAnswer(qindex, answer));
        entry.qChildNum = 1;
        UserAnswer.qPAnswer.append(entry);
        ++UserAnswer.qNum;
    }
    return true;
}

bool TDecideScores::GetUserAnswer2FromPaper(const QString &qid, int qindex, const TAnswerStream &answer)
{
    // Stream answers are always appended, even for an index already present, and mark the entry as
    // holding a stream.
    TAnswer sub;
    sub.qIndex = qindex;
    sub.qstream = answer;
    bool found = false;
    for (TQestionAnswerStru &entry : UserAnswer.qPAnswer) {
        if (entry.qid != qid)
            continue;
        found = true;
        entry.qAnswer.append(sub);
        ++entry.qChildNum;
        entry.qAnswerFlag = true;
    }
    if (!found) {
        TQestionAnswerStru entry;
        entry.qid = qid;
        entry.qAnswer.append(sub);
        entry.qChildNum = 1;
        entry.qAnswerFlag = true;
        UserAnswer.qPAnswer.append(entry);
        ++UserAnswer.qNum;
    }
    return true;
}

double TDecideScores::CalculateScores()
{
    FErrorSet.clear();
    double total = 0;
    for (TQestionAnswerStru &s : StdAnswer.qPAnswer) {
        // Only objective entries are scored; subjective ones keep the points UserAnswer already
        // holds.
        if (s.qzkg != ZkgObjective)
            continue;
        TQestionAnswerStru *u = findUserEntry(s.qid);
        // A question with no user entry adds nothing and is not put in FErrorSet.
        if (!u)
            continue;
        int right = 0;
        // The counts are the collectors' own; indexing stays within the sub-answers held.
        const qsizetype n = std::min({qsizetype(s.qChildNum), qsizetype(u->qChildNum), u->qAnswer.size()});
        for (qsizetype k = 0; k < n; ++k) {
            TAnswer &ua = u->qAnswer[k];
            // Sub-answers are matched by index, not position; a user sub-answer with no standard
            // index keeps its old qResult.
            for (const TAnswer &sa : std::as_const(s.qAnswer)) {
                if (sa.qIndex != ua.qIndex)
                    continue;
                if (sameAnswer(s.qtype, sa.qanswer, ua.qanswer)
                    || (s.qtype == 2 && MatchAlternatives(sa.qanswer, ua.qanswer))) {
                    ++right;
                    ua.qResult = true;
                } else {
                    ua.qResult = false;
                }
            }
        }
        double points = 0;
        if (s.qChildNum != 0)
            points = right == s.qChildNum ? s.qpoint : roundHalfEven(double(right) / s.qChildNum * s.qpoint);
        u->qpoint = points;
        // Any shortfall, including zero children on a question worth points, puts the id in
        // FErrorSet when it is an integer.
        if (points != s.qpoint) {
            if (const std::optional<qint32> id = ParsePaperInteger(s.qid))
                FErrorSet.insert(*id);
        }
        total += points;
        FPoint = total;
    }
    FPoint = total;
    return total;
}

TQestionAnswerStru *TDecideScores::findUserEntry(const QString &qid)
{
    for (TQestionAnswerStru &u : UserAnswer.qPAnswer) {
        if (u.qid == qid)
            return &u;
    }
    return nullptr;
}

const TQestionAnswerStru *TDecideScores::findUserEntry(const QString &qid) const
{
    for (const TQestionAnswerStru &u : UserAnswer.qPAnswer) {
        if (u.qid == qid)
            return &u;
    }
    return nullptr;
}

QByteArray TDecideScores::UserAnswerToXml() const
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>") + kEol + QStringLiteral("<UserAnswer>")
        + kEol + QStringLiteral("  <qNum>") + QString::number(UserAnswer.qNum) + QStringLiteral("</qNum>") + kEol;
    for (const TQestionAnswerStru &e : UserAnswer.qPAnswer) {
        xml += QStringLiteral("  <excecise") + attr("id", e.qid) + attr("zkg", e.qzkg)
            + attr("type", QString::number(e.qtype)) + attr("scores", numberText(e.qpoint))
            + attr("ChildNum", QString::number(e.qChildNum));
        // Writes at most ChildNum answers and never more than are held; a negative count writes
        // none.
        const qsizetype n = std::min(qsizetype(std::max(e.qChildNum, 0)), e.qAnswer.size());
        if (n == 0) {
            xml += QStringLiteral("/>") + kEol;
            continue;
        }
        xml += QLatin1Char('>') + kEol;
        for (qsizetype k = 0; k < n; ++k) {
            const TAnswer &a = e.qAnswer[k];
            xml += QStringLiteral("    <answers") + attr("index", QString::number(a.qIndex))
                + attr("childpoint", numberText(a.qpoint));
            QString text;
            // Text wins over a stream when both are set; a sub-answer with neither is written as
            // an empty element.
            if (!a.qanswer.isEmpty()) {
                text = escapeText(a.qanswer);
            } else if (a.qstream) {
                xml += attr("streamflag", QStringLiteral("1"));
                text = base64Lines(*a.qstream);
            }
            if (text.isEmpty())
                xml += QStringLiteral("/>") + kEol;
            else
                xml += QLatin1Char('>') + text + QStringLiteral("</answers>") + kEol;
        }
        xml += QStringLiteral("  </excecise>") + kEol;
    }
    xml += QStringLiteral("</UserAnswer>") + kEol;
    // The declaration says utf-8, which decodeAnswerFile tries first on reading.
    return xml.toUtf8();
}

bool TDecideScores::GetUserAnswerFromStream(const QByteArray &stream)
{
    UserAnswer.clear();
    QString error;
    if (!readUserAnswer(stream, error)) {
        // Cleared again, so a half-read file leaves no partial answers.
        UserAnswer.clear();
        WriteLog(QStringLiteral("error.log"), QStringLiteral("GetUserAnswerFromStream: "), error);
        return false;
    }
    return true;
}

bool TDecideScores::readUserAnswer(const QByteArray &stream, QString &error)
{
    // Decoded to text and back to UTF-8, so GBK files parse as UTF-8 too.
    const QByteArray utf8 = decodeAnswerFile(stream).toUtf8();
    pugi::xml_document doc;
    const pugi::xml_parse_result r = doc.load_buffer(
        utf8.constData(), size_t(utf8.size()), pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8);
    if (!r) {
        error
            = QStringLiteral("not XML: %1 at byte %2").arg(QString::fromUtf8(r.description())).arg(qlonglong(r.offset));
        return false;
    }
    const pugi::xml_node root = doc.document_element();
    if (!root) {
        error = QStringLiteral("no root element");
        return false;
    }
    const std::vector<pugi::xml_node> children = ElementChildren(root);
    if (children.empty() || XmlName(children.front()) != QLatin1String("qNum")) {
        error = QStringLiteral("the first element is not qNum");
        return false;
    }
    const std::optional<qint32> count = ParsePaperInteger(XmlText(children.front()));
    // Every entry has its element, so an honest count never exceeds the elements present.
    if (!count || *count < 0 || qsizetype(*count) > qsizetype(children.size())) {
        error = QStringLiteral("qNum is not a valid count: \"%1\"").arg(XmlText(children.front()));
        return false;
    }
    UserAnswer.qNum = *count;
    UserAnswer.qPAnswer.resize(*count);

    for (size_t p = 1; p < children.size(); ++p) {
        const pugi::xml_node &node = children[p];
        const QString name = XmlName(node);
        if (name == QLatin1String("qNum")) {
            error = QStringLiteral("a second qNum");
            return false;
        }
        // Skipped elements still use up a slot, because the slots follow element position p - 1.
        if (name != QLatin1String("excecise"))
            continue;
        if (qsizetype(p - 1) >= UserAnswer.qPAnswer.size()) {
            error = QStringLiteral("more excecise elements than qNum says (%1)").arg(UserAnswer.qNum);
            return false;
        }
        TQestionAnswerStru &e = UserAnswer.qPAnswer[qsizetype(p - 1)];
        e.qid = XmlAttr(node, "id");
        e.qzkg = XmlAttr(node, "zkg");
        const std::optional<double> scores = ParsePaperNumber(XmlAttr(node, "scores"));
        const std::optional<qint32> childNum = ParsePaperInteger(XmlAttr(node, "ChildNum"));
        // Both must parse and the count must be non-negative; otherwise both keep their defaults.
        if (scores && childNum && *childNum >= 0) {
            e.qpoint = *scores;
            e.qChildNum = *childNum;
        }
        const std::vector<pugi::xml_node> answers = ChildrenNamed(node, "answers");
        if (qsizetype(answers.size()) > qsizetype(e.qChildNum)) {
            error = QStringLiteral("question %1 holds more answers than its ChildNum").arg(e.qid);
            return false;
        }
        for (size_t j = 0; j < answers.size(); ++j) {
            // Appended in file order to a fresh slot from the resize.
            TAnswer &a = e.qAnswer.emplace_back();
            const QString index = XmlAttr(answers[j], "index");
            const std::optional<qint32> idx = ParsePaperInteger(index);
            if (!idx) {
                error = QStringLiteral("an answer index is not an integer: \"%1\"").arg(index);
                return false;
            }
            a.qIndex = *idx;
            if (XmlAttr(answers[j], "streamflag") == QLatin1String("1")) {
                // The stream text is base64 split over CR LF lines; fromBase64 skips the line
                // breaks.
                a.qstream = std::make_shared<QByteArray>(QByteArray::fromBase64(XmlText(answers[j]).toLatin1()));
            } else {
                a.qanswer = XmlText(answers[j]);
            }
        }
    }
    return true;
}
