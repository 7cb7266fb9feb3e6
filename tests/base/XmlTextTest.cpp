/*
 * Checks three XML text helpers. xmlEscaped turns &, <, >, both quotes and carriage return into
 * references and leaves every other character as it is. isXmlText tells whether a string holds
 * only characters XML can carry. xmlCarried drops those it cannot, and its output must always pass
 * isXmlText.
 */
#include "platform/base/XmlText.h"

#include <gtest/gtest.h>

TEST(XmlText, MarkupQuotesAndCarriageReturnBecomeReferences)
{
    const QString pair = QStringLiteral("𠀀"); // a surrogate pair
    struct Case {
        QString in, escaped;
        bool carried;
    };
    // An existing &amp; is escaped again, tab and LF stay literal, and a control below tab, a lone
    // high surrogate or 0xFFFF passes xmlEscaped untouched, so escaping alone does not make such
    // text acceptable.
    const Case cases[] = {
        {QStringLiteral("a&b<c\"1'>"), QStringLiteral("a&amp;b&lt;c&quot;1&apos;&gt;"), true},
        {QStringLiteral("x\r\ny\tz"), QStringLiteral("x&#13;\ny\tz"), true},
        {QStringLiteral("作业 &amp;") + pair, QStringLiteral("作业 &amp;amp;") + pair, true},
        {QString(), QString(), true},
        // Left as they are, for the caller to refuse.
        {QStringLiteral("a\x01<"), QStringLiteral("a\x01&lt;"), false},
        {QString(QChar(0xD800)) + QLatin1Char('&'), QString(QChar(0xD800)) + QStringLiteral("&amp;"), false},
        {QString(QChar(0xFFFF)), QString(QChar(0xFFFF)), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(base::xmlEscaped(c.in), c.escaped);
        EXPECT_EQ(base::isXmlText(c.in), c.carried);
    }
}

TEST(XmlText, CarriedTextLeavesOutOnlyWhatXmlCannotHold)
{
    const QString pair = QStringLiteral("𠀀");
    const QChar high(0xD800), low(0xDC00);
    struct Case {
        QString in, carried;
    };
    // Tab, CR and LF stay while other controls go. A surrogate survives only as half of a pair, so
    // the unpaired high and low halves around x are dropped and so is the trailing high after a
    // full pair. 0xFFFE, 0xFFFF and NUL go too, and markup characters are left for escaping.
    const Case cases[] = {
        {QStringLiteral("a\x0b"
                        "b\x01"
                        "c\x1f"),
            QStringLiteral("abc")},
        {QStringLiteral("\t\r\n&<]]>"), QStringLiteral("\t\r\n&<]]>")},
        {QString(high) + QStringLiteral("x") + QString(low), QStringLiteral("x")},
        {pair + QString(high), pair},
        {QString(QChar(0xFFFE)) + QChar(0xFFFF) + QStringLiteral("答") + QChar(0), QStringLiteral("答")},
        {QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        const QString out = base::xmlCarried(c.in);
        EXPECT_EQ(out, c.carried);
        // Whatever xmlCarried keeps must be acceptable text.
        EXPECT_TRUE(base::isXmlText(out));
    }
}
