#pragma once

#include "client/shell/TileArea.h"
#include "client/widgets/ImageControl.h"
#include "platform/win/Messages.h"

#include <QPoint>
#include <QString>

// A tile of the main screen: a picture that swaps to its hover picture under the mouse and,
// when clicked, asks its window for the sign-in (before sign-in) or for the tile's form.
class TShowFrameBase : public ImageControl {
    Q_OBJECT
public:
    // FH receives the tile's messages; Pos (-1, -1) stands for the area's origin.
    TShowFrameBase(QWidget *parent, win::Handle FH, QPoint Pos, int SortNo);

    // Loads the normal picture, then places the tile. False with *error when the picture
    // cannot be loaded.
    virtual bool OnShow(QString *error);
    virtual void InitLayout();
    QPoint GetNextPos() const;
    TAreaParam GetAreaParam() const { return g_AreaParam; }

    void DoClick();
    void DoMouseEnter();
    void DoMouseLeave();

    TFrameFormState state() const { return FSelfState; }
    void setState(TFrameFormState s) { FSelfState = s; }
    int sortNo() const { return FSortNo; }
    QPoint requestedPos() const { return FPos; }

    win::Handle FFHandle = 0;
    TFrameFormState FSelfState = ffsIniat;
    int FSortNo = 0;
    QPoint FPos;
    QPoint FSize;
    QString FPic1; // normal picture
    QString FPic2; // hover picture

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool loadPicture(const QString &path, QString *error);
};

// One class per tile; they add nothing.
class TfrmMyHomeworkView : public TShowFrameBase {
    Q_OBJECT
public:
    using TShowFrameBase::TShowFrameBase;
};
class TfrmErrorRecordView : public TShowFrameBase {
    Q_OBJECT
public:
    using TShowFrameBase::TShowFrameBase;
};
class TfrmMyPaperView : public TShowFrameBase {
    Q_OBJECT
public:
    using TShowFrameBase::TShowFrameBase;
};
class TfrmMyKejianView : public TShowFrameBase {
    Q_OBJECT
public:
    using TShowFrameBase::TShowFrameBase;
};
class TfrmTestResultView : public TShowFrameBase {
    Q_OBJECT
public:
    using TShowFrameBase::TShowFrameBase;
};
class TfrmReadingView : public TShowFrameBase {
    Q_OBJECT
public:
    using TShowFrameBase::TShowFrameBase;
};
class TfrmAbilityView : public TShowFrameBase {
    Q_OBJECT
public:
    using TShowFrameBase::TShowFrameBase;
};
class TfrmMyQuestionView : public TShowFrameBase {
    Q_OBJECT
public:
    using TShowFrameBase::TShowFrameBase;
};
class TfrmClassNoticeView : public TShowFrameBase {
    Q_OBJECT
public:
    using TShowFrameBase::TShowFrameBase;
};

// Creates the tile of SortNo 1..9 (the class of the tile table); nullptr otherwise.
TShowFrameBase *createTile(int sortNo, QWidget *parent, win::Handle FH, QPoint Pos);
