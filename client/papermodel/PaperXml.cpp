/*
 * Reads paper XML into Qt values for the question classes: it loads a pugixml document, walks
 * element children, turns attributes and text into QString through UTF-8, and parses the paper's
 * integer and number forms. Root attributes pass through ReadPaperRoot into a PaperRootInfo and
 * only then into the globals, which TPaperItem::fromGlobals reads back. The other functions decode
 * one node or string each, with no state kept between calls. Those that can fail return
 * std::optional or a status and write a message through an optional error pointer.
 */
#include "client/papermodel/PaperXml.h"

#include "client/data/Global.h"
#include "client/papermodel/PreviewTypes.h"
#include "platform/base/ProgramDir.h"
#include "platform/base/SafePath.h"
#include "platform/base/TextTrim.h"

#include <QLocale>
#include <QStringDecoder>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

QString withoutIdeographicSpace(QString s)
{
    s.remove(QChar(0x3000));
    return s;
}

// The error pointer may be null; the message is returned either way so callers can use it inline.
QString setError(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return message;
}

} // namespace

// A name ending in ".mer", in any case such as "a.MER", is the second format; every other name is
// the first.
TCswType CswTypeOfFileName(const QString &fileName)
{
    return fileName.endsWith(QLatin1String(".mer"), Qt::CaseInsensitive) ? ctSecond : ctFirst;
}

// --- loading and walking -------------------------------------------------------------------

QString FromXmlUtf8(const char *utf8)
{
    // Stateless, so each call decodes on its own, and a leading byte order mark is kept as the
    // character U+FEFF rather than dropped.
    QStringDecoder decoder(
        QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(utf8));
}

PaperLoadStatus LoadPaperXml(pugi::xml_document &doc, const QByteArray &bytes, QString *error)
{
    // Reset first, so an empty or unreadable input never leaves an earlier paper in doc.
    doc.reset();
    if (bytes.isEmpty()) {
        setError(error, QStringLiteral("the paper XML is empty"));
        return PaperLoadStatus::Empty;
    }
    const pugi::xml_parse_result r
        = doc.load_buffer(bytes.constData(), size_t(bytes.size()), PaperXmlParseOptions, pugi::encoding_auto);
    if (!r) {
        setError(error,
            QStringLiteral("the paper XML cannot be read: %1 at byte %2")
                .arg(QString::fromUtf8(r.description()))
                .arg(qlonglong(r.offset)));
        // Cleared again so that a parse failure always comes back with an empty document.
        doc.reset();
        return PaperLoadStatus::Malformed;
    }
    // A document that parses but has no root element is still Malformed; it is not reset here.
    if (!doc.document_element()) {
        setError(error, QStringLiteral("the paper XML has no root element"));
        return PaperLoadStatus::Malformed;
    }
    return PaperLoadStatus::Ok;
}

QString XmlAttr(const pugi::xml_node &node, const char *name)
{
    return FromXmlUtf8(node.attribute(name).value());
}

bool XmlHasAttr(const pugi::xml_node &node, const char *name)
{
    return bool(node.attribute(name));
}

QString XmlText(const pugi::xml_node &node)
{
    // Only direct text and CDATA children are joined; text inside nested elements is not included.
    QString out;
    for (const pugi::xml_node &c : node.children())
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            out += FromXmlUtf8(c.value());
    return out;
}

QString XmlName(const pugi::xml_node &node)
{
    return FromXmlUtf8(node.name());
}

std::vector<pugi::xml_node> ElementChildren(const pugi::xml_node &node)
{
    std::vector<pugi::xml_node> out;
    for (const pugi::xml_node &c : node.children())
        if (c.type() == pugi::node_element)
            out.push_back(c);
    return out;
}

std::vector<pugi::xml_node> ChildrenNamed(const pugi::xml_node &node, const char *name)
{
    std::vector<pugi::xml_node> out;
    for (const pugi::xml_node &c : node.children(name))
        if (c.type() == pugi::node_element)
            out.push_back(c);
    return out;
}

std::vector<pugi::xml_node> PaperEntries(const pugi::xml_document &doc)
{
    return ElementChildren(doc.document_element());
}

// --- numbers -------------------------------------------------------------------------------

std::optional<qint32> ParsePaperInteger(const QString &text)
{
    // Leading spaces are skipped, but no other white space is: a trailing space fails the parse
    // because a space is not a digit.
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text.at(i) == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    // "$" or "0x" switches to hexadecimal; "0x" with no digits after it reaches the end and fails.
    int base = 10;
    if (i < n && text.at(i) == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text.at(i) == QLatin1Char('0')
        && (text.at(i + 1) == QLatin1Char('x') || text.at(i + 1) == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    if (i >= n)
        return std::nullopt;
    qint64 value = 0;
    for (; i < n; ++i) {
        const int d = QChar(text.at(i)).digitValue();
        const ushort u = text.at(i).unicode();
        int digit = -1;
        // Only ASCII digits count, so full-width or other script digits fail, and in base 10 the
        // letters a to f fail as well.
        if (u < 128 && d >= 0)
            digit = d;
        else if (base == 16 && ((u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            digit = 10 + (u | 0x20) - 'a';
        if (digit < 0 || digit >= base)
            return std::nullopt;
        value = value * base + digit;
        // Capped at 2^32 so a long digit string fails before the 64-bit value can overflow.
        if (value > qint64(std::numeric_limits<quint32>::max()) + 1)
            return std::nullopt;
    }
    if (base == 16 && !negative && value <= qint64(std::numeric_limits<quint32>::max()))
        return qint32(quint32(value)); // "$FF000005": hexadecimal fills all 32 bits
    // Decimal, and negative hexadecimal such as "-$10" (which gives -16), must fit qint32, so
    // "4294967295" fails while "-2147483648" passes.
    if (negative)
        value = -value;
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(value);
}

qint32 ParsePaperIntegerOr(const QString &text, qint32 fallback)
{
    return ParsePaperInteger(text).value_or(fallback);
}

std::optional<double> ParsePaperNumber(const QString &text)
{
    const QString t = base::trimBlanks(text);
    if (t.isEmpty())
        return std::nullopt;
    // The C locale with group separators rejected: "1.5" parses, but "1,5" and "1,000" fail, and
    // so do infinities and NaN.
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double v = c.toDouble(t, &ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// --- root ----------------------------------------------------------------------------------

std::optional<PaperRootInfo> ReadPaperRoot(const pugi::xml_node &root, QString *error)
{
    PaperRootInfo info;
    // Reads one root attribute and checks it against lo..hi; the error message names the attribute
    // and quotes its raw text.
    auto integer = [&](const char *name, qint32 lo, qint32 hi) -> std::optional<qint32> {
        const QString text = XmlAttr(root, name);
        const std::optional<qint32> v = ParsePaperInteger(text);
        if (!v || *v < lo || *v > hi) {
            setError(error,
                QStringLiteral("the paper's attribute %1 is not a valid integer: \"%2\"")
                    .arg(QString::fromUtf8(name), text));
            return std::nullopt;
        }
        return v;
    };
    constexpr qint32 Min = std::numeric_limits<qint32>::min();
    constexpr qint32 Max = std::numeric_limits<qint32>::max();
    // Attributes are read in order and the first failure stops the read, so only that attribute's
    // message is reported.
    const auto grade = integer("grade", Min, Max);
    if (!grade)
        return std::nullopt;
    // Subject and Colume are limited to 0..255 because they are stored as quint8.
    const auto subject = integer("subject", 0, 255);
    if (!subject)
        return std::nullopt;
    const auto category = integer("category", Min, Max);
    if (!category)
        return std::nullopt;
    const auto column = integer("Colume", 0, 255);
    if (!column)
        return std::nullopt;
    info.grade = *grade;
    info.subject = quint8(*subject);
    info.category = *category;
    info.column = quint8(*column);
    info.courceId = XmlAttr(root, "CourceID");
    info.title = XmlAttr(root, "Title");
    return info;
}

void ApplyPaperRoot(const PaperRootInfo &info)
{
    g_UserInfo.update([&](TUserInfo &u) { u.g_grade = info.grade; });
    g_CurSubject = info.subject;
    g_CurVersion = info.category;
    g_CurColumn = info.column;
    g_CurCourceID.set(info.courceId);
    g_CurTitle.set(info.title);
}

// The globals are only written after every attribute has passed, so a bad root leaves them
// untouched.
bool LoadPaperRootGlobals(const pugi::xml_node &root, QString *error)
{
    const std::optional<PaperRootInfo> info = ReadPaperRoot(root, error);
    if (!info)
        return false;
    ApplyPaperRoot(*info);
    return true;
}

TPaperItem TPaperItem::fromGlobals()
{
    TPaperItem item;
    item.userId = g_CurUserId.get();
    item.grade = g_UserInfo.get().g_grade;
    item.subject = g_CurSubject.load();
    item.column = g_CurColumn.load();
    item.version = g_CurVersion.load();
    item.title = g_CurTitle.get();
    return item;
}

bool IsTestColumn(int column)
{
    return column == 2 || column == 3 || column == 5 || column == 7;
}

// --- questions -----------------------------------------------------------------------------

PaperQuestionAttrs ReadQuestionAttrs(const pugi::xml_node &q)
{
    PaperQuestionAttrs a;
    // Raw attribute text with nothing parsed; a missing attribute reads as an empty string.
    a.id = XmlAttr(q, "id");
    a.exciseIndex = XmlAttr(q, "ExciseIndex");
    a.type = XmlAttr(q, "type");
    a.level = XmlAttr(q, "level");
    a.difficulty = XmlAttr(q, "difficulty");
    a.import = XmlAttr(q, "import");
    a.point = XmlAttr(q, "point");
    a.zkg = XmlAttr(q, "zkg");
    a.gist = XmlAttr(q, "gist");
    return a;
}

bool IsUnratedEntry(const pugi::xml_node &entry)
{
    // All three attributes must be exactly "-1"; a missing one does not match.
    const QString unset = QStringLiteral("-1");
    return XmlAttr(entry, "level") == unset && XmlAttr(entry, "difficulty") == unset
        && XmlAttr(entry, "import") == unset;
}

bool IsSectionHeading(const pugi::xml_node &entry)
{
    return XmlAttr(entry, "type") == QLatin1String("0") && IsUnratedEntry(entry);
}

QString QuestionKey(const pugi::xml_node &question, TCswType format)
{
    // The second format keys questions by ExciseIndex, the first by id.
    return XmlAttr(question, format == ctSecond ? "ExciseIndex" : "id");
}

PaperTypeKind PaperTypeKindOf(const QString &code)
{
    if (code == QLatin1String("0"))
        return PaperTypeKind::Heading;
    if (code == QLatin1String("1"))
        return PaperTypeKind::Choice;
    if (code == QLatin1String("2"))
        return PaperTypeKind::FillIn;
    if (code == QLatin1String("3"))
        return PaperTypeKind::TrueFalse;
    if (code == QLatin1String("4"))
        return PaperTypeKind::LineMatching;
    // Codes "5" and "6" share one kind, and any code not listed, "7" included, is Other.
    if (code == QLatin1String("5") || code == QLatin1String("6"))
        return PaperTypeKind::Written;
    if (code == QLatin1String("8"))
        return PaperTypeKind::Composite;
    return PaperTypeKind::Other;
}

SubExerciseAttrs ReadSubExerciseAttrs(const pugi::xml_node &sub)
{
    SubExerciseAttrs a;
    a.id = XmlAttr(sub, "id");
    a.exciseIndex = XmlAttr(sub, "ExciseIndex");
    a.testtype = XmlAttr(sub, "testtype");
    a.testType = XmlAttr(sub, "TestType");
    a.subLevel = XmlAttr(sub, "SubLevel");
    a.subDifficulty = XmlAttr(sub, "SubDifficulty");
    a.subImport = XmlAttr(sub, "SubImport");
    a.subGist = XmlAttr(sub, "SubGist");
    a.subPoint = XmlAttr(sub, "subPoint");
    a.zkg = XmlAttr(sub, "zkg");
    return a;
}

// --- content elements ----------------------------------------------------------------------

PaperElement PaperElementOf(const pugi::xml_node &node)
{
    // Names are compared exactly and case-sensitively; text, comment and other non-element nodes
    // are always Other.
    if (node.type() != pugi::node_element)
        return PaperElement::Other;
    struct Entry {
        const char *name;
        PaperElement kind;
    };
    static constexpr Entry Table[] = {
        {"txt", PaperElement::Txt},
        {"tab", PaperElement::Tab},
        {"enter", PaperElement::Enter},
        {"HAlign", PaperElement::HAlign},
        {"img", PaperElement::Img},
        {"sound", PaperElement::Sound},
        {"flash", PaperElement::Flash},
        {"hint", PaperElement::Hint},
        {"FillBlank", PaperElement::FillBlank},
        {"Choise", PaperElement::Choise},
        {"jgChoise", PaperElement::JgChoise},
        {"Conn", PaperElement::Conn},
        {"answer", PaperElement::Answer},
        {"analysis", PaperElement::Analysis},
        {"SubExercise", PaperElement::SubExercise},
        {"useranswer", PaperElement::UserAnswer},
    };
    for (const Entry &e : Table)
        if (std::strcmp(node.name(), e.name) == 0)
            return e.kind;
    return PaperElement::Other;
}

bool IsEditorialSignature(const QString &text)
{
    return base::trimBlanks(text) == EditorialSignature;
}

QString OptionLetterOf(int k)
{
    // 1..6 map to "A".."F", so 3 gives "C"; anything else gives "*".
    if (k >= 1 && k <= 6)
        return QString(QChar(u'A' + (k - 1)));
    return QStringLiteral("*");
}

bool ChoiseIsRight(const pugi::xml_node &choise)
{
    return XmlAttr(choise, "Checked") == QLatin1String("1");
}

QString RightOptionLetters(const pugi::xml_node &parent)
{
    QString letters;
    int k = 0;
    // Every Choise child is numbered, right or not, so the second and fourth marked right give
    // "BD".
    for (const pugi::xml_node &c : ChildrenNamed(parent, "Choise")) {
        ++k;
        if (ChoiseIsRight(c))
            letters += OptionLetterOf(k);
    }
    return letters;
}

QVector<int> ChoiseGroupSizes(const pugi::xml_node &question)
{
    QVector<int> sizes;
    for (const pugi::xml_node &sub : ChildrenNamed(question, "SubExercise"))
        sizes << int(ChildrenNamed(sub, "Choise").size());
    return sizes;
}

// With group sizes {2,3}, button 4 runs i through 1, 2, then 3, which is over 2, so it moves to
// group 2 at i=1 and ends at i=2, giving {2,2}; button 6 runs past the last group and gives no
// slot.
std::optional<OptionSlot> OptionSlotOf(const QVector<int> &groupSizes, int button)
{
    if (button < 1 || groupSizes.isEmpty())
        return std::nullopt;
    // The buttons move on to the next group once the current one is full; a group counted
    // as empty still takes the button that opens it, as the answer walk always did.
    int group = 1;
    int count = groupSizes[0];
    int i = 0;
    for (int n = 1; n <= button; ++n) {
        ++i;
        if (i > count) {
            ++group;
            if (group > groupSizes.size())
                return std::nullopt;
            count = groupSizes[group - 1];
            i = 1;
        }
    }
    return OptionSlot {group, i};
}

QString JgChoiseAnswer(const pugi::xml_node &jgChoise)
{
    // Any state other than "1", a missing one included, reads as 错; the two strings are the ones
    // TJudgeQuestion compares against.
    return XmlAttr(jgChoise, "state") == QLatin1String("1") ? QStringLiteral("对") : QStringLiteral("错");
}

QStringList FillBlankAlternatives(const QString &standard)
{
    // Only the ends are trimmed, so "a _b" splits into "a " and "b".
    return base::trimBlanks(standard).split(QLatin1Char('_'));
}

QStringList ConnItemsOf(const pugi::xml_node &conn)
{
    QStringList items;
    for (const pugi::xml_node &t : ChildrenNamed(conn, "txt")) {
        const QString text = XmlText(t);
        // Runs that are blank after trimming are skipped; the rest lose every U+3000 and are then
        // trimmed.
        if (base::trimBlanks(text).isEmpty())
            continue;
        items << base::trimBlanks(withoutIdeographicSpace(text));
    }
    return items;
}

QStringList ConnItemsOfQuestion(const pugi::xml_node &question)
{
    QStringList items;
    for (const pugi::xml_node &c : ChildrenNamed(question, "Conn"))
        items << ConnItemsOf(c);
    return items;
}

QString ConnItemLabel(int n)
{
    // Odd numbers give letters and even numbers give digits: 1→a, 2→1, 3→b, 4→2; n below 1 gives
    // an empty label.
    if (n < 1)
        return {};
    if (n % 2 == 1)
        return QString(QChar(u'a' + (n - 1) / 2));
    return QString::number(n / 2);
}

int ConnPairCount(const QStringList &items)
{
    // An odd last item makes no pair, so 5 items give 2 pairs.
    return int(items.size()) / 2;
}

QString ConnSpareText(const QStringList &items)
{
    // Items "x" and "y" give "a-x=1-y".
    QStringList parts;
    for (int n = 1; n <= items.size(); ++n)
        parts << ConnItemLabel(n) + QLatin1Char('-') + items[n - 1];
    return parts.join(QLatin1Char('='));
}

QString LinePairString(const pugi::xml_node &question)
{
    QString joined;
    const pugi::xml_node answer = question.child("answer");
    for (const pugi::xml_node &t : ChildrenNamed(answer, "txt")) {
        const QString text = XmlText(t);
        if (base::trimBlanks(text).isEmpty())
            continue;
        joined += base::trimBlanks(withoutIdeographicSpace(text));
    }
    // Every "答案：" is removed, wherever it stands in the joined text.
    joined.remove(QStringLiteral("答案："));
    return joined;
}

QStringList SplitLinePairs(const QString &pairString)
{
    QStringList pairs;
    // Two characters per pair, and an odd last character is dropped: "a1b2c" gives "a1" and "b2".
    for (qsizetype j = 0; j + 1 < pairString.size(); j += 2)
        pairs << pairString.mid(j, 2);
    return pairs;
}

// Splits a comma list in which quoted items may hold commas and doubled quotes, while an unquoted
// item also ends at any white space. For example, a, "b,""c"" ",d, gives "a", then b,"c" followed
// by a space, then "d", and an empty last item for the trailing comma.
QStringList SplitCommaText(const QString &text)
{
    QStringList out;
    const QChar *p = text.constData();
    const QChar *end = p + text.size();
    // Reading past the end yields U+0000, so an embedded U+0000 also ends the list.
    auto at = [&](const QChar *q) -> char16_t { return q < end ? q->unicode() : u'\0'; };
    auto isSpace = [](char16_t c) { return c >= 1 && c <= 0x20; };
    while (isSpace(at(p)))
        ++p;
    while (at(p) != u'\0') {
        QString item;
        if (at(p) == u'"') {
            ++p;
            while (at(p) != u'\0') {
                if (at(p) == u'"') {
                    ++p;
                    if (at(p) != u'"')
                        break;
                }
                item += *p;
                ++p;
            }
        } else {
            const QChar *start = p;
            while (at(p) > 0x20 && at(p) != u',')
                ++p;
            item = QString(start, p - start);
        }
        out << item;
        while (isSpace(at(p)))
            ++p;
        if (at(p) == u',') {
            if (at(p + 1) == u'\0')
                out << QString();
            do
                ++p;
            while (isSpace(at(p)));
        }
    }
    return out;
}

QVector<GistItem> ParseGist(const QString &gist, TCswType format)
{
    QString text = gist;
    if (format == ctSecond)
        text.replace(QStringLiteral("\r\n\r\n"), QStringLiteral("\r\n"));
    // Spaces become '@' so that SplitCommaText, which ends an unquoted item at white space, keeps
    // a title whole; '@' turns back into a space afterwards.
    text.replace(QLatin1Char(' '), QLatin1Char('@'));
    QVector<GistItem> items;
    for (const QString &raw : SplitCommaText(text)) {
        const QString item = base::trimBlanks(raw);
        GistItem g;
        // The first five characters are the id, 0 when they do not parse, and the sixth is
        // skipped: "00012@Title" gives id 12 and title "Title".
        g.id = ParsePaperIntegerOr(item.left(5), 0);
        g.title = item.mid(6);
        g.title.replace(QLatin1Char('@'), QLatin1Char(' '));
        items << g;
    }
    return items;
}

std::optional<TxtFont> ReadTxtFont(const pugi::xml_node &txt, TCswType format, QString *error)
{
    TxtFont f;
    // A StyleNo of "0" means the run uses the default font, returned with ownFont false and no
    // other attribute read.
    if (XmlAttr(txt, "StyleNo") == QLatin1String("0"))
        return f;
    f.ownFont = true;
    f.bold = XmlAttr(txt, "bold") == QLatin1String("1");
    f.underline = XmlAttr(txt, "underline") == QLatin1String("1");
    f.italic = format == ctSecond && XmlAttr(txt, "Italic") == QLatin1String("1");
    const QString color = XmlAttr(txt, "color");
    const std::optional<qint32> c = ParsePaperInteger(color);
    // Color and size must be integers; a hexadecimal color such as "$FF000005" keeps all 32 bits.
    if (!c) {
        setError(error, QStringLiteral("a text run's color is not an integer: \"%1\"").arg(color));
        return std::nullopt;
    }
    f.color = quint32(*c);
    const QString size = XmlAttr(txt, "size");
    const std::optional<qint32> s = ParsePaperInteger(size);
    if (!s) {
        setError(error, QStringLiteral("a text run's size is not an integer: \"%1\"").arg(size));
        return std::nullopt;
    }
    // A negative size is stored as 0.
    f.size = *s > 0 ? *s : 0;
    if (format == ctSecond) {
        f.hasFontName = true;
        f.fontName = XmlAttr(txt, "FontName");
    }
    const QString script = XmlAttr(txt, "ScriptType");
    f.script = script == QLatin1String("1") ? TxtScript::Superscript
        : script == QLatin1String("2")      ? TxtScript::Subscript
                                            : TxtScript::Normal;
    return f;
}

std::optional<int> HAlignParaStyle(const QString &value)
{
    // Values 1 and 2 swap, other non-negative values pass through unchanged ("3" gives 3), and a
    // negative or unparsable value gives nothing.
    const std::optional<qint32> v = ParsePaperInteger(value);
    if (!v || *v < 0)
        return std::nullopt;
    if (*v == 1)
        return 2;
    if (*v == 2)
        return 1;
    return *v;
}

QSize ReadSizeAttrs(const pugi::xml_node &node, const char *widthAttr, const char *heightAttr)
{
    // A missing or unparsable attribute gives 0 for that side.
    return QSize(ParsePaperIntegerOr(XmlAttr(node, widthAttr), 0), ParsePaperIntegerOr(XmlAttr(node, heightAttr), 0));
}

QString PaperFilePath(const QString &folder, const QString &name)
{
    // A name that fails the check gives an empty path instead of a resolved one.
    if (!base::isSafeRelativeName(name))
        return {};
    QString root = folder;
    // Backslashes become slashes and trailing slashes are dropped, keeping a lone "/", so
    // "C:\paper\" becomes "C:/paper".
    root.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return base::resolvePath(root, name);
}
