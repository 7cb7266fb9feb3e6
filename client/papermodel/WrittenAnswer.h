#pragma once

// How much of a written answer the stored row holds: its text in GBK (the GB18030 extension
// for what GBK lacks), "\r\n" line ends, cut to 2000 bytes on whole characters. The save cuts
// there; the written-answer box takes no more, so the cut never removes what was shown.

#include <QByteArray>
#include <QStringView>

inline constexpr qsizetype kWrittenAnswerBytes = 2000;

// Where the stored row's cut of `answer` (its stored bytes) falls: all of it when it fits.
qsizetype WrittenAnswerCut(const QByteArray &answer);

// The stored bytes `text` takes, a "\n" line end counted as the "\r\n" stored; additive over
// whole characters.
qsizetype WrittenAnswerBytes(QStringView text);
