#pragma once

#include <QPoint>
#include <QSize>
#include <QString>
#include <QtGlobal>

#include <array>

enum TScreenRatio { SR1280_720, SR1440_768, SR1680_900, SRUndefine };

enum TFrameFormState { ffsIniat, ffsWork };

// The tile area of the main screen and the bands around it.
struct TAreaParam {
    QPoint realAreaPos; // top-left corner of the tile area
    QPoint realAreaSize; // width and height of the tile area
    qint32 TopSaveH = 0;
    qint32 BottomSaveH = 0;
    qint32 leftSaveW = 0;
    qint32 rightSaveW = 0;
    qint32 reallineInterval = 0; // vertical gap between tile rows
    qint32 realColumnInterval = 0; // horizontal gap between tiles
};

// The one area record of the process, written by TCreateUI::InitParam.
extern TAreaParam g_AreaParam;

// Round of num / den with halves going to the even neighbour (0.5 -> 0, 2.5 -> 2,
// 169.5 -> 170), computed exactly.
int RoundHalfEven(qint64 num, qint64 den);

// One tile of the main screen.
struct TileSpec {
    int sortNo;
    const char *className;
    const char *normalPicture;
    const char *hoverPicture;
};
// In creation order, SortNo 1 to 9.
extern const std::array<TileSpec, 9> kTiles;

// Picture folder of a screen class below "pic\form\"; empty for SRUndefine.
QString screenClassFolder(TScreenRatio sr);

// Origin of the next tile after one placed at pos with size, for the given area.
QPoint nextTilePos(const TAreaParam &area, QPoint pos, QSize size);
