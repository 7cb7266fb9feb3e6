#pragma once

// Whether a student's text for one fill-in blank equals a standard answer, tolerating white
// space between characters, the full-width and half-width forms of ASCII characters and a
// few groups of look-alike punctuation. The standard answer becomes a regular expression of
// one bracket class per character, which must match the whole student text.
//
// The width rules are those of the GBK code page (the full-width forms at A3A1..A3FE and
// the look-alike groups), written here directly in Unicode.

#include <QString>

class TMatchAnswerObj {
public:
    TMatchAnswerObj(const QString &StdAns, const QString &UserAns);

    bool ExcuteMatch();

    QString MatchExpress() const { return FMatchExpress; }
    QString StdAns() const { return FStdAns; }
    QString UserAns() const { return FUserAns; }

    // Position 0..34 of the character in the look-alike table, or -1.
    static int FindEquivalent(char32_t c);
    // The five members of the group of table position k (0 for an empty place).
    static void GetEquivalents(int k, char32_t members[5]);

private:
    void BuildMatchExpress();
    void AppendCharPattern(char32_t c);
    void MakeCharClass(char32_t m0, char32_t m1, char32_t m2 = 0, char32_t m3 = 0, char32_t m4 = 0);

    QString FStdAns;
    QString FUserAns;
    QString FMatchExpress;
};
