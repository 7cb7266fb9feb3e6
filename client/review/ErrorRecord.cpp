/*
 * Shows a student's wrongly answered test questions as a grid that can be narrowed to one subject,
 * and opens the chosen row's question in a review window. FormShow builds the subject frame once,
 * replaces the grid frame bound to qryErrorRecord, then runs the query and loads the grid. Picking
 * a subject runs the query again with the new subject and reloads the same grid. A double-click
 * reads the current row's courseware file and related rows into a ReviewOpenRequest, which goes to
 * the registered review opener.
 */
#include "client/review/ErrorRecord.h"

#include "client/data/Common.h"
#include "client/data/DM.h"
#include "client/data/Global.h"
#include "client/review/ReviewOpener.h"
#include "client/review/Subject.h"
#include "platform/base/ProgramDir.h"
#include "platform/db/SqlText.h"
#include "platform/win/MessageBox.h"

#include <QFile>
#include <QFileInfo>
#include <QLayout>

QVector<ListColumn> TfraErrorRecordDatalist::columnList() const
{
    // The first text of each entry names a field that the grid reads from qryErrorRecord.
    // statement selects TestTime, Subject, Title, QestionID and QestionType under exactly these
    // aliases.
    return recordListColumns({
        {QStringLiteral("TestTime"), QStringLiteral("测试时间"), 150, true, false, true},
        {QStringLiteral("Subject"), QStringLiteral("科目"), 80},
        {QStringLiteral("Title"), QStringLiteral("标题"), 400, true, true},
        {QStringLiteral("QestionID"), QStringLiteral("错题ID"), 80},
        {QStringLiteral("QestionType"), QStringLiteral("试题类型"), 80},
        {QStringLiteral("Grade"), QStringLiteral("年级"), 80, false},
        {QStringLiteral("Version"), QStringLiteral("版本"), 100, false},
        {QStringLiteral("VisitTimes"), QStringLiteral("浏览次数"), 80, false},
        {QStringLiteral("LastVisitTime"), QStringLiteral("最后浏览时间"), 150, false},
        {QStringLiteral("cswFileVersion"), QStringLiteral("课件版本"), 100, false},
    });
}

TfrmErrorRecord::TfrmErrorRecord(QWidget *owner)
    : RecordForm(owner, QStringLiteral("错题记录"), QStringLiteral("        错题本"), 600, 41)
{
}

TfrmErrorRecord::~TfrmErrorRecord() = default;

void TfrmErrorRecord::FormShow()
{
    // The order matters. LoadShowFrame must run first so that FFraSub exists and its subject feeds
    // the query. InitData runs last so the grid sees the rows that were just opened.
    LoadShowFrame();
    QueryErrorRecords();
    FFraData->InitData();
}

void TfrmErrorRecord::LoadShowFrame()
{
    // The subject frame is built only on the first show. Later shows reuse it, and only the grid
    // is replaced.
    if (!FFraSub) {
        FFraSub = new TfraSubject(pnlTop2, g_UserInfo.get().g_PreGrade);
        pnlTop2->layout()->addWidget(FFraSub);
        FFraSub->FOnSelectSubject = [this](QObject *s) { OnSelectSubject(s); };
    }
    // On the first show FFraData is null and the delete does nothing. After that, each show
    // discards the old grid before building a new one.
    delete FFraData;
    FFraData = new TfraErrorRecordDatalist(pnlClient, &qryErrorRecord, 10, [this](QObject *s) { OnDblClick(s); });
    pnlClient->layout()->addWidget(FFraData);
    FFraData->show();
}

QString TfrmErrorRecord::statement(const QString &userId, int subject)
{
    // The same select and join prefix is used for both halves of the union below.
    const QString fields = QStringLiteral(
        "select a.PKID as PKID, a.Subject as Subject, a.Version as Version, a.Title as Title, a.ColumnType as "
        "ColumnType, a.TestTime as TestTime, a.FileID as FileID, a.KGScores as KGScores, a.ZGScores as ZGScores, "
        "a.AnswerFileName as AnswerFileName, b.QestionID as QestionID, b.Ability as Ability, b.Difficulty as "
        "Difficulty, b.Important as Important, b.Point as Point, b.score as score, b.QestionType as QestionType, "
        "b.Zkg as Zkg, b.TestResultID as TestResultID from TestResult a, TestDetail b where b.TestResultID=a.PKId "
        "and a.UserId=");
    QString common = fields + db::sqlQuoted(userId);
    // Subject 0 adds no filter, so every subject is listed. For example, subject 3 appends " and
    // a.Subject=3", and that text is repeated in both halves because common is reused.
    if (subject != 0)
        common += QStringLiteral(" and a.Subject=%1").arg(subject);
    // The first half lists top-level objective questions scored below their points, excluding type
    // 8. The second half lists a type 8 question when any objective child in the same test scored
    // below its points. The final order by applies to the whole union: newest test first, then by
    // question id.
    return common
        + QStringLiteral(" and b.score<b.Point and b.zkg='1' and b.QestionType<>'8' and (b.ParentQestionID=-1 or "
                         "b.ParentQestionID is null) union all ")
        + common
        + QStringLiteral(" and b.QestionType='8' and b.QestionID in (select c.ParentQestionID from TestDetail c "
                         "where c.TestResultID=a.PKId and c.zkg='1' and c.ParentQestionID<>-1 and c.score<c.Point) "
                         "order by TestTime desc, QestionID asc");
}

void TfrmErrorRecord::QueryErrorRecords()
{
    qryErrorRecord.close();
    // With no subject frame the query falls back to 0, meaning all subjects. An open failure only
    // shows the error text.
    if (!qryErrorRecord.open(frmDM->con1, statement(g_CurUserId.get(), FFraSub ? FFraSub->CurSubject() : 0)))
        win::appMessageBox(qryErrorRecord.lastError());
}

void TfrmErrorRecord::OnSelectSubject(QObject *)
{
    QueryErrorRecords();
    FFraData->InitData();
}

void TfrmErrorRecord::OnDblClick(QObject *)
{
    DisplayErrorQes();
}

QWidget *TfrmErrorRecord::DisplayErrorQes()
{
    // recNo below 0 means there is no current row, so nothing opens.
    if (qryErrorRecord.recNo() < 0)
        return nullptr;
    const auto f = [this](const char *name) { return qryErrorRecord.field(QLatin1String(name)); };
    const auto local = review::localFileName(frmDM->con1, f("FileID").asString());
    if (!local)
        return nullptr;
    const QString path = base::programPath(*local);
    QFile file(path);
    // A missing or unreadable courseware file shows a notice and opens nothing.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        ShowInfoBox(handle(), QStringLiteral("没有找到对应的课件"), QStringLiteral("提示"));
        return nullptr;
    }

    ReviewOpenRequest r;
    r.kind = cstErrRecord;
    r.showType = cstErrRecord;
    r.path = path;
    r.package = file.readAll();
    r.column = f("ColumnType").asInteger();
    r.kgScores = f("KGScores").asFloat();
    r.zgScores = f("ZGScores").asFloat();
    r.errorQesNo = f("QestionID").asInteger();
    const QString ext = QFileInfo(path).suffix().toLower();
    // The file suffix is compared in lower case and picks the review mode. Any suffix other than
    // mer or csw returns null without a notice.
    if (ext == QLatin1String("mer")) {
        r.ct = ctSecond;
        r.testId = f("PKID").asString();
        // For a type 8 question, the wrong children are loaded from the same test result, so the
        // review can point at them.
        if (f("QestionType").asInteger() == 8)
            if (const auto set = review::LoadChildErrorQes(frmDM->con1, f("TestResultID").asString(), r.errorQesNo))
                r.errorChildQesNo = *set;
    } else if (ext == QLatin1String("csw")) {
        QByteArray answers;
        const QString name = f("AnswerFileName").asString();
        QFile answerFile(base::programPath(name));
        // A blank answer file name or an unreadable answer file leaves answers empty; the request
        // is still sent.
        if (!name.isEmpty() && answerFile.open(QIODevice::ReadOnly))
            answers = answerFile.readAll();
        r.answers = answers;
        r.ct = ctFirst;
    } else {
        return nullptr;
    }
    // The column is narrowed to quint8 and set globally before opening, so a value above 255 wraps
    // around (for example, 263 becomes 7).
    g_CurColumn = quint8(r.column);
    // For column 7, the records of the base test are attached when GetBaseTestID finds one; an
    // empty id skips this.
    if (r.column == 7) {
        const QString base = review::GetBaseTestID(frmDM->con1, f("TestResultID").asString());
        if (!base.isEmpty())
            r.dzxy = review::LoadErrorQesRec(frmDM->con1, base);
    }
    // If no review opener is registered, nothing opens. curTestForm is a QPointer, so it clears
    // itself when the opened window is destroyed.
    QWidget *w = reviewOpener() ? reviewOpener()(std::move(r), this) : nullptr;
    if (w)
        curTestForm = w;
    return w;
}
