/*
 * Sorts the screen into one of three classes, derives the tile area and the bands around it, and
 * lays out the main window. CreateUI classifies first, fills g_AreaParam, creates the nine tiles
 * in table order (each placed from its predecessor's next position), and then sizes the side bands
 * and places the logo, close picture, photo panel and name label from that area. createdPictures
 * runs the same classification to list the files CreateUI will load.
 */
#include "client/shell/TileLayout.h"

#include "client/shell/ClickImage.h"
#include "client/shell/ShowFrameBase.h"
#include "client/widgets/FormPicture.h"
#include "client/widgets/ImageControl.h"
#include "platform/win/Application.h"
#include "platform/win/MessageBox.h"

namespace {

const char kLogoPicture[] = "全科.png";
const char kClosePicture[] = "关闭.png";

} // namespace

TCreateUI::TCreateUI(QSize screen) : m_screen(screen) { }

// The tests run from the largest class down: 1440 x 900 is not wider than 1440, so it falls to
// SR1440_768; 1366 x 768 gives the same class, and 1024 x 720 gives SR1280_720.
TScreenRatio TCreateUI::GetScreenRatio(QSize screen)
{
    const int w = screen.width();
    const int h = screen.height();
    if (w > 1440 && h >= 900)
        return SR1680_900;
    if (w > 1280 && h >= 768)
        return SR1440_768;
    if (w >= 1024 && h >= 720)
        return SR1280_720;
    return SRUndefine;
}

TAreaParam TCreateUI::areaParamFor(TScreenRatio sr, QSize screen)
{
    int a = 0, b = 0, g = 0;
    switch (sr) {
    case SR1280_720:
        a = 703;
        b = 542;
        g = 16;
        break;
    case SR1440_768:
        a = 755;
        b = 582;
        g = 18;
        break;
    case SR1680_900:
        a = 880;
        b = 680;
        g = 22;
        break;
    case SRUndefine:
        return {};
    }
    const int w = screen.width();
    const int h = screen.height();
    TAreaParam p;
    p.realAreaSize = QPoint(a, b);
    p.reallineInterval = g;
    p.realColumnInterval = g;
    // Three quarters of the spare height goes above the area. At 1280 x 720: (720 - 542) * 3 / 4 =
    // 133.5, rounded to 134, leaving 44 below.
    p.TopSaveH = RoundHalfEven(qint64(h - b) * 3, 4);
    p.BottomSaveH = h - p.TopSaveH - b;
    // A quarter of the spare width goes to the left; at 1280 wide, 577 / 4 gives 144, so the area
    // starts at 160 and the right band takes 417.
    p.leftSaveW = RoundHalfEven(w - a, 4);
    p.rightSaveW = w - p.leftSaveW - a - g;
    p.realAreaPos = QPoint(p.leftSaveW + g, p.TopSaveH);
    return p;
}

void TCreateUI::InitParam()
{
    // For SRUndefine the record from any earlier call stays as it was.
    if (Fsr != SRUndefine)
        g_AreaParam = areaParamFor(Fsr, m_screen);
}

QString TCreateUI::picture(const QString &name) const
{
    return formPicturePath(screenClassFolder(Fsr) + '\\' + name);
}

QStringList TCreateUI::createdPictures(QSize screen)
{
    TCreateUI ui(screen);
    ui.Fsr = ui.GetScreenRatio();
    QStringList paths;
    if (ui.Fsr == SRUndefine)
        return paths;
    for (const TileSpec &spec : kTiles)
        paths << ui.picture(QString::fromUtf8(spec.normalPicture));
    paths << ui.picture(QString::fromUtf8(kLogoPicture)) << ui.picture(QString::fromUtf8(kClosePicture));
    return paths;
}

// The parameters are filled before the size check, so a too-small screen leaves g_AreaParam
// untouched; the program is asked to end only after the box is dismissed.
bool TCreateUI::CreateUI(const TMainScreenParts &form, QString *error)
{
    Fsr = GetScreenRatio();
    InitParam();
    if (Fsr == SRUndefine) {
        win::appMessageBox(QStringLiteral("屏幕分辨率不能小于1024*720！"));
        win::requestTerminate();
        return false;
    }
    const TAreaParam &ap = g_AreaParam;
    // (-1, -1) lets the first tile take the area's origin; each following tile starts where the
    // previous one's GetNextPos points.
    QPoint p(-1, -1);
    for (const TileSpec &spec : kTiles) {
        // Each slot is filled before the tile's picture loads, so a tile that fails stays in its
        // slot while the later slots remain empty.
        TShowFrameBase *t = createTile(spec.sortNo, form.form, form.handle, p);
        (*form.tiles)[spec.sortNo - 1] = t;
        t->FPic1 = picture(QString::fromUtf8(spec.normalPicture));
        t->FPic2 = picture(QString::fromUtf8(spec.hoverPicture));
        if (!t->OnShow(error))
            return false;
        t->show();
        p = t->GetNextPos();
    }

    const int w = m_screen.width();
    form.pnlleft->setGeometry(0, ap.realAreaPos.y(), ap.leftSaveW, ap.realAreaSize.y());
    const int rightLeft = ap.realAreaPos.x() + ap.realAreaSize.x() + ap.realColumnInterval;
    form.pnlright->setGeometry(rightLeft, ap.realAreaPos.y(), w - rightLeft, ap.realAreaSize.y());

    const QImage logo = loadFormPicture(picture(QString::fromUtf8(kLogoPicture)), error);
    if (logo.isNull())
        return false;
    form.imgQkxx->setPicture(logo);
    // The logo is centred in the band above the area, at half of what is left over once its height
    // is subtracted.
    form.imgQkxx->move(ap.realAreaPos.x(), RoundHalfEven(ap.realAreaPos.y() - form.imgQkxx->height(), 2));
    form.pnlPhoto->move(form.pnlPhoto->x(), RoundHalfEven(ap.realAreaPos.y() - form.pnlPhoto->height(), 2));

    const QImage close = loadFormPicture(picture(QString::fromUtf8(kClosePicture)), error);
    if (close.isNull())
        return false;
    form.imgClose->setPicture(close);
    // The close picture sits at the right, inset by the left band's width plus one gap, and is
    // centred on the photo panel's height at the y given above.
    form.imgClose->move(w - ap.leftSaveW - ap.realColumnInterval - form.imgClose->width(),
        RoundHalfEven(form.pnlPhoto->height() - form.imgClose->height(), 2) + form.pnlPhoto->y());

    // The photo panel takes its final x only after the close picture has used its y; the name
    // label then follows directly to its right.
    form.pnlPhoto->move(form.imgQkxx->x() + form.imgQkxx->width() + 200, form.pnlPhoto->y());
    form.lblName->move(form.pnlPhoto->x() + form.pnlPhoto->width(), form.lblName->y());
    return true;
}
