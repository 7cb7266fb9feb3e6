/*
 * Draws the ability charts onto a QImage and records each canvas call as a DrawStep. Chart classes
 * compute points in chart coordinates (x right, y up, origin at their centre), convert them with
 * cv and call a shared ChartCanvas, whose pen, brush and width fields are set before each call and
 * copied into the step. DrawAbilityChart picks the kind from the element count: none or one gives
 * the upper gauge, two both gauges, three the hub bars, more the bar row. DrawChartBackground
 * draws the same shapes at full rate as outlines.
 */
#include "client/review/CustomDrawPic.h"

#include "client/widgets/FormLook.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>

#include <cmath>

namespace {

constexpr long double kPi = 3.1415926535897932385L;
// Twenty ticks at this spacing cover 0 to 171 degrees of a half ring; no tick is drawn at the far
// end.
constexpr long double kStep = kPi / 20;
constexpr long double kSixth = kPi / 6;
// cos and sin of a sixth of a half turn; the sine is exactly a half.
const long double kC = std::cos(kSixth);
constexpr long double kS = 0.5L;

using chart::Round;

QColor colourOf(quint32 bgr)
{
    return look::tcolor(bgr);
}

// The angle of a point seen from a centre, in degrees counter-clockwise on the screen.
double screenAngle(QPointF centre, QPoint p)
{
    // The screen y is negated because it grows downward: a point straight right of the centre
    // gives 0, one straight above gives 90, and results lie in -180 to 180.
    return std::atan2(-(p.y() - centre.y()), p.x() - centre.x()) * 180.0 / M_PI;
}

// Corners may come in either order. Example: (0,10) and (10,0) give a QRect from (0,0) to (9,9),
// ten pixels wide.
QRect boxOf(QPoint a, QPoint b)
{
    // Right and bottom edges are exclusive.
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
        QPoint(std::max(a.x(), b.x()) - 1, std::max(a.y(), b.y()) - 1));
}

} // namespace

namespace chart {

int Round(long double v)
{
    // nearbyint follows the current rounding mode, by default to nearest: 2.5 gives 2 and 3.5
    // gives 4.
    return int(std::nearbyint(v));
}

QString percentText(double rate)
{
    // A rate of 1 gives "100%"; the rate is not clamped, so 1.2 gives "120%".
    return QString::number(Round(static_cast<long double>(rate) * 100)) + QLatin1Char('%');
}

} // namespace chart

// ---------------------------------------------------------------------------------------

ChartCanvas::ChartCanvas(QImage *image, const QFont &font) : m_image(image), m_font(font) { }

void ChartCanvas::record(DrawStep::Kind kind, QVector<QPoint> points, const QString &text)
{
    // The step is recorded before any image check and with the pen and brush state current at the
    // call, so a canvas without an image still keeps the full list.
    DrawStep s;
    s.kind = kind;
    s.points = std::move(points);
    s.text = text;
    s.pen = penColour;
    s.penWidth = penWidth;
    s.brush = brushColour;
    steps.append(s);
}

void ChartCanvas::line(QPoint from, QPoint to)
{
    record(DrawStep::Line, {from, to});
    if (!m_image)
        return;
    QPainter p(m_image);
    p.setPen(QPen(colourOf(penColour), penWidth));
    p.drawLine(from, to);
}

void ChartCanvas::pie(QPoint topLeft, QPoint bottomRight, QPoint start, QPoint end)
{
    record(DrawStep::Pie, {topLeft, bottomRight, start, end});
    if (!m_image)
        return;
    const QRect box = boxOf(topLeft, bottomRight);
    // The centre comes from the raw corners, not from the one-pixel-smaller box, so the radial
    // angles are measured from the true middle.
    const QPointF centre = QRectF(topLeft, bottomRight).center();
    const double from = screenAngle(centre, start);
    double span = screenAngle(centre, end) - from;
    // Forces the sweep into (0, 360]: equal start and end give a full circle, and an end below the
    // start wraps round. Example: 135 to 180 gives 45; 180 to 0 gives 180.
    while (span <= 0)
        span += 360;
    QPainter p(m_image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colourOf(penColour), penWidth));
    p.setBrush(outlineOnly ? QBrush(Qt::NoBrush) : QBrush(colourOf(brushColour)));
    // Qt takes angles in sixteenths of a degree, positive counter-clockwise.
    p.drawPie(box, int(std::lround(from * 16)), int(std::lround(span * 16)));
}

void ChartCanvas::polygon(const QVector<QPoint> &points)
{
    record(DrawStep::Polygon, points);
    if (!m_image)
        return;
    QPainter p(m_image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colourOf(penColour), penWidth));
    p.setBrush(outlineOnly ? QBrush(Qt::NoBrush) : QBrush(colourOf(brushColour)));
    p.drawPolygon(QPolygon(points));
}

void ChartCanvas::ellipse(QPoint topLeft, QPoint bottomRight)
{
    record(DrawStep::Ellipse, {topLeft, bottomRight});
    if (!m_image)
        return;
    QPainter p(m_image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colourOf(penColour), penWidth));
    p.setBrush(outlineOnly ? QBrush(Qt::NoBrush) : QBrush(colourOf(brushColour)));
    p.drawEllipse(boxOf(topLeft, bottomRight));
}

void ChartCanvas::fillRect(QPoint topLeft, QPoint bottomRight)
{
    record(DrawStep::FillRect, {topLeft, bottomRight});
    // Empty or inverted boxes are recorded but not painted; a bar of rate 0 stops here, because
    // its top and bottom round to the same row.
    if (!m_image || bottomRight.x() <= topLeft.x() || bottomRight.y() <= topLeft.y())
        return;
    QPainter p(m_image);
    const QRect r(topLeft, bottomRight - QPoint(1, 1));
    if (outlineOnly) {
        // Outlines use a fixed one-pixel black pen, whatever penColour holds.
        p.setPen(QPen(Qt::black, 1));
        p.drawRect(r);
    } else {
        p.fillRect(r, colourOf(brushColour));
    }
}

void ChartCanvas::textOut(QPoint at, const QString &text)
{
    record(DrawStep::Text, {at}, text);
    if (!m_image)
        return;
    QPainter p(m_image);
    p.setFont(m_font);
    const QFontMetrics fm(m_font);
    // The ground is filled in the brush colour over exactly the text's advance and line height, so
    // a label drawn over ticks or bands hides them.
    const QRect r(at, QSize(fm.horizontalAdvance(text), fm.height()));
    p.fillRect(r, colourOf(brushColour));
    p.setPen(colourOf(penColour));
    p.drawText(r, Qt::AlignLeft | Qt::AlignTop, text);
}

// ---------------------------------------------------------------------------------------

void TDrawPicBase::DrawScale()
{
    // Draws each segment the subclass's BuildScale put in Fap; these pen settings stay on the
    // canvas for later calls.
    Fimg->penWidth = 1;
    Fimg->penColour = chart::kBlack;
    for (const TDoublePoint &s : Fap)
        Fimg->line(s.SPoint, s.DPoint);
}

// --- upper gauge ---------------------------------------------------------------------------

TDrawHalfCircle::TDrawHalfCircle(ChartCanvas *img, QPoint center, int rOut, int rInner, int scaleLen)
    : TDrawPicBase(img, center, scaleLen), R_big(rOut), R_small(rInner)
{
}

void TDrawHalfCircle::DisplayAbility(const TArrayAbility &arrayA)
{
    // An empty input is replaced by one default element: rate 0 and an empty name.
    FAbilityData = arrayA.isEmpty() ? TArrayAbility {TAbilityStru {}} : arrayA;
    // The needle angle counts from the right end, so the rate is inverted. Example: rate 0.25
    // gives 0.75, a needle at 135 degrees; rate 0 gives 1, and then no band is drawn.
    FAbilityData[0].AValue = 1 - FAbilityData[0].ASValue;
    const double v = FAbilityData[0].AValue;
    if (v >= 0 && v != 1)
        DrawBand(chart::kRed);
    // Order matters: ticks go over the band, the pointer over the ticks, and the texts last.
    DrawScale();
    DrawPointer();
    DrawTexts();
}

void TDrawHalfCircle::GetSectorPoints(int r, QPoint &TopLeft, QPoint &BottomRight, QPoint &P3, QPoint &P4)
{
    // The pie runs counter-clockwise from the needle point P3 to the left end P4, so it covers the
    // share from 0 percent. Example: rate 0.25 covers 135 to 180 degrees.
    TopLeft = QPoint(-r, r);
    BottomRight = QPoint(r, -r);
    const long double t = FAbilityData[0].AValue * kPi;
    P3 = QPoint(Round(std::cos(t) * r), Round(r * std::sin(t)));
    P4 = QPoint(Round(r * std::cos(kPi)), Round(r * std::sin(kPi)));
}

void TDrawHalfCircle::DrawBand(quint32 colour)
{
    QPoint tl, br, p3, p4;
    // The outer pie is filled in the band colour, then the inner pie in white over it, leaving a
    // ring between R_small and R_big.
    GetSectorPoints(R_big, tl, br, p3, p4);
    Fimg->brushColour = colour;
    Fimg->penColour = chart::kBlack;
    Fimg->penWidth = 2;
    Fimg->pie(cv(tl), cv(br), cv(p3), cv(p4));
    GetSectorPoints(R_small, tl, br, p3, p4);
    Fimg->brushColour = chart::kWhite;
    Fimg->pie(cv(tl), cv(br), cv(p3), cv(p4));
}

void TDrawHalfCircle::BuildScale()
{
    Fap.clear();
    for (int i = 0; i < 20; ++i) {
        const long double th = i * kStep;
        // Each tick runs from the outer radius inward by FscaleLen.
        const QPoint s(Round(std::cos(th) * R_big), Round(std::sin(th) * R_big));
        const QPoint d(Round(std::cos(th) * (R_big - FscaleLen)), Round(std::sin(th) * (R_big - FscaleLen)));
        Fap.append({cv(s), cv(d)});
    }
}

void TDrawHalfCircle::DrawScale()
{
    BuildScale();
    TDrawPicBase::DrawScale();
}

void TDrawHalfCircle::pointerAt(long double t, quint32 triangleBrush, quint32 knobBrush)
{
    // The hub radius is a sixth of the inner radius: 74 gives 12. The triangle's tip lies on the
    // inner radius along t, and its base corners lie on the hub at t minus and plus 30 degrees.
    const int r = Round(static_cast<long double>(R_small) / 6);
    const QPoint p0(Round(std::cos(t) * R_small), Round(std::sin(t) * R_small));
    const QPoint p1(Round(std::cos(t - kSixth) * r), Round(r * std::sin(t - kSixth)));
    const QPoint p2(Round(r * std::cos(t + kSixth)), Round(r * std::sin(t + kSixth)));
    Fimg->penColour = chart::kBlack;
    Fimg->penWidth = 2;
    Fimg->brushColour = triangleBrush;
    Fimg->polygon({cv(p0), cv(p1), cv(p2), cv(p0)});

    // A circle with an eight-pixel black border and a white fill covers the triangle's base as the
    // hub.
    Fimg->penWidth = 8;
    Fimg->brushColour = chart::kWhite;
    Fimg->ellipse(cv(QPoint(-r, r)), cv(QPoint(r, -r)));

    Fimg->penWidth = 2;
    // The line goes from the triangle's tip to the inner end of the ticks, where a knob of radius
    // FscaleLen/3 sits. Example: R_big 168 and FscaleLen 20 give radius 148 and a knob radius near
    // 6.7.
    const QPoint b(Round(std::cos(t) * (R_big - FscaleLen)), Round(std::sin(t) * (R_big - FscaleLen)));
    Fimg->line(cv(p0), cv(b));

    const long double k = static_cast<long double>(FscaleLen) / 3;
    Fimg->penWidth = 3;
    Fimg->brushColour = knobBrush;
    Fimg->ellipse(cv(QPoint(Round(b.x() - k), Round(b.y() + k))), cv(QPoint(Round(b.x() + k), Round(b.y() - k))));
}

void TDrawHalfCircle::DrawPointer()
{
    pointerAt(FAbilityData[0].AValue * kPi, chart::kRed, chart::kGreen);
}

void TDrawHalfCircle::percentAt(long double t)
{
    const double td = double(t);
    QPoint p(
        Round(std::cos(static_cast<long double>(td)) * R_big), Round(std::sin(static_cast<long double>(td)) * R_big));
    // Pushes the label away from the ring: 30 left when the point is at or left of the centre,
    // otherwise 10 right; 20 up when above the centre line, otherwise 30 down.
    p.rx() += p.x() < 1 ? -30 : 10;
    p.ry() += p.y() < 1 ? -30 : 20;
    Fimg->textOut(cv(p), chart::percentText(FAbilityData[0].ASValue));
}

void TDrawHalfCircle::DrawTexts()
{
    Fimg->penColour = chart::kBlack;
    Fimg->brushColour = chart::kWhite;
    // The end labels sit 10 above the centre line at both ends; the lower gauge draws none, so
    // with two gauges these serve both.
    Fimg->textOut(cv(QPoint(-R_big - 30, 10)), QStringLiteral("0%"));
    Fimg->textOut(cv(QPoint(R_big + 10, 10)), QStringLiteral("100%"));
    const TAbilityStru &a = FAbilityData[0];
    // A rate of exactly 0 shows only the name, or the placeholder text when the name is empty, as
    // for an empty input; no percentage is drawn.
    if (a.ASValue == 0) {
        Fimg->textOut(cv(QPoint(0, R_big + 40)), a.AName.isEmpty() ? QStringLiteral("暂时没有任何数据") : a.AName);
        return;
    }
    Fimg->textOut(cv(QPoint(0, R_big + 40)), a.AName);
    percentAt(a.AValue * kPi);
}

// --- lower gauge ---------------------------------------------------------------------------

void TDrawDownHalfCircle::DisplayAbility(const TArrayAbility &arrayA)
{
    FAbilityData = arrayA.isEmpty() ? TArrayAbility {TAbilityStru {}} : arrayA;
    // Unlike the upper gauge, the rate is used as it is: the band starts at the left end and
    // sweeps down through the bottom. Example: rate 0.5 covers 180 to 270 degrees; rate 0 draws no
    // band.
    FAbilityData[0].AValue = FAbilityData[0].ASValue;
    if (FAbilityData[0].AValue > 0)
        DrawBand(chart::kGreen);
    DrawScale();
    DrawPointer();
    DrawTexts();
}

void TDrawDownHalfCircle::GetSectorPoints(int r, QPoint &TopLeft, QPoint &BottomRight, QPoint &P3, QPoint &P4)
{
    TopLeft = QPoint(-r, r);
    BottomRight = QPoint(r, -r);
    // P3 is fixed at the left end and P4 at the rate's angle past it, so the counter-clockwise pie
    // stays below the centre line.
    P3 = QPoint(Round(std::cos(kPi) * r), Round(r * std::sin(kPi)));
    const long double t = FAbilityData[0].AValue * kPi + kPi;
    P4 = QPoint(Round(std::cos(t) * r), Round(r * std::sin(t)));
}

void TDrawDownHalfCircle::BuildScale()
{
    Fap.clear();
    for (int i = 0; i < 20; ++i) {
        // Ticks from 180 to 351 degrees, the lower half.
        const long double th = kPi + i * kStep;
        const QPoint s(Round(std::cos(th) * R_big), Round(std::sin(th) * R_big));
        const QPoint d(Round(std::cos(th) * (R_big - FscaleLen)), Round(std::sin(th) * (R_big - FscaleLen)));
        Fap.append({cv(s), cv(d)});
    }
}

void TDrawDownHalfCircle::DrawScale()
{
    BuildScale();
    TDrawPicBase::DrawScale();
}

void TDrawDownHalfCircle::DrawPointer()
{
    // The same pointer as the upper gauge, with the triangle and knob colours swapped.
    pointerAt(FAbilityData[0].AValue * kPi + kPi, chart::kGreen, chart::kRed);
}

void TDrawDownHalfCircle::DrawTexts()
{
    Fimg->penColour = chart::kBlack;
    Fimg->brushColour = chart::kWhite;
    const TAbilityStru &a = FAbilityData[0];
    Fimg->textOut(cv(QPoint(0, -R_big - 40)), a.AName);
    if (a.ASValue != 0)
        percentAt(a.AValue * kPi + kPi);
}

// --- three bars ----------------------------------------------------------------------------

TDrawThreeColumn::TDrawThreeColumn(
    ChartCanvas *img, QPoint center, int R, int rs, int rb, int colHeight, int colWidth, int scaleLen)
    : TDrawPicBase(img, center, scaleLen), FR(R), FRbig(rb), FRsmall(rs), FcolHeight(colHeight), FcolWidth(colWidth)
{
}

void TDrawThreeColumn::DisplayAbility(const TArrayAbility &arrayA)
{
    // No default element is added: an empty input draws only the ticks, the hub and the 0% label.
    FAbilityData = arrayA;
    DrawColumns();
    DrawScale();
    DrawTexts();
}

void TDrawThreeColumn::DrawColumns()
{
    // Bar length is the rate times FcolHeight, or 0 for an element not supplied. Example:
    // FcolHeight 158 and rate 0.5 give 79.
    const auto h = [this](int k) {
        return k < FAbilityData.size() ? Round(static_cast<long double>(FcolHeight) * FAbilityData[k].ASValue) : 0;
    };
    const long double halfR = static_cast<long double>(FR) / 2;
    if (FAbilityData.size() > 0) {
        Fimg->brushColour = chart::kRed;
        // The upward bar rises from half the hub radius. With FR 17 and length 79 it spans x from
        // -14 to 15 and y from 8 to 88.
        Fimg->fillRect(cv(QPoint(1 - Round(kC * FR), Round(h(0) + halfR))), cv(QPoint(FR - 2, Round(halfR))));
    }
    if (FAbilityData.size() > 1) {
        const int h1 = h(1);
        // A parallelogram whose base is the hub chord from a, at 150 degrees, to b, the bottom of
        // the hub, pushed out by the bar length toward 210 degrees, down-left.
        const QPoint a(-Round(kC * FR), Round(kS * FR));
        const QPoint b(0, -FR);
        const QPoint c(Round(-kC * h1), -Round(kS * h1) - FR);
        const QPoint d(a.x() - Round(kC * h1), a.y() - Round(kS * h1));
        Fimg->penWidth = 1;
        Fimg->penColour = chart::kBlack;
        Fimg->brushColour = chart::kGreen;
        Fimg->polygon({cv(a), cv(b), cv(c), cv(d), cv(a)});
    }
    if (FAbilityData.size() > 2) {
        const int h2 = h(2);
        // The mirror image: from 30 degrees to the hub's bottom, pushed out toward 330 degrees,
        // down-right.
        const QPoint a(Round(kC * FR), Round(kS * FR));
        const QPoint b(0, -FR);
        const QPoint c(Round(kC * h2), -Round(kS * h2) - FR);
        const QPoint d(Round(kC * h2) + a.x(), a.y() - Round(kS * h2));
        Fimg->penWidth = 1;
        Fimg->penColour = chart::kBlack;
        Fimg->brushColour = chart::kAmber;
        Fimg->polygon({cv(a), cv(b), cv(c), cv(d), cv(a)});
    }
}

void TDrawThreeColumn::BuildScale()
{
    Fap.clear();
    // Tick spacing is a twentieth of the full bar length; each of the three sets has 20 ticks of
    // length FscaleLen.
    const long double b = static_cast<long double>(FcolHeight) / 20;
    const int L = FscaleLen;
    const int halfR = Round(static_cast<long double>(FR) / 2);
    for (int i = 0; i < 20; ++i) {
        const int x = -Round(kC * FR);
        const int y = Round(i * b + halfR);
        Fap.append({cv(QPoint(x, y)), cv(QPoint(x + L, y))});
    }
    for (int i = 0; i < 20; ++i) {
        // Ticks along the down-left bar, each at a right angle to the bar's direction.
        const QPoint s(Round(-kC * i * b), Round(-kS * i * b) - FR);
        const QPoint d(Round(-kC * i * b) - Round(kS * L), Round(-kS * i * b) + Round(kC * L) - FR);
        Fap.append({cv(s), cv(d)});
    }
    for (int i = 0; i < 20; ++i) {
        // Ticks along the down-right bar, likewise perpendicular to it.
        const QPoint s(Round(kC * i * b) + FR, Round(-kS * i * b) + halfR);
        const QPoint d(Round(kC * i * b) + FR - Round(kS * L), Round(-kS * i * b) + halfR - Round(kC * L));
        Fap.append({cv(s), cv(d)});
    }
}

void TDrawThreeColumn::DrawHub()
{
    Fimg->penColour = chart::kBlack;
    Fimg->penWidth = 2;
    Fimg->brushColour = chart::kWhite;
    Fimg->ellipse(cv(QPoint(-FR, FR)), cv(QPoint(FR, -FR)));
}

void TDrawThreeColumn::DrawScale()
{
    BuildScale();
    TDrawPicBase::DrawScale();
    // The hub goes last, so it covers the inner ends of the bars and ticks.
    DrawHub();
}

void TDrawThreeColumn::DrawTexts()
{
    Fimg->penColour = chart::kBlack;
    Fimg->brushColour = chart::kWhite;
    const int top = FR + FcolHeight;
    const QPoint full[3] = {
        QPoint(-FR, FR + FcolHeight + 15),
        QPoint(-Round(kC * top) - 30, -Round(kS * top)),
        QPoint(Round(kC * top) + 10, -Round(kS * top)),
    };
    const QPoint rates[3] = {
        QPoint(-FR - 40, FRsmall - 20),
        QPoint(40 - Round(kC * FRsmall), -Round(kS * FRsmall)),
        QPoint(Round(kC * FRsmall) - 20, 50 - Round(kS * FRsmall)),
    };
    // One shared 0% at the hub. 100% and the name go at each bar's full length, the name 20 pixels
    // above, and the rates go at fixed points beside the bars, not at their tips.
    Fimg->textOut(cv(QPoint(-Round(static_cast<long double>(FR) / 2), Round(static_cast<long double>(FR) / 2))),
        QStringLiteral("0%"));
    for (int k = 0; k < 3 && k < FAbilityData.size(); ++k) {
        Fimg->textOut(cv(full[k]), QStringLiteral("100%"));
        Fimg->textOut(cv(full[k]) - QPoint(0, 20), FAbilityData[k].AName);
    }
    for (int k = 0; k < 3 && k < FAbilityData.size(); ++k)
        Fimg->textOut(cv(rates[k]), chart::percentText(FAbilityData[k].ASValue));
}

// --- bar row -------------------------------------------------------------------------------

TDrawFourColumn::TDrawFourColumn(
    ChartCanvas *img, QPoint bpoint, int colHeight, int colWidth, int interval, int colnum, int scaleLen)
    : TDrawPicBase(img, bpoint, scaleLen),
      FcolTotalNum(colnum),
      FWidth(colWidth),
      FHeight(colHeight),
      FInterval(interval)
{
}

void TDrawFourColumn::DisplayAbility(const TArrayAbility &arrayA)
{
    FAbilityData = arrayA;
    DrawColumns();
    DrawScale();
    DrawTexts();
}

void TDrawFourColumn::DrawColumns()
{
    // Brush colours by position; past the fifth bar the last colour set stays in force.
    static const quint32 colours[] = {chart::kRed, chart::kGreen, chart::kAmber, chart::kTeal, chart::kTeal};
    for (int k = 0; k < FAbilityData.size(); ++k) {
        if (k < 5)
            Fimg->brushColour = colours[k];
        Fimg->penWidth = FWidth;
        const int x = barLeft(k);
        // Each bar rises from the base line to FHeight times its rate, one pixel in from its left
        // edge and two from its right. Example: FHeight 218 and rate 0.5 give 109.
        Fimg->fillRect(cv(QPoint(x + 1, Round(static_cast<long double>(FHeight) * FAbilityData[k].ASValue))),
            cv(QPoint(x + FWidth - 2, 0)));
    }
}

void TDrawFourColumn::BuildScale()
{
    Fap.clear();
    // Round(218/20) is 11, so ticks sit at 0 to 209 on the left edge of each of FcolTotalNum bars,
    // whether or not that bar has data.
    const int step = Round(static_cast<long double>(FHeight) / 20);
    for (int k = 0; k < FcolTotalNum; ++k)
        for (int i = 0; i < 20; ++i)
            Fap.append({cv(QPoint(barLeft(k), i * step)), cv(QPoint(barLeft(k) + FscaleLen, i * step))});
}

void TDrawFourColumn::DrawScale()
{
    BuildScale();
    TDrawPicBase::DrawScale();
}

void TDrawFourColumn::DrawTexts()
{
    Fimg->penColour = chart::kBlack;
    Fimg->penWidth = 1;
    Fimg->brushColour = chart::kWhite;
    // 0% goes left of the base, 100% 20 above each full bar, names 20 below the base, and each
    // percentage 35 left of its bar at the bar's top.
    Fimg->textOut(cv(QPoint(-60, 10)), QStringLiteral("0%"));
    for (int k = 0; k < FAbilityData.size(); ++k)
        Fimg->textOut(cv(QPoint(barLeft(k), FHeight + 20)), QStringLiteral("100%"));
    for (int k = 0; k < FAbilityData.size(); ++k)
        Fimg->textOut(cv(QPoint(barLeft(k), -20)), FAbilityData[k].AName);
    Fimg->penColour = 0xFF;
    for (int k = 0; k < FAbilityData.size(); ++k)
        Fimg->textOut(
            cv(QPoint(barLeft(k) - 35, Round(static_cast<long double>(FHeight) * FAbilityData[k].ASValue - 5))),
            chart::percentText(FAbilityData[k].ASValue));
}

// --- the form's charts ---------------------------------------------------------------------

namespace {

struct BarRow {
    QPoint base;
    int height, width, interval, count;
};

BarRow barRow(int n)
{
    // Any count other than 4 gets five bars. Both rows have a 71-pixel pitch and are centred at x
    // 237: four bars span 240 from x 117, and five span 310 from x 82.
    return n == 4 ? BarRow {QPoint(117, 319), 218, 27, 44, 4} : BarRow {QPoint(82, 319), 218, 26, 45, 5};
}

TArrayAbility fullRates(int n)
{
    // Every element is at rate 1, so the outlines show each shape at full size.
    TArrayAbility a(n);
    for (TAbilityStru &x : a)
        x.ASValue = 1;
    return a;
}

} // namespace

QImage DrawChartBackground(int n)
{
    QImage image(kChartWidth, kChartHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    ChartCanvas canvas(&image);
    canvas.outlineOnly = true;
    canvas.penWidth = 1;
    // The centres, radii and sizes here match DrawAbilityChart's, so each chart lands on its
    // outline.
    if (n <= 1 || n == 2) {
        // The full bands of the gauges, as outlines.
        const bool two = n == 2;
        const QPoint centre = two ? QPoint(236, 204) : QPoint(236, 254);
        const int rOut = two ? 146 : 168;
        const int rIn = two ? 114 : 74;
        TDrawHalfCircle up(&canvas, centre, rOut, rIn, 0);
        up.FAbilityData = fullRates(1);
        // Needle angle 0 makes the upper band cover the whole upper half; 1 on the lower gauge
        // covers the whole lower half.
        up.FAbilityData[0].AValue = 0;
        up.DrawBand(chart::kWhite);
        if (two) {
            TDrawDownHalfCircle down(&canvas, centre, rOut, rIn, 0);
            down.FAbilityData = fullRates(1);
            down.FAbilityData[0].AValue = 1;
            down.DrawBand(chart::kWhite);
        }
    } else if (n == 3) {
        TDrawThreeColumn three(&canvas, QPoint(229, 217), 17, 121, 141, 158, 30, 8);
        // Pale ring segments between the bars.
        {
            // Painted directly, so these arcs are not canvas steps. Three 80-degree arcs of radius
            // 121 start at 100, 220 and 340 degrees, leaving 40-degree gaps round 90, 210 and 330,
            // the directions of the bars.
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(QColor(225, 228, 235), 10));
            const QRect ring(229 - 121, 217 - 121, 242, 242);
            for (int startDeg : {100, 220, 340})
                p.drawArc(ring, startDeg * 16, 80 * 16);
        }
        three.FAbilityData = fullRates(3);
        three.DrawColumns();
        three.DrawHub();
    } else {
        const BarRow row = barRow(n);
        TDrawFourColumn bars(&canvas, row.base, row.height, row.width, row.interval, row.count, 10);
        bars.FAbilityData = fullRates(row.count);
        bars.DrawColumns();
        canvas.penWidth = 1;
        // A base line reaching 20 pixels past the first and last bars. Example: four bars give a
        // line from x 97 to 377.
        canvas.line(row.base - QPoint(20, 0), row.base + QPoint(bars.barLeft(row.count - 1) + row.width + 20, 0));
    }
    return image;
}

QVector<DrawStep> DrawAbilityChart(QImage *image, const TArrayAbility &abilities, const QFont &font)
{
    ChartCanvas canvas(image, font);
    const int n = int(abilities.size());
    if (n <= 1) {
        // Zero or one element gives the single large gauge; an empty list shows the placeholder
        // text.
        TDrawHalfCircle(&canvas, QPoint(236, 254), 168, 74, 20).DisplayAbility(abilities);
    } else if (n == 2) {
        // Equal rates put the second element on top.
        const bool firstOnTop = abilities[0].ASValue > abilities[1].ASValue;
        const TAbilityStru &top = firstOnTop ? abilities[0] : abilities[1];
        const TAbilityStru &bottom = firstOnTop ? abilities[1] : abilities[0];
        TDrawHalfCircle(&canvas, QPoint(236, 204), 146, 114, 16).DisplayAbility({top});
        TDrawDownHalfCircle(&canvas, QPoint(236, 204), 146, 114, 16).DisplayAbility({bottom});
    } else if (n == 3) {
        TDrawThreeColumn(&canvas, QPoint(229, 217), 17, 121, 141, 158, 30, 8).DisplayAbility(abilities);
    } else {
        const BarRow row = barRow(n);
        TDrawFourColumn(&canvas, row.base, row.height, row.width, row.interval, row.count, 10)
            .DisplayAbility(abilities);
    }
    // The returned steps cover this chart only, not the background.
    return canvas.steps;
}
