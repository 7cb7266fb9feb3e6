/*
 * Checks that trimBlanks strips both ends and trimRightBlanks only the right end, removing exactly
 * the codes from 0 up to the blank, controls such as 1 and 31 included, while the ideographic
 * space 0x3000 above that range stays.
 */
#include "platform/base/TextTrim.h"

#include <gtest/gtest.h>

TEST(TextTrim, OnlyCodesUpToTheBlankAreTrimmed)
{
    const QString ideographic = QString(QChar(0x3000));
    struct Case {
        QString in, both, right;
    };
    // Columns are input, both-ends result, right-only result; an all-blank input trims to an empty
    // string.
    const Case cases[] = {
        {QStringLiteral(" \t a b \r\n"), QStringLiteral("a b"), QStringLiteral(" \t a b")},
        {QString(QChar(1)) + QStringLiteral("x") + QChar(31), QStringLiteral("x"),
            QString(QChar(1)) + QStringLiteral("x")},
        {ideographic + QStringLiteral("x") + ideographic, ideographic + QStringLiteral("x") + ideographic,
            ideographic + QStringLiteral("x") + ideographic},
        {QStringLiteral(" \t "), QString(), QString()},
        {QString(), QString(), QString()},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(base::trimBlanks(c.in), c.both) << c.in.toStdString();
        EXPECT_EQ(base::trimRightBlanks(c.in), c.right) << c.in.toStdString();
    }
}
