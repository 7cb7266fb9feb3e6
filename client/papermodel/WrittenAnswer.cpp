/*
 * Measures written answers in stored bytes. WrittenAnswerCut steps over GB18030 characters of one,
 * two or four bytes and stops before the first that would pass kWrittenAnswerBytes.
 * WrittenAnswerBytes adds one byte per newline.
 */
#include "client/papermodel/WrittenAnswer.h"

#include "platform/base/Ansi.h"

qsizetype WrittenAnswerCut(const QByteArray &answer)
{
    if (answer.size() <= kWrittenAnswerBytes)
        return answer.size();
    qsizetype at = 0;
    while (at < answer.size()) {
        const uchar b = uchar(answer.at(at));
        qsizetype len = 1;
        if (b >= 0x81 && b <= 0xFE && at + 1 < answer.size()) {
            const uchar second = uchar(answer.at(at + 1));
            // Four-byte sequences of the GB18030 extension have a digit second.
            len = (second >= 0x30 && second <= 0x39) ? 4 : 2;
        }
        // A two-byte character starting at offset 1999 would end past 2000, so the cut returned is
        // 1999.
        if (at + len > kWrittenAnswerBytes)
            break;
        at += len;
    }
    return at;
}

qsizetype WrittenAnswerBytes(QStringView text)
{
    return base::toGb18030(text.toString()).size() + text.count(u'\n');
}
