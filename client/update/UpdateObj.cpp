#include "client/update/UpdateObj.h"

#include "client/data/Common.h"
#include "client/data/DM.h"
#include "platform/base/Ansi.h"
#include "platform/base/Clock.h"
#include "platform/base/ProgramDir.h"
#include "platform/db/Connection.h"
#include "platform/db/Transaction.h"
#include "platform/install/InstallRecord.h"
#include "platform/install/Package.h"
#include "platform/ipc/WindowMessages.h"
#include "platform/win/Application.h"
#include "platform/win/MessageBox.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

const QString kLogTitle = QStringLiteral("UpdateDataBase:   ");

// Text with a byte-order mark is read in that encoding, any other in the ANSI code page.
QString decodeStatements(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.mid(2));
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE).decode(bytes.mid(2));
    return base::fromAnsi(bytes);
}

// Whether a line holds nothing to run: blanks, closed comments and empty statements (";",
// "/* c */;"). A ";" read as a blank can neither make nor end a comment ("-;-", "*;/").
bool holdsNoStatement(const QString &line)
{
    return db::isCommentOnly(QString(line).replace(QLatin1Char(';'), QLatin1Char(' ')));
}

} // namespace

void WaitWithMessages(int ms)
{
    DelayWithMessages(ms);
}

TUpdateObj::TUpdateObj() : TUpdateObj(Options {}) { }

TUpdateObj::TUpdateObj(const Options &options) : m_options(options)
{
    if (m_options.clientExePath.isEmpty())
        m_options.clientExePath = QCoreApplication::applicationFilePath();
}

void TUpdateObj::execute()
{
    using Recovery = install::InstallRecord::Recovery;
    // An install the updater did not get to end is finished or taken back before anything
    // here reads the files it was replacing; a package it leaves is handed over as ever.
    Recovery recovery = install::InstallRecord::recover(base::programDir());
    if (recovery == Recovery::Busy) {
        if (WaitForInstall())
            return;
        recovery = install::InstallRecord::recover(base::programDir());
    }
    ReplaceUpdater();
    // The statements belong to the files installed: not while an install runs, may still be
    // taken back, or left a record that could not be read.
    const bool settled = recovery == Recovery::Nothing || recovery == Recovery::Undone || recovery == Recovery::Finished
        || recovery == Recovery::Refused;
    if (settled)
        UpdateDataBase();
    StartUpdater();
}

bool TUpdateObj::WaitForInstall()
{
    for (int look = 0; !win::stopSignalled(); ++look) {
        if (handOver())
            return true;
        if (!install::InstallLock(base::programDir()).busy() || look >= m_options.lookAgain)
            return false;
        WaitWithMessages(m_options.lookWaitMs);
    }
    return false;
}

bool TUpdateObj::handOver()
{
    if (!ipc::findWindow(m_options.updaterTitle))
        return false;
    const QByteArray path = base::toAnsi(m_options.clientExePath) + '\0';
    if (!ipc::sendCopyData(m_options.updaterTitle, 0, path))
        return false;
    win::requestTerminate();
    return true;
}

int TUpdateObj::ReplaceUpdater()
{
    const QString replacement = base::programPath(QStringLiteral("updateReplace.exe"));
    if (!QFileInfo(replacement).isFile())
        return 0;
    const QString folder = base::programDir();
    QFile::rename(base::programPath(QStringLiteral("Update.exe")),
        folder + '/' + base::now().toString(QStringLiteral("yyyyMMddhhmmss")));
    QFile::rename(replacement, folder + QStringLiteral("/Update.exe"));
    return 0;
}

bool TUpdateObj::UpdateDataBase()
{
    const QString fileName = base::programPath(QStringLiteral("Data\\UpdateSql"));
    QFile file(fileName);
    if (!QFileInfo(fileName).isFile() || !frmDM)
        return false;
    if (!file.open(QIODevice::ReadOnly)) {
        WriteLog(QStringLiteral("error.log"), kLogTitle, file.errorString());
        return false;
    }
    const QStringList lines = decodeStatements(file.readAll()).split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    file.close();

    db::Connection &con = frmDM->con1;
    db::Transaction tx(con);
    if (!tx.begun()) {
        WriteLog(QStringLiteral("error.log"), kLogTitle, tx.begun().error());
        return false;
    }
    for (const QString &line : lines) {
        const QString sql = line.trimmed();
        // A blank line, usually the end of the file, is no statement; nor is a line of notes
        // or of empty statements.
        if (sql.isEmpty() || holdsNoStatement(sql))
            continue;
        if (con.executeOne(sql) < 0) {
            const QString error = con.lastError();
            tx.rollback();
            WriteLog(QStringLiteral("error.log"), kLogTitle, error);
            return false;
        }
    }
    if (const db::Result done = tx.commitToDisk(); !done) {
        WriteLog(QStringLiteral("error.log"), kLogTitle, done.error());
        return false;
    }
    WriteLog(QStringLiteral("error.log"), kLogTitle, QStringLiteral("成功!"));
    // Statements stored for good must never run a second time; until then (a transaction
    // around this one still open, or a disk that did not take them) the file stays, so that
    // a power cut cannot lose them.
    if (!tx.durable()) {
        if (!tx.notOnDisk().isEmpty())
            WriteLog(QStringLiteral("error.log"), kLogTitle, tx.notOnDisk());
        return true;
    }
    if (!QFile::remove(fileName)) {
        const QString applied = fileName + QStringLiteral(".applied");
        QFile::remove(applied);
        if (!QFile::rename(fileName, applied))
            WriteLog(QStringLiteral("error.log"), kLogTitle, QStringLiteral("cannot remove ") + fileName);
    }
    return true;
}

void TUpdateObj::StartUpdater()
{
    if (!QFileInfo(base::programPath(install::packageName())).isFile()) {
        // The updater keeps a package whose install failed for a passing cause (a locked
        // database) under this name. It comes back for the next start, not this one: this may
        // be the updater's own restart right after the failure.
        const QString parked = base::programPath(install::retryPackageName());
        if (QFileInfo(parked).isFile())
            QFile::rename(parked, base::programDir() + '/' + install::packageName());
        return;
    }
    // An updater already there (this client started twice) takes this hand-off as well; a
    // second one would only stand aside.
    if (handOver())
        return;
    // A missing updater is found out by the window that does not come.
    QProcess::startDetached(base::programPath(QStringLiteral("Update.exe")), {}, base::programDir());
    QCoreApplication::processEvents();

    bool found = ipc::findWindow(m_options.updaterTitle);
    // A stop signal can come before the start has answered it: it ends the looks as well.
    for (int i = 0; !found && i < m_options.lookAgain && !win::stopSignalled(); ++i) {
        WaitWithMessages(m_options.lookWaitMs);
        found = ipc::findWindow(m_options.updaterTitle);
    }
    if (found && handOver())
        return;
    if (win::stopSignalled())
        return;
    win::messageBox({QStringLiteral("请检查升级程序是否存在！"), QStringLiteral("提示"), win::MbIcon::Question,
        win::MbButtons::Ok});
}
