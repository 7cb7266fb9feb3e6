// The ".ans" answer-file reader on any bytes. Invariants: a refused file leaves no answer
// behind; a file that was read holds no more answers per question than it says and writes
// out to a file that reads back to the same answers (points to the 15 digits the file keeps;
// texts without what XML cannot carry, which the writer leaves out).

#include "client/papermodel/DecideScores.h"
#include "fuzz/support/FuzzSupport.h"
#include "platform/base/XmlText.h"

namespace {

QString describe(const TPapersAnswer &a)
{
    QString out = QStringLiteral("qNum %1\n").arg(a.qNum);
    for (const TQestionAnswerStru &e : a.qPAnswer) {
        // Points are written with the system number format's 15 significant digits.
        out += QStringLiteral("[%1|%2|%3|%4]")
                   .arg(base::xmlCarried(e.qid), base::xmlCarried(e.qzkg))
                   .arg(e.qpoint, 0, 'g', 15)
                   .arg(e.qChildNum);
        for (const TAnswer &x : e.qAnswer) {
            out += QStringLiteral(" (%1|%2|%3)")
                       .arg(x.qIndex)
                       .arg(base::xmlCarried(x.qanswer))
                       .arg(x.qstream ? QString::fromLatin1(x.qstream->toHex()) : QStringLiteral("-"));
        }
        out += QLatin1Char('\n');
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::initProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    TDecideScores scores;
    // What an earlier file left must never survive a refused one.
    scores.UserAnswer.qNum = 1;
    scores.UserAnswer.qPAnswer.resize(1);
    const bool read = scores.GetUserAnswerFromStream(bytes);
    if (!read) {
        FUZZ_CHECK(scores.UserAnswer.qNum == 0 && scores.UserAnswer.qPAnswer.isEmpty(),
            QStringLiteral("a refused file left answers"));
        return 0;
    }
    FUZZ_CHECK(
        scores.UserAnswer.qNum == scores.UserAnswer.qPAnswer.size(), QStringLiteral("qNum and the entries differ"));
    for (const TQestionAnswerStru &e : scores.UserAnswer.qPAnswer)
        FUZZ_CHECK(e.qAnswer.size() <= e.qChildNum, QStringLiteral("more answers than ChildNum in ") + e.qid);

    const QByteArray written = scores.UserAnswerToXml();
    TDecideScores again;
    FUZZ_CHECK(again.GetUserAnswerFromStream(written),
        QStringLiteral("a written file does not read: ") + QString::fromUtf8(written));
    const QString first = describe(scores.UserAnswer);
    const QString second = describe(again.UserAnswer);
    FUZZ_CHECK(first == second, QStringLiteral("read back differently:\n") + first + QStringLiteral("---\n") + second);
    return 0;
}
