// Saving a scored first-format attempt: the answer file, then every row of the attempt in
// one transaction on the data module's main connection.
#include "client/papermodel/DecideScores.h"

#include "client/data/Common.h"
#include "client/data/DM.h"
#include "client/papermodel/PaperXml.h"
#include "client/papermodel/UploadCounters.h"
#include "platform/base/Ansi.h"
#include "platform/base/PathText.h"
#include "platform/base/ProgramDir.h"
#include "platform/base/SafePath.h"
#include "platform/db/Connection.h"
#include "platform/db/InsertRow.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlText.h"
#include "platform/db/Transaction.h"
#include "platform/win/MessageBox.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTime>

namespace {

// The written answer stored with a detail row is cut to this many bytes.
constexpr qsizetype kWrittenAnswerBytes = 2000;

// One row of named values; storing nothing fails with notStored.
db::Result inserted(db::Connection &conn, const QString &table, const db::Params &values, const QString &notStored)
{
    const int n = db::insertRow(conn, table, values);
    if (n < 0)
        return db::Result::failure(conn.lastError());
    return n < 1 ? db::Result::failure(notStored) : db::Result();
}

// Where a GBK text of at most limit bytes ends without splitting a character.
qsizetype gbkCut(const QByteArray &bytes, qsizetype limit)
{
    if (bytes.size() <= limit)
        return bytes.size();
    qsizetype at = 0;
    while (at < bytes.size()) {
        const uchar b = uchar(bytes.at(at));
        qsizetype len = 1;
        if (b >= 0x81 && b <= 0xFE && at + 1 < bytes.size()) {
            const uchar second = uchar(bytes.at(at + 1));
            // Four-byte sequences of the GB18030 extension have a digit second.
            len = (second >= 0x30 && second <= 0x39) ? 4 : 2;
        }
        if (at + len > limit)
            break;
        at += len;
    }
    return at;
}

// Duration in days to its time of day in whole seconds, as a day fraction.
double costTimeOfDay(double days)
{
    const qint64 ms = qint64(std::llround((days - std::floor(days)) * 86400000.0));
    const qint64 seconds = (ms / 1000) % 86400;
    return double(seconds) / 86400.0;
}

bool isCorrect(const TQestionAnswerStru &s, const TQestionAnswerStru &u)
{
    return u.qpoint == s.qpoint || u.qAnswerFlag;
}

db::Result writeAnswerFile(const QString &relative, const QByteArray &content)
{
    const QString path = base::programPath(relative);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return db::Result::failure(QStringLiteral("cannot create the folder of ") + relative);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        return db::Result::failure(
            QStringLiteral("cannot write ") + relative + QStringLiteral(": ") + file.errorString());
    return {};
}

} // namespace

QString TDecideScores::AnswerFileName() const
{
    return QStringLiteral("csw\\") + WindowInfo.Item.userId + QLatin1Char('\\')
        + QString::number(WindowInfo.Item.subject) + QStringLiteral("\\answers\\")
        + base::pathBaseName(WindowInfo.FCurCswFileName) + QLatin1Char('_')
        + FCommitTime.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss")) + QStringLiteral(".ans");
}

bool TDecideScores::SavePaperResult(QString &TestID)
{
    const QByteArray content = UserAnswerToXml();
    const QString id = GenerateRecordId();
    WriteLog(QStringLiteral("SavePaperResult"), QStringLiteral("guid: "), id);

    const db::Result saved = frmDM ? saveAttempt(frmDM->con1, id, content)
                                   : db::Result::failure(QStringLiteral("the data module is not open"));
    if (!saved) {
        WriteLog(QStringLiteral("error.log"), QStringLiteral("SavePaperResult: "), saved.error());
        win::appMessageBox(QStringLiteral("保存测试结果没有成功！") + saved.error());
        return false;
    }
    TestID = id;
    return true;
}

db::Result TDecideScores::saveAttempt(db::Connection &conn, const QString &id, const QByteArray &content)
{
    const QString fileId = WindowInfo.FileId;
    const bool downloaded = IsAllDigits(fileId);
    const int column = WindowInfo.Item.column;
    const QString answerFile = AnswerFileName();
    // The user name and the paper's name make up the path; neither may lead outside.
    if (!base::isSafeRelativeName(answerFile))
        return db::Result::failure(QStringLiteral("unusable answer file name ") + answerFile);
    // The file is written before the transaction: it stays even when the rows are rolled
    // back, and the database is not held while the disk works.
    if (db::Result written = writeAnswerFile(answerFile, content); !written)
        return written;

    // Every failure below returns and so rolls back.
    db::Transaction tx(conn);
    if (!tx.begun())
        return tx.begun();
    if (db::Result stored = inserted(conn, QStringLiteral("TestResult"),
            {
                {QStringLiteral("PKID"), id},
                {QStringLiteral("UserId"), WindowInfo.Item.userId},
                {QStringLiteral("FileId"), fileId},
                {QStringLiteral("Grade"), WindowInfo.Item.grade},
                {QStringLiteral("Subject"), WindowInfo.Item.subject},
                {QStringLiteral("Version"), WindowInfo.Item.version},
                {QStringLiteral("Title"), WindowInfo.Item.title},
                {QStringLiteral("ColumnType"), column},
                {QStringLiteral("CostTime"), costTimeOfDay(FCostTime)},
                {QStringLiteral("FileName"), base::pathBaseName(WindowInfo.FCurCswFileName)},
                {QStringLiteral("Scores"), FPoint + FZGPoint},
                {QStringLiteral("ZGScores"), FZGPoint},
                {QStringLiteral("KGScores"), FPoint},
                {QStringLiteral("Point"), FPaperKGPoint + FPaperZGPoint},
                {QStringLiteral("TestTime"), FCommitTime},
                {QStringLiteral("AnswerFileName"), answerFile},
                {QStringLiteral("IsUploaded"), 0},
                {QStringLiteral("TestType"), downloaded ? 1 : 0},
            },
            QStringLiteral("the test result was not stored"));
        !stored)
        return stored;
    if (db::Result stored = SaveTestDetail(id, conn); !stored)
        return stored;
    if (column == 2 || column == 7) {
        if (db::Result linked = SaveTestTrack(id, conn); !linked)
            return linked;
    }
    if (!downloaded) {
        if (db::Result counted = SaveAbilityToUpload(conn); !counted)
            return counted;
        if (db::Result counted = SaveKnowledgeToUpload(conn); !counted)
            return counted;
    }
    if (db::Result marked = UpdateStatus(conn); !marked)
        return marked;
    return tx.commit();
}

db::Result TDecideScores::SaveTestDetail(const QString &testId, db::Connection &conn)
{
    const QString userId = WindowInfo.Item.userId;
    for (const TQestionAnswerStru &s : StdAnswer.qPAnswer) {
        const TQestionAnswerStru *u = findUserEntry(s.qid);
        if (!u)
            continue;
        const std::optional<qint32> questionId = ParsePaperInteger(s.qid);
        if (!questionId)
            return db::Result::failure(QStringLiteral("question id \"%1\" is not a number").arg(s.qid));
        const bool objective = s.qzkg == ZkgObjective;
        const qsizetype given = std::min(qsizetype(std::max(u->qChildNum, 0)), u->qAnswer.size());
        QStringList texts;
        for (qsizetype k = 0; k < given; ++k)
            texts << u->qAnswer[k].qanswer;

        QString userAnswer;
        if (objective) {
            userAnswer = texts.join(QLatin1Char(','));
        } else {
            TAnswerStream stream;
            for (const TAnswer &a : u->qAnswer) {
                if (a.qstream) {
                    stream = a.qstream;
                    break;
                }
            }
            // A written answer that came as text is kept as such rather than dropped.
            if (stream)
                userAnswer = base::fromGb18030(stream->left(gbkCut(*stream, kWrittenAnswerBytes)));
            else
                userAnswer = texts.join(QLatin1Char(','));
        }

        db::Params params {
            {QStringLiteral("UserID"), userId},
            {QStringLiteral("TestResultID"), testId},
            {QStringLiteral("QestionID"), *questionId},
            {QStringLiteral("Ability"), ParsePaperIntegerOr(s.qLevel, 0)},
            {QStringLiteral("Difficulty"), ParsePaperIntegerOr(s.qDifficult, 0)},
            {QStringLiteral("Important"), ParsePaperIntegerOr(s.qImportant, 0)},
            {QStringLiteral("Point"), s.qpoint},
            {QStringLiteral("Score"), u->qpoint},
            {QStringLiteral("QestionType"), s.qtype},
            {QStringLiteral("Zkg"), s.qzkg},
            {QStringLiteral("IsUploaded"), 0},
            {QStringLiteral("UserAnswer"), userAnswer},
        };
        if (s.qzkg != ZkgSubjective) {
            QVariant standard; // no value unless objective
            if (objective) {
                QStringList std;
                const qsizetype n = std::min(qsizetype(std::max(s.qChildNum, 0)), s.qAnswer.size());
                for (qsizetype k = 0; k < n; ++k)
                    std << s.qAnswer[k].qanswer;
                standard = std.join(QLatin1Char(','));
            }
            params.append({QStringLiteral("TestAnswer"), standard});
        }
        if (db::Result stored
            = inserted(conn, QStringLiteral("TestDetail"), params, QStringLiteral("an answer was not stored"));
            !stored)
            return stored;
    }
    return {};
}

db::Result TDecideScores::SaveTestTrack(const QString &testId, db::Connection &conn)
{
    const int column = WindowInfo.Item.column;
    if (column == 2) {
        return inserted(conn, QStringLiteral("TestTrack"),
            {{QStringLiteral("UserID"), WindowInfo.Item.userId}, {QStringLiteral("TestID"), testId}},
            QStringLiteral("the test link was not stored"));
    }
    if (column == 7) {
        db::Recordset track;
        if (!track.open(conn, QStringLiteral("select * from TestTrack where TestID=:testid"),
                {{QStringLiteral("testid"), WindowInfo.DuiZhengXiaYao.BaseTestID}}))
            return db::Result::failure(track.lastError());
        if (track.isEmpty())
            return {};
        track.first();
        if (!track.edit() || !track.setValue(QStringLiteral("TestID2"), testId)
            || !track.setValue(QStringLiteral("IsUploaded"), 0) || !track.post())
            return db::Result::failure(track.lastError());
    }
    return {};
}

db::Result TDecideScores::SaveKnowledgeToUpload(db::Connection &conn)
{
    const QString userId = WindowInfo.Item.userId;
    const int subject = WindowInfo.Item.subject;
    for (const TQestionAnswerStru &s : StdAnswer.qPAnswer) {
        const TQestionAnswerStru *u = findUserEntry(s.qid);
        if (!u)
            continue;
        const bool correct = isCorrect(s, *u);
        for (const GistItem &item : ParseGist(s.qKnowledge, ctFirst)) {
            if (db::Result counted = CountKnowledgeAttempt(conn, userId, subject, item.id, item.title, correct);
                !counted)
                return counted;
        }
    }
    return {};
}

db::Result TDecideScores::SaveAbilityToUpload(db::Connection &conn)
{
    const QString userId = WindowInfo.Item.userId;
    const int subject = WindowInfo.Item.subject;
    for (const TQestionAnswerStru &s : StdAnswer.qPAnswer) {
        const TQestionAnswerStru *u = findUserEntry(s.qid);
        if (!u)
            continue;
        // An ability level that is not a number is counted under 0.
        if (db::Result counted
            = CountAbilityAttempt(conn, userId, subject, ParsePaperIntegerOr(s.qLevel, 0), isCorrect(s, *u));
            !counted)
            return counted;
    }
    return {};
}

db::Result TDecideScores::UpdateStatus(db::Connection &conn)
{
    const QString fileId = db::sqlQuoted(WindowInfo.FileId);
    const QString userId = db::sqlQuoted(WindowInfo.Item.userId);
    const bool downloaded = IsAllDigits(WindowInfo.FileId);
    const int n
        = conn.execute((downloaded ? QStringLiteral("Update Papers set CStatus=1 where FileID=%1 and Userid=%2")
                                   : QStringLiteral("Update CswFiles set CStatus=1 where FileID=%1 and Userid=%2"))
                           .arg(fileId, userId));
    if (n < 0)
        return db::Result::failure(conn.lastError());
    if (n == 0 || downloaded)
        return {};
    db::Recordset homework;
    if (!homework.open(conn,
            QStringLiteral("select * from Homework where FileName in ((select FileName from CswFiles where FileId=%1)) "
                           "and Userid=%2 ")
                .arg(fileId, userId)))
        return db::Result::failure(homework.lastError());
    for (homework.first(); !homework.eof(); homework.next()) {
        if (!homework.edit() || !homework.setValue(QStringLiteral("CStatus"), 1) || !homework.post())
            return db::Result::failure(homework.lastError());
    }
    return {};
}
