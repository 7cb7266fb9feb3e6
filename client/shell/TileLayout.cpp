#include "client/shell/TileLayout.h"

#include "client/coreui/ImageControl.h"
#include "client/shell/FormPicture.h"
#include "client/shell/MainForm.h"
#include "client/shell/ShowFrameBase.h"
#include "platform/win/Application.h"
#include "platform/win/MessageBox.h"

TAreaParam g_AreaParam;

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

int RoundHalfEven(qint64 num, qint64 den)
{
    if (den < 0) {
        num = -num;
        den = -den;
    }
    qint64 q = num / den;
    qint64 r = num % den; // same sign as num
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
    case SR1280_720: return QStringLiteral("1280_720");
    case SR1440_768: return QStringLiteral("1440_768");
    case SR1680_900: return QStringLiteral("1680_900");
    case SRUndefine: break;
    }
    return {};
}

TCreateUI::TCreateUI(QSize screen) : m_screen(screen) {}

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
    case SR1280_720: a = 703; b = 542; g = 16; break;
    case SR1440_768: a = 755; b = 582; g = 18; break;
    case SR1680_900: a = 880; b = 680; g = 22; break;
    case SRUndefine: return {};
    }
    const int w = screen.width();
    const int h = screen.height();
    TAreaParam p;
    p.realAreaSize = QPoint(a, b);
    p.reallineInterval = g;
    p.realColumnInterval = g;
    p.TopSaveH = RoundHalfEven(qint64(h - b) * 3, 4);
    p.BottomSaveH = h - p.TopSaveH - b;
    p.leftSaveW = RoundHalfEven(w - a, 4);
    p.rightSaveW = w - p.leftSaveW - a - g;
    p.realAreaPos = QPoint(p.leftSaveW + g, p.TopSaveH);
    return p;
}

void TCreateUI::InitParam()
{
    if (Fsr != SRUndefine)
        g_AreaParam = areaParamFor(Fsr, m_screen);
}

QString TCreateUI::picture(const QString &name) const
{
    return formPicturePath(screenClassFolder(Fsr) + '\\' + name);
}

QPoint nextTilePos(const TAreaParam &area, QPoint pos, QSize size)
{
    const int x = pos.x() + size.width() + area.realColumnInterval;
    // The test looks 20 px past the next origin, not at the next tile's width.
    if (area.realAreaPos.x() + area.realAreaSize.x() < x + 20)
        return QPoint(area.realAreaPos.x(), pos.y() + size.height() + area.reallineInterval);
    return QPoint(x, pos.y());
}

bool TCreateUI::CreateUI(TfrmMain &form, QString *error)
{
    Fsr = GetScreenRatio();
    InitParam();
    if (Fsr == SRUndefine) {
        win::appMessageBox(QStringLiteral("屏幕分辨率不能小于1024*720！"));
        win::requestTerminate();
        return false;
    }
    const TAreaParam &ap = g_AreaParam;
    QPoint p(-1, -1);
    for (const TileSpec &spec : kTiles) {
        TShowFrameBase *t = createTile(spec.sortNo, &form, form.handle(), p);
        form.tiles[spec.sortNo - 1] = t;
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

    const QImage logo = loadFormPicture(picture(QStringLiteral("全科.png")), error);
    if (logo.isNull())
        return false;
    form.imgQkxx->setPicture(logo);
    form.imgQkxx->move(ap.realAreaPos.x(), RoundHalfEven(ap.realAreaPos.y() - form.imgQkxx->height(), 2));
    form.pnlPhoto->move(form.pnlPhoto->x(), RoundHalfEven(ap.realAreaPos.y() - form.pnlPhoto->height(), 2));

    const QImage close = loadFormPicture(picture(QStringLiteral("关闭.png")), error);
    if (close.isNull())
        return false;
    form.imgClose->setPicture(close);
    form.imgClose->move(w - ap.leftSaveW - ap.realColumnInterval - form.imgClose->width(),
                        RoundHalfEven(form.pnlPhoto->height() - form.imgClose->height(), 2) + form.pnlPhoto->y());

    form.pnlPhoto->move(form.imgQkxx->x() + form.imgQkxx->width() + 200, form.pnlPhoto->y());
    form.lblName->move(form.pnlPhoto->x() + form.pnlPhoto->width(), form.lblName->y());
    return true;
}
