// Developer's tool: opens a stored paper of a program folder's database in the paper window,
// the way the material lists open it, so a page can be looked at before the lists exist.
//
//   openpaper [--shot file.png] [program-folder] [title-part]
//   openpaper [--shot file.png] --week weekly-file [program-folder]
//
// Without a folder it uses the current directory. The newest stored paper (or the first
// whose title holds title-part) opens; courseware rows follow the papers. --week opens a
// weekly wrong-question file in the weekly window instead, with the answers stored beside
// it. --shot saves a picture of the screen once the page has been painted, then ends.

#include "client/data/CommonService.h"
#include "client/data/DM.h"
#include "client/data/DataInterface.h"
#include "client/data/Global.h"
#include "client/papers/Factory.h"
#include "client/papers/GatherTestResult.h"
#include "client/papers/PaperOpener.h"
#include "client/papers/PreviewBaseFrm.h"
#include "client/papers/PreviewWeekErrorFrm.h"
#include "platform/base/ProgramDir.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/richcontrols/FillBlankEdit.h"
#include "platform/richcontrols/ImageButton.h"
#include "platform/richview/Document.h"
#include "platform/richview/RichView.h"
#include "platform/winui/Fonts.h"
#include "platform/winui/QtMessageBox.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

namespace {

void AnswerAndCommit(TFrmPreviewBase &w)
{
    int n = 0;
    for (QWidget *c : w.page()->document().controlsBetween(0, w.page()->document().itemCount() - 1)) {
        ++n;
        if (auto *b = qobject_cast<rc::ImageButton *>(c))
            b->setImageIndex(b->objectName() == QLatin1String("jgChoise") ? 1 + n % 2 : n % 2);
        else if (auto *e = qobject_cast<rc::FillBlankEdit *>(c))
            e->setText(QStringLiteral("1"));
        else if (auto *box = qobject_cast<rv::RichView *>(c)) {
            box->setReadOnly(false);
            box->document().insertText(QStringLiteral("我的作答"), 0);
            box->format();
        }
    }
    w.lblCommitClick();
}

// The weekly window on a weekly file, as an opener would fill it: a ".xml" file is of the
// first format and brings the answers of its "_ans.xml" file, a ".xml2" file of the second.
TFrmPreviewBase *OpenWeekFile(const QString &file)
{
    auto *w = static_cast<TFrmPreviewWeekError *>(TFactory::CreateTestForm(cstWeekErr, file, nullptr));
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->PaperMode = 1;
    w->CswShowType = cstWeekErr;
    w->WeekErrorFileName = file;
    w->ct = file.endsWith(QLatin1String(".xml2"), Qt::CaseInsensitive) ? ctSecond : ctFirst;
    const QFileInfo fi(file);
    QFile answers(fi.path() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral("_ans.xml"));
    if (w->ct == ctFirst && answers.open(QIODevice::ReadOnly))
        w->UserAnswerMem = std::make_unique<QByteArray>(answers.readAll());
    w->show();
    return w;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString shot;
    // Answers every control of a test and commits, to look at the result boxes.
    const bool answer = args.removeAll(QStringLiteral("--answer")) > 0;
    if (const int i = int(args.indexOf(QStringLiteral("--shot"))); i >= 0 && i + 1 < args.size()) {
        shot = QDir().absoluteFilePath(args[i + 1]);
        args.remove(i, 2);
    }
    QString week;
    if (const int i = int(args.indexOf(QStringLiteral("--week"))); i >= 0 && i + 1 < args.size()) {
        week = QDir().absoluteFilePath(args[i + 1]);
        args.remove(i, 2);
    }
    base::setProgramDir(QDir(args.value(0, QDir::currentPath())).absolutePath());
    const QString titlePart = args.value(1);
    winui::installFontSubstitutes();
    winui::QtMessageBox boxes;
    win::setMessageBoxBackend(&boxes);
    InstallGatherTestResult();
    // The names of subjects, columns and abilities come from the local data service.
    g_Common = std::make_shared<TCommon>();
    int rc = 1;
    {
        TfrmDM dm;
        db::Connection conn;
        if (!openProgramDatabase(conn)) {
            std::fprintf(stderr, "openpaper: cannot open the database below %s\n", qPrintable(base::programDir()));
            finalizeDataInterface();
            return 1;
        }
        db::Recordset rs;
        const QString sql = QStringLiteral(
            "SELECT UserId, LocalFileName, ColumnType, FtpDownDate, FileID AS FileId, EP_Title AS Title FROM Papers "
            "WHERE LocalFileName <> '' UNION ALL "
            "SELECT UserId, LocalFileName, ColumnType, FTPDownDate, FileId, Title FROM CswFiles WHERE LocalFileName <> "
            "'' "
            "ORDER BY 4 DESC");
        if (!rs.open(conn, sql)) {
            std::fprintf(stderr, "openpaper: cannot read the stored papers\n");
            finalizeDataInterface();
            return 1;
        }
        for (; !rs.eof() && week.isEmpty(); rs.next())
            if (titlePart.isEmpty() || rs[QStringLiteral("Title")].value().toString().contains(titlePart))
                break;
        if (rs.eof() && week.isEmpty()) {
            std::fprintf(stderr, "openpaper: no stored paper found\n");
        } else {
            QPointer<TFrmPreviewBase> w;
            if (!week.isEmpty()) {
                w = OpenWeekFile(week);
            } else {
                g_CurUserId.set(rs[QStringLiteral("UserId")].value().toString());
                PaperOpenRequest request;
                request.fileName = rs[QStringLiteral("LocalFileName")].value().toString();
                request.columnType = rs[QStringLiteral("ColumnType")].value().toInt();
                request.ct = CswTypeOfFileName(request.fileName);
                request.publishDate = rs[QStringLiteral("FtpDownDate")].value().toString();
                request.fileId = rs[QStringLiteral("FileId")].value().toString();
                QTextStream(stdout) << "openpaper: " << request.fileName << " (column " << request.columnType << ")\n";
                w = OpenPaperItem(request);
            }
            if (w) {
                QObject::connect(w, &QObject::destroyed, &app, &QApplication::quit);
                if (answer)
                    QTimer::singleShot(800, w, [w] { AnswerAndCommit(*w); });
                if (!shot.isEmpty())
                    QTimer::singleShot(answer ? 2500 : 1500, &app, [&app, shot] {
                        if (QScreen *s = QGuiApplication::primaryScreen())
                            s->grabWindow(0).save(shot);
                        app.quit();
                    });
                rc = app.exec();
                delete w.data();
            }
        }
    }
    finalizeDataInterface();
    return rc;
}
