// The paper XML reader on any document: every reading routine on every node, in both
// package generations. Invariants: values or errors, never a crash; reading the root is all
// or nothing for the current-item globals; indexes and counts stay inside what the paper
// holds; a file named by the paper never leaves the package folder.

#include "client/data/Global.h"
#include "client/papermodel/PaperXml.h"
#include "fuzz/support/FuzzSupport.h"

#include <QDir>

#include <cmath>

namespace {

// Every name goes through PaperFilePath under this folder. checkFilePath accepts the result only
// if it is the folder itself or starts with the folder plus a slash, so a sibling such as
// "/fuzz/package/F10" does not count as inside.
const QString kFolder = QStringLiteral("/fuzz/package/F1");

// Snapshot of the six current-item globals. The defaulted == lets a refused root be checked
// against every field at once.
struct Globals {
    qint32 grade;
    quint8 subject;
    qint32 version;
    quint8 column;
    QString courceId;
    QString title;
    bool operator==(const Globals &) const = default;
};

// The grade comes from the user-info record and the other five from their own globals, read in
// that order into the brace-initialised fields.
Globals globals()
{
    return {g_UserInfo.get().g_grade, g_CurSubject.load(), g_CurVersion.load(), g_CurColumn.load(), g_CurCourceID.get(),
        g_CurTitle.get()};
}

// Puts a known value in every current-item global before the root is read, so a refused root that
// writes any of them shows up in the comparison with the snapshot.
void setSentinels()
{
    g_UserInfo.update([](TUserInfo &u) { u.g_grade = -77; });
    g_CurSubject = 77;
    g_CurVersion = -77;
    g_CurColumn = 77;
    g_CurCourceID.set(QStringLiteral("sentinel"));
    g_CurTitle.set(QStringLiteral("sentinel"));
}

void checkFilePath(const QString &name)
{
    const QString path = PaperFilePath(kFolder, name);
    // An empty path names no file, so there is nothing to contain.
    if (path.isEmpty())
        return;
    // cleanPath folds ".." segments, so "../F2/x" resolves to "/fuzz/package/F2/x" and fails even
    // though the raw path begins with the folder.
    const QString clean = QDir::cleanPath(path);
    // "." names the folder itself: no file, but nothing outside either.
    FUZZ_CHECK(clean == kFolder || clean.startsWith(kFolder + QLatin1Char('/')),
        QStringLiteral("\"%1\" leaves the folder as %2").arg(name, path));
}

void checkOptions(const pugi::xml_node &question)
{
    // Group sizes of the choice question. Their sum is the number of letter buttons, and the probe
    // loop below goes past it.
    const QVector<int> sizes = ChoiseGroupSizes(question);
    int total = 0;
    for (const int s : sizes) {
        FUZZ_CHECK(s >= 0, QStringLiteral("a negative group size"));
        total += s;
    }
    // An empty group still takes the button that opens it: one letter more than it holds.
    for (int button = -1; button <= total + sizes.size() + 1 && button < 300; ++button) {
        const std::optional<OptionSlot> slot = OptionSlotOf(sizes, button);
        // Buttons below 1 must never map to a slot.
        if (button < 1) {
            FUZZ_CHECK(!slot, QStringLiteral("button %1 got a slot").arg(button));
            continue;
        }
        // Every button from 1 to the total must map. Above the total a slot is allowed but not
        // required.
        if (button <= total)
            FUZZ_CHECK(slot.has_value(), QStringLiteral("button %1 of %2 has no slot").arg(button).arg(total));
        if (!slot)
            continue;
        FUZZ_CHECK(slot->group >= 1 && slot->group <= sizes.size(), QStringLiteral("group outside the paper"));
        // std::max(1, …) lets the single button of an empty group land on letter 1.
        FUZZ_CHECK(slot->letterIndex >= 1 && slot->letterIndex <= std::max(1, sizes[slot->group - 1]),
            QStringLiteral("letter outside its group"));
    }
    // The right-answer letters may only be A to F or '*'.
    const QString letters = RightOptionLetters(question);
    for (const QChar c : letters)
        FUZZ_CHECK((c >= 'A' && c <= 'F') || c == '*', QStringLiteral("option letter ") + letters);
}

void checkLines(const pugi::xml_node &question)
{
    const QStringList items = ConnItemsOfQuestion(question);
    // The pair count may never be negative or need more than two items per pair.
    const int pairs = ConnPairCount(items);
    FUZZ_CHECK(pairs >= 0 && pairs * 2 <= items.size(), QStringLiteral("more pairs than items"));
    // Called only so odd item lists reach it; the result is not checked.
    ConnSpareText(items);
    // A label must be empty exactly when n is below 1.
    for (int n = 0; n <= items.size() + 1 && n < 100; ++n)
        FUZZ_CHECK((n < 1) == ConnItemLabel(n).isEmpty(), QStringLiteral("item label %1").arg(n));
    const QString pairString = LinePairString(question);
    const QStringList split = SplitLinePairs(pairString);
    // Splitting drops an odd last character: "ABCDE" must give 2 pairs, each of exactly two
    // characters.
    FUZZ_CHECK(split.size() == pairString.size() / 2, QStringLiteral("pairs of %1").arg(pairString));
    for (const QString &p : split)
        FUZZ_CHECK(p.size() == 2, QStringLiteral("a pair of other than two characters"));
}

void walk(const pugi::xml_node &node, int depth)
{
    // The depth cap keeps a deeply nested paper from exhausting the stack through recursion.
    if (depth > 64)
        return;
    for (const pugi::xml_node &child : ElementChildren(node)) {
        const PaperElement kind = PaperElementOf(child);
        // The results are unused; every node is run through these readers only to show they do not
        // crash.
        XmlText(child);
        XmlName(child);
        // Each node is read as a font in both package generations.
        for (const TCswType format : {ctFirst, ctSecond}) {
            QString error;
            const std::optional<TxtFont> font = ReadTxtFont(child, format, &error);
            // A refused font must report why through the error string.
            FUZZ_CHECK(font || !error.isEmpty(), QStringLiteral("a font refused without a reason"));
            // Whatever size the paper states, a run is never drawn invisibly small.
            // (0 keeps the page's normal size).
            if (font && font->ownFont)
                FUZZ_CHECK(font->size >= 0, QStringLiteral("a run of size %1").arg(font->size));
        }
        // HAlign is read both as an attribute and as the node's own text.
        if (const std::optional<int> style = HAlignParaStyle(XmlAttr(child, "HAlign")))
            FUZZ_CHECK(*style >= 0, QStringLiteral("a negative paragraph style"));
        if (const std::optional<int> style = HAlignParaStyle(XmlText(child)))
            FUZZ_CHECK(*style >= 0, QStringLiteral("a negative paragraph style"));
        // Sizes are read only to exercise the reader; their values are not checked.
        const QSize img = ReadSizeAttrs(child, "ImgWidth", "ImgHeight");
        const QSize flv = ReadSizeAttrs(child, "flvWidth", "flvHeight");
        Q_UNUSED(img);
        Q_UNUSED(flv);
        // Every attribute that may name a file, and then the node's text, must stay inside the
        // package folder.
        for (const char *attr : {"img", "sound", "flash", "src", "FileName"})
            checkFilePath(XmlAttr(child, attr));
        checkFilePath(XmlText(child));
        if (kind == PaperElement::FillBlank) {
            // Both spellings of the attribute are read. Either one must give at least one
            // alternative.
            for (const char *attr : {"standard", "Standard"}) {
                const QStringList parts = FillBlankAlternatives(XmlAttr(child, attr));
                FUZZ_CHECK(!parts.isEmpty(), QStringLiteral("no alternative at all"));
            }
        }
        if (kind == PaperElement::JgChoise) {
            const QString answer = JgChoiseAnswer(child);
            // The true/false answer must be one of exactly two literal strings; the failure
            // message is the answer itself.
            FUZZ_CHECK(answer == QStringLiteral("对") || answer == QStringLiteral("错"), answer);
        }
        if (kind == PaperElement::Choise)
            ChoiseIsRight(child);
        if (kind == PaperElement::SubExercise) {
            const SubExerciseAttrs sub = ReadSubExerciseAttrs(child);
            // The sub-exercise gist is parsed in both formats, as the entry gist is below.
            ParseGist(sub.subGist, ctFirst);
            ParseGist(sub.subGist, ctSecond);
        }
        if (kind == PaperElement::Conn)
            ConnItemsOf(child);
        // Children are walked after their parent's checks, with the depth counting toward the cap.
        walk(child, depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Process-wide setup runs once, before any input.
    fuzz::initProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    pugi::xml_document doc;
    QString error;
    const PaperLoadStatus status = LoadPaperXml(doc, bytes, &error);
    // The Empty status must come exactly when the input has no bytes.
    FUZZ_CHECK((status == PaperLoadStatus::Empty) == bytes.isEmpty(), QStringLiteral("empty or not"));
    if (status != PaperLoadStatus::Ok) {
        FUZZ_CHECK(!error.isEmpty(), QStringLiteral("a refused paper without a reason"));
        return 0;
    }
    const pugi::xml_node root = doc.document_element();
    FUZZ_CHECK(root, QStringLiteral("a loaded paper without a root"));

    // The sentinels go in before the snapshot and before either root routine, so any write by a
    // refused root differs from the snapshot.
    setSentinels();
    const Globals before = globals();
    QString rootError;
    const std::optional<PaperRootInfo> info = ReadPaperRoot(root, &rootError);
    // Applying must succeed exactly when reading did.
    const bool applied = LoadPaperRootGlobals(root);
    FUZZ_CHECK(applied == info.has_value(), QStringLiteral("reading and applying the root disagree"));
    if (!applied) {
        FUZZ_CHECK(!rootError.isEmpty(), QStringLiteral("a refused root without a reason"));
        FUZZ_CHECK(globals() == before, QStringLiteral("a refused root changed the current item"));
    } else {
        const Globals after = globals();
        // The version is in the snapshot but is not compared with the root read here.
        FUZZ_CHECK(after.subject == info->subject && after.column == info->column && after.grade == info->grade
                && after.title == info->title && after.courceId == info->courceId,
            QStringLiteral("the current item differs from the root read"));
    }
    // A refused root passes column 0.
    IsTestColumn(info ? info->column : 0);

    int index = 0;
    for (const pugi::xml_node &entry : PaperEntries(doc)) {
        // Only the first 300 entries are examined, which bounds the work for each input.
        if (++index > 300)
            break;
        const PaperQuestionAttrs attrs = ReadQuestionAttrs(entry);
        IsUnratedEntry(entry);
        if (IsSectionHeading(entry))
            FUZZ_CHECK(IsUnratedEntry(entry), QStringLiteral("a heading that is rated"));
        QuestionKey(entry, ctFirst);
        QuestionKey(entry, ctSecond);
        PaperTypeKindOf(attrs.type);
        // Each numeric attribute goes through every integer and number reader. A number that reads
        // must be finite, so text such as "inf" or "nan" must not come back as a value.
        for (const QString &number : {attrs.id, attrs.point, attrs.level, attrs.difficulty, attrs.zkg}) {
            ParsePaperInteger(number);
            ParsePaperIntegerOr(number, 0);
            if (const std::optional<double> d = ParsePaperNumber(number))
                FUZZ_CHECK(std::isfinite(*d), QStringLiteral("a number that is not finite: ") + number);
        }
        ParseGist(attrs.gist, ctFirst);
        ParseGist(attrs.gist, ctSecond);
        SplitCommaText(attrs.gist);
        checkOptions(entry);
        checkLines(entry);
        // Each entry's subtree is walked from depth 0, so the depth cap applies per entry.
        walk(entry, 0);
    }
    return 0;
}
