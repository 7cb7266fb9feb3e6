// The fill-in matcher: its table of accepted and refused answers, the pattern it builds,
// and a cross-check of its width and look-alike rules against the GBK code page (CP936).
#include "client/papermodel/FillblankQuestion.h"
#include "client/papermodel/MatchAnswerObj.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>

namespace {

bool matches(const QString &std, const QString &user)
{
    TMatchAnswerObj m(std, user);
    return m.ExcuteMatch();
}

QString patternOf(const QString &std)
{
    TMatchAnswerObj m(std, QString());
    m.ExcuteMatch();
    return m.MatchExpress();
}

struct Case {
    const char *std;
    const char *user;
    bool right;
};

TEST(MatchAnswer, TableOfCases)
{
    const Case cases[] = {
        // Blanks between characters, full-width forms, leading and trailing space.
        {"abc", "abc", true},
        {"abc", "a b  c", true},
        {"abc", "ａｂｃ", true},
        {"abc", "a\u3000bｃ", true},
        {"abc", "\u3000 abc \u3000", true},
        {"abc", "a\tb\r\nc", true},
        {"abc", "ab", false},
        {"abc", "abcd", false},
        {"abc", "xabc", false},
        {"abc", "ABC", false},
        {"abc", "abcabc", false},
        {"abc", "", false},
        {"a b\u3000c", "abc", true},
        {"  abc  ", "abc", true},
        // Digits and letters match only their own two forms.
        {"123", "１２３", true},
        {"１２３", "123", true},
        {"x2", "X2", false},
        {"Ｘ", "X", true},
        {"Ｘ", "x", false},
        // Brackets and their look-alikes.
        {"[1]", "［1］", true},
        {"[1]", "【1】", true},
        {"[1]", "[１]", true},
        {"【1】", "[1]", true},
        {"[1]", "(1)", false},
        // Quotation marks: any member of the group, in any combination.
        {"\"a\"", "“a”", true},
        {"\"a\"", "”a“", true},
        {"\"a\"", "＂a\"", true},
        {"“a”", "\"a\"", true},
        {"'a'", "‘a’", true},
        {"'a'", "＇a'", true},
        {"'a'", "\"a\"", false},
        // Dollar and yen.
        {"$5", "＄5", true},
        {"$5", "￥5", false},
        {"￥5", "￥5", true},
        {"￥5", "$5", false},
        {"￥5", "＄5", false},
        // Tilde and the two full-width forms the code page gives it.
        {"~", "～", true},
        {"~", "￣", false},
        {"￣", "~", true},
        {"￣", "～", false},
        {"～", "~", true},
        // Grave accent and the middle dot.
        {"`", "·", true},
        {"·", "｀", true},
        // Regular-expression characters are plain characters here.
        {"a+b", "a+b", true},
        {"a+b", "aab", false},
        {"(x)", "（x）", true},
        {"a.b", "axb", false},
        {"\\", "＼", true},
        {"^", "＾", true},
        {"x|y", "x", false},
        {"{1}", "｛1｝", true},
        {"?", "？", true},
        {"-", "－", true},
        {"*", "a", false},
        // Chinese characters and punctuation outside the full-width row match only themselves.
        {"、", "、", true},
        {"、", ",", false},
        {"牛 顿", "牛顿", true},
        {"牛顿", "牛 顿", true},
        {"牛顿", "牛头", false},
        // Characters the code page lacks match themselves, never as a question mark.
        {"한", "한", true},
        {"한", "?", false},
        {"x😀", "x😀", true},
        {"x😀", "x?", false},
        {"€", "€", true},
        // An empty standard (after blank removal) is met by an empty answer only.
        {"", "", true},
        {"  \u3000", "", true},
        {"", "a", false},
        {"", "?", false},
        // Control characters inside a standard answer match only themselves.
        {"a\x01"
         "b",
            "a\x01"
            "b",
            true},
        {"a\x01"
         "b",
            "ab", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(matches(QString::fromUtf8(c.std), QString::fromUtf8(c.user)), c.right)
            << "standard \"" << c.std << "\", answer \"" << c.user << "\"";
    }
}

TEST(MatchAnswer, PatternsOneBracketClassPerCharacter)
{
    EXPECT_EQ(patternOf(QStringLiteral("abc")), QStringLiteral("[aａ]\\s{0,}[bｂ]\\s{0,}[cｃ]"));
    // Every member of a group builds the class from the group's first member.
    EXPECT_EQ(patternOf(QStringLiteral("】")), QStringLiteral("[\\]］】]"));
    EXPECT_EQ(patternOf(QStringLiteral("“")), QStringLiteral("[\"＂“”]"));
    EXPECT_EQ(patternOf(QStringLiteral("＄")), QStringLiteral("[\\$＄]"));
    EXPECT_EQ(patternOf(QStringLiteral("￥")), QStringLiteral("￥"));
    EXPECT_EQ(patternOf(QStringLiteral("￣")), QStringLiteral("[~￣]"));
    EXPECT_EQ(patternOf(QStringLiteral("、")), QStringLiteral("、"));
    EXPECT_EQ(patternOf(QStringLiteral("-")), QStringLiteral("[-－]"));
    EXPECT_EQ(patternOf(QString()), QString());
}

// A pattern that would not compile as built, or a subject PCRE refuses, falls back to
// plain comparison instead of failing the commit.
TEST(MatchAnswer, BrokenSubjectFallsBackToPlainText)
{
    const QString lone(QChar(0xD800)); // a lone surrogate: invalid UTF-16 for the library
    EXPECT_TRUE(matches(QStringLiteral("a") + lone, QStringLiteral("a") + lone));
    EXPECT_FALSE(matches(QStringLiteral("a") + lone, QStringLiteral("a")));
    EXPECT_FALSE(matches(QStringLiteral("a"), QStringLiteral("a") + lone));
}

TEST(MatchAnswer, LongAnswersAnswerQuickly)
{
    // A full blank of a hundred characters against a near miss must not run away.
    const QString std(100, QLatin1Char('a'));
    QString user;
    for (int i = 0; i < 100; ++i)
        user += QStringLiteral("a \t");
    EXPECT_TRUE(matches(std, user));
    EXPECT_FALSE(matches(std, user + QLatin1Char('b')));
}

// --- the code-page cross-check -------------------------------------------------------------

// A character's bytes in CP936, or nullopt when the code page lacks it.
std::optional<QByteArray> toCp936(char32_t c)
{
    iconv_t cd = iconv_open("CP936", "UTF-32LE");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    char in[4] = {char(c & 0xFF), char((c >> 8) & 0xFF), char((c >> 16) & 0xFF), char((c >> 24) & 0xFF)};
    char out[8];
    char *src = in, *dst = out;
    size_t srcLeft = 4, dstLeft = sizeof out;
    const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (rc == size_t(-1))
        return std::nullopt;
    return QByteArray(out, int(dst - out));
}

std::optional<char32_t> fromCp936(const QByteArray &bytes)
{
    iconv_t cd = iconv_open("UTF-32LE", "CP936");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    QByteArray copy = bytes;
    char out[8];
    char *src = copy.data(), *dst = out;
    size_t srcLeft = size_t(copy.size()), dstLeft = sizeof out;
    const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (rc == size_t(-1) || dst - out != 4)
        return std::nullopt;
    return char32_t(uchar(out[0]) | uchar(out[1]) << 8 | uchar(out[2]) << 16 | uchar(out[3]) << 24);
}

QString ch(char32_t c)
{
    return QString::fromUcs4(&c, 1);
}

TEST(MatchAnswerCodePage, LookAlikeMembersSitAtTheirGbkCodes)
{
    struct Member {
        char32_t c;
        quint16 code;
    };
    const Member members[] = {
        {0x00B7, 0xA1A4},
        {0xFF5E, 0xA1AB},
        {0x2018, 0xA1AE},
        {0x2019, 0xA1AF},
        {0x201C, 0xA1B0},
        {0x201D, 0xA1B1},
        {0x3010, 0xA1BE},
        {0x3011, 0xA1BF},
        {0xFF04, 0xA1E7},
        {0xFF02, 0xA3A2},
        {0xFF07, 0xA3A7},
        {0xFF3B, 0xA3DB},
        {0xFF3D, 0xA3DD},
        {0xFF40, 0xA3E0},
    };
    for (const Member &m : members) {
        const std::optional<QByteArray> bytes = toCp936(m.c);
        ASSERT_TRUE(bytes) << "U+" << std::hex << uint(m.c);
        ASSERT_EQ(bytes->size(), 2);
        EXPECT_EQ(quint16(uchar(bytes->at(0)) << 8 | uchar(bytes->at(1))), m.code) << "U+" << std::hex << uint(m.c);
        EXPECT_GE(TMatchAnswerObj::FindEquivalent(m.c), 0);
    }
    // The seven ASCII members are single bytes, and every group holds its listed members only.
    int members21 = 0;
    for (int k = 0; k < 35; ++k) {
        char32_t m[5];
        TMatchAnswerObj::GetEquivalents(k, m);
        if (k % 5 == 0) {
            EXPECT_LT(m[0], 0x80u);
            EXPECT_EQ(toCp936(m[0])->size(), 1);
        }
        const char32_t self = m[k % 5];
        if (self != 0) {
            ++members21;
            EXPECT_EQ(TMatchAnswerObj::FindEquivalent(self), k);
        }
    }
    EXPECT_EQ(members21, 21);
}

// Every character of the code page's full-width row (lead byte A3) gets exactly the rule that
// its GBK code gives it, and the printable ASCII characters pair with A3 + (c + 80).
TEST(MatchAnswerCodePage, FullWidthRowAgreesWithCp936)
{
    for (int trail = 0xA1; trail <= 0xFE; ++trail) {
        const QByteArray code = QByteArray(1, char(0xA3)) + char(trail);
        const std::optional<char32_t> c = fromCp936(code);
        ASSERT_TRUE(c) << "A3" << std::hex << trail;
        const QString self = ch(*c);
        const char32_t half = char32_t(trail - 0x80);
        const QString pattern = patternOf(self);
        if (TMatchAnswerObj::FindEquivalent(*c) >= 0) {
            EXPECT_TRUE(matches(self, ch(half))) << "A3" << std::hex << trail;
        } else if (trail == 0xA4) {
            EXPECT_EQ(*c, char32_t(0xFFE5));
            EXPECT_EQ(pattern, self);
        } else {
            EXPECT_TRUE(matches(self, ch(half))) << "A3" << std::hex << trail;
            EXPECT_TRUE(matches(self, self));
            EXPECT_TRUE(pattern.startsWith(QLatin1Char('[')) && pattern.endsWith(self + QLatin1Char(']')))
                << pattern.toStdString();
        }
        // The half-width side: unless it is a look-alike, the ASCII character accepts
        // exactly the character at A3 + (c + 80).
        if (TMatchAnswerObj::FindEquivalent(half) < 0) {
            EXPECT_EQ(patternOf(ch(half)).right(2), self + QLatin1Char(']')) << "A3" << std::hex << trail;
            EXPECT_TRUE(matches(ch(half), self));
        }
    }
    // Full-width forms that the code page keeps outside that row are the look-alikes.
    for (char32_t c = 0xFF01; c <= 0xFF5E; ++c) {
        const std::optional<QByteArray> bytes = toCp936(c);
        ASSERT_TRUE(bytes) << std::hex << uint(c);
        if (uchar(bytes->at(0)) != 0xA3) {
            EXPECT_GE(TMatchAnswerObj::FindEquivalent(c), 0) << std::hex << uint(c);
        }
    }
    // The characters tested as "outside the code page" really are.
    EXPECT_FALSE(toCp936(U'한'));
    EXPECT_FALSE(toCp936(U'😀'));
}

// Fill-in alternatives use the matcher one by one.
TEST(MatchAnswer, MatchBlankIsTheMatcher)
{
    EXPECT_TRUE(MatchBlank(QStringLiteral("ab"), QStringLiteral("ａ b")));
    EXPECT_FALSE(MatchBlank(QStringLiteral("ab"), QStringLiteral("ba")));
}

} // namespace
