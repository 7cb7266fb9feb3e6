/*
 * Reads the update server's settings from an INI file's [config] section and records a built
 * package on that server. connectionString turns the settings into an ODBC string. registerPackage
 * opens a connection with that string, replaces the package's row and sets the Version parameter
 * in one transaction, leaving any failure's text in m_error.
 */
#include "updater/PackageRegistry.h"

#include "platform/base/Ansi.h"
#include "platform/odbc/OdbcConnection.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace updater {

namespace {

QString decodeText(const QByteArray &bytes)
{
    // A UTF-8 byte order mark is dropped and the rest is read as UTF-8. Without one, bytes that
    // fail as UTF-8 are read with base::fromAnsi instead.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? base::fromAnsi(bytes) : text;
}

} // namespace

bool ServerSettings::read(const QString &iniPath, ServerSettings *out, QString *error)
{
    *out = ServerSettings();
    QFile file(iniPath);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Cannot read \"%1\": %2").arg(iniPath, file.errorString());
        return false;
    }
    bool inConfig = false;
    const QStringList lines = decodeText(file.readAll()).split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Section names match case-insensitively. Keys count only between "[config]" and the
            // next header, and a line starting with "=" is skipped.
            inConfig = line.compare(QLatin1String("[config]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!inConfig || eq <= 0)
            continue;
        // The value is everything after the first "=", so a password may hold any character.
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1);
        // Keys are lower-cased, and a repeated key's last value wins. The user name and password
        // keep their spaces; the other values are trimmed.
        if (key == QLatin1String("server"))
            out->server = value.trimmed();
        else if (key == QLatin1String("username"))
            out->userName = value;
        else if (key == QLatin1String("password"))
            out->password = value;
        else if (key == QLatin1String("database"))
            out->database = value.trimmed();
        else if (key == QLatin1String("driver"))
            out->driver = value.trimmed();
    }
    return true;
}

QString ServerSettings::connectionString() const
{
    QString host = server;
    QString port;
    // Example: "srv,1433" splits at its last comma into Server "srv" and Port "1433". A value with
    // no comma, or with one at position 0, is passed whole as the host.
    const qsizetype comma = server.lastIndexOf(QLatin1Char(','));
    if (comma > 0) {
        host = server.left(comma).trimmed();
        port = server.mid(comma + 1).trimmed();
    }
    QList<QPair<QString, QString>> attrs {
        {QStringLiteral("Driver"), driver.isEmpty() ? QStringLiteral("FreeTDS") : driver},
        {QStringLiteral("Server"), host},
    };
    if (!port.isEmpty())
        attrs.append({QStringLiteral("Port"), port});
    attrs.append({QStringLiteral("Database"), database});
    attrs.append({QStringLiteral("UID"), userName});
    attrs.append({QStringLiteral("PWD"), password});
    return odbc::connectionString(attrs);
}

PackageRegistry::Result PackageRegistry::registerPackage(
    const QString &packagePath, const QString &version, const QString &fromVersion)
{
    m_error.clear();
    const QFileInfo package(packagePath);
    if (!package.isFile()) {
        m_error = QStringLiteral("The package \"%1\" does not exist").arg(packagePath);
        return Result::NoPackage;
    }
    // The row is keyed by "update/" plus the file name, so registering a same-named package again
    // replaces its earlier row.
    const QString fileName = QStringLiteral("update/") + package.fileName();

    odbc::OdbcConnection conn;
    if (!conn.open(m_settings.connectionString(), &m_error))
        return Result::ConnectFailed;
    // Statements both SQL Server and other servers accept; values only as parameters.
    QList<QStringList> rows;
    // The steps stop at the first failure. They delete the old row and insert the new one with the
    // package's size. Version is inserted when no row holds it and updated otherwise.
    const bool ok = conn.begin(&m_error)
        && conn.execute(QStringLiteral("delete from TV_UpdateFiles where FileName=?"), {fileName}, &m_error)
        && conn.execute(QStringLiteral("insert into TV_UpdateFiles(FromVersion,ToVersion,FileName,FileSize,softType) "
                                       "values(?,?,?,?,?)"),
            {fromVersion, version, fileName, qint64(package.size()), softType()}, &m_error)
        && conn.query(
            QStringLiteral("select ParamValue from TV_SysParams where ParamKey='Version'"), {}, &rows, &m_error)
        && (rows.isEmpty()
                ? conn.execute(QStringLiteral("insert into TV_SysParams(ParamKey,ParamValue) values('Version',?)"),
                    {version}, &m_error)
                : conn.execute(QStringLiteral("update TV_SysParams set ParamValue=? where ParamKey='Version'"),
                    {version}, &m_error))
        && conn.commit(&m_error);
    if (!ok) {
        // The rollback undoes a partial delete or insert, and m_error keeps the failing step's
        // text.
        conn.rollback();
        return Result::AccessFailed;
    }
    return Result::Registered;
}

} // namespace updater
