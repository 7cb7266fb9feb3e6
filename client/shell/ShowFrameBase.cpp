/*
 * A tile picture that sizes itself to its first image and places itself at a given position or at
 * the area's start. It swaps to a second picture while hovered and back on leave. A left click
 * posts to the owner handle: WM_LOGINMESSAGE while the tile is still in its initial state,
 * otherwise WM_WORKMESSAGE carrying the sort number. OnShow must run first, since it sets the size
 * that GetNextPos uses. createTile maps sort numbers 1 to 9 to the concrete tile classes.
 */
#include "client/shell/ShowFrameBase.h"

#include "client/data/WindowMessages.h"
#include "client/widgets/FormPicture.h"
#include "platform/win/ExceptionHook.h"

#include <QMouseEvent>

TShowFrameBase::TShowFrameBase(QWidget *parent, win::Handle FH, QPoint Pos, int SortNo)
    : ImageControl(parent), FFHandle(FH), FSortNo(SortNo), FPos(Pos)
{
    setCursor(Qt::PointingHandCursor);
}

bool TShowFrameBase::loadPicture(const QString &path, QString *error)
{
    const QImage image = loadFormPicture(path, error);
    // A failed load keeps the current picture and size, and error carries the reason.
    if (image.isNull())
        return false;
    setPicture(image);
    resize(image.size()); // auto-size
    return true;
}

bool TShowFrameBase::OnShow(QString *error)
{
    // Without the first picture no layout is done, so position, size and state stay as they were.
    if (!loadPicture(FPic1, error))
        return false;
    InitLayout();
    return true;
}

void TShowFrameBase::InitLayout()
{
    FSelfState = ffsIniat;
    // (-1, -1) asks for the area's start position from g_AreaParam.
    if (FPos == QPoint(-1, -1))
        FPos = g_AreaParam.realAreaPos;
    // Taken after loadPicture resized the widget, so this is the first picture's own size.
    FSize = QPoint(width(), height());
    setGeometry(FPos.x(), FPos.y(), FSize.x(), FSize.y());
}

QPoint TShowFrameBase::GetNextPos() const
{
    // Uses the size stored at layout, so a hover picture of another size does not move where the
    // next tile goes.
    return nextTilePos(g_AreaParam, FPos, QSize(FSize.x(), FSize.y()));
}

void TShowFrameBase::DoClick()
{
    // In the initial state a click asks the owner for sign-in; in any other state it sends the
    // sort number as the tile to open.
    if (FSelfState == ffsIniat)
        win::postMessage(FFHandle, WM_LOGINMESSAGE, 0);
    else
        win::postMessage(FFHandle, WM_WORKMESSAGE, static_cast<quintptr>(FSortNo));
}

void TShowFrameBase::DoMouseEnter()
{
    QString error;
    // Hover errors are reported rather than returned, since an event handler has no caller to
    // tell.
    if (!loadPicture(FPic2, &error))
        win::reportException(QString::fromLatin1(metaObject()->className()), error);
}

void TShowFrameBase::DoMouseLeave()
{
    QString error;
    if (!loadPicture(FPic1, &error))
        win::reportException(QString::fromLatin1(metaObject()->className()), error);
}

void TShowFrameBase::mouseReleaseEvent(QMouseEvent *event)
{
    // A click counts only when the left button is released inside the tile, so dragging off the
    // tile cancels it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        win::guardEvent(this, [this] { DoClick(); });
    ImageControl::mouseReleaseEvent(event);
}

void TShowFrameBase::enterEvent(QEnterEvent *event)
{
    DoMouseEnter();
    ImageControl::enterEvent(event);
}

void TShowFrameBase::leaveEvent(QEvent *event)
{
    DoMouseLeave();
    ImageControl::leaveEvent(event);
}

// Returns nullptr for sort numbers outside 1..9. With a non-null parent, Qt's parent-child
// ownership deletes the tile along with its parent.
TShowFrameBase *createTile(int sortNo, QWidget *parent, win::Handle FH, QPoint Pos)
{
    switch (sortNo) {
    case 1:
        return new TfrmMyHomeworkView(parent, FH, Pos, sortNo);
    case 2:
        return new TfrmMyPaperView(parent, FH, Pos, sortNo);
    case 3:
        return new TfrmMyKejianView(parent, FH, Pos, sortNo);
    case 4:
        return new TfrmTestResultView(parent, FH, Pos, sortNo);
    case 5:
        return new TfrmErrorRecordView(parent, FH, Pos, sortNo);
    case 6:
        return new TfrmReadingView(parent, FH, Pos, sortNo);
    case 7:
        return new TfrmAbilityView(parent, FH, Pos, sortNo);
    case 8:
        return new TfrmMyQuestionView(parent, FH, Pos, sortNo);
    case 9:
        return new TfrmClassNoticeView(parent, FH, Pos, sortNo);
    default:
        return nullptr;
    }
}
