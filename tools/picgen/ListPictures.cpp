// The pictures of the material list: its header, the kind buttons, the return button, the
// subject column and the icons of the content viewer.

#include <QDir>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

// Top and bottom stops of the vertical gradient that fills the header picture.
const QColor kHeaderTop(139, 208, 26);
const QColor kHeaderBottom(96, 168, 0);
const QColor kColumn(215, 241, 171); // the subject column's ground (11268567)
const QColor kSelected(107, 165, 5); // the chosen subject (370027)
const QColor kHover(160, 214, 64);

// put() uses this as the root for every picture it writes, so drawListPictures sets it before
// drawing anything.
QString g_listRoot;
// Counts the pictures saved successfully, and drawListPictures prints the count at the end.
int g_listWritten = 0;

QFont listFont(int px, bool bold)
{
    QFont f(QStringLiteral("Noto Sans CJK SC"));
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

bool put(const QImage &image, const QString &name)
{
    // Pictures go under root/pic/form/. The section call keeps everything before the last slash,
    // and that folder is created before saving.
    const QString path = g_listRoot + QStringLiteral("/pic/form/") + name;
    QDir().mkpath(path.section('/', 0, -2));
    const bool jpg = name.endsWith(QLatin1String(".jpg"));
    // JPEG stores no alpha, so the image is flattened to RGB32 first. Only the header and subject
    // pictures are saved as JPEG, and both are painted on opaque grounds. PNGs keep alpha and use
    // the default quality (-1), while JPEGs use quality 92.
    const QImage out = jpg ? image.convertToFormat(QImage::Format_RGB32) : image;
    if (!out.save(path, jpg ? "jpg" : "png", jpg ? 92 : -1)) {
        std::fprintf(stderr, "picgen: cannot write %s\n", qPrintable(path));
        return false;
    }
    ++g_listWritten;
    return true;
}

QImage blank(int w, int h, const QColor &fill = Qt::transparent)
{
    // Premultiplied ARGB is filled with a transparent default, so only what is painted shows in
    // the PNGs.
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(fill);
    return img;
}

// The left piece of the header: the band's green with a large faint title.
QImage headerLeft(const QString &kind)
{
    QImage img = blank(420, 131);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 131);
    g.setColorAt(0, kHeaderTop);
    g.setColorAt(1, kHeaderBottom);
    p.fillRect(img.rect(), g);
    // A white disc at alpha 40 of 255, a faint glow behind the page icon.
    p.setBrush(QColor(255, 255, 255, 40));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(70, 65), 52, 52);
    p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // A page outline with three lines. The rectangle spans 45 to 95 by 38 to 94, a centre of (70,
    // 66), so it sits within a pixel of the disc's centre (70, 65).
    p.drawRoundedRect(QRectF(45, 38, 50, 56), 6, 6);
    for (int y : {54, 66, 78})
        p.drawLine(55, y, 85, y);
    // The header picture is the same for every kind, because the kind's name is drawn separately
    // by headerTitle.
    Q_UNUSED(kind);
    return img;
}

QImage headerTitle(const QString &kind)
{
    QImage img = blank(220, 60);
    QPainter p(&img);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(listFont(38, true));
    p.setPen(QColor(0, 0, 0, 50));
    // A translucent black copy shifted 2 px right and down is drawn first, so the white text lies
    // on a shadow.
    p.drawText(img.rect().translated(2, 2), Qt::AlignLeft | Qt::AlignVCenter, kind);
    p.setPen(Qt::white);
    p.drawText(img.rect(), Qt::AlignLeft | Qt::AlignVCenter, kind);
    return img;
}

QImage kindButton(const QString &kind, bool hover)
{
    QImage img = blank(120, 44);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(hover ? QColor(255, 255, 255, 90) : QColor(255, 255, 255, 30));
    // A 1 px inset keeps the 2 px pen inside the 120×44 image. A radius of 21, half the 42 px
    // height, rounds the ends into a pill.
    p.drawRoundedRect(QRectF(1, 1, 118, 42), 21, 21);
    p.setFont(listFont(18, true));
    p.setPen(Qt::white);
    p.drawText(img.rect(), Qt::AlignCenter, kind);
    return img;
}

QImage returnButton(bool hover)
{
    // The disc spans x 8 to 72 in an 81 px wide image. The label takes the bottom 15 rows, from 68
    // to 83.
    QImage img = blank(81, 83);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(hover ? QColor(255, 255, 255, 110) : QColor(255, 255, 255, 50));
    p.drawEllipse(QRectF(8, 4, 64, 64));
    p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(34, 22), QPointF(22, 36), QPointF(34, 50)}));
    p.drawLine(QPointF(23, 36), QPointF(56, 36));
    p.setFont(listFont(13, true));
    p.setPen(Qt::white);
    p.drawText(QRect(0, 68, 81, 15), Qt::AlignCenter, QStringLiteral("返回"));
    return img;
}

// A subject button: normal, hover ("1") and chosen ("2").
QImage subjectButton(const QString &name, int look)
{
    // The ground is the column colour so that the corners outside the rounded shape blend with the
    // column once saved as JPEG.
    QImage img = blank(110, 46, kColumn);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Look 2 gets the chosen colour and look 1 the hover colour. Any other value is white, and
    // only look 0 gets an outline and dark green text.
    const QColor fill = look == 2 ? kSelected : look == 1 ? kHover : QColor(255, 255, 255);
    p.setPen(look == 0 ? QPen(QColor(170, 210, 110), 1) : Qt::NoPen);
    p.setBrush(fill);
    // The half-pixel offset puts the 1 px outline on pixel centres. The shape leaves about 3 px of
    // ground above and below.
    p.drawRoundedRect(QRectF(0.5, 3.5, 109, 39), 8, 8);
    p.setFont(listFont(18, true));
    p.setPen(look == 0 ? QColor(70, 110, 10) : QColor(Qt::white));
    p.drawText(QRect(0, 3, 110, 40), Qt::AlignCenter, name);
    return img;
}

QImage viewerIcon(int kind)
{
    QImage img = blank(53, 53);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // Any kind other than 0 or 1 draws the homework sheet.
    if (kind == 0) { // notice: a megaphone
        QPainterPath horn;
        horn.moveTo(12, 22);
        horn.lineTo(34, 12);
        horn.lineTo(34, 42);
        horn.lineTo(12, 32);
        horn.closeSubpath();
        p.drawPath(horn);
        p.drawLine(40, 20, 46, 16);
        p.drawLine(40, 34, 46, 38);
    } else if (kind == 1) { // reading: an open book
        p.drawLine(26, 14, 26, 42);
        p.drawPolyline(QPolygonF({QPointF(26, 14), QPointF(8, 10), QPointF(8, 38), QPointF(26, 42)}));
        p.drawPolyline(QPolygonF({QPointF(26, 14), QPointF(44, 10), QPointF(44, 38), QPointF(26, 42)}));
    } else { // homework: a sheet with lines
        p.drawRoundedRect(QRectF(12, 8, 29, 37), 4, 4);
        for (int y : {18, 26, 34})
            p.drawLine(18, y, 35, y);
    }
    return img;
}

} // namespace

bool drawListPictures(const QString &root)
{
    g_listRoot = root;
    bool ok = true;
    // Each kind gives four files. For "我的课件" they are 我的课件.jpg (header), 我的课件bt.png (title),
    // 我的课件.png (button) and 我的课件2.png (hover button).
    for (const char *kind : {"我的课件", "我的试卷", "我的作业"}) {
        const QString k = QString::fromUtf8(kind);
        // Using &= keeps going after a failed save, so every picture is attempted and the result
        // is false if any one failed.
        ok &= put(headerLeft(k), k + QStringLiteral(".jpg"));
        ok &= put(headerTitle(k), k + QStringLiteral("bt.png"));
        ok &= put(kindButton(k, false), k + QStringLiteral(".png"));
        ok &= put(kindButton(k, true), k + QStringLiteral("2.png"));
    }
    ok &= put(returnButton(false), QStringLiteral("返回.png"));
    ok &= put(returnButton(true), QStringLiteral("返回2.png"));
    // Ten subjects with three looks each give 30 JPEGs. With 12 kind pictures, 2 return buttons
    // and 3 icons, a full run writes 47 pictures.
    for (const char *subject : {"全部", "英语", "语文", "数学", "历史", "政治", "物理", "化学", "地理", "生物"}) {
        const QString s = QString::fromUtf8(subject);
        ok &= put(subjectButton(s, 0), s + QStringLiteral(".jpg"));
        ok &= put(subjectButton(s, 1), s + QStringLiteral("1.jpg"));
        ok &= put(subjectButton(s, 2), s + QStringLiteral("2.jpg"));
    }
    ok &= put(viewerIcon(0), QStringLiteral("公告.png"));
    ok &= put(viewerIcon(1), QStringLiteral("推荐.png"));
    ok &= put(viewerIcon(2), QStringLiteral("作业.png"));
    std::printf("picgen: %d list pictures\n", g_listWritten);
    return ok;
}
