#include "client/papermodel/MatchAnswerObj.h"
#include "platform/base/TextTrim.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <QList>

#include <memory>

namespace {

// Look-alike groups of five places each; 0 marks an empty place.
// clang-format off
constexpr char32_t kEquivalents[35] = {
    U'$',  U'\uFF04', 0,         0,         0,
    U'~',  U'\uFF5E', 0,         0,         0,
    U'`',  U'\uFF40', U'\u00B7', 0,         0,
    U'[',  U'\uFF3B', U'\u3010', 0,         0,
    U']',  U'\uFF3D', U'\u3011', 0,         0,
    U'"',  U'\uFF02', U'\u201C', U'\u201D', 0,
    U'\'', U'\uFF07', U'\u2018', U'\u2019', 0,
};
// clang-format on

constexpr char32_t kYen = 0xFFE5; // A3A4: stands for itself
constexpr char32_t kMacron = 0xFFE3; // A3FE: the full-width form of "~"
constexpr char32_t kIdeographicSpace = 0x3000;

// The full-width row of the code page (A3A1..A3FE) holds U+FF01..U+FF5D in order, except
// that A3A4 is the yen sign and A3FE the macron; U+FF04 and U+FF5E live elsewhere.
bool inFullWidthRow(char32_t c)
{
    return (c >= 0xFF01 && c <= 0xFF5D && c != 0xFF04) || c == kYen || c == kMacron;
}

char32_t halfWidthOf(char32_t c)
{
    if (c == kMacron)
        return U'~';
    return c - 0xFEE0;
}

QString fromCodePoint(char32_t c)
{
    return QString::fromUcs4(&c, 1);
}

bool needsEscape(char32_t c)
{
    switch (c) {
    case U'$':
    case U'(':
    case U')':
    case U'*':
    case U'+':
    case U'.':
    case U'?':
    case U'[':
    case U'\\':
    case U']':
    case U'^':
    case U'{':
    case U'|':
    case U'}':
        return true;
    default:
        return false;
    }
}

struct CodeDeleter {
    void operator()(pcre2_code *p) const { pcre2_code_free(p); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data *p) const { pcre2_match_data_free(p); }
};
struct ContextDeleter {
    void operator()(pcre2_match_context *p) const { pcre2_match_context_free(p); }
};

// Answers are at most a hundred characters; these limits only stop a pattern that goes
// wrong from holding the window.
constexpr uint32_t kMatchLimit = 1000000;
constexpr uint32_t kDepthLimit = 10000;

} // namespace

TMatchAnswerObj::TMatchAnswerObj(const QString &StdAns, const QString &UserAns)
{
    FStdAns = base::trimBlanks(StdAns);
    FStdAns.remove(QLatin1Char(' '));
    FStdAns.remove(QChar(kIdeographicSpace));
    FUserAns = UserAns;
    FUserAns.replace(QChar(kIdeographicSpace), QLatin1Char(' '));
    FUserAns = base::trimBlanks(FUserAns);
}

int TMatchAnswerObj::FindEquivalent(char32_t c)
{
    if (c == 0)
        return -1;
    for (int k = 0; k < 35; ++k) {
        if (kEquivalents[k] == c)
            return k;
    }
    return -1;
}

void TMatchAnswerObj::GetEquivalents(int k, char32_t members[5])
{
    const int g = (k >= 0 && k < 35) ? k / 5 : -1;
    for (int i = 0; i < 5; ++i)
        members[i] = g < 0 ? 0 : kEquivalents[g * 5 + i];
}

void TMatchAnswerObj::MakeCharClass(char32_t m0, char32_t m1, char32_t m2, char32_t m3, char32_t m4)
{
    QString t = QStringLiteral("[");
    if (needsEscape(m0))
        t += QLatin1Char('\\');
    t += fromCodePoint(m0);
    t += fromCodePoint(m1);
    for (char32_t m : {m2, m3, m4}) {
        if (m != 0)
            t += fromCodePoint(m);
    }
    t += QLatin1Char(']');
    FMatchExpress += t;
}

void TMatchAnswerObj::AppendCharPattern(char32_t c)
{
    if (const int k = FindEquivalent(c); k >= 0) {
        char32_t m[5];
        GetEquivalents(k, m);
        MakeCharClass(m[0], m[1], m[2], m[3], m[4]);
        return;
    }
    if (c > 0x20 && c < 0x7F) {
        MakeCharClass(c, c + 0xFEE0);
        return;
    }
    if (c < 0x80) {
        // Control characters have no full-width form: they match only themselves.
        FMatchExpress += QStringLiteral("\\x{%1}").arg(uint(c), 0, 16);
        return;
    }
    if (inFullWidthRow(c) && c != kYen) {
        MakeCharClass(halfWidthOf(c), c);
        return;
    }
    // Everything else, characters the code page lacks included, matches only itself.
    FMatchExpress += fromCodePoint(c);
}

void TMatchAnswerObj::BuildMatchExpress()
{
    FMatchExpress.clear();
    bool first = true;
    for (char32_t c : FStdAns.toUcs4()) {
        if (!first)
            FMatchExpress += QStringLiteral("\\s{0,}");
        first = false;
        AppendCharPattern(c);
    }
}

bool TMatchAnswerObj::ExcuteMatch()
{
    BuildMatchExpress();
    // An empty standard is only met by an empty answer.
    if (FMatchExpress.isEmpty())
        return FUserAns.isEmpty();

    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    std::unique_ptr<pcre2_code, CodeDeleter> code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(FMatchExpress.utf16()),
        PCRE2_SIZE(FMatchExpress.size()), PCRE2_UTF, &errorCode, &errorOffset, nullptr));
    // A pattern the library refuses, or one that runs away, falls back to the plain text.
    const bool plain = FUserAns == FStdAns;
    if (!code)
        return plain;
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(pcre2_match_data_create_from_pattern(code.get(), nullptr));
    std::unique_ptr<pcre2_match_context, ContextDeleter> context(pcre2_match_context_create(nullptr));
    if (!data || !context)
        return plain;
    pcre2_set_match_limit(context.get(), kMatchLimit);
    pcre2_set_depth_limit(context.get(), kDepthLimit);

    const auto *subject = reinterpret_cast<PCRE2_SPTR>(FUserAns.utf16());
    const PCRE2_SIZE length = PCRE2_SIZE(FUserAns.size());
    PCRE2_SIZE offset = 0;
    int matches = 0;
    PCRE2_SIZE firstLength = 0;
    while (offset <= length) {
        const int rc = pcre2_match(code.get(), subject, length, offset, 0, data.get(), context.get());
        if (rc == PCRE2_ERROR_NOMATCH)
            break;
        if (rc < 0)
            return plain;
        const PCRE2_SIZE *ov = pcre2_get_ovector_pointer(data.get());
        if (++matches == 1)
            firstLength = ov[1] - ov[0];
        if (matches > 1)
            break;
        offset = ov[1] > ov[0] ? ov[1] : ov[1] + 1;
    }
    return matches == 1 && firstLength == length;
}
