/*
 * Holds the tile area's shared record, the table of the nine tiles and the arithmetic that places
 * them. The layout fills g_AreaParam once, then reads kTiles in order and steps each tile's origin
 * with nextTilePos; RoundHalfEven gives the exact rounding used for the bands.
 */
#include "client/shell/TileArea.h"

TAreaParam g_AreaParam;

// Table order is creation order, and sortNo - 1 is the tile's slot; the picture names are looked
// up in the screen class's folder.
const std::array<TileSpec, 9> kTiles = {{
    {1, "TfrmMyHomeworkView", "an1.jpg", "an1-1.jpg"},
    {2, "TfrmMyPaperView", "an3.jpg", "an3-1.jpg"},
    {3, "TfrmMyKejianView", "an2.jpg", "an2-1.jpg"},
    {4, "TfrmTestResultView", "an91.jpg", "an91-1.jpg"},
    {5, "TfrmErrorRecordView", "an8.jpg", "an8-1.jpg"},
    {6, "TfrmReadingView", "an4.png", "an4-1.png"},
    {7, "TfrmAbilityView", "an5.jpg", "an5-1.jpg"},
    {8, "TfrmMyQuestionView", "an7.jpg", "an7-1.jpg"},
    {9, "TfrmClassNoticeView", "an6.png", "an6-1.png"},
}};

// A negative den is flipped first, so that the remainder can be brought into [0, den).
int RoundHalfEven(qint64 num, qint64 den)
{
    if (den < 0) {
        num = -num;
        den = -den;
    }
    qint64 q = num / den;
    qint64 r = num % den; // same sign as num
    // C++ division truncates toward zero; for -5 / 2 this gives q = -2, r = -1, and the step makes
    // q = -3, r = 1, a floor. The tie then finds q odd and gives -2, the even neighbour of -2.5.
    if (r < 0) {
        --q;
        r += den;
    }
    // Now num = q * den + r with 0 <= r < den.
    if (2 * r > den || (2 * r == den && (q % 2 != 0)))
        ++q;
    return static_cast<int>(q);
}

QString screenClassFolder(TScreenRatio sr)
{
    switch (sr) {
    case SR1280_720:
        return QStringLiteral("1280_720");
    case SR1440_768:
        return QStringLiteral("1440_768");
    case SR1680_900:
        return QStringLiteral("1680_900");
    case SRUndefine:
        break;
    }
    return {};
}

// With the area at x 160, width 703, gap 16 and a tile of width 150 at x 160, x is 326; 863 is not
// below 346, so the tile stays on the same row.
QPoint nextTilePos(const TAreaParam &area, QPoint pos, QSize size)
{
    const int x = pos.x() + size.width() + area.realColumnInterval;
    // The test looks 20 px past the next origin, not at the next tile's width.
    if (area.realAreaPos.x() + area.realAreaSize.x() < x + 20)
        return QPoint(area.realAreaPos.x(), pos.y() + size.height() + area.reallineInterval);
    return QPoint(x, pos.y());
}
