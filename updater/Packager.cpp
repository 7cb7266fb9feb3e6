/*
 * Builds an update package from the list "FilesToUpdate/Files.xml": it reads the target and
 * starting versions, checks every listed source before writing anything, and then writes the
 * manifest into "Output". The listed files and that manifest are zipped into one archive, and the
 * manifest file is deleted afterwards. build() stops at the first problem, and fail() stores the
 * message for error(). manifest() only serializes the (entry name, destination) pairs.
 */
#include "updater/Packager.h"

#include "platform/base/SafePath.h"
#include "platform/zip/bsSkinZip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <pugixml.hpp>

#include <sstream>

namespace updater {

namespace {

// A missing child reads as an empty string, because pugixml gives "" for a null node's value.
QString text(const pugi::xml_node &node)
{
    return QString::fromUtf8(node.child_value()).trimmed();
}

// A version becomes part of the package's file name.
bool usableInFileName(const QString &version)
{
    // These are the characters Windows refuses in file names; control characters below 0x20 are
    // refused as well.
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    for (const QChar c : version) {
        if (forbidden.contains(c) || c.unicode() < 0x20)
            return false;
    }
    // An empty version passes here, so a list without "foreversion" still builds a package.
    return version != QLatin1String(".") && version != QLatin1String("..");
}

} // namespace

Packager::Packager(const QString &folder) : m_folder(folder) { }

bool Packager::fail(const QString &error)
{
    m_error = error;
    return false;
}

QByteArray Packager::manifest(const QString &version, const QList<QPair<QString, QString>> &files)
{
    // Built as a document, so any character of a name or folder is escaped as XML needs.
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("update");
    root.append_child("version").text().set(version.toUtf8().constData());
    pugi::xml_node list = root.append_child("files");
    for (const auto &[name, path] : files) {
        pugi::xml_node file = list.append_child("file");
        file.append_attribute("name").set_value(name.toUtf8().constData());
        file.append_attribute("path").set_value(path.toUtf8().constData());
    }
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return QByteArray::fromStdString(out.str());
}

bool Packager::build()
{
    // A failed build leaves packagePath() empty, even after an earlier success.
    m_error.clear();
    m_package.clear();
    const QString sources = m_folder + QStringLiteral("/FilesToUpdate");
    const QString listPath = sources + QStringLiteral("/Files.xml");
    QFile listFile(listPath);
    if (!listFile.open(QIODevice::ReadOnly))
        return fail(
            QStringLiteral("Cannot open \"%1\": %2").arg(QDir::toNativeSeparators(listPath), listFile.errorString()));
    const QByteArray bytes = listFile.readAll();
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(bytes.constData(), size_t(bytes.size()));
    if (!parsed)
        return fail(QStringLiteral("\"%1\": %2 at offset %3")
                        .arg(QDir::toNativeSeparators(listPath), QString::fromUtf8(parsed.description()))
                        .arg(parsed.offset));
    const pugi::xml_node root = doc.document_element();
    // Only "version" is required; "foreversion" may be absent.
    m_from = text(root.child("foreversion"));
    m_to = text(root.child("version"));
    if (m_to.isEmpty())
        return fail(QStringLiteral("\"Files.xml\" names no version to install"));
    if (!usableInFileName(m_from) || !usableInFileName(m_to))
        return fail(QStringLiteral("The versions \"%1\" and \"%2\" cannot name a package file").arg(m_from, m_to));

    QStringList toPack;
    QList<QPair<QString, QString>> entries;
    // The set is seeded with the manifest's name, so no listed file can clash with Update.xml; all
    // keys are lowercased.
    QSet<QString> names {QStringLiteral("update.xml")};
    // Text and comment children of "files" are skipped.
    for (const pugi::xml_node &item : root.child("files").children()) {
        if (item.type() != pugi::node_element)
            continue;
        const QString src = QString::fromUtf8(item.attribute("src").value());
        const QString des = QString::fromUtf8(item.attribute("des").value());
        // An empty result from base::safeJoin is taken as a refusal.
        const QString source = base::safeJoin(sources, src);
        if (source.isEmpty())
            return fail(QStringLiteral("The source \"%1\" is not a file below \"FilesToUpdate\"").arg(src));
        if (!QFileInfo(source).isFile())
            return fail(QStringLiteral("The source \"%1\" does not exist").arg(src));
        const QString name = QFileInfo(source).fileName();
        // Entries keep their names only, and the installer looks names up without case.
        if (names.contains(name.toLower()))
            return fail(QStringLiteral("Two entries of the package would be named \"%1\"").arg(name));
        names.insert(name.toLower());
        toPack << source;
        // The "des" folder is passed to the manifest exactly as written in the list.
        entries.append({name, des});
    }

    const QString output = m_folder + QStringLiteral("/Output");
    if (!QDir().mkpath(output))
        return fail(QStringLiteral("Cannot create \"%1\"").arg(QDir::toNativeSeparators(output)));
    const QString manifestPath = output + QStringLiteral("/Update.xml");
    QFile manifestFile(manifestPath);
    // The manifest is written to disk so that it can be zipped with the sources.
    const QByteArray manifestBytes = manifest(m_to, entries);
    if (!manifestFile.open(QIODevice::WriteOnly) || manifestFile.write(manifestBytes) != manifestBytes.size()
        || !manifestFile.flush())
        return fail(QStringLiteral("Cannot write \"%1\"").arg(QDir::toNativeSeparators(manifestPath)));
    manifestFile.close();
    toPack << manifestPath;

    // For example, from "1.0" and to "1.1" give "Output/Tavinor1.0_1.1.sky"; an empty from gives
    // "Tavinor_1.1.sky".
    const QString package
        = output + QStringLiteral("/Tavinor") + m_from + QLatin1Char('_') + m_to + QStringLiteral(".sky");
    const zipio::ZipResult zipped = TbsSkinZip().Zip(package, toPack);
    // Update.xml is removed whether or not zipping succeeded, so it never lingers in Output.
    QFile::remove(manifestPath);
    if (!zipped.ok())
        return fail(QStringLiteral("Cannot write the package \"%1\": %2")
                        .arg(QDir::toNativeSeparators(package), zipped.detail));
    // The path is set only once the archive has been written.
    m_package = package;
    return true;
}

} // namespace updater
