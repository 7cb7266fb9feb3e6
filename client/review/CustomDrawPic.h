#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QVector>

// One ability of a chart: its name and correct rate (0 to 1). AValue is the gauges' working
// value, the needle position as a fraction of a half turn.
struct TAbilityStru {
    int AID = 0;
    QString AName;
    double ASValue = 0;
    double AValue = 0;
};
using TArrayAbility = QVector<TAbilityStru>;

// One tick segment in canvas coordinates.
struct TDoublePoint {
    QPoint SPoint;
    QPoint DPoint;
};
using TArrayPoint = QVector<TDoublePoint>;

enum TCircleType { CTUpCircle, CTDownCircle };

// One drawing operation of a chart in canvas coordinates, as drawn.
struct DrawStep {
    enum Kind { Line, Pie, Polygon, Ellipse, FillRect, Text };
    Kind kind = Line;
    // Line: from, to. Pie: box corners, start and end radial points. Polygon: its corners.
    // Ellipse, FillRect: the two corners of the box. Text: its top-left corner.
    QVector<QPoint> points;
    QString text;
    quint32 pen = 0; // colours as $BBGGRR numbers
    int penWidth = 1;
    quint32 brush = 0xFFFFFF;
};

// The drawing surface of the charts: draws on an image the way the charts expect of a
// canvas (rectangles with exclusive right and bottom edges, pies counter-clockwise between
// two radials, texts with an opaque white ground) and keeps every step.
class ChartCanvas {
public:
    explicit ChartCanvas(QImage *image, const QFont &font = QFont());

    void line(QPoint from, QPoint to);
    void pie(QPoint topLeft, QPoint bottomRight, QPoint start, QPoint end);
    void polygon(const QVector<QPoint> &points);
    void ellipse(QPoint topLeft, QPoint bottomRight);
    void fillRect(QPoint topLeft, QPoint bottomRight);
    void textOut(QPoint at, const QString &text);

    quint32 penColour = 0;
    int penWidth = 1;
    quint32 brushColour = 0xFFFFFF;
    // Outlines only: fills are left out (the backgrounds are drawn this way).
    bool outlineOnly = false;
    QVector<DrawStep> steps;

    QImage *image() const { return m_image; }

private:
    void record(DrawStep::Kind kind, QVector<QPoint> points, const QString &text = {});
    QImage *m_image;
    QFont m_font;
};

// Chart colours.
namespace chart {
constexpr quint32 kRed = 0x5258E1;
constexpr quint32 kGreen = 0x28A683;
constexpr quint32 kAmber = 0x17B0ED;
constexpr quint32 kTeal = 0xC9C265;
constexpr quint32 kWhite = 0xFFFFFF;
constexpr quint32 kBlack = 0;
// Round as the charts do: halves to the even neighbour, in extended precision.
int Round(long double v);
// The percentage text of a rate: 0.125 gives "12%", 0.135 "14%".
QString percentText(double rate);
} // namespace chart

// The root of the chart objects: a canvas, the tick segments and the chart's origin.
class TDrawPicBase {
public:
    virtual ~TDrawPicBase() = default;

    virtual void BuildScale() { }
    virtual void DrawScale();
    virtual void DrawBand(quint32 /*colour*/) { }
    virtual void DisplayAbility(const TArrayAbility & /*arrayA*/) { }

    // Chart point (x right, y up, origin at center) to canvas point.
    static QPoint ToCanvasPoint(QPoint center, QPoint p) { return {center.x() + p.x(), center.y() - p.y()}; }
    QPoint cv(QPoint p) const { return ToCanvasPoint(FCenter, p); }

    ChartCanvas *Fimg = nullptr;
    TArrayPoint Fap;
    int FscaleLen = 0;
    QPoint FCenter;
    TArrayAbility FAbilityData;

protected:
    TDrawPicBase() = default;
    TDrawPicBase(ChartCanvas *img, QPoint center, int scaleLen) : Fimg(img), FscaleLen(scaleLen), FCenter(center) { }
};

// The upper half-ring gauge of one ability: 0 % at the left end, 100 % at the right.
class TDrawHalfCircle : public TDrawPicBase {
public:
    TDrawHalfCircle(ChartCanvas *img, QPoint center, int rOut, int rInner, int scaleLen);

    void BuildScale() override;
    void DrawScale() override;
    void DrawBand(quint32 colour) override;
    void DisplayAbility(const TArrayAbility &arrayA) override;
    virtual void GetSectorPoints(int r, QPoint &TopLeft, QPoint &BottomRight, QPoint &P3, QPoint &P4);
    virtual void DrawPointer();
    virtual void DrawTexts();

    int R_big;
    int R_small;
    TCircleType CType = CTUpCircle;

protected:
    void pointerAt(long double t, quint32 triangleBrush, quint32 knobBrush);
    void percentAt(long double t);
};

// The lower half-ring gauge, the mirror below the centre line.
class TDrawDownHalfCircle : public TDrawHalfCircle {
public:
    using TDrawHalfCircle::TDrawHalfCircle;

    void BuildScale() override;
    void DrawScale() override;
    void DisplayAbility(const TArrayAbility &arrayA) override;
    void GetSectorPoints(int r, QPoint &TopLeft, QPoint &BottomRight, QPoint &P3, QPoint &P4) override;
    void DrawPointer() override;
    void DrawTexts() override;
};

// Three bars around a hub: up, down-left and down-right.
class TDrawThreeColumn : public TDrawPicBase {
public:
    TDrawThreeColumn(ChartCanvas *img, QPoint center, int R, int rs, int rb, int colHeight, int colWidth, int scaleLen);

    void BuildScale() override;
    void DrawScale() override;
    void DisplayAbility(const TArrayAbility &arrayA) override;
    virtual void DrawTexts();
    // Draws the bars of the rates (one per element, at most three).
    void DrawColumns();
    void DrawHub();

    int FR;
    int FRbig;
    int FRsmall;
    int FcolHeight;
    int FcolWidth;
};

// A row of vertical bars on a base point.
class TDrawFourColumn : public TDrawPicBase {
public:
    TDrawFourColumn(
        ChartCanvas *img, QPoint bpoint, int colHeight, int colWidth, int interval, int colnum, int scaleLen);

    void BuildScale() override;
    void DrawScale() override;
    void DisplayAbility(const TArrayAbility &arrayA) override;
    virtual void DrawTexts();
    void DrawColumns();
    int barLeft(int k) const { return k * (FWidth + FInterval); }

    int FcolTotalNum;
    int FWidth;
    int FHeight;
    int FInterval;
};

// The chart surface's size and the background outline for n abilities (0 to 5), drawn from
// the charts' own geometry.
constexpr int kChartWidth = 473;
constexpr int kChartHeight = 409;
QImage DrawChartBackground(int n);
// Draws the chart of the abilities on image (which holds the matching background) and
// returns the steps; the chart kinds and their parameters follow the number of abilities.
QVector<DrawStep> DrawAbilityChart(QImage *image, const TArrayAbility &abilities, const QFont &font = QFont());
