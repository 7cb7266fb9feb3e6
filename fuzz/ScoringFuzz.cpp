// The first-format scoring engine on a paper and an answer file from outside: the first two
// bytes (little-endian) give the paper's length, the paper follows, the answer file is the
// rest. Invariants: a paper that cannot be read leaves no standard answers; a question never
// scores below nothing nor above its points; the total is the questions' sum and never more
// than the paper's objective points; wrong questions are numbers the set can hold.

#include "client/papermodel/DecideScores.h"
#include "client/papermodel/PaperXml.h"
#include "fuzz/support/FuzzSupport.h"

#include <QHash>
#include <QSet>

#include <cmath>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::initProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t paperSize = std::min<size_t>(size - 2, size_t(data[0]) | size_t(data[1]) << 8);
    const QByteArray paper = fuzz::bytesOf(data + 2, paperSize);
    const QByteArray answers = fuzz::bytesOf(data + 2 + paperSize, size - 2 - paperSize);

    TIntSet wrong;
    wrong.insert(2);
    wrong.insert(4);

    TDecideScores s;
    // Remedy tests read only the questions of the wrong set.
    s.WindowInfo.Item.column = paperSize % 2 ? 7 : 2;
    if (!s.GetStandardAnswer(paper, wrong)) {
        FUZZ_CHECK(
            s.StdAnswer.qNum == 0 && s.StdAnswer.qPAnswer.isEmpty(), QStringLiteral("an unread paper left answers"));
        return 0;
    }
    FUZZ_CHECK(s.StdAnswer.qNum == s.StdAnswer.qPAnswer.size(), QStringLiteral("qNum and the entries differ"));
    if (!s.GetUserAnswerFromStream(answers))
        return 0;

    const double total = s.CalculateScores();
    FUZZ_CHECK(std::isfinite(total) && total == s.FPoint, QStringLiteral("the total is not the score"));
    // A user entry keeps the points of the last question of its id (ids should be unique,
    // but a paper from outside may repeat one).
    bool allNonNegative = true;
    QHash<QString, double> lastPoints;
    for (const TQestionAnswerStru &q : std::as_const(s.StdAnswer.qPAnswer)) {
        if (q.qzkg != ZkgObjective)
            continue;
        allNonNegative = allNonNegative && q.qpoint >= 0;
        lastPoints[q.qid] = q.qpoint;
    }
    QSet<QString> seen; // scoring finds the first user entry of an id; later ones keep the file's
    for (const TQestionAnswerStru &u : std::as_const(s.UserAnswer.qPAnswer)) {
        if (seen.contains(u.qid))
            continue;
        seen.insert(u.qid);
        const auto it = lastPoints.constFind(u.qid);
        if (it == lastPoints.constEnd() || *it < 0 || u.qpoint == 0)
            continue;
        FUZZ_CHECK(u.qpoint > 0 && u.qpoint <= *it,
            QStringLiteral("question %1 scored %2 of %3").arg(u.qid).arg(u.qpoint).arg(*it));
    }
    if (allNonNegative)
        FUZZ_CHECK(total <= s.FPaperKGPoint + 1e-9 * std::abs(s.FPaperKGPoint),
            QStringLiteral("%1 scored of %2 objective points").arg(total).arg(s.FPaperKGPoint));
    for (int n = -1; n <= 256; ++n)
        FUZZ_CHECK(!s.FErrorSet.contains(n) || (n >= 0 && n <= 255), QStringLiteral("wrong set holds %1").arg(n));
    return 0;
}
