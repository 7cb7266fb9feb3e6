// Draws the pictures the client expects beside it: the main screen's tiles (with their hover
// versions), logo and close pictures for each screen class, the pictures the main form keeps
// (background, badge, link and to-do icons), the sign-in dialog's pictures and the default photos.
// Everything the look depends on is in the tables at the top of this file.
//
//   picgen <program folder>
//
// Run at build time on Qt's offscreen platform.

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

#include <array>
#include <cmath>
#include <cstdio>
#include <tuple>

// Defined in another source file; it receives the absolute program folder and its result is
// combined into the exit status at the end of main.
bool drawListPictures(const QString &root); // ListPictures.cpp

namespace {

// ---------------------------------------------------------------------------------------
// The look, in one place.

const char *const kFontFamily = "Noto Sans CJK SC";

const QColor kBand(123, 198, 0); // the side bands' colour (50811)
const QColor kBandDark(86, 150, 0); // darker shade of it for the logo
const QColor kCloseHover(242, 57, 1); // the close square's colour (80370)
const QColor kBadge(232, 17, 35);
const QColor kText(51, 51, 51);
const QColor kBackgroundTop(255, 255, 255);
const QColor kBackgroundBottom(234, 244, 220);

// Drawn beside the emblem by drawLogo, whose width is measured from this text in the chosen font.
const char *const kProductName = "墨岚舟全科学习软件";

// The sign-in dialog: its blue (buttons and the head band) on a light ground.
const QColor kLoginBlue(1, 144, 236);
const QColor kLoginBlueDark(0, 108, 184);
const QColor kLoginGroundTop(255, 255, 255);
const QColor kLoginGroundBottom(226, 239, 250);
// The sign-in background picture is drawn at exactly this size, and the head band and bottom rule
// are placed from these values.
constexpr int kLoginWidth = 484;
constexpr int kLoginHeight = 340;
constexpr int kLoginBand = 92; // the head band behind the logo and the close picture

// Each value picks one case in drawIcon; every case draws in white inside the square box it is
// given.
enum class Icon { Homework, Paper, Courseware, Records, WrongBook, Reading, Ability, Question, Globe };

// One main-screen tile: its creation position, picture name, caption, fill colour and icon.
struct TileLook {
    int sortNo;
    const char *file; // normal picture; the hover picture adds "-1" before the extension
    const char *caption;
    QColor colour;
    Icon icon;
};

// Creation order (SortNo 1 to 9), three to a row.
const std::array<TileLook, 9> kTileLooks = {{
    {1, "an1.jpg", "我的作业", QColor(243, 156, 18), Icon::Homework},
    {2, "an3.jpg", "我的试卷", QColor(45, 137, 239), Icon::Paper},
    {3, "an2.jpg", "我的课件", QColor(0, 163, 0), Icon::Courseware},
    {4, "an91.jpg", "测试记录", QColor(126, 56, 120), Icon::Records},
    {5, "an8.jpg", "错题本", QColor(218, 59, 1), Icon::WrongBook},
    {6, "an4.png", "名师讲堂", QColor(0, 171, 169), Icon::Reading},
    {7, "an5.jpg", "能力分析", QColor(43, 87, 151), Icon::Ability},
    {8, "an7.jpg", "我要提问", QColor(159, 0, 167), Icon::Question},
    {9, "an6.png", "资源网", QColor(29, 128, 80), Icon::Globe},
}};

// Width share of each tile in its row (in thousandths); the last tile of a row takes the rest.
const std::array<std::array<int, 3>, 3> kRowShares = {{{400, 300, 300}, {300, 300, 400}, {300, 400, 300}}};

// Per-screen-class geometry, all in pixels: the tile area's size, the gap between tiles, the
// logo's height and the close picture's side.
struct ScreenClass {
    const char *folder;
    int areaWidth;
    int areaHeight;
    // Subtracted twice from each area dimension by tileSizes and added after every tile by
    // checkRows.
    int gap;
    int logoHeight;
    int closeSize;
};

// Area and gap as the main window lays them out.
const std::array<ScreenClass, 3> kClasses = {{
    {"1280_720", 703, 542, 16, 56, 36},
    {"1440_768", 755, 582, 18, 62, 40},
    {"1680_900", 880, 680, 22, 72, 46},
}};

// ---------------------------------------------------------------------------------------

QString g_root;
// Counts only successful saves and is printed when the whole run succeeds.
int g_written = 0;

// Builds a font from kFontFamily. If that family is not installed, Qt substitutes another one, so
// captions still render, only in a different face.
QFont cjkFont(int px, bool bold)
{
    QFont f(QString::fromUtf8(kFontFamily));
    f.setPixelSize(px);
    f.setBold(bold);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

// Writes a picture under g_root and creates missing folders. The format comes from the extension
// in lower case, so "an1.jpg" is saved as JPEG and "badge.png" as PNG. Returns false and prints
// the path if the write fails.
bool save(const QImage &image, const QString &relative)
{
    const QString path = g_root + '/' + relative;
    // section('/', 0, -2) drops the file name and keeps the folder, so "pic/form/1280_720/an1.jpg"
    // creates ".../pic/form/1280_720".
    QDir().mkpath(path.section('/', 0, -2));
    const QByteArray format = relative.section('.', -1).toLower().toLatin1();
    QImage out = image;
    // JPEG has no alpha, so the premultiplied canvas is converted to opaque RGB32 before saving.
    if (format == "jpg")
        out = image.convertToFormat(QImage::Format_RGB32);
    // Quality 92 applies to JPEG only; -1 lets Qt choose its default for the other formats.
    if (!out.save(path, format.constData(), format == "jpg" ? 92 : -1)) {
        std::fprintf(stderr, "picgen: cannot write %s\n", qPrintable(path));
        return false;
    }
    ++g_written;
    return true;
}

// Inserts "-1" before the last dot: "an1.jpg" becomes "an1-1.jpg" and "an4.png" becomes
// "an4-1.png".
QString hoverName(const QString &file)
{
    const int dot = file.lastIndexOf('.');
    return file.left(dot) + QStringLiteral("-1") + file.mid(dot);
}

// Every picture starts from this canvas. The default fill is transparent, and pictures saved as
// JPEG are given an opaque fill by their callers.
QImage canvas(int w, int h, const QColor &fill = Qt::transparent)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(fill);
    return img;
}

// ---------------------------------------------------------------------------------------
// Icons, drawn white into a square box.

void drawIcon(QPainter &p, Icon icon, const QRectF &box, const QColor &tile)
{
    // All coordinates below are fractions of the box side s, so one icon shape scales to every
    // tile height.
    const qreal s = box.width();
    const qreal x = box.x();
    const qreal y = box.y();
    const QColor ink = Qt::white;
    // Line width is 6% of the side but at least 2 px. For a 68 px box this gives 4.08 px.
    QPen pen(ink, qMax<qreal>(2.0, s * 0.06), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // at maps a fractional point to pixels, and rect does the same for a fractional rectangle. For
    // example, at(0.5, 0.5) is the box centre.
    auto at = [&](qreal fx, qreal fy) { return QPointF(x + fx * s, y + fy * s); };
    auto rect = [&](qreal fx, qreal fy, qreal fw, qreal fh) { return QRectF(x + fx * s, y + fy * s, fw * s, fh * s); };

    // The cases change the pen and brush as they go, and the painter keeps those settings
    // afterwards. Each case therefore sets what it needs before drawing filled shapes.
    switch (icon) {
    case Icon::Homework: {
        p.drawRoundedRect(rect(0.12, 0.08, 0.56, 0.84), s * 0.05, s * 0.05);
        for (qreal ly : {0.30, 0.46, 0.62})
            p.drawLine(at(0.24, ly), at(0.56, ly));
        QPainterPath pencil;
        pencil.moveTo(at(0.62, 0.86));
        pencil.lineTo(at(0.66, 0.70));
        pencil.lineTo(at(0.90, 0.30));
        pencil.lineTo(at(0.98, 0.36));
        pencil.lineTo(at(0.74, 0.76));
        pencil.closeSubpath();
        p.setBrush(ink);
        p.drawPath(pencil);
        break;
    }
    case Icon::Paper: {
        QPainterPath sheet;
        sheet.moveTo(at(0.18, 0.06));
        sheet.lineTo(at(0.62, 0.06));
        sheet.lineTo(at(0.82, 0.26));
        sheet.lineTo(at(0.82, 0.94));
        sheet.lineTo(at(0.18, 0.94));
        sheet.closeSubpath();
        p.drawPath(sheet);
        p.drawLine(at(0.62, 0.06), at(0.62, 0.26));
        p.drawLine(at(0.62, 0.26), at(0.82, 0.26));
        for (qreal ly : {0.40, 0.54})
            p.drawLine(at(0.30, ly), at(0.70, ly));
        p.drawPolyline(QPolygonF({at(0.32, 0.74), at(0.44, 0.84), at(0.68, 0.66)}));
        break;
    }
    case Icon::Courseware: {
        p.drawRoundedRect(rect(0.04, 0.10, 0.92, 0.62), s * 0.04, s * 0.04);
        p.drawLine(at(0.50, 0.72), at(0.50, 0.86));
        p.drawLine(at(0.28, 0.88), at(0.72, 0.88));
        QPainterPath play;
        play.moveTo(at(0.42, 0.26));
        play.lineTo(at(0.64, 0.41));
        play.lineTo(at(0.42, 0.56));
        play.closeSubpath();
        p.setBrush(ink);
        p.drawPath(play);
        break;
    }
    case Icon::Records: {
        p.drawRoundedRect(rect(0.14, 0.12, 0.72, 0.84), s * 0.05, s * 0.05);
        p.setBrush(ink);
        // The brush is switched on here so this small clip at the top is filled, while the board
        // outline drawn above stays hollow.
        p.drawRoundedRect(rect(0.34, 0.04, 0.32, 0.14), s * 0.03, s * 0.03);
        // Turning the pen off makes the three bars plain filled blocks with no white outline.
        p.setPen(Qt::NoPen);
        p.drawRect(rect(0.26, 0.60, 0.12, 0.26));
        p.drawRect(rect(0.44, 0.42, 0.12, 0.44));
        p.drawRect(rect(0.62, 0.30, 0.12, 0.56));
        break;
    }
    case Icon::WrongBook: {
        p.drawRoundedRect(rect(0.14, 0.06, 0.66, 0.88), s * 0.04, s * 0.04);
        p.drawLine(at(0.28, 0.06), at(0.28, 0.94));
        // A thicker pen than the base one, at 9% of the side, so the cross stands out from the
        // book's outline.
        QPen cross(ink, s * 0.09, Qt::SolidLine, Qt::RoundCap);
        p.setPen(cross);
        p.drawLine(at(0.42, 0.34), at(0.68, 0.62));
        p.drawLine(at(0.68, 0.34), at(0.42, 0.62));
        break;
    }
    case Icon::Reading: {
        QPainterPath left;
        left.moveTo(at(0.50, 0.26));
        // Each page is a curved top edge, a straight outer side and a curved bottom edge meeting
        // at the spine, at x 0.50.
        left.cubicTo(at(0.38, 0.16), at(0.18, 0.16), at(0.04, 0.22));
        left.lineTo(at(0.04, 0.84));
        left.cubicTo(at(0.18, 0.78), at(0.38, 0.78), at(0.50, 0.88));
        QPainterPath right;
        right.moveTo(at(0.50, 0.26));
        right.cubicTo(at(0.62, 0.16), at(0.82, 0.16), at(0.96, 0.22));
        right.lineTo(at(0.96, 0.84));
        right.cubicTo(at(0.82, 0.78), at(0.62, 0.78), at(0.50, 0.88));
        p.drawPath(left);
        p.drawPath(right);
        p.drawLine(at(0.50, 0.26), at(0.50, 0.88));
        break;
    }
    case Icon::Ability: {
        const QPointF c = at(0.5, 0.54);
        // Builds a regular pentagon around c, starting at the top (angle -π/2) and going clockwise
        // on screen. Each vertex's radius is multiplied by its factor in k.
        auto ring = [&](qreal r, const std::array<qreal, 5> &k) {
            QPolygonF poly;
            for (int i = 0; i < 5; ++i) {
                const qreal a = -M_PI / 2 + i * 2 * M_PI / 5;
                poly << c + QPointF(std::cos(a), std::sin(a)) * r * s * k[size_t(i)];
            }
            return poly;
        };
        // The outer frame uses the base pen. The inner ring then uses a thinner pen of at least 1
        // px.
        p.drawPolygon(ring(0.46, {1, 1, 1, 1, 1}));
        QPen thin(ink, qMax<qreal>(1.0, s * 0.025));
        p.setPen(thin);
        p.drawPolygon(ring(0.26, {1, 1, 1, 1, 1}));
        QColor fill = ink;
        fill.setAlpha(170);
        p.setBrush(fill);
        // The scaled factors draw the half-transparent filled shape inside the frame, at alpha 170
        // of 255.
        p.drawPolygon(ring(0.46, {0.85, 0.6, 0.9, 0.5, 0.75}));
        break;
    }
    case Icon::Question: {
        QPainterPath bubble;
        bubble.addRoundedRect(rect(0.04, 0.08, 0.92, 0.66), s * 0.14, s * 0.14);
        QPainterPath tail;
        tail.moveTo(at(0.26, 0.70));
        tail.lineTo(at(0.20, 0.94));
        tail.lineTo(at(0.46, 0.72));
        p.setBrush(ink);
        p.setPen(Qt::NoPen);
        // Uniting the rounded box with the tail gives one filled outline, so no seam shows where
        // they overlap.
        p.drawPath(bubble.united(tail));
        // Drawing the question mark in the tile's own colour makes it look cut out of the white
        // bubble.
        p.setPen(tile);
        QFont f = cjkFont(int(s * 0.52), true);
        p.setFont(f);
        p.drawText(rect(0.04, 0.06, 0.92, 0.66), Qt::AlignCenter, QStringLiteral("?"));
        break;
    }
    case Icon::Globe: {
        const QRectF r = rect(0.06, 0.06, 0.88, 0.88);
        p.drawEllipse(r);
        // A narrow ellipse across the full height draws the meridians. The thin horizontal lines
        // below draw the latitudes.
        p.drawEllipse(rect(0.30, 0.06, 0.40, 0.88));
        p.drawLine(at(0.50, 0.06), at(0.50, 0.94));
        p.drawLine(at(0.06, 0.50), at(0.94, 0.50));
        QPen thin(ink, qMax<qreal>(1.0, s * 0.04));
        p.setPen(thin);
        p.drawLine(at(0.14, 0.28), at(0.86, 0.28));
        p.drawLine(at(0.14, 0.72), at(0.86, 0.72));
        break;
    }
    }
}

// ---------------------------------------------------------------------------------------

QImage drawTile(const TileLook &look, int w, int h, bool hover)
{
    // The white fill is covered at once by the gradient. Tiles are saved as JPEG or PNG according
    // to their table entry.
    QImage img = canvas(w, h, Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The hover version is the same tile lightened by 18%. The icon's cut-out colour follows this
    // base colour too.
    const QColor base = hover ? look.colour.lighter(118) : look.colour;
    QLinearGradient g(0, 0, 0, h);
    // A small vertical spread around the base: 8% lighter at the top and 8% darker at the bottom.
    g.setColorAt(0, base.lighter(108));
    g.setColorAt(1, base.darker(108));
    p.fillRect(img.rect(), g);

    // A faint large circle behind the icon gives the flat tile some depth.
    QColor shine(255, 255, 255, hover ? 40 : 24);
    p.setPen(Qt::NoPen);
    p.setBrush(shine);
    // The circle's centre sits near the top-right corner and its radius is 0.62 h, so most of it
    // is cut off by the tile's edges.
    p.drawEllipse(QPointF(w * 0.86, h * 0.18), h * 0.62, h * 0.62);

    // The icon's size and margins follow the tile height only. For a 170 px tall tile, the icon is
    // 68 px, 23.8 px from the right edge and 20.4 px from the top.
    const qreal iconSize = h * 0.40;
    drawIcon(p, look.icon, QRectF(w - iconSize - h * 0.14, h * 0.12, iconSize, iconSize), base);

    p.setPen(Qt::white);
    // The caption size is 15% of the height but at least 12 px. For h = 170 this is int(25.5),
    // that is 25 px.
    p.setFont(cjkFont(qMax(12, int(h * 0.15)), true));
    // The caption box takes the lower part of the tile and keeps a 0.12 h margin on the left and
    // right. The text sits at its bottom-left corner.
    const QRectF textBox(h * 0.12, h * 0.55, w - h * 0.24, h * 0.36);
    p.drawText(textBox, Qt::AlignLeft | Qt::AlignBottom, QString::fromUtf8(look.caption));

    if (hover) {
        // The frame width is h / 45 but at least 3 px. All three screen classes' tile heights give
        // 3 px.
        QPen frame(QColor(255, 255, 255, 230), qMax(3, h / 45));
        frame.setJoinStyle(Qt::MiterJoin);
        p.setPen(frame);
        p.setBrush(Qt::NoBrush);
        // Inset, so the tile keeps its coloured edge and does not seem to shrink.
        const qreal inset = frame.widthF() / 2 + qMax(4, h / 36);
        // The inset is half the pen width plus max(4, h / 36). For h = 170 that is 1.5 + 4 = 5.5
        // px, so the stroke's outer edge falls 4 px inside the tile.
        p.drawRect(QRectF(inset, inset, w - 2 * inset, h - 2 * inset));
    }
    return img;
}

// The product's leaf on a square emblem, with its vein; the painter's pen is off for the leaf.
void drawLeaf(QPainter &p, const QRectF &emblem, const QColor &leafColour, const QPen &vein)
{
    // Two cubic curves form the leaf between the emblem's lower-left point (0.24, 0.78) and its
    // upper-right tip (0.80, 0.20).
    QPainterPath leaf;
    const qreal s = emblem.width();
    const QPointF o = emblem.topLeft();
    leaf.moveTo(o + QPointF(s * 0.24, s * 0.78));
    leaf.cubicTo(o + QPointF(s * 0.20, s * 0.36), o + QPointF(s * 0.50, s * 0.18), o + QPointF(s * 0.80, s * 0.20));
    leaf.cubicTo(o + QPointF(s * 0.82, s * 0.52), o + QPointF(s * 0.58, s * 0.80), o + QPointF(s * 0.24, s * 0.78));
    p.setBrush(leafColour);
    p.drawPath(leaf);
    // The vein pen is still set on the painter when this function returns, so callers set their
    // own pen before drawing text.
    p.setPen(vein);
    p.drawLine(o + QPointF(s * 0.26, s * 0.76), o + QPointF(s * 0.66, s * 0.36));
}

// Draws the emblem, a square of the given height, then the product name in dark green. The
// picture's width fits the measured text.
QImage drawLogo(int height)
{
    const QFont font = cjkFont(int(height * 0.42), true);
    const QFontMetrics fm(font);
    const int textWidth = fm.horizontalAdvance(QString::fromUtf8(kProductName));
    // The width is the emblem, plus a quarter-height gap, plus the text, plus 4 px of slack. For
    // height 56 this is 56 + 14 + text + 4.
    const int w = height + int(height * 0.25) + textWidth + 4;
    QImage img = canvas(w, height);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // Emblem: a green rounded square with a leaf.
    const QRectF emblem(1, 1, height - 2, height - 2);
    // The diagonal gradient runs from the top-left to the bottom-right of the emblem, from the
    // lightened band colour to the darker shade.
    QLinearGradient g(emblem.topLeft(), emblem.bottomRight());
    g.setColorAt(0, kBand.lighter(115));
    g.setColorAt(1, kBandDark);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(emblem, height * 0.22, height * 0.22);
    // The vein is 5% of the emblem width but at least 1.5 px. It uses the emblem's dark shade so
    // it reads against the white leaf.
    drawLeaf(
        p, emblem, Qt::white, QPen(kBandDark, qMax<qreal>(1.5, emblem.width() * 0.05), Qt::SolidLine, Qt::RoundCap));

    p.setFont(font);
    p.setPen(kBandDark);
    // The text box starts exactly where the emblem and its gap end, and the text is centred
    // vertically on the emblem.
    p.drawText(QRectF(height + height * 0.25, 0, textWidth + 4, height), Qt::AlignLeft | Qt::AlignVCenter,
        QString::fromUtf8(kProductName));
    return img;
}

// Normal version: a grey-ringed, nearly opaque white disc with a grey cross. Hover version: a
// solid disc in kCloseHover with a white cross.
QImage drawClose(int size, bool hover)
{
    QImage img = canvas(size, size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The 1.5 px inset keeps the 2 px outline of the normal version inside the canvas.
    const QRectF r(1.5, 1.5, size - 3, size - 3);
    if (hover) {
        p.setPen(Qt::NoPen);
        p.setBrush(kCloseHover);
        p.drawEllipse(r);
    } else {
        p.setPen(QPen(QColor(150, 150, 150), 2));
        p.setBrush(QColor(255, 255, 255, 220));
        p.drawEllipse(r);
    }
    // The cross's width is 8% of the side but at least 2 px. For a 36 px side this is 2.88 px.
    QPen cross(hover ? Qt::white : QColor(110, 110, 110), qMax<qreal>(2.0, size * 0.08), Qt::SolidLine, Qt::RoundCap);
    p.setPen(cross);
    // The cross runs between 33% and 67% of the side on both axes, so it stays centred for any
    // size.
    const qreal a = size * 0.33;
    const qreal b = size * 0.67;
    p.drawLine(QPointF(a, a), QPointF(b, b));
    p.drawLine(QPointF(b, a), QPointF(a, b));
    return img;
}

// Always drawn at 1920 x 1080, whatever the screen class, and saved as JPEG.
QImage drawBackground()
{
    const int w = 1920;
    const int h = 1080;
    QImage img = canvas(w, h, Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, kBackgroundTop);
    g.setColorAt(1, kBackgroundBottom);
    p.fillRect(img.rect(), g);
    // Soft circles in the corners, light enough to stay behind text.
    p.setPen(Qt::NoPen);
    // Each tuple holds a centre, a radius and the inner alpha, one for the top-right corner and
    // one for the bottom-left.
    for (const auto &c : {std::make_tuple(QPointF(w * 0.95, h * 0.05), h * 0.35, 22),
             std::make_tuple(QPointF(w * 0.03, h * 0.98), h * 0.30, 18)}) {
        // The radial gradient fades the band colour from the tuple's alpha at the centre to fully
        // transparent at the radius, so the discs have no visible edge.
        QRadialGradient rg(std::get<0>(c), std::get<1>(c));
        QColor inner = kBand;
        inner.setAlpha(std::get<2>(c));
        QColor outer = kBand;
        outer.setAlpha(0);
        rg.setColorAt(0, inner);
        rg.setColorAt(1, outer);
        p.setBrush(rg);
        p.drawEllipse(std::get<0>(c), std::get<1>(c), std::get<1>(c));
    }
    return img;
}

// A 31 px red disc with a white 2 px ring, inset 1.5 px so the ring is not clipped.
QImage drawBadge()
{
    const int size = 31;
    QImage img = canvas(size, size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(kBadge);
    p.drawEllipse(QRectF(1.5, 1.5, size - 3, size - 3));
    return img;
}

// 24 px icons chosen by kind: 0, 1 and 3 have their own cases, and any other value (main passes 2)
// draws the default building.
QImage drawLinkIcon(int kind)
{
    const int size = 24;
    QImage img = canvas(size, size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    switch (kind) {
    case 0: { // cloud space
        p.setBrush(QColor(45, 137, 239));
        QPainterPath cloud;
        cloud.addEllipse(QRectF(2, 9, 10, 10));
        cloud.addEllipse(QRectF(7, 4, 12, 12));
        cloud.addEllipse(QRectF(13, 9, 10, 10));
        cloud.addRect(QRectF(7, 12, 11, 7));
        // simplified() merges the overlapping ellipses and the rectangle into one outline before
        // filling.
        p.drawPath(cloud.simplified());
        break;
    }
    case 1: { // class net
        p.setBrush(QColor(243, 156, 18));
        p.drawEllipse(QRectF(3, 3, 7, 7));
        p.drawEllipse(QRectF(14, 3, 7, 7));
        p.drawRoundedRect(QRectF(1, 11, 11, 11), 4, 4);
        p.drawRoundedRect(QRectF(12, 11, 11, 11), 4, 4);
        break;
    }
    case 3: { // to-do summary: a clipboard with its list
        p.setBrush(kBadge);
        p.drawRoundedRect(QRectF(3, 3, 18, 20), 3, 3);
        p.setBrush(kBandDark);
        p.drawRoundedRect(QRectF(8, 1, 8, 5), 2, 2);
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(7, 11), QPointF(17, 11));
        p.drawLine(QPointF(7, 15), QPointF(17, 15));
        p.drawLine(QPointF(7, 19), QPointF(13, 19));
        break;
    }
    default: { // school community
        p.setBrush(kBandDark);
        QPolygonF roof({QPointF(12, 1), QPointF(23, 9), QPointF(1, 9)});
        p.drawPolygon(roof);
        p.drawRect(QRectF(3, 10, 18, 12));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(10, 15, 4, 7));
        p.drawRect(QRectF(5, 12, 3, 3));
        p.drawRect(QRectF(16, 12, 3, 3));
        break;
    }
    }
    return img;
}

// sexOne picks the blue set of colours and false picks the pink set. The same head-and-shoulders
// shape is drawn for both.
QImage drawDefaultPhoto(bool sexOne)
{
    const int size = 120;
    // An opaque fill, because both photos are saved as JPEG.
    QImage img = canvas(size, size, sexOne ? QColor(200, 224, 250) : QColor(250, 214, 226));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(sexOne ? QColor(90, 140, 205) : QColor(214, 110, 150));
    p.drawEllipse(QRectF(38, 18, 44, 48));
    QPainterPath body;
    // The body runs to y = 142, past the 120 px canvas, so its rounded lower corners are cut off
    // and the shoulders meet the bottom edge.
    body.addRoundedRect(QRectF(16, 72, 88, 70), 36, 36);
    p.drawPath(body);
    return img;
}

// The sign-in dialog's ground: a blue head band over a light gradient.
QImage drawLoginBackground()
{
    // The white fill is hidden by the gradient. This picture is saved as JPEG, so it stays opaque.
    QImage img = canvas(kLoginWidth, kLoginHeight, Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, kLoginHeight);
    g.setColorAt(0, kLoginGroundTop);
    g.setColorAt(1, kLoginGroundBottom);
    p.fillRect(img.rect(), g);
    QLinearGradient band(0, 0, kLoginWidth, 0);
    band.setColorAt(0, kLoginBlue);
    band.setColorAt(1, kLoginBlue.lighter(118));
    // The band is painted after the ground gradient, so it covers the top kLoginBand pixels.
    p.fillRect(QRect(0, 0, kLoginWidth, kLoginBand), band);
    // A soft arc along the band's lower edge, and a thin rule under the input area.
    p.setPen(Qt::NoPen);
    QColor arc = Qt::white;
    arc.setAlpha(36);
    p.setBrush(arc);
    // The ellipse is centred near the band's top-right corner and reaches below the band's lower
    // edge.
    p.drawEllipse(QPointF(kLoginWidth * 0.82, kLoginBand * 0.2), kLoginBand * 1.1, kLoginBand * 0.9);
    p.setPen(QPen(QColor(200, 222, 242), 1));
    // The .5 places the 1 px line on the centre of a pixel row, so under antialiasing it stays
    // sharp instead of spreading over two rows.
    p.drawLine(QPointF(24, kLoginHeight - 14.5), QPointF(kLoginWidth - 24, kLoginHeight - 14.5));
    return img;
}

// The logo on the head band: a white emblem and the dialog's title in white.
QImage drawLoginLogo()
{
    // The size is fixed at 200 x 63 px, and the 47 px emblem is centred vertically at y 8 to 55.
    const int w = 200;
    const int h = 63;
    QImage img = canvas(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF emblem(2, 8, 47, 47);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(emblem, 11, 11);
    // The colours are swapped compared with drawLogo: a blue leaf with a white vein on a white
    // emblem.
    drawLeaf(p, emblem, kLoginBlue, QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    p.setPen(Qt::white);
    p.setFont(cjkFont(24, true));
    p.drawText(QRectF(58, 0, w - 58, h), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("学生登录"));
    return img;
}

// The dialog's close picture: a white cross in a faint ring, for the blue band.
QImage drawLoginClose()
{
    // 40 x 39 px. The ring and cross coordinates below are fixed to this size.
    const int w = 40;
    const int h = 39;
    QImage img = canvas(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // White at alpha 90 of 255, so the ring shows faintly on the blue band.
    QColor ring = Qt::white;
    ring.setAlpha(90);
    p.setPen(QPen(ring, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(5.5, 5, 29, 29));
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(14, 13.5), QPointF(26, 25.5));
    p.drawLine(QPointF(26, 13.5), QPointF(14, 25.5));
    return img;
}

// The head the sign-in page shows until a student is remembered.
QImage drawDefaultHead()
{
    const int size = 100;
    // An opaque ground in the sign-in ground's lower colour, because the picture is saved as JPEG.
    QImage img = canvas(size, size, kLoginGroundBottom);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kLoginBlue.lighter(140));
    p.drawEllipse(QRectF(31, 14, 38, 40));
    QPainterPath body;
    // Like the default photos, the body runs past the 100 px canvas, to y = 120, so its bottom is
    // cut off.
    body.addRoundedRect(QRectF(12, 60, 76, 60), 30, 30);
    p.drawPath(body);
    p.setPen(QPen(kLoginBlue, 2));
    p.setBrush(Qt::NoBrush);
    // The 2 px border sits 1 px in from the canvas edges, so it stays within the picture.
    p.drawRect(QRectF(1, 1, size - 2, size - 2));
    return img;
}

// The tile sizes of one class: three rows filling the area with the class's gap.
struct TileSize {
    int w;
    int h;
};

// Each row's height is usableH / 3, and the first usableH % 3 rows get one extra pixel. The first
// two widths are usableW × share / 1000, rounded. The third width takes what is left, so each row
// sums exactly to usableW.
std::array<TileSize, 9> tileSizes(const ScreenClass &sc)
{
    std::array<TileSize, 9> out {};
    // For 1280_720: 703 − 32 = 671 wide and 542 − 32 = 510 high, so every row is 170 px tall.
    const int usableW = sc.areaWidth - 2 * sc.gap;
    const int usableH = sc.areaHeight - 2 * sc.gap;
    for (int row = 0; row < 3; ++row) {
        const int h = usableH / 3 + (row < usableH % 3 ? 1 : 0);
        int used = 0;
        for (int col = 0; col < 3; ++col) {
            // For 1280_720, row 0: (671 × 400 + 500) / 1000 = 268, then (671 × 300 + 500) / 1000 =
            // 201, and the last tile is 671 − 469 = 202.
            const int w = col < 2 ? (usableW * kRowShares[size_t(row)][size_t(col)] + 500) / 1000 : usableW - used;
            used += w;
            out[size_t(row * 3 + col)] = {w, h};
        }
    }
    return out;
}

// The main window starts a new row when the next origin lies within 20 px of the area's right
// edge; check that the sizes give three tiles to a row and fill the area.
bool checkRows(const ScreenClass &sc, const std::array<TileSize, 9> &sizes)
{
    // This replays the main window's placement to check the tiles. x and y are the next tile's
    // origin, and inRow counts the tiles placed in the current row.
    const int right = sc.areaWidth; // area origin at 0
    int x = 0, y = 0, rowCount = 0, inRow = 0;
    for (const TileSize &t : sizes) {
        ++inRow;
        // nx is the origin the next tile would have: this tile's width plus one gap.
        const int nx = x + t.w + sc.gap;
        // For 1280_720, row 0: nx is 284, then 501, then 719. Only the third one satisfies 703 <
        // 739, so the row wraps after three tiles.
        if (right < nx + 20) {
            // A wrap after fewer or more than three tiles means the sizes do not match the
            // three-per-row layout.
            if (inRow != 3)
                return false;
            x = 0;
            y += t.h + sc.gap;
            inRow = 0;
            ++rowCount;
        } else {
            x = nx;
        }
    }
    // Each row adds h + gap to y. For 1280_720, 3 × 186 = 558, and 558 − 16 = 542 equals the area
    // height, so the check passes.
    return rowCount == 3 && inRow == 0 && y - sc.gap == sc.areaHeight;
}

// The score digits of a basic test (0 to 9), the "分" mark (11), its placeholder (12) and a
// blank digit (13).
QImage drawScorePicture(int kind)
{
    // Every kind gets a 48 x 64 px transparent canvas. Kinds 12 and 13, and any other value above
    // 9 except 11, come out fully transparent.
    QImage img = canvas(48, 64);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Digits fill the whole cell in bold red. The mark at 11 is smaller and sits in the lower 48
    // px.
    if (kind <= 9) {
        p.setPen(QColor(214, 40, 40));
        p.setFont(cjkFont(58, true));
        p.drawText(QRect(0, 0, 48, 64), Qt::AlignCenter, QString::number(kind));
    } else if (kind == 11) {
        p.setPen(QColor(214, 40, 40));
        p.setFont(cjkFont(34, true));
        p.drawText(QRect(0, 16, 48, 48), Qt::AlignCenter, QStringLiteral("分"));
    }
    return img;
}

// The verdicts of a result box: right, partly right, wrong.
QImage drawVerdict(int kind)
{
    // 40 x 32 px. Kind 2 draws a red cross, kind 1 a green tick with a red stroke, and any other
    // value a plain green tick.
    QImage img = canvas(40, 32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor green(20, 160, 60);
    const QColor red(214, 40, 40);
    // The cross returns early, so the tick drawn below is only for the other kinds.
    if (kind == 2) {
        p.setPen(QPen(red, 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(10, 6), QPointF(30, 26));
        p.drawLine(QPointF(30, 6), QPointF(10, 26));
        return img;
    }
    p.setPen(QPen(green, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath tick;
    tick.moveTo(6, 16);
    tick.lineTo(15, 26);
    tick.lineTo(34, 5);
    p.drawPath(tick);
    // For the partly right verdict, the red stroke crosses the tick's long arm.
    if (kind == 1) {
        p.setPen(QPen(red, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(22, 8), QPointF(32, 20));
    }
    return img;
}

} // namespace

// Exit codes: 2 for wrong usage, 1 if the tile sizes fail the check or any picture fails to save,
// and 0 otherwise.
int main(int argc, char **argv)
{
    // The application object is created before anything else, because the font database and text
    // drawing need it. It also runs on the offscreen platform.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: picgen <program folder>\n");
        return 2;
    }
    // The folder is made absolute once, and save builds every path from it.
    g_root = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    // A missing font only triggers a warning, and the run goes on with whatever family Qt
    // substitutes.
    if (!QFontDatabase::families().contains(QString::fromUtf8(kFontFamily)))
        std::fprintf(stderr, "picgen: warning: font \"%s\" is not installed (fonts-noto-cjk)\n", kFontFamily);

    // ok is combined with &=, so one failed save does not stop the remaining pictures from being
    // written.
    bool ok = true;
    for (const ScreenClass &sc : kClasses) {
        const QString folder = QStringLiteral("pic/form/") + QString::fromLatin1(sc.folder) + '/';
        const auto sizes = tileSizes(sc);
        // Bad sizes abort at once, before this class's tiles are written. Earlier classes'
        // pictures stay on disk.
        if (!checkRows(sc, sizes)) {
            std::fprintf(stderr, "picgen: tile sizes of %s do not fill three rows\n", sc.folder);
            return 1;
        }
        for (size_t i = 0; i < kTileLooks.size(); ++i) {
            const TileLook &look = kTileLooks[i];
            const QString file = QString::fromLatin1(look.file);
            // Tile i takes size i, which works because kTileLooks is in creation order and
            // tileSizes fills its result row by row.
            ok &= save(drawTile(look, sizes[i].w, sizes[i].h, false), folder + file);
            ok &= save(drawTile(look, sizes[i].w, sizes[i].h, true), folder + hoverName(file));
        }
        // The logo and both close pictures are written into the folder of every screen class, each
        // at that class's size.
        ok &= save(drawLogo(sc.logoHeight), folder + QStringLiteral("全科.png"));
        ok &= save(drawClose(sc.closeSize, false), folder + QStringLiteral("关闭.png"));
        ok &= save(drawClose(sc.closeSize, true), folder + QStringLiteral("关闭2.png"));
    }
    // These pictures and the sign-in pictures below do not depend on the screen class, so each is
    // written once.
    ok &= save(drawBackground(), QStringLiteral("pic/form/main/background.jpg"));
    ok &= save(drawBadge(), QStringLiteral("pic/form/main/badge.png"));
    ok &= save(drawLinkIcon(0), QStringLiteral("pic/form/main/cloudspace.png"));
    ok &= save(drawLinkIcon(1), QStringLiteral("pic/form/main/classnet.png"));
    ok &= save(drawLinkIcon(2), QStringLiteral("pic/form/main/schoolsocial.png"));
    ok &= save(drawLinkIcon(3), QStringLiteral("pic/form/main/todo.png"));
    ok &= save(drawLoginBackground(), QStringLiteral("pic/form/login/background.jpg"));
    ok &= save(drawLoginLogo(), QStringLiteral("pic/form/login/logo.png"));
    ok &= save(drawLoginClose(), QStringLiteral("pic/form/login/close.png"));
    ok &= save(drawDefaultHead(), QStringLiteral("pic/tou.jpg"));
    // The default photos of a student without a photo of their own, chosen by the sex code.
    ok &= save(drawDefaultPhoto(true), QStringLiteral("1.jpg"));
    // drawDefaultPhoto(true) is the photo saved as 1.jpg and drawDefaultPhoto(false) is the one
    // saved as 0.jpg, both at the program folder's root.
    ok &= save(drawDefaultPhoto(false), QStringLiteral("0.jpg"));
    // 10 is not in this list, so no "pic/10.png" is written.
    for (int d : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13})
        ok &= save(drawScorePicture(d), QStringLiteral("pic/%1.png").arg(d));
    ok &= save(drawVerdict(0), QStringLiteral("pic/right.png"));
    ok &= save(drawVerdict(1), QStringLiteral("pic/righterror.png"));
    ok &= save(drawVerdict(2), QStringLiteral("pic/error.png"));
    // The list pictures are drawn last, and their result is combined into the same status.
    ok &= drawListPictures(g_root);
    // If anything failed, the count is not printed. The pictures that were written stay in place.
    if (!ok)
        return 1;
    std::printf("picgen: %d pictures in %s\n", g_written, qPrintable(g_root));
    return 0;
}
