/*
 * Frameless dialog that shows one asked question and its reply. The caller fills FStruQ before
 * exec. FormShow, run from showEvent, copies the fields into labels and read-only text boxes. An
 * attachment icon and name appear only for a path that is an existing file, and clicking either
 * one opens that picture in TfrmShowPic. Pressing the left button on the dialog and moving drags
 * it, and the × square closes it.
 */
#include "client/review/QuestionContent.h"

#include "client/review/ShowPic.h"
#include "client/widgets/ClickLabel.h"
#include "client/widgets/FormLook.h"
#include "platform/win/ExceptionHook.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>

namespace {

QPixmap attachPicture()
{
    // Draws a 24 by 24 attachment icon on a transparent background, shared by both attachment
    // slots.
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QPen(look::tcolor(50811), 2));
    p.drawRect(3, 5, 18, 14);
    p.drawLine(5, 17, 11, 10);
    p.drawLine(11, 10, 19, 17);
    return pm;
}

QString timeText(const QDateTime &t)
{
    // Times are shown to the second, with 24-hour hours.
    return t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

} // namespace

TfrmQuestionContent::TfrmQuestionContent(QWidget *owner) : QDialog(owner)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(900, 619);
    setAutoFillBackground(true);
    setPalette(QPalette(look::tcolor(look::kFormColour)));
    setFont(look::font(QStringLiteral("微软雅黑"), 13));
    // The offset is about half the fixed 900 by 619 size, so the dialog is centred on the primary
    // screen. Without a screen it keeps its default position.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - QPoint(450, 310));

    auto *band = new QLabel(QStringLiteral("        我的问题"), this);
    band->setGeometry(11, 10, 816, 50);
    band->setAutoFillBackground(true);
    QPalette bp = band->palette();
    bp.setColor(QPalette::Window, look::tcolor(look::kBandColour));
    bp.setColor(QPalette::WindowText, Qt::white);
    band->setPalette(bp);
    band->setFont(look::font(QStringLiteral("黑体"), 19));
    auto *closeSquare = new ClickLabel(QStringLiteral("×"), this);
    closeSquare->setGeometry(837, 10, 50, 50);
    closeSquare->setAlignment(Qt::AlignCenter);
    closeSquare->setAutoFillBackground(true);
    QPalette cp = closeSquare->palette();
    cp.setColor(QPalette::Window, look::tcolor(look::kCloseColour));
    cp.setColor(QPalette::WindowText, Qt::white);
    closeSquare->setPalette(cp);
    closeSquare->setFont(look::font(QStringLiteral("黑体"), 28));
    closeSquare->setCursor(Qt::PointingHandCursor);
    connect(closeSquare, &ClickLabel::clicked, this, [this] { close(); });

    auto *ask = look::colourPanel(this, look::tcolor(10944478));
    ask->setGeometry(11, 70, 876, 260);
    lblTeacher = new QLabel(QStringLiteral("科目："), ask);
    lblTeacher->setGeometry(15, 10, 300, 24);
    lblPublishTime = new QLabel(QStringLiteral("提问时间："), ask);
    lblPublishTime->setGeometry(330, 10, 320, 24);
    (new QLabel(QStringLiteral("提问内容："), ask))->setGeometry(15, 40, 100, 24);
    imgAttach = new ClickLabel(QString(), ask);
    imgAttach->setGeometry(660, 10, 24, 24);
    imgAttach->setPixmap(attachPicture());
    // Both attachment controls stay hidden until FormShow finds an existing file.
    imgAttach->hide();
    lblAttach = new ClickLabel(QString(), ask);
    lblAttach->setGeometry(690, 10, 180, 24);
    lblAttach->setCursor(Qt::PointingHandCursor);
    lblAttach->hide();
    memContent = new QPlainTextEdit(ask);
    memContent->setGeometry(15, 68, 846, 180);
    memContent->setReadOnly(true);

    auto *reply = look::colourPanel(this, Qt::white);
    reply->setGeometry(11, 340, 876, 268);
    Label4 = new QLabel(QStringLiteral("状态："), reply);
    Label4->setGeometry(15, 10, 300, 24);
    Label3 = new QLabel(QStringLiteral("回复时间："), reply);
    Label3->setGeometry(330, 10, 320, 24);
    (new QLabel(QStringLiteral("回复内容："), reply))->setGeometry(15, 40, 100, 24);
    imgAttach2 = new ClickLabel(QString(), reply);
    imgAttach2->setGeometry(660, 10, 24, 24);
    imgAttach2->setPixmap(attachPicture());
    imgAttach2->hide();
    lblAttach2 = new ClickLabel(QString(), reply);
    lblAttach2->setGeometry(690, 10, 180, 24);
    lblAttach2->setCursor(Qt::PointingHandCursor);
    lblAttach2->hide();
    memContent2 = new QPlainTextEdit(reply);
    memContent2->setGeometry(15, 68, 846, 188);
    memContent2->setReadOnly(true);

    // The icon and the name of an attachment open the same picture.
    for (ClickLabel *l : {lblAttach, static_cast<ClickLabel *>(imgAttach)})
        connect(l, &ClickLabel::clicked, this, [this] { win::guardEvent(this, [this] { lblAttachClick(); }); });
    for (ClickLabel *l : {lblAttach2, static_cast<ClickLabel *>(imgAttach2)})
        connect(l, &ClickLabel::clicked, this, [this] { win::guardEvent(this, [this] { lblAttach2Click(); }); });
}

void TfrmQuestionContent::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // FormShow runs on every show, so FStruQ must be filled before exec. Changes made after
    // showing are not displayed until the next show.
    win::guardEvent(this, [this] { FormShow(); });
}

void TfrmQuestionContent::FormShow()
{
    lblTeacher->setText(QStringLiteral("科目：") + FStruQ.Subject);
    lblPublishTime->setText(QStringLiteral("提问时间：") + timeText(FStruQ.AskTime));
    if (QFileInfo(FStruQ.AskAttach).isFile()) {
        imgAttach->show();
        // completeBaseName drops only the last suffix; for example, "a.b.png" is shown as "a.b".
        lblAttach->setText(QFileInfo(FStruQ.AskAttach).completeBaseName());
        lblAttach->show();
    }
    memContent->setPlainText(FStruQ.AskContent);
    Label4->setText(QStringLiteral("状态：") + FStruQ.Status);
    // An invalid reply time leaves the caption without a time, as for an unanswered question.
    if (FStruQ.AnswerTime.isValid())
        Label3->setText(QStringLiteral("回复时间：") + timeText(FStruQ.AnswerTime));
    if (QFileInfo(FStruQ.AnswerAttach).isFile()) {
        imgAttach2->show();
        lblAttach2->setText(QFileInfo(FStruQ.AnswerAttach).completeBaseName());
        lblAttach2->show();
    }
    memContent2->setPlainText(FStruQ.AnswerContent);
}

void TfrmQuestionContent::lblAttachClick()
{
    TfrmShowPic pic(this);
    pic.FPicName = FStruQ.AskAttach;
    pic.exec();
}

void TfrmQuestionContent::lblAttach2Click()
{
    TfrmShowPic pic(this);
    pic.FPicName = FStruQ.AnswerAttach;
    pic.exec();
}

void TfrmQuestionContent::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        // The offset is taken between the cursor and the window's top-left corner in global
        // coordinates. For example, a press at (500,300) with the corner at (400,250) gives
        // (100,50).
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    QDialog::mousePressEvent(event);
}

void TfrmQuestionContent::mouseMoveEvent(QMouseEvent *event)
{
    // Moving keeps that offset, so with the offset (100,50) the cursor at (520,330) puts the
    // corner at (420,280). A move without the left button held ends the drag.
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - m_dragOffset);
    else
        m_dragging = false;
    QDialog::mouseMoveEvent(event);
}
