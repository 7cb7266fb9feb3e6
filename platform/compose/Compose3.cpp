/*
 * Builds one paper package from a record and its questions. composePaper checks the record's texts
 * and file id, orders the questions by serial, and loads each question file, which is either a
 * one-question package or bare XML. A Composer copies each question's top-level elements into a
 * single "paper" document, numbers them, and files their resources under flat names that do not
 * clash. The paper XML is the first entry, named after the file id, followed by the resources, and
 * writePackageFile writes them all. The Composer keeps its document, running position and
 * placed-resource table across addQuestion calls, so start comes before the first question and xml
 * and resources come after the last.
 */
#include "platform/compose/Compose3.h"

#include "platform/base/ProgramDir.h"
#include "platform/base/SafePath.h"
#include "platform/compose/PackageReader.h"
#include "platform/compose/PackageWriter.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <pugixml.hpp>
#include <string_view>
#include <vector>

namespace compose {
using base::fileSystemPath;

namespace {

// Keeps line breaks and tabs inside attribute values (`gist` separates items by line breaks)
// and a text run that is nothing but blanks.
constexpr unsigned kParseFlags
    = (pugi::parse_default & ~pugi::parse_wconv_attribute & ~pugi::parse_eol) | pugi::parse_ws_pcdata_single;

// Cuts a text to what a package text holds, never between the halves of a surrogate pair.
QString packageText(const QString &text)
{
    // A text already within the limit is returned unchanged.
    if (text.size() <= kMaxPackageText)
        return text;
    int n = kMaxPackageText;
    // If the last kept unit would be a high surrogate, the cut moves one unit earlier, so its pair
    // is dropped whole.
    if (text.at(n - 1).isHighSurrogate())
        --n;
    return text.left(n);
}

std::string utf8(const QString &s)
{
    return s.toStdString();
}

QString keyOf(const QString &name)
{
    // Resource names and element texts are compared by this key: " Img/A.PNG " and "img\\a.png"
    // both give "img\\a.png".
    QString k = name.trimmed();
    k.replace('/', '\\');
    return k.toLower();
}

QString flatName(const QString &name)
{
    // Folder separators become "_", so "img\\a.png" is filed as "img_a.png" at the package's top
    // level.
    QString f = name;
    f.replace('\\', '_');
    f.replace('/', '_');
    return f;
}

bool isHeading(const pugi::xml_node &n)
{
    // All four attributes must hold exactly these values. A missing attribute reads as "", so an
    // element lacking any of them counts as a question.
    return std::string_view(n.attribute("type").value()) == "0"
        && std::string_view(n.attribute("level").value()) == "-1"
        && std::string_view(n.attribute("difficulty").value()) == "-1"
        && std::string_view(n.attribute("import").value()) == "-1";
}

void setAttribute(pugi::xml_node n, const char *name, const std::string &value)
{
    // An existing attribute gets the new value, so setting never adds a second attribute of the
    // same name.
    pugi::xml_attribute a = n.attribute(name);
    if (!a)
        a = n.append_attribute(name);
    a.set_value(value.c_str());
}

struct Resource {
    QString name;
    QByteArray content;
};

struct QuestionFile {
    QByteArray xml;
    QList<Resource> resources;
};

// A question file: a package of one question (its last ".xml" entry and its resources), or
// a bare XML document.
PackageResult loadQuestionFile(const QString &path, QuestionFile &out)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return PackageResult::failure(
            QStringLiteral("cannot read the question file \"%1\": %2").arg(path, f.errorString()));
    QByteArray bytes = f.readAll();
    f.close();

    // The bytes are first read as a package from memory, and the file is not opened again.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    PackageReader reader(buffer);
    TCswFileInfo info;
    QuestionFile q;
    bool foundXml = false;
    auto r = reader.readHeader(info);
    if (r)
        r = reader.openBody();
    // Each entry's content is read in full before the next entry is asked for, and the loop stops
    // at the first failure.
    for (int i = 0; r && i < reader.fileNum(); ++i) {
        QString name;
        qint64 size = 0;
        r = reader.nextEntry(name, size);
        if (!r)
            break;
        QByteArray content;
        r = reader.readContent([&](QByteArrayView piece) {
            content.append(piece);
            return true;
        });
        if (!r)
            break;
        if (name.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive)) {
            // When several entries end in ".xml", the last one wins, because each overwrites
            // q.xml.
            q.xml = content;
            foundXml = true;
        } else {
            q.resources.append({name, content});
        }
    }
    if (r)
        r = reader.finish();
    if (r) {
        if (!foundXml)
            return PackageResult::failure(QStringLiteral("the question file \"%1\" holds no XML entry").arg(path));
        out = q;
        return {};
    }

    // Not a package: a bare XML document begins with "<", after an optional byte-order mark
    // and blanks (a UTF-16 document with its mark).
    int i = 0;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        i = 3;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
        ++i;
    // A UTF-16 mark is accepted without looking for "<", because the mark's bytes are not ASCII
    // text to scan.
    const bool utf16 = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
    if (utf16 || (i < bytes.size() && bytes[i] == '<')) {
        out = QuestionFile {bytes, {}};
        return {};
    }
    // r.error keeps the reason the package reading failed.
    return PackageResult::failure(
        QStringLiteral("the question file \"%1\" is neither a package nor XML: %2").arg(path, r.error));
}

class Composer {
public:
    PackageResult addQuestion(const TQuesInfo &q, const QuestionFile &file, const QString &path)
    {
        pugi::xml_document doc;
        const pugi::xml_parse_result parsed
            = doc.load_buffer(file.xml.constData(), size_t(file.xml.size()), kParseFlags);
        if (!parsed) {
            return PackageResult::failure(QStringLiteral("the question file \"%1\" is not valid XML: %2")
                                              .arg(path, QString::fromUtf8(parsed.description())));
        }
        const pugi::xml_node root = doc.document_element();
        if (!root)
            return PackageResult::failure(QStringLiteral("the question file \"%1\" has no document element").arg(path));

        // Resources are placed before any element is copied, so the renames are known when
        // references are rewritten below.
        const QHash<QString, QString> renamed = placeResources(q, file.resources);

        std::vector<pugi::xml_node> added;
        // Only element children are copied. Comments, processing instructions and text at the top
        // level are left out.
        for (pugi::xml_node child : root.children()) {
            if (child.type() == pugi::node_element)
                added.push_back(m_root.append_copy(child));
        }
        const auto questions
            = std::count_if(added.begin(), added.end(), [](const pugi::xml_node &n) { return !isHeading(n); });
        for (pugi::xml_node n : added) {
            // The id runs across the whole paper, headings included: a file with a heading and two
            // questions gets 1, 2 and 3, and the next file continues at 4.
            setAttribute(n, "id", std::to_string(++m_position));
            if (isHeading(n))
                continue;
            // The record's point goes onto the element only when the file holds one question,
            // since a single value cannot be split among several.
            if (questions == 1)
                setAttribute(n, "point", std::to_string(q.Epeq_Point));
            // A zkg the question file already carries is kept. Otherwise it is "2" when EQ_Zkg is
            // 2, and "1" for any other value.
            if (!n.attribute("zkg"))
                setAttribute(n, "zkg", q.EQ_Zkg == 2 ? "2" : "1");
            if (!renamed.isEmpty())
                renameReferences(n, renamed);
        }
        return {};
    }

    void start(const StruCsw &csw, const QString &courceId, const QString &title)
    {
        pugi::xml_node decl = m_doc.append_child(pugi::node_declaration);
        decl.append_attribute("version") = "1.0";
        decl.append_attribute("encoding") = "UTF-8";
        // m_root must exist before addQuestion appends copies to it.
        m_root = m_doc.append_child("paper");
        m_root.append_attribute("grade") = unsigned(csw.grade);
        m_root.append_attribute("subject") = unsigned(csw.subject);
        m_root.append_attribute("category") = unsigned(csw.version);
        m_root.append_attribute("Colume") = unsigned(csw.column);
        m_root.append_attribute("CourceID") = utf8(courceId).c_str();
        m_root.append_attribute("Title") = utf8(title).c_str();
    }

    QByteArray xml() const
    {
        struct Sink : pugi::xml_writer {
            QByteArray bytes;
            void write(const void *data, size_t size) override
            {
                bytes.append(static_cast<const char *>(data), qsizetype(size));
            }
        } sink;
        // format_raw writes no indentation. The declaration node added by start is written with
        // the document, and format_no_declaration only keeps pugixml from adding another.
        m_doc.save(sink, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
        return sink.bytes;
    }

    const QList<PackageEntry> &resources() const { return m_entries; }

private:
    // Files the resources under flat names; returns the names that changed (by the key of
    // their name in the question file).
    QHash<QString, QString> placeResources(const TQuesInfo &q, const QList<Resource> &resources)
    {
        QHash<QString, QString> renamed;
        for (const Resource &res : resources) {
            const QByteArray hash = QCryptographicHash::hash(res.content, QCryptographicHash::Sha1);
            QString name = flatName(res.name);
            // A name that flattens to nothing or to a dot name is not filed, and references to it
            // are left unchanged.
            if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
                continue; // names no file
            // Names are compared in lower case. With a different file already under "a.png" and
            // EQ_Code 17, the tries go "17_a.png", then "17_1_a.png", "17_2_a.png" and so on.
            for (int n = 0;; ++n) {
                const auto it = m_placed.constFind(name.toLower());
                if (it == m_placed.constEnd()) {
                    m_placed.insert(name.toLower(), hash);
                    m_entries.append({name, res.content, {}});
                    break;
                }
                // The same content under a name already placed is written once, and this question
                // refers to that copy.
                if (*it == hash)
                    break; // the same file under the same name: one copy serves both
                name = (n == 0 ? QString::number(q.EQ_Code) : QStringLiteral("%1_%2").arg(q.EQ_Code).arg(n))
                    + QLatin1Char('_') + flatName(res.name);
            }
            // The map also records renames from flattening alone: "img\\a.png" maps to "img_a.png"
            // even when nothing clashes.
            if (name != res.name)
                renamed.insert(keyOf(res.name), name);
        }
        return renamed;
    }

    static void renameReferences(pugi::xml_node n, const QHash<QString, QString> &renamed)
    {
        for (pugi::xml_node e : n.children()) {
            if (e.type() != pugi::node_element)
                continue;
            const std::string_view tag = e.name();
            // Only the text of img, sound and flash elements is a reference, and their children
            // are not searched. Every other element is searched recursively.
            if (tag == "img" || tag == "sound" || tag == "flash") {
                // The lookup goes by keyOf, so a reference still matches when it differs from the
                // entry name in case, surrounding blanks or separator.
                const auto it = renamed.constFind(keyOf(QString::fromUtf8(e.text().get())));
                if (it != renamed.constEnd())
                    e.text().set(utf8(*it).c_str());
            } else {
                renameReferences(e, renamed);
            }
        }
    }

    pugi::xml_document m_doc;
    pugi::xml_node m_root;
    // Ids continue across all addQuestion calls of one Composer.
    int m_position = 0;
    QHash<QString, QByteArray> m_placed; // lower-cased entry name -> content hash
    // Resource entries appear in the order they were first placed.
    QList<PackageEntry> m_entries;
};

} // namespace

PackageResult composePaper(const StruCsw &csw, const TAQuesInfo &ques, const QString &outFolder, const QString &outFile)
{
    // textOf gives no value for a text that is not registered, and all seven texts are needed
    // before anything is built.
    const std::optional<QString> texts[] = {textOf(csw.companyFlag1), textOf(csw.createTime), textOf(csw.createman),
        textOf(csw.CoureID), textOf(csw.Title), textOf(csw.FileID), textOf(csw.other.companyFlag2)};
    for (const auto &t : texts) {
        if (!t)
            return PackageResult::failure(QStringLiteral("a text of the record is not registered"));
    }
    const QString title = *texts[4];
    const QString fileId = *texts[5];
    // The file id must be a single name, and four units are kept free for ".xml" within the
    // package text limit.
    if (!base::isSafeRelativeName(fileId, base::OneName) || fileId.size() + 4 > kMaxPackageText)
        return PackageResult::failure(QStringLiteral("the file id \"%1\" cannot name a folder").arg(fileId));
    if (ques.isEmpty())
        return PackageResult::failure(QStringLiteral("a paper without questions"));
    if (outFile.isEmpty())
        return PackageResult::failure(QStringLiteral("no output file"));

    TCswFileInfo info;
    info.cMarker = packageText(*texts[0]);
    info.cDate = packageText(*texts[1]);
    info.cMaker = packageText(*texts[2]);
    info.cCourceID = packageText(*texts[3]);
    info.cTitle = packageText(title);
    info.cGrade = csw.grade;
    info.cSubject = csw.subject;
    info.cVersion = csw.version;
    info.cColume = csw.column;
    info.cFileId = fileId;

    // The sort is stable, so questions with the same serial keep the order they were given in.
    TAQuesInfo ordered = ques;
    std::stable_sort(ordered.begin(), ordered.end(),
        [](const TQuesInfo &a, const TQuesInfo &b) { return a.Epeq_Serial < b.Epeq_Serial; });

    Composer composer;
    composer.start(csw, *texts[3], title);
    for (const TQuesInfo &q : ordered) {
        if (q.LocalFileName.isEmpty())
            return PackageResult::failure(QStringLiteral("question %1 has no file").arg(q.EQ_Code));
        const QString path = fileSystemPath(q.LocalFileName);
        QuestionFile file;
        // The first failing question ends the whole paper, and no file is written.
        if (auto r = loadQuestionFile(path, file); !r)
            return r;
        if (auto r = composer.addQuestion(q, file, path); !r)
            return r;
    }

    QList<PackageEntry> entries;
    entries.append({fileId + QStringLiteral(".xml"), composer.xml(), {}});
    entries.append(composer.resources());
    // The entry count is checked before any folder is created or file is written.
    if (entries.size() > kMaxPackageEntries)
        return PackageResult::failure(QStringLiteral("the paper needs %1 entries, a package holds %2")
                                          .arg(entries.size())
                                          .arg(kMaxPackageEntries));

    // An empty outFolder means no folder is created.
    if (!outFolder.isEmpty() && !QDir().mkpath(fileSystemPath(outFolder)))
        return PackageResult::failure(QStringLiteral("cannot create the folder \"%1\"").arg(outFolder));
    // When the second company text is empty, the title, already cut to the package limit, is used
    // in its place.
    const QString company2 = texts[6]->isEmpty() ? info.cTitle : packageText(*texts[6]);
    return writePackageFile(fileSystemPath(outFile), info, entries, company2);
}

} // namespace compose

// Takes the record by value and keeps only success or failure, dropping the error text.
bool Compose3(StruCsw csw, const TAQuesInfo &ques, const QString &outFolder, const QString &outFile)
{
    return compose::composePaper(csw, ques, outFolder, outFile).ok();
}
