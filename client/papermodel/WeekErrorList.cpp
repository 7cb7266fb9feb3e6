/*
 * Builds a student's weekly collection of wrong questions from a committed paper.
 * BuildWeekErrorFile opens or starts the week document and copies in each paper question whose id
 * is in the error set, with resource names prefixed by a per-build stamp and the student's answers
 * attached. It then renumbers every question and queues the compressed week file and its answer
 * file. WriteLeft writes the queue in order, and once it is empty FinishBuild copies the paper's
 * resources and records the week file, directly or through the attempt's rows. A disk that may
 * recover leaves unwritten entries queued for a later WriteLeft; other failures throw
 * std::runtime_error.
 */
#include "client/papermodel/WeekErrorList.h"

#include "client/data/Common.h"
#include "client/data/CompressedXml.h"
#include "client/data/DM.h"
#include "client/data/DataInterface.h"
#include "client/data/Global.h"
#include "client/papermodel/PaperXml.h"
#include "platform/base/Clock.h"
#include "platform/base/DiskFiles.h"
#include "platform/base/ProgramDir.h"
#include "platform/base/XmlText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <stdexcept>

namespace {

// A picture, sound or flash element's text that is a bare file name with a three-character
// extension. The "-" in the class is escaped: unescaped it would make a range out of "\w".
const QRegularExpression &resourceName()
{
    // The name part takes word characters, the listed punctuation and one ideograph range, and the
    // extension is exactly three letters or digits. So "a.png" matches, while "a.jpeg" and
    // "dir/a.png" do not.
    static const QRegularExpression re(QStringLiteral(R"(^([\w\-~!@#$%^&+=|\x{4e00}-\x{9fa5}]+)\.([a-zA-Z0-9]{3})$)"));
    return re;
}

bool isResourceElement(const pugi::xml_node &n)
{
    const PaperElement kind = PaperElementOf(n);
    return kind == PaperElement::Img || kind == PaperElement::Sound || kind == PaperElement::Flash;
}

// Walks the element tree depth first. A picture, sound or flash element is never descended into,
// and its name is replaced only when it matches resourceName, so a text with a path or a longer
// extension stays as it is.
void renameResources(const pugi::xml_node &node, const TWeekErrorList &list)
{
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element)
            continue;
        if (isResourceElement(c)) {
            // The whole text must be the name: the element holds exactly one text node.
            pugi::xml_node text = c.first_child();
            if (text && !text.next_sibling() && (text.type() == pugi::node_pcdata || text.type() == pugi::node_cdata)) {
                const QString name = FromXmlUtf8(text.value());
                if (resourceName().match(name).hasMatch())
                    text.set_value(list.MyMatchEvaluator(name).toUtf8().constData());
            }
            continue;
        }
        renameResources(c, list);
    }
}

QString number(double v)
{
    // Gives fifteen significant digits in the shorter of fixed or exponent form, so a score of 2.5
    // is written "2.5" with no padding.
    return QString::number(v, 'g', 15);
}

void setAttr(pugi::xml_node n, const char *name, const QString &value)
{
    // Appends rather than replaces, so naming one attribute twice on one node gives two
    // attributes.
    n.append_attribute(name).set_value(value.toUtf8().constData());
}

QString docText(const pugi::xml_document &doc)
{
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return QString::fromStdString(out.str());
}

[[noreturn]] void fail(const QString &what)
{
    throw std::runtime_error(what.toStdString());
}

QString pathOf(const QString &path)
{
    // Backslashes become slashes before fromNativeSeparators, so a Windows-style name splits into
    // folders on any platform.
    return QDir::fromNativeSeparators(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')));
}

} // namespace

TWeekSpan WeekOf(const QDate &day)
{
    // Sunday 1 to Saturday 7.
    const int d = day.dayOfWeek() % 7 + 1;
    // Qt numbers Monday 1 to Sunday 7, so d is 1 on Sunday, 6 on Friday and 7 on Saturday. Sunday
    // to Thursday go back to the previous Friday; for a Thursday (d 5), the week runs from six
    // days back to that day. Friday and Saturday start at that Friday; for a Saturday (d 7), it
    // runs from the day before to five days on.
    if (d <= 5)
        return {day.addDays(-(d + 1)), day.addDays(5 - d)};
    return {day.addDays(6 - d), day.addDays(12 - d)};
}

TWeekErrorList::TWeekErrorList(int ASubject, const TWeekOwner &owner, const TIntSet &errorList)
    : FSubject(ASubject), FCurErrorTime(base::now()), FErrorSet(errorList), FOwner(owner)
{
    MakeWeekFileName();
}

TWeekErrorList::~TWeekErrorList() = default;

void TWeekErrorList::MakeWeekFileName()
{
    const TWeekSpan week = WeekOf(FCurErrorTime.date());
    // Without the common data the subject name is empty, and the names carry only the year and the
    // two week dates.
    const QString subjectName = g_Common ? g_Common->getTypeName(2, FSubject) : QString();
    // The path name is the year, then the start and end as MM-dd joined by "~", then the subject
    // name. The file name adds a fixed suffix, and the full name puts that file in weekFolder with
    // FNameSuffix after it.
    FWeekPathName = QString::number(FCurErrorTime.date().year()) + QLatin1Char('_')
        + week.start.toString(QStringLiteral("MM-dd")) + QLatin1Char('~') + week.end.toString(QStringLiteral("MM-dd"))
        + subjectName;
    FWeekFileName = FWeekPathName + QStringLiteral("周错记录总结.xml");
    FFullWeekFileName = weekFolder() + QLatin1Char('/') + FWeekFileName + FNameSuffix;
}

QString TWeekErrorList::weekFolder() const
{
    // Lies under the program folder by user, subject number and week path name; storedName spells
    // the same place relative to the program folder with backslashes.
    return base::programDir() + QStringLiteral("/csw/") + FOwner.userId + QLatin1Char('/') + QString::number(FSubject)
        + QStringLiteral("/WeekErrorList/") + FWeekPathName;
}

QString TWeekErrorList::storedName() const
{
    return QStringLiteral("csw\\") + FOwner.userId + QLatin1Char('\\') + QString::number(FSubject)
        + QStringLiteral("\\WeekErrorList\\") + FWeekPathName + QLatin1Char('\\') + FWeekFileName + FNameSuffix;
}

QString TWeekErrorList::answerFileName() const
{
    const QFileInfo f(FFullWeekFileName);
    // The answer file sits beside the week file and takes everything before the last dot plus
    // "_ans.xml". So both "X.xml" and "X.xml2" give "X_ans.xml".
    return f.path() + QLatin1Char('/') + f.completeBaseName() + QStringLiteral("_ans.xml");
}

bool TWeekErrorList::ExitstWeekFile(QString &WeekFileName) const
{
    // False only when no full name was made; whether the file exists is not checked.
    if (FFullWeekFileName.isEmpty())
        return false;
    WeekFileName = FFullWeekFileName;
    return true;
}

QString TWeekErrorList::MyMatchEvaluator(const QString &match) const
{
    // Each matched name gets the build's stamp in front, so resources of different attempts copied
    // into one week folder keep apart.
    return Fattach + match;
}

void TWeekErrorList::UpdateResourceFileName(
    const QByteArray &xmlFileStream, QByteArray &outStream, const QString &attchFlag)
{
    // Fattach is stored first because renameResources reads it through MyMatchEvaluator.
    Fattach = attchFlag;
    pugi::xml_document doc;
    if (!doc.load_buffer(
            xmlFileStream.constData(), size_t(xmlFileStream.size()), pugi::parse_default, pugi::encoding_utf8))
        fail(QStringLiteral("the paper XML cannot be read"));
    renameResources(doc, *this);
    const QString text = docText(doc);
    WriteLog(QStringLiteral("xml-RegEx"), QStringLiteral("xml: "), text);
    outStream = text.toUtf8();
}

QStringList TWeekErrorList::weekFiles() const
{
    return {FFullWeekFileName};
}

void TWeekErrorList::KeepDamagedWeekAside()
{
    const QStringList files = weekFiles();
    // The stamp is to the second. If any file of the set already has an aside of that name, or a
    // link of it, "-1", "-2" and so on are tried until none is taken, so all files go aside under
    // one suffix.
    const QString stamp = QLatin1Char('.') + base::now().toString(QStringLiteral("yyyyMMddhhmmss"));
    auto taken = [&](const QString &suffix) {
        return std::any_of(files.cbegin(), files.cend(), [&](const QString &f) {
            const QFileInfo aside(f + suffix);
            return aside.exists() || aside.isSymLink();
        });
    };
    QString suffix = stamp + QStringLiteral(".damaged");
    for (int n = 1; taken(suffix); ++n)
        suffix = stamp + QLatin1Char('-') + QString::number(n) + QStringLiteral(".damaged");
    for (const QString &file : files) {
        // Only regular files that are not links are moved; anything else stays where it is.
        if (!QFileInfo(file).isFile() || QFileInfo(file).isSymLink())
            continue;
        const QString aside = file + suffix;
        // What cannot be moved aside is not written over either.
        if (!QFile::rename(file, aside))
            fail(QStringLiteral("cannot read \"%1\" nor keep it aside").arg(file));
        WriteLog(QStringLiteral("error.log"), QStringLiteral("WeekErrorList: "),
            QStringLiteral("\"%1\" cannot be read; kept as \"%2\", the week starts a new file")
                .arg(file, QFileInfo(aside).fileName()));
    }
}

pugi::xml_node TWeekErrorList::OpenWeekDocument(pugi::xml_document &week)
{
    // A missing file simply starts an empty week; only a file that exists but will not load enters
    // the branches below.
    if (QFileInfo::exists(FFullWeekFileName)
        && !LoadXmlCompressed(FFullWeekFileName, week, pugi::parse_default, DamagedFile::Keep)) {
        const QFileInfo found(FFullWeekFileName);
        // A link or a folder holds nothing the student collected: a link goes, as always.
        if (found.isSymLink() || !found.isFile()) {
            if (found.isSymLink())
                QFile::remove(FFullWeekFileName);
            fail(QStringLiteral("cannot read \"%1\"").arg(FFullWeekFileName));
        }
        // The student's week is never destroyed: the damaged file stays beside the new one.
        KeepDamagedWeekAside();
        // The document may hold whatever the failed load left, so it is emptied before a new root
        // is made.
        week.reset();
    }
    // The first element named WeekErrorList is the root; a new or emptied document gets one
    // appended.
    pugi::xml_node root = week.child("WeekErrorList");
    if (!root)
        root = week.append_child("WeekErrorList");
    return root;
}

pugi::xml_node TWeekErrorList::LoadRenamedPaper(const QByteArray &xmlFileStream, pugi::xml_document &paper)
{
    QByteArray renamed;
    // Passes Fattach as the flag, so the names get the stamp that BuildWeekErrorFile set.
    UpdateResourceFileName(xmlFileStream, renamed, Fattach);
    // The renamed bytes are parsed again because UpdateResourceFileName returns bytes, not a
    // document; the top element is returned.
    if (!paper.load_buffer(renamed.constData(), size_t(renamed.size())))
        fail(QStringLiteral("the paper XML cannot be read"));
    return paper.document_element();
}

bool TWeekErrorList::BuildWeekErrorFile(const QString &AFileName, const QByteArray &xmlFileStream,
    const TPapersAnswer &UserAnswer, const TPapersAnswer &StdAnswer)
{
    // A new stamp each build, to the second and followed by an underscore, so resource names read
    // as stamp_name. It is set even when nothing is written.
    Fattach = base::now().toString(QStringLiteral("yyyyMMddhhmmss")) + QLatin1Char('_');
    // Nothing wrong, nothing to write: no folder, no file, no row.
    if (FErrorSet.isEmpty())
        return true;
    pugi::xml_document week;
    pugi::xml_node root = OpenWeekDocument(week);
    pugi::xml_document paper;
    const pugi::xml_node paperRoot = LoadRenamedPaper(xmlFileStream, paper);
    // Only direct children of the paper's top element are taken as questions. Each one whose id
    // attribute parses to a number in the error set is copied; the rest are skipped.
    for (pugi::xml_node q = paperRoot.first_child(); q; q = q.next_sibling()) {
        if (q.type() != pugi::node_element)
            continue;
        const std::optional<qint32> n = ParsePaperInteger(XmlAttr(q, "id"));
        if (!n || !FErrorSet.contains(*n))
            continue;
        pugi::xml_node ex = root.append_copy(q);
        // The copy gets a content child carrying every attribute of the paper's top element, plus
        // the publish date.
        pugi::xml_node content = ex.append_child("content");
        for (pugi::xml_attribute a = paperRoot.first_attribute(); a; a = a.next_attribute())
            content.append_attribute(a.name()).set_value(a.value());
        setAttr(content, "publishDate", FOwner.publishDate);

        const QString qid = QString::number(*n);
        // Standard answers are looked up by position: question id n reads entry n-1, so id 3 of a
        // five-entry list reads entry 2. An id outside 1 to the list's size leaves the zkg and
        // type attributes empty.
        const TQestionAnswerStru *std
            = *n >= 1 && *n <= StdAnswer.qPAnswer.size() ? &StdAnswer.qPAnswer[*n - 1] : nullptr;
        pugi::xml_node ua = ex.append_child("UserAnswer");
        // Every user answer whose qid equals the question's number writes into one UserAnswer
        // node; a question with none gets an empty node.
        for (const TQestionAnswerStru &u : UserAnswer.qPAnswer) {
            if (u.qid != qid)
                continue;
            setAttr(ua, "id", u.qid);
            setAttr(ua, "zkg", std ? std->qzkg : QString());
            setAttr(ua, "type", std ? QString::number(std->qtype) : QString());
            setAttr(ua, "scores", number(u.qpoint));
            setAttr(ua, "ChildNum", QString::number(u.qChildNum));
            for (const TAnswer &a : u.qAnswer) {
                pugi::xml_node an = ua.append_child("answers");
                setAttr(an, "index", QString::number(a.qIndex));
                setAttr(an, "childpoint", number(a.qpoint));
                // A streamed answer is stored as Base64 text marked streamflag 1; a plain one is
                // stored as its UTF-8 text.
                if (a.qstream) {
                    setAttr(an, "streamflag", QStringLiteral("1"));
                    an.text().set(a.qstream->toBase64().constData());
                } else {
                    an.text().set(a.qanswer.toUtf8().constData());
                }
            }
        }
    }
    // All questions of the week, earlier ones included, are numbered 1, 2, … in document order,
    // overwriting the paper ids. A week holding 3 that gains 2 has ids 1 to 5, while the
    // UserAnswer nodes keep the paper's number.
    int k = 0;
    for (pugi::xml_node ex = root.first_child(); ex; ex = ex.next_sibling()) {
        if (ex.type() != pugi::node_element)
            continue;
        pugi::xml_attribute id = ex.attribute("id");
        if (!id)
            id = ex.append_attribute("id");
        id.set_value(++k);
    }
    // Cleaned before compressing, so both the stored file and the answer file made from it carry
    // only text XML 1.0 allows.
    DropNonXmlText(week);
    const std::optional<QByteArray> compressed = CompressXml(week);
    if (!compressed)
        fail(QStringLiteral("cannot write \"%1\"").arg(FFullWeekFileName));
    // The week file is queued before its answer file, and WriteLeft writes them in that order.
    AddWrite(FFullWeekFileName, *compressed);
    AddWrite(answerFileName(), WeekAnswerBytes(week));
    return WriteAll(AFileName);
}

QByteArray TWeekErrorList::WeekAnswerBytes(const pugi::xml_document &week)
{
    pugi::xml_document out;
    pugi::xml_node decl = out.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
    pugi::xml_node root = out.append_child("UserAnswer");
    // qNum comes first and is filled after the loop with the number of questions, including those
    // that have no UserAnswer.
    pugi::xml_node qNum = root.append_child("qNum");
    int count = 0;
    for (pugi::xml_node ex = week.document_element().first_child(); ex; ex = ex.next_sibling()) {
        if (ex.type() != pugi::node_element)
            continue;
        ++count;
        for (pugi::xml_node ua = ex.child("UserAnswer"); ua; ua = ua.next_sibling("UserAnswer")) {
            pugi::xml_node copy = root.append_copy(ua);
            // Each answer becomes an excecise element whose id is the renumbered question id, not
            // the paper's.
            copy.set_name("excecise");
            pugi::xml_attribute id = copy.attribute("id");
            if (!id)
                id = copy.append_attribute("id");
            id.set_value(ex.attribute("id").value());
        }
    }
    qNum.text().set(count);
    DropNonXmlText(out);
    return docText(out).toUtf8();
}

void TWeekErrorList::AddWrite(const QString &path, const QByteArray &bytes)
{
    m_left.append({path, bytes});
}

bool TWeekErrorList::WriteAll(const QString &AFileName)
{
    const QString paperFile = pathOf(AFileName);
    // The paper's folder is kept for FinishBuild, which copies from it. Setting m_finished false
    // makes the next WriteLeft that empties the queue run FinishBuild.
    m_paperFolder = QFileInfo(paperFile).path();
    m_finished = false;
    // The paper's own XML is no resource of the week's.
    QFile::remove(paperFile);
    return WriteLeft();
}

bool TWeekErrorList::WriteLeft()
{
    while (!m_left.isEmpty()) {
        const Write &w = m_left.first();
        // errno is cleared so that a failure setting none can be told apart; such a failure is
        // reported as EIO.
        errno = 0;
        if (!base::replaceFileSynced(w.path, w.bytes)) {
            const int why = errno ? errno : EIO;
            // The file as it was stays whole; these bytes are written once there is room.
            m_diskRefused = base::diskMayRecover(why);
            m_leftBecause = QStringLiteral("cannot write \"%1\": %2").arg(w.path, qt_error_string(why));
            WriteLog(QStringLiteral("error.log"), QStringLiteral("WeekErrorList: "), m_leftBecause);
            // When base::diskMayRecover accepts the error, the failed write stays at the head of
            // the queue and false is returned, so a later WriteLeft starts with the same bytes.
            // Any other error throws, leaving the queue as it is.
            if (!m_diskRefused)
                fail(m_leftBecause);
            return false;
        }
        // An entry leaves the queue only once written, so a retry resumes at the first unwritten
        // file.
        m_left.removeFirst();
    }
    m_diskRefused = false;
    m_leftBecause.clear();
    // FinishBuild runs once per build; if it throws, m_finished stays false and the next WriteLeft
    // runs it again.
    if (!m_finished) {
        FinishBuild();
        m_finished = true;
    }
    return true;
}

void TWeekErrorList::DropNonXmlText(pugi::xml_node node)
{
    // A value that base::isXmlText accepts is left untouched; any other value is replaced by its
    // base::xmlCarried form.
    const auto carried = [](const char *value, auto set) {
        const QString text = FromXmlUtf8(value);
        if (!base::isXmlText(text))
            set(base::xmlCarried(text).toUtf8().constData());
    };
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
        carried(a.value(), [&](const char *v) { a.set_value(v); });
    // Text and CDATA children are cleaned in place, and every other child is walked in turn, so
    // the whole subtree is covered.
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            carried(c.value(), [&](const char *v) { c.set_value(v); });
        else
            DropNonXmlText(c);
    }
}

void TWeekErrorList::FinishBuild()
{
    // The paper's resources go into the week folder with the build's stamp before the row naming
    // the file is recorded.
    CopyFolder(m_paperFolder, weekFolder(), Fattach);

    const QString stored = storedName();
    const QDateTime now = base::now();
    // With joinRowToAttempt set and an attempt present, the row is only handed to the attempt,
    // whose save stores it; nothing is written to the database here.
    if (m_joinRow && FOwner.attempt) {
        FOwner.attempt->recordWeekFile(FSubject, stored, now);
        return;
    }
    if (!frmDM)
        fail(QStringLiteral("the data module is not open"));
    // Otherwise the row is written at once through the data module's connection.
    const db::Result recorded = RecordWeekFile(frmDM->con1, FOwner.userId, FSubject, stored, now);
    if (recorded)
        return;
    // The files are in place; the row that names them is stored with the attempt instead.
    if (FOwner.attempt && SaveMayWait(recorded)) {
        FOwner.attempt->recordWeekFile(FSubject, stored, now);
        WriteLog(QStringLiteral("error.log"), QStringLiteral("WeekErrorList: "),
            QStringLiteral("kept with the attempt: ") + recorded.error());
        return;
    }
    // Throws with the database error when there is no attempt to carry the row or SaveMayWait does
    // not accept the failure; the files stay written.
    fail(recorded.error());
}
