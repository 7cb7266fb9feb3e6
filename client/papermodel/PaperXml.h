#pragma once

// Reading the paper XML that every courseware and paper package carries: the root's
// attributes, the questions and headings among the root's children, the question and
// sub-question attributes, and the content elements with their small formats (option
// letters, line-matching items and pairs, knowledge lists, fill-in alternatives, text fonts).
//
// Everything here reads; conversion failures come back as values (std::nullopt plus an error
// text), never as exceptions, so a page builder can stop cleanly and say why.

#include "client/papermodel/CswType.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>
#include <pugixml.hpp>

#include <optional>
#include <vector>

// Text is read as the papers were written: a `txt` run of blanks is page content, and line
// breaks inside attributes (knowledge lists) and text stay line breaks instead of becoming
// blanks or being normalised.
constexpr unsigned PaperXmlParseOptions
    = (pugi::parse_default | pugi::parse_ws_pcdata) & ~(pugi::parse_wconv_attribute | pugi::parse_eol);

// The editorial signature; text equal to it after trimming is never shown on a page.
inline const QString EditorialSignature = QStringLiteral("澜岫学苑编审部");

// --- loading and walking -------------------------------------------------------------------

enum class PaperLoadStatus {
    Ok,
    Empty, // no bytes at all: the page shows nothing
    Malformed, // not XML, or no root element
};

PaperLoadStatus LoadPaperXml(pugi::xml_document &doc, const QByteArray &bytes, QString *error = nullptr);

// A name, value or text the XML library holds. Unlike QString::fromUtf8 it keeps a U+FEFF at
// the start: inside a document that is a character of the text, not a byte order mark.
QString FromXmlUtf8(const char *utf8);

// Attribute text; a missing attribute reads as empty text.
QString XmlAttr(const pugi::xml_node &node, const char *name);
bool XmlHasAttr(const pugi::xml_node &node, const char *name);
// The element's own text: its direct text and CDATA children joined.
QString XmlText(const pugi::xml_node &node);
QString XmlName(const pugi::xml_node &node);

// Element children in document order (text between them is not a child here).
std::vector<pugi::xml_node> ElementChildren(const pugi::xml_node &node);
std::vector<pugi::xml_node> ChildrenNamed(const pugi::xml_node &node, const char *name);
// The root's element children: questions and headings. In first-format papers the `id` of
// each equals its 1-based position in this list.
std::vector<pugi::xml_node> PaperEntries(const pugi::xml_document &doc);

// --- numbers -------------------------------------------------------------------------------

// A whole number as the papers write it: optional blanks before, an optional sign, decimal
// digits (or "$"/"0x" hexadecimal); nothing after; within 32 bits.
std::optional<qint32> ParsePaperInteger(const QString &text);
qint32 ParsePaperIntegerOr(const QString &text, qint32 fallback);
// A decimal number ("." separator, optional exponent, blanks around allowed); finite only.
std::optional<double> ParsePaperNumber(const QString &text);

// --- root ----------------------------------------------------------------------------------

struct PaperRootInfo {
    qint32 grade = 0; // `grade`
    quint8 subject = 0; // `subject`
    qint32 category = 0; // `category`, the textbook version
    quint8 column = 0; // `Colume`
    QString courceId; // `CourceID`
    QString title; // `Title`
};

// The four numbers must be integers (subject and column 0 to 255); otherwise nullopt and
// the error names the attribute and its value.
std::optional<PaperRootInfo> ReadPaperRoot(const pugi::xml_node &root, QString *error = nullptr);
// Writes the current-item globals: g_UserInfo.g_grade, g_CurSubject, g_CurVersion,
// g_CurColumn, g_CurCourceID, g_CurTitle.
void ApplyPaperRoot(const PaperRootInfo &info);
// Read and apply, all or nothing: on an error no global changes.
bool LoadPaperRootGlobals(const pugi::xml_node &root, QString *error = nullptr);

// Columns 2, 3, 5 and 7 are tests (basic, ability, comprehensive, remedy).
bool IsTestColumn(int column);

// --- questions -----------------------------------------------------------------------------

struct PaperQuestionAttrs {
    QString id;
    QString exciseIndex;
    QString type;
    QString level;
    QString difficulty;
    QString import;
    QString point;
    QString zkg;
    QString gist;
};
PaperQuestionAttrs ReadQuestionAttrs(const pugi::xml_node &question);

inline const QString ZkgObjective = QStringLiteral("1");
inline const QString ZkgSubjective = QStringLiteral("2");

// `level`, `difficulty` and `import` all "-1": skipped by the first-format engine.
bool IsUnratedEntry(const pugi::xml_node &entry);
// An unrated entry whose `type` is "0". A type "0" entry with a rating is a question.
bool IsSectionHeading(const pugi::xml_node &entry);
// The question's key: `id` in the first format, `ExciseIndex` in the second.
QString QuestionKey(const pugi::xml_node &question, TCswType format);

enum class PaperTypeKind {
    Heading, // "0"
    Choice, // "1"
    FillIn, // "2"
    TrueFalse, // "3"
    LineMatching, // "4"
    Written, // "5", "6"
    Composite, // "8"
    Other, // anything else (read as fill-in by the second format)
};
PaperTypeKind PaperTypeKindOf(const QString &typeCode);

struct SubExerciseAttrs {
    QString id;
    QString exciseIndex; // the parent's ExciseIndex
    QString testtype; // picks the sub-question's kind
    QString testType; // `TestType`: the type stored for it
    QString subLevel;
    QString subDifficulty;
    QString subImport;
    QString subGist;
    QString subPoint;
    QString zkg;
};
SubExerciseAttrs ReadSubExerciseAttrs(const pugi::xml_node &sub);

// --- content elements ----------------------------------------------------------------------

enum class PaperElement {
    Txt,
    Tab,
    Enter,
    HAlign,
    Img,
    Sound,
    Flash,
    Hint,
    FillBlank,
    Choise,
    JgChoise,
    Conn,
    Answer,
    Analysis,
    SubExercise,
    UserAnswer,
    Other,
};
PaperElement PaperElementOf(const pugi::xml_node &node);

bool IsEditorialSignature(const QString &text);

// Option k (from 1) of a list of `Choise` elements: "A" to "F" for 1 to 6, "*" otherwise.
QString OptionLetterOf(int k);
bool ChoiseIsRight(const pugi::xml_node &choise); // `Checked` "1"
// Letters of the right options among the node's `Choise` children ("AC").
QString RightOptionLetters(const pugi::xml_node &parent);
// Option groups of a question whose `SubExercise` children each hold one group: the number
// of `Choise` elements of each, in order.
QVector<int> ChoiseGroupSizes(const pugi::xml_node &question);
// Where choice button n (from 1) of such a question falls: its group (from 1) and its
// letter index within the group (from 1), walking the groups in order as the buttons come.
// nullopt for n below 1 and once the buttons run past the last group: a damaged paper's
// extra buttons are skipped, never indexed.
struct OptionSlot {
    int group = 0;
    int letterIndex = 0;
    bool operator==(const OptionSlot &) const = default;
};
std::optional<OptionSlot> OptionSlotOf(const QVector<int> &groupSizes, int button);
// A true/false item's right answer: "对" when `state` is "1", otherwise "错".
QString JgChoiseAnswer(const pugi::xml_node &jgChoise);

// A fill-in standard's accepted alternatives: the trimmed text split at every "_". A text
// without "_" gives one part.
QStringList FillBlankAlternatives(const QString &standard);

// Line matching. Items of one `Conn`: its `txt` texts that are not empty after trimming,
// with every U+3000 removed and trimmed again.
QStringList ConnItemsOf(const pugi::xml_node &conn);
// All `Conn` children of a question, their items in order.
QStringList ConnItemsOfQuestion(const pugi::xml_node &question);
// Item n (from 1): odd n the letter "a" + (n - 1) / 2, even n the number n / 2; empty for
// n below 1.
QString ConnItemLabel(int n);
// Complete pairs only: an odd last item is dropped.
int ConnPairCount(const QStringList &items);
// Items as label + "-" + text joined by "=" (the engine's spare text).
QString ConnSpareText(const QStringList &items);
// The pair string of a question's first `answer`: its `txt` texts (not empty after
// trimming, U+3000 removed, trimmed) joined, with every "答案：" removed.
QString LinePairString(const pugi::xml_node &question);
// Two characters per pair; an odd last character is dropped ("a1b3c2" -> a1, b3, c2).
QStringList SplitLinePairs(const QString &pairString);

// Knowledge points of `gist` / `SubGist`.
struct GistItem {
    int id = 0; // the first five characters as a number, 0 when they are not one
    QString title; // from the seventh character on, blanks kept
    bool operator==(const GistItem &) const = default;
};
// The list split as comma text: at "," and at runs of control characters
// and blanks; a leading run is skipped; an item that starts with a double quote runs to the
// closing quote (a doubled quote stands for one); a "," at the very end gives a final empty
// item.
QStringList SplitCommaText(const QString &text);
// Blanks are kept inside titles by reading them as "@" while splitting. The second format
// first collapses each "\r\n\r\n" to "\r\n".
QVector<GistItem> ParseGist(const QString &gist, TCswType format);

// Own font of a `txt` run whose `StyleNo` is not "0".
enum class TxtScript { Normal, Superscript, Subscript };
struct TxtFont {
    bool ownFont = false; // false: StyleNo "0", the page's normal style; the rest is unread
    bool bold = false;
    bool underline = false;
    bool italic = false; // second format only
    quint32 color = 0; // red in the low byte
    int size = 0; // points; 0: the normal style's size
    bool hasFontName = false; // second format: the font name is taken even when empty
    QString fontName;
    TxtScript script = TxtScript::Normal;
};
// nullopt with an error when `color` or `size` is not an integer. A size of 0 or below is
// refused as no size: it reads as 0 and the run keeps the normal size.
std::optional<TxtFont> ReadTxtFont(const pugi::xml_node &txt, TCswType format, QString *error = nullptr);

// `HAlign` value to the paragraph style that following paragraphs use: 1 and 2 swap
// (right and centre), anything else is taken as a style number. nullopt when not a
// non-negative integer.
std::optional<int> HAlignParaStyle(const QString &value);

// A picture's or movie's size attributes (`ImgWidth`/`ImgHeight`, `flvWidth`/`flvHeight`);
// a missing or unreadable number gives 0.
QSize ReadSizeAttrs(const pugi::xml_node &node, const char *widthAttr, const char *heightAttr);

// A file named by `img`, `sound` or `flash`, under the unpacked package folder. Empty when
// the name is refused (absolute, a drive, "..", NUL): package names never leave the folder.
QString PaperFilePath(const QString &folder, const QString &name);
