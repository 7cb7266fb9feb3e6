#pragma once

// The style sheets of the paper window. Renderers, the transcript and the result boxes refer
// to the page styles by number, so the order below is fixed.

#include "platform/richview/StyleSheet.h"

struct TxtFont;

// Text styles of the page sheet `rvs`.
enum PageTextStyle {
    tsNormal = 0,
    tsHeading = 1,
    tsSubheading = 2,
    tsAnswer = 3,
    tsUserAnswer = 4,
    tsStdAnswer = 5,
    tsScores = 6,
    tsAnalysis = 7,
    tsAnswerTitle = 8,
    tsFontStyle = 9,
    tsTableStyle = 10,
    tsTotalScores = 11,
    tsTotalText = 12,
};

// Paragraph styles of the page sheet `rvs`.
enum PageParaStyle {
    psParagraph = 0,
    psCentered = 1,
    psOtherInfo = 2,
    psTable = 3,
    psCentered2 = 4,
    psCentered3 = 5,
};

constexpr int PageParaStyleCount = 6;

// Text styles 0 to 12 and paragraph styles 0 to 5 of the page.
rv::StyleSheetPtr CreatePageStyles();
// Written-answer boxes: text style 0 is "隶书" 14, blue.
rv::StyleSheetPtr CreateStudentAnswerStyles();
// Result boxes start from the page's look; their own styles come with them.
rv::StyleSheetPtr CreateResultBoxStyles();

// The own-font style of a `txt` run built on a copy of the page's normal style; marked
// non-standard.
rv::TextStyle TxtTextStyle(const rv::TextStyle &normal, const TxtFont &font);
