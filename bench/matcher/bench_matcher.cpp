// The fill-in matcher builds and compiles a pattern for every comparison. This measures one
// comparison end to end (normalising, building, compiling, matching) and, as the reference,
// PCRE2 alone compiling and matching the same patterns.
#include "client/papermodel/MatchAnswerObj.h"

// Must come before the header: it selects the 16-bit PCRE2 functions, so QString's UTF-16 data can
// be passed without conversion.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <QElapsedTimer>
#include <QStringList>

#include <cstdio>

namespace {

// A standard answer and a student's answer to compare.
struct Pair {
    QString std;
    QString user;
};

// Seven pairs. Most answers differ from the standard only in spacing, full-width characters,
// brackets or quotes; "x+y = 11" also differs in value.
QList<Pair> workload()
{
    const QStringList standards
        = {QStringLiteral("北京"), QStringLiteral("abc"), QStringLiteral("[1]"), QStringLiteral("\"光合作用\""),
            QStringLiteral("$5.00"), QStringLiteral("x+y=10"), QStringLiteral("中华人民共和国成立于1949年10月1日")};
    const QStringList users = {QStringLiteral("北 京"), QStringLiteral("ａｂｃ"), QStringLiteral("【1】"),
        QStringLiteral("“光合作用”"), QStringLiteral("＄5.00"), QStringLiteral("x+y = 11"),
        QStringLiteral("中华人民共和国成立于１９４９年10月1日")};
    QList<Pair> pairs;
    for (int i = 0; i < standards.size(); ++i)
        pairs << Pair {standards[i], users[i]};
    return pairs;
}

} // namespace

int main()
{
    const QList<Pair> pairs = workload();
    // 3000 rounds of 7 pairs give 21,000 comparisons for each side.
    constexpr int kRounds = 3000;

    int right = 0;
    QElapsedTimer t;
    t.start();
    for (int r = 0; r < kRounds; ++r) {
        for (const Pair &p : pairs) {
            // A new object for each comparison, so construction is part of the measured cost.
            TMatchAnswerObj m(p.std, p.user);
            right += m.ExcuteMatch() ? 1 : 0;
        }
    }
    const qint64 matcherNs = t.nsecsElapsed();

    // The patterns are taken once, outside the timing, from what each matcher built.
    QStringList patterns;
    for (const Pair &p : pairs) {
        TMatchAnswerObj m(p.std, p.user);
        m.ExcuteMatch();
        patterns << m.MatchExpress();
    }
    int rawRight = 0;
    t.restart();
    for (int r = 0; r < kRounds; ++r) {
        for (int i = 0; i < pairs.size(); ++i) {
            int err = 0;
            PCRE2_SIZE off = 0;
            // The length is in UTF-16 code units, which is QString::size; each pattern is compiled
            // again on every round, as the matcher does.
            pcre2_code *code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(patterns[i].utf16()),
                PCRE2_SIZE(patterns[i].size()), PCRE2_UTF, &err, &off, nullptr);
            pcre2_match_data *data = pcre2_match_data_create_from_pattern(code, nullptr);
            const QString &user = pairs[i].user;
            // A positive return means a match was found.
            if (pcre2_match(
                    code, reinterpret_cast<PCRE2_SPTR>(user.utf16()), PCRE2_SIZE(user.size()), 0, 0, data, nullptr)
                > 0)
                ++rawRight;
            pcre2_match_data_free(data);
            pcre2_code_free(code);
        }
    }
    const qint64 rawNs = t.nsecsElapsed();

    const double n = double(kRounds) * double(pairs.size());
    std::printf("comparisons: %.0f (%d right)\n", n, right);
    std::printf("TMatchAnswerObj, per comparison: %8.0f ns\n", double(matcherNs) / n);
    std::printf(
        "PCRE2 compile + match alone:     %8.0f ns (reference, %d matched somewhere)\n", double(rawNs) / n, rawRight);
    return 0;
}
