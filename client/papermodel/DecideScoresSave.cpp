// Saving a scored first-format attempt: the answer file, then every row of the attempt in
// one transaction on the data module's main connection, kept on disk from the commit on.
#include "client/papermodel/DecideScores.h"

#include "client/data/Common.h"
#include "client/data/DM.h"
#include "client/papermodel/PaperXml.h"
#include "client/papermodel/WrittenAnswer.h"
#include "platform/base/Ansi.h"
#include "platform/base/PathText.h"
#include "platform/base/SafePath.h"

#include <QTime>

namespace {

// Duration in days to its time of day in whole seconds, as a day fraction.
double costTimeOfDay(double days)
{
    // Only the fractional part of the day is kept, as rounded milliseconds, so whole days drop
    // out; 1.5 days gives 43200000 ms.
    const qint64 ms = qint64(std::llround((days - std::floor(days)) * 86400000.0));
    // The modulo wraps a fraction that rounds up to a full day back to 0 seconds instead of giving
    // 1.0; 43200000 ms gives 43200 s and so 0.5.
    const qint64 seconds = (ms / 1000) % 86400;
    return double(seconds) / 86400.0;
}

// A question counts as right when the user's points equal the full standard points, or when its
// answer flag is set. The knowledge tallies and the ability tallies both use this test.
bool isCorrect(const TQestionAnswerStru &s, const TQestionAnswerStru &u)
{
    return u.qpoint == s.qpoint || u.qAnswerFlag;
}

} // namespace

// FCommitTime is part of the name, so it must be set before the rows are built. AttemptRows
// rejects the result unless base::isSafeRelativeName accepts it.
QString TDecideScores::AnswerFileName() const
{
    return QStringLiteral("csw\\") + WindowInfo.Item.userId + QLatin1Char('\\')
        + QString::number(WindowInfo.Item.subject) + QStringLiteral("\\answers\\")
        + base::pathBaseName(WindowInfo.FCurCswFileName) + QLatin1Char('_')
        + FCommitTime.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss")) + QStringLiteral(".ans");
}

// The rows are rebuilt from the current scores on every call, so a changed self-score is kept.
// They still carry the same id, because AttemptRows reuses m_attemptId. A build failure is logged
// and nothing is kept.
bool TDecideScores::KeepCommittedAttempt()
{
    TAttemptRows rows;
    if (const db::Result built = AttemptRows(rows); !built) {
        WriteLog(QStringLiteral("error.log"), QStringLiteral("SavePaperResult: "), built.error());
        return false;
    }
    return m_attempt.keep(rows);
}

// rows.id is set before AttemptRows can fail, so the failure is reported under the attempt's id.
// TestID is written only after the save succeeds. Without a data module, save gets a null
// connection.
bool TDecideScores::SavePaperResult(QString &TestID)
{
    TAttemptRows rows;
    if (const db::Result built = AttemptRows(rows); !built) {
        m_attempt.failed(rows.id, built.error());
        return false;
    }
    if (!m_attempt.save(frmDM ? &frmDM->con1 : nullptr, rows))
        return false;
    TestID = rows.id;
    return true;
}

// Rows are added in the order the save stores them: the TestResult row, the TestDetail rows, the
// column link, the upload tallies, the done mark, then the joined rows.
db::Result TDecideScores::AttemptRows(TAttemptRows &rows)
{
    // The id is generated once and then reused, so every keep and the final save describe the same
    // attempt.
    if (m_attemptId.isEmpty())
        m_attemptId = GenerateRecordId();
    const QString id = m_attemptId;
    const QString fileId = WindowInfo.FileId;
    // A file id made only of digits counts as downloaded. It sets TestType to 1 and skips the
    // ability and knowledge tallies further down.
    const bool downloaded = IsAllDigits(fileId);
    const int column = WindowInfo.Item.column;
    rows.id = id;
    rows.userId = WindowInfo.Item.userId;
    rows.answerFile = AnswerFileName();
    rows.answerContent = UserAnswerToXml();
    // The user name and the paper's name make up the path; neither may lead outside.
    if (!base::isSafeRelativeName(rows.answerFile))
        return db::Result::failure(QStringLiteral("unusable answer file name ") + rows.answerFile);
    // Scores is objective plus subjective points, and Point is the paper's total. CostTime is only
    // the time-of-day part of the duration, from costTimeOfDay.
    rows.insert(QStringLiteral("TestResult"),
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
            {QStringLiteral("AnswerFileName"), rows.answerFile},
            {QStringLiteral("IsUploaded"), 0},
            {QStringLiteral("TestType"), downloaded ? 1 : 0},
        },
        QStringLiteral("the test result was not stored"));
    // A question id that is not a number fails the whole build, so neither keeping nor saving goes
    // ahead with partial rows.
    if (db::Result listed = SaveTestDetail(id, rows); !listed)
        return listed;
    // Only columns 2 and 7 get an extra row: a TestTrack link for 2, the remedy's base test for 7.
    if (column == 2) {
        rows.insert(QStringLiteral("TestTrack"),
            {{QStringLiteral("UserID"), WindowInfo.Item.userId}, {QStringLiteral("TestID"), id}},
            QStringLiteral("the test link was not stored"));
    } else if (column == 7) {
        rows.linkRemedy(WindowInfo.DuiZhengXiaYao.BaseTestID);
    }
    if (!downloaded) {
        SaveAbilityToUpload(rows);
        SaveKnowledgeToUpload(rows);
    }
    rows.markDone(fileId);
    rows.append(JoinedRows);
    return {};
}

db::Result TDecideScores::SaveTestDetail(const QString &testId, TAttemptRows &rows)
{
    const QString userId = WindowInfo.Item.userId;
    // Questions go in the standard order. A question missing from the user set gets no detail row.
    for (const TQestionAnswerStru &s : StdAnswer.qPAnswer) {
        const TQestionAnswerStru *u = findUserEntry(s.qid);
        if (!u)
            continue;
        const std::optional<qint32> questionId = ParsePaperInteger(s.qid);
        if (!questionId)
            return db::Result::failure(QStringLiteral("question id \"%1\" is not a number").arg(s.qid));
        const bool objective = s.qzkg == ZkgObjective;
        // The child count is clamped to between 0 and the number of sub-answers, so a damaged
        // qChildNum cannot index past them; 4 with three sub-answers gives 3.
        const qsizetype given = std::min(qsizetype(std::max(u->qChildNum, 0)), u->qAnswer.size());
        QStringList texts;
        for (qsizetype k = 0; k < given; ++k)
            texts << u->qAnswer[k].qanswer;

        QString userAnswer;
        if (objective) {
            userAnswer = texts.join(QLatin1Char(','));
        } else {
            // A subjective answer takes the stream of its first sub-answer that has one. The
            // stream is cut where WrittenAnswerCut says and decoded as GB18030.
            TAnswerStream stream;
            for (const TAnswer &a : u->qAnswer) {
                if (a.qstream) {
                    stream = a.qstream;
                    break;
                }
            }
            // A written answer that came as text is kept as such rather than dropped.
            if (stream)
                userAnswer = base::fromGb18030(stream->left(WrittenAnswerCut(*stream)));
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
        // Subjective questions get no TestAnswer column. Other kinds get one, which stays null
        // unless the question is objective.
        if (s.qzkg != ZkgSubjective) {
            QVariant standard; // no value unless objective
            if (objective) {
                QStringList std;
                // The same clamp as for the user's sub-answers keeps the standard join inside
                // s.qAnswer.
                const qsizetype n = std::min(qsizetype(std::max(s.qChildNum, 0)), s.qAnswer.size());
                for (qsizetype k = 0; k < n; ++k)
                    std << s.qAnswer[k].qanswer;
                standard = std.join(QLatin1Char(','));
            }
            params.append({QStringLiteral("TestAnswer"), standard});
        }
        rows.insert(QStringLiteral("TestDetail"), params, QStringLiteral("an answer was not stored"));
    }
    return {};
}

void TDecideScores::SaveKnowledgeToUpload(TAttemptRows &rows)
{
    const int subject = WindowInfo.Item.subject;
    // Every gist item of a question gets its own tally with the question's result. A question with
    // several items counts once under each of them.
    for (const TQestionAnswerStru &s : StdAnswer.qPAnswer) {
        const TQestionAnswerStru *u = findUserEntry(s.qid);
        if (!u)
            continue;
        const bool correct = isCorrect(s, *u);
        for (const GistItem &item : ParseGist(s.qKnowledge, ctFirst))
            rows.countKnowledge(subject, item.id, item.title, correct);
    }
}

void TDecideScores::SaveAbilityToUpload(TAttemptRows &rows)
{
    const int subject = WindowInfo.Item.subject;
    // Tallies go per ability level, so questions are grouped by level instead of by knowledge
    // item.
    for (const TQestionAnswerStru &s : StdAnswer.qPAnswer) {
        const TQestionAnswerStru *u = findUserEntry(s.qid);
        if (!u)
            continue;
        // An ability level that is not a number is counted under 0.
        rows.countAbility(subject, ParsePaperIntegerOr(s.qLevel, 0), isCorrect(s, *u));
    }
}
