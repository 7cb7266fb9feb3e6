#pragma once

#include "client/shell/TileArea.h"
#include "platform/win/Messages.h"

#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

#include <array>

class ClickImage;
class QWidget;
class TShowFrameBase;

// What the layout places on the main window: the window, its tile slots and the parts
// around the tile area. The main window hands these over, so the layout needs no more of it.
struct TMainScreenParts {
    QWidget *form = nullptr;
    win::Handle handle = 0;
    std::array<QPointer<TShowFrameBase>, 9> *tiles = nullptr;
    QWidget *pnlleft = nullptr;
    QWidget *pnlright = nullptr;
    QWidget *pnlPhoto = nullptr;
    QWidget *lblName = nullptr;
    ClickImage *imgQkxx = nullptr;
    ClickImage *imgClose = nullptr;
};

// Classifies the screen, computes the area and builds the main screen. Made for one task.
class TCreateUI {
public:
    explicit TCreateUI(QSize screen);

    static TScreenRatio GetScreenRatio(QSize screen);
    TScreenRatio GetScreenRatio() const { return GetScreenRatio(m_screen); }
    // The area for a class and screen; nothing (a zero record) for SRUndefine.
    static TAreaParam areaParamFor(TScreenRatio sr, QSize screen);
    // Fills g_AreaParam for Fsr.
    void InitParam();
    // Classifies, fills the parameters, creates the tiles and places the bands, logo, photo
    // panel and close picture. False when the screen is too small (the program is asked to
    // end) or a picture failed to load (*error says which).
    bool CreateUI(const TMainScreenParts &form, QString *error);

    // Full path of a picture of the current class folder.
    QString picture(const QString &name) const;
    // The pictures CreateUI loads for a screen, as it names them; none for a screen too small.
    static QStringList createdPictures(QSize screen);

    TScreenRatio Fsr = SRUndefine;

private:
    QSize m_screen;
};
