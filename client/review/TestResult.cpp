/*
 * The test record form. On its first show it places the subject filter and the grid, queries the
 * student's TestResult rows and fills the grid. A subject choice queries and fills again. A double
 * click runs DisplayCsw, which reads the package named by the row's FileID and chooses the format
 * by its extension. It gathers the scores and either the answer file or the test id, adds the base
 * test's wrong questions for a column-7 remedy record, and hands the request to reviewOpener. The
 * window opened last is kept in curTestForm.
 */
#include "client/review/TestResult.h"

#include "client/data/DM.h"
#include "client/data/Global.h"
#include "client/review/ReviewOpener.h"
#include "client/review/Subject.h"
#include "platform/base/ProgramDir.h"
#include "platform/db/SqlText.h"

#include <QFile>
#include <QFileInfo>
#include <QLayout>

QVector<ListColumn> TfraTestResultDataList::columnList() const
{
    // recordListColumns then sets the centring, so every column but Title is centred whatever it
    // is given here.
    return recordListColumns({
        {QStringLiteral("Subject"), QStringLiteral("科目"), 80},
        {QStringLiteral("ColumnType"), QStringLiteral("类别"), 80},
        {QStringLiteral("Title"), QStringLiteral("标题"), 400, true, true},
        {QStringLiteral("TestTime"), QStringLiteral("测试时间"), 150, true, false, true},
        {QStringLiteral("CostTime"), QStringLiteral("用时"), 150},
        {QStringLiteral("FtpDownDate"), QStringLiteral("发布日期"), 150, false},
        {QStringLiteral("Grade"), QStringLiteral("年级"), 80, false},
        {QStringLiteral("Version"), QStringLiteral("版本"), 100, false},
        {QStringLiteral("VisitTimes"), QStringLiteral("浏览次数"), 80, false},
        {QStringLiteral("LastVisitTime"), QStringLiteral("最后浏览时间"), 150, false},
        {QStringLiteral("cswFileVersion"), QStringLiteral("课件版本"), 100, false},
    });
}

TfrmTestResult::TfrmTestResult(QWidget *owner)
    : RecordForm(owner, QStringLiteral("学习记录"), QStringLiteral("        测试记录"), 600, 40)
{
}

// Review windows still open are children of the form and go with it.
TfrmTestResult::~TfrmTestResult() = default;

void TfrmTestResult::FormShow()
{
    // The order matters: the query reads the subject from FFraSub, which LoadShowFrame creates,
    // and InitData needs the opened dataset.
    LoadShowFrame();
    QueryTestResults();
    FFraData->InitData();
}

void TfrmTestResult::LoadShowFrame()
{
    // The filter is built only once, while the grid is rebuilt on every call.
    if (!FFraSub) {
        FFraSub = new TfraSubject(pnlTop2, g_UserInfo.get().g_PreGrade);
        pnlTop2->layout()->addWidget(FFraSub);
        FFraSub->FOnSelectSubject = [this](QObject *s) { OnSelectSubject(s); };
    }
    // The old grid goes before the new one is added, so the layout holds only one. On the first
    // call FFraData is nullptr and the delete does nothing.
    delete FFraData;
    FFraData = new TfraTestResultDataList(pnlClient, &adoTestResult, 10, [this](QObject *s) { OnDblClick(s); });
    pnlClient->layout()->addWidget(FFraData);
    FFraData->show();
}

QString TfrmTestResult::statement(const QString &userId, int subject)
{
    // The quoted user id is used twice: in the join condition and in the where clause.
    const QString user = db::sqlQuoted(userId);
    QString sql = QStringLiteral(
        "select n.FTPDownDate as FTPDownDate, m.FileID as FileID, m.grade as grade, m.AnswerFileName as "
        "AnswerFileName, m.ZGScores as ZGScores, m.PKID as PKID, m.Subject as Subject, m.Title as Title, m.Version "
        "as Version, m.ColumnType as ColumnType, m.KGScores as KGScores, m.TestTime as TestTime, m.CostTime as "
        "CostTime from TestResult m left join CswFiles n on n.UserId=");
    // The student's condition is part of the join, so each result finds its courseware row by
    // the (UserId, FileId) index rather than reading through all of the student's courseware.
    sql += user
        + QStringLiteral(" and m.FileID=n.FileID and m.grade=n.grade and m.Subject=n.Subject and m.Version=n.Version "
                         "and m.ColumnType=n.ColumnType where m.UserId=")
        + user;
    // Subject 0 means every subject. Other values are written as a bare integer.
    if (subject != 0)
        sql += QStringLiteral(" and m.Subject=%1").arg(subject);
    sql += QStringLiteral(" order by m.TestTime Desc");
    return sql;
}

void TfrmTestResult::QueryTestResults()
{
    adoTestResult.close();
    // The error is thrown, not shown. The show and subject-click paths that call this run inside
    // win::guardEvent.
    if (!adoTestResult.open(frmDM->con1, statement(g_CurUserId.get(), FFraSub ? FFraSub->CurSubject() : 0)))
        throw std::runtime_error(adoTestResult.lastError().toStdString());
}

void TfrmTestResult::OnSelectSubject(QObject *)
{
    QueryTestResults();
    FFraData->InitData();
}

void TfrmTestResult::OnDblClick(QObject *)
{
    DisplayCsw();
}

QWidget *TfrmTestResult::DisplayCsw()
{
    // A negative record number means there is no current row, so nothing opens.
    if (adoTestResult.recNo() < 0)
        return nullptr;
    const auto f = [this](const char *name) { return adoTestResult.field(QLatin1String(name)); };
    // Without a LocalFileName row for the FileID, nothing opens and no message is shown.
    const auto local = review::localFileName(frmDM->con1, f("FileID").asString());
    if (!local)
        return nullptr;
    // The stored name is resolved against the program's folder.
    const QString path = base::programPath(*local);
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return nullptr;

    ReviewOpenRequest r;
    r.kind = cstTestRecord;
    r.showType = cstTestRecord;
    r.path = path;
    r.package = file.readAll();
    r.column = f("ColumnType").asInteger();
    r.kgScores = f("KGScores").asFloat();
    r.zgScores = f("ZGScores").asFloat();
    const QString ext = QFileInfo(path).suffix().toLower();
    // The extension is compared in lower case. ".mer" is the second format and needs only the
    // record's PKID. ".csw" is the first format and also needs the answer file. Any other
    // extension opens nothing.
    if (ext == QLatin1String("mer")) {
        r.ct = ctSecond;
        r.testId = f("PKID").asString();
    } else if (ext == QLatin1String("csw")) {
        QFile answers(base::programPath(f("AnswerFileName").asString()));
        // An empty AnswerFileName, or an answer file that will not open, stops the review with
        // nullptr.
        if (f("AnswerFileName").asString().isEmpty() || !answers.open(QIODevice::ReadOnly))
            return nullptr;
        r.answers = answers.readAll();
        r.ct = ctFirst;
    } else {
        return nullptr;
    }
    // The global column is set before the opener runs, so it changes even when no window opens.
    // The value is cut to 8 bits.
    g_CurColumn = quint8(r.column);
    // Column 7 turns into a remedy review only when a base test is found. The window class stays
    // cstTestRecord, and only CswShowType becomes cstDuiZheng.
    if (r.column == 7) {
        const QString base = review::GetBaseTestID(frmDM->con1, f("PKID").asString());
        if (!base.isEmpty()) {
            r.dzxy = review::LoadErrorQesRec(frmDM->con1, base);
            r.showType = cstDuiZheng;
        }
    }
    // An empty opener opens nothing.
    QWidget *w = reviewOpener() ? reviewOpener()(std::move(r), this) : nullptr;
    // curTestForm is replaced only when a window opened. Being a QPointer, it turns null when that
    // window is destroyed.
    if (w)
        curTestForm = w;
    return w;
}
