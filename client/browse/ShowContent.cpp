/*
 * Shows one text item in a frameless 900 by 600 dialog centred on the primary screen. The
 * constructor lays out a coloured band with an icon, a caption and a close square. Below it come a
 * header box for the teacher, date and title, a read-only text area and a hidden attachment row.
 * The caller fills the F fields before showing. Each show then runs FormShow, which copies those
 * fields into the widgets and picks the band text, icon and first caption by FOwerClass.
 */
#include "client/browse/ShowContent.h"

#include "client/widgets/ClickLabel.h"
#include "client/widgets/FormLook.h"
#include "platform/win/ExceptionHook.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QUrl>

namespace {

constexpr quint32 kHeaderBoxColour = 10944478;

} // namespace

TfrmShowContent::TfrmShowContent(QWidget *owner) : QDialog(owner)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(900, 600);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, look::tcolor(look::kFormColour));
    setPalette(pal);

    auto *band = look::colourPanel(this, look::tcolor(look::kBandColour));
    band->setGeometry(0, 0, 900, 70);
    Image1 = new QLabel(band);
    Image1->setGeometry(12, 8, 53, 53);
    Image1->setScaledContents(true);
    Label3 = new QLabel(band);
    Label3->setGeometry(20, 10, 816, 50);
    Label3->setFont(look::font(QStringLiteral("黑体"), 19));
    Label3->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    look::setTextColour(Label3, Qt::white);
    Label4 = new QLabel(band);
    Label4->setGeometry(850, 0, 50, 50);
    Label4->setAutoFillBackground(true);
    QPalette sq = Label4->palette();
    sq.setColor(QPalette::Window, look::tcolor(look::kCloseColour));
    Label4->setPalette(sq);
    imgClose = new ClickLabel(QString(), Label4);
    imgClose->setGeometry(10, 10, 30, 30);
    imgClose->setPixmap(look::closeCross(QSize(30, 30), QRect(QPoint(7, 7), QPoint(23, 23))));
    imgClose->setCursor(Qt::PointingHandCursor);
    connect(imgClose, &ClickLabel::clicked, this, [this] { win::guardEvent(this, [this] { imgCloseClick(); }); });
    // Label3 starts at x 20 and covers the icon's area, so the icon is raised above it.
    Image1->raise();

    auto *header = look::colourPanel(this, look::tcolor(kHeaderBoxColour));
    header->setGeometry(20, 85, 860, 110);
    const QFont kai = look::font(QStringLiteral("楷体_GB2312"), 16, true);
    lblTeacher = new QLabel(QStringLiteral("发布老师："), header);
    lblTeacher->setGeometry(15, 10, 400, 24);
    lblPublishTime = new QLabel(QStringLiteral("发布时间："), header);
    lblPublishTime->setGeometry(430, 10, 420, 24);
    auto *titleCaption = new QLabel(QStringLiteral("标题："), header);
    titleCaption->setGeometry(15, 42, 60, 24);
    lblTitle = new QLabel(header);
    lblTitle->setGeometry(75, 42, 770, 60);
    lblTitle->setWordWrap(true);
    lblTitle->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    for (QLabel *l : {lblTeacher, lblPublishTime, titleCaption, lblTitle})
        l->setFont(kai);

    memContent = new QPlainTextEdit(this);
    memContent->setGeometry(20, 205, 860, 340);
    memContent->setReadOnly(true);
    memContent->setFont(look::font(QStringLiteral("楷体_GB2312"), 16));

    imgAttach = new QLabel(this);
    imgAttach->setGeometry(20, 556, 24, 24);
    imgAttach->setText(QStringLiteral("📎"));
    // The attachment row stays hidden until FormShow finds the file.
    imgAttach->hide();
    lblAttach = new ClickLabel(QString(), this);
    lblAttach->setGeometry(50, 556, 820, 24);
    QFont link = look::font(QStringLiteral("黑体"), 16, true);
    link.setUnderline(true);
    lblAttach->setFont(link);
    lblAttach->setCursor(Qt::PointingHandCursor);
    lblAttach->hide();
    connect(lblAttach, &ClickLabel::clicked, this, [this] { win::guardEvent(this, [this] { lblAttachClick(); }); });

    // Without a primary screen the dialog keeps its default position.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

void TfrmShowContent::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    win::guardEvent(this, [this] { FormShow(); });
}

void TfrmShowContent::FormShow()
{
    struct Owner {
        const char *cls;
        const char *band;
        const char *icon;
        const char *first;
    };
    static const Owner owners[] = {
        {"TfrmClassNotice", "        班级公告", "公告.png", "发布老师："},
        {"TfrmRecommandReading", "        推荐阅读", "推荐.png", "发布老师："},
        {"TfrmMyKejian", "        我的作业", "作业.png", "科目："},
    };
    // The first exact class-name match wins. An unknown owner leaves the band text and icon empty,
    // and the first label reads "发布老师：" without FTeacher.
    for (const Owner &o : owners) {
        if (FOwerClass == QLatin1String(o.cls)) {
            Label3->setText(QString::fromUtf8(o.band));
            look::showFormPicture(Image1, QString::fromUtf8(o.icon), false);
            lblTeacher->setText(QString::fromUtf8(o.first) + FTeacher);
            break;
        }
    }
    lblPublishTime->setText(QStringLiteral("发布时间：") + FPublishDate);
    lblTitle->setText(FTitle);
    memContent->clear();
    // Line breaks of any kind start new lines.
    QString content = FContent.left(kMaxContent);
    // "\r\n" is replaced first so it becomes one line break, not two; a lone "\r" then becomes
    // "\n".
    content.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    memContent->setPlainText(content);
    // The row shows only when the path is non-empty and names an existing regular file. A missing
    // file or a directory hides it.
    const bool attached = !FFileName.isEmpty() && QFileInfo(FFileName).isFile();
    imgAttach->setVisible(attached);
    lblAttach->setVisible(attached);
    // The link shows only the file name, without its folder.
    if (attached)
        lblAttach->setText(QFileInfo(FFileName).fileName());
}

// The file goes to the desktop's default handler for its type and is not checked again at click
// time.
void TfrmShowContent::lblAttachClick()
{
    // The outcome is not examined, as with the shell's "open".
    QDesktopServices::openUrl(QUrl::fromLocalFile(FFileName));
}
