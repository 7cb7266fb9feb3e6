/*
 * Builds the green header strip of the material list: a left picture with a title picture over it,
 * a stretched centre band, a right band end, three kind buttons and a return button. ShowSelf must
 * run after the kind is set (in the constructor or through setTaskType), because it alone loads
 * the pictures for that kind, hides the button of the kind being shown and shows the other two.
 * placeButtons then lays everything out from the current width, and resizeEvent repeats it. Each
 * button click passes through win::guardEvent to a handler that calls the matching std::function
 * only when one is set.
 */
#include "client/browse/HomeworkHead.h"

#include "client/widgets/ClickLabel.h"
#include "client/widgets/FormLook.h"
#include "platform/win/ExceptionHook.h"

#include <QLinearGradient>
#include <QPainter>

namespace {

// Fixed header height: the band pixmaps use it, and every vertical centring below is computed
// against it.
constexpr int kHeight = 131;

// The middle and right pieces are kept in the form: a band in the header's green.
QPixmap bandPicture(int w)
{
    // The gradient fills the whole pixmap, so none of its uninitialised pixels stay visible.
    QPixmap pm(w, kHeight);
    QPainter p(&pm);
    // The gradient runs top to bottom only, so stretching the band sideways does not change how it
    // looks.
    QLinearGradient g(0, 0, 0, kHeight);
    g.setColorAt(0, QColor(139, 208, 26));
    g.setColorAt(1, QColor(96, 168, 0));
    p.fillRect(pm.rect(), g);
    return pm;
}

} // namespace

TfraHomeworkHead::TfraHomeworkHead(QWidget *owner, TSynType kind) : QWidget(owner), FTaskType(kind)
{
    setFixedHeight(kHeight);
    imgCenter = new QLabel(this);
    imgCenter->setScaledContents(true);
    // Only 8 px wide, but with scaled contents it stretches to whatever width placeButtons gives
    // the centre piece.
    imgCenter->setPixmap(bandPicture(8));
    imgRight = new QLabel(this);
    // Not scaled: placeButtons reads this pixmap's 40 px width to pin the piece to the right edge.
    imgRight->setPixmap(bandPicture(40));
    imgLeft = new QLabel(this);
    imgName = new QLabel(this);
    imgName->setAttribute(Qt::WA_TranslucentBackground);
    // Kind buttons start hidden; ShowSelf shows exactly two of the three.
    auto button = [this] {
        auto *b = new ClickLabel(QString(), this);
        b->setCursor(Qt::PointingHandCursor);
        b->setAttribute(Qt::WA_TranslucentBackground);
        b->hide();
        return b;
    };
    imgMyKejian = button();
    imgMyPaper = button();
    imgMyHomework = button();
    imgReturn = button();
    // The return button is the only one shown from the start, and it is the anchor the other
    // buttons are placed leftwards from.
    imgReturn->resize(81, 83);
    imgReturn->show();

    // Each click passes through win::guardEvent before reaching its handler.
    connect(imgMyKejian, &ClickLabel::clicked, this, [this] { win::guardEvent(this, [this] { imgMyKejianClick(); }); });
    connect(imgMyPaper, &ClickLabel::clicked, this, [this] { win::guardEvent(this, [this] { imgMyPaperClick(); }); });
    connect(
        imgMyHomework, &ClickLabel::clicked, this, [this] { win::guardEvent(this, [this] { imgMyHomeworkClick(); }); });
    connect(imgReturn, &ClickLabel::clicked, this, [this] { win::guardEvent(this, [this] { imgReturnClick(); }); });
    hover(imgMyKejian, "我的课件");
    hover(imgMyPaper, "我的试卷");
    hover(imgMyHomework, "我的作业");
    hover(imgReturn, "返回");
}

// Entering a button shows the picture name + "2.png" and leaving it shows name + ".png"; the name
// is copied into the lambdas, so the char pointer is needed only during this call.
void TfraHomeworkHead::hover(ClickLabel *button, const char *picture)
{
    const QString name = QString::fromUtf8(picture);
    connect(button, &ClickLabel::entered, this,
        [button, name] { look::showFormPicture(button, name + QStringLiteral("2.png")); });
    connect(button, &ClickLabel::left, this,
        [button, name] { look::showFormPicture(button, name + QStringLiteral(".png")); });
}

// The default branch covers STKejian and every other kind value; the button for the kind being
// shown is the one hidden.
void TfraHomeworkHead::ShowSelf()
{
    QString left, title;
    ClickLabel *hidden = nullptr;
    ClickLabel *first = nullptr;
    ClickLabel *second = nullptr;
    switch (FTaskType) {
    case STPaper:
        left = QStringLiteral("我的试卷");
        hidden = imgMyPaper;
        first = imgMyKejian;
        second = imgMyHomework;
        break;
    case STHomework:
        left = QStringLiteral("我的作业");
        hidden = imgMyHomework;
        first = imgMyKejian;
        second = imgMyPaper;
        break;
    default:
        left = QStringLiteral("我的课件");
        hidden = imgMyKejian;
        first = imgMyPaper;
        second = imgMyHomework;
        break;
    }
    // The left picture is "<name>.jpg" and the title is "<name>bt.png", both taken from the same
    // base name.
    look::showFormPicture(imgLeft, left + QStringLiteral(".jpg"));
    look::showFormPicture(imgName, left + QStringLiteral("bt.png"));
    // All four buttons get their plain pictures again, which replaces any hover picture still
    // showing from an earlier kind.
    look::showFormPicture(imgMyKejian, QStringLiteral("我的课件.png"));
    look::showFormPicture(imgMyPaper, QStringLiteral("我的试卷.png"));
    look::showFormPicture(imgMyHomework, QStringLiteral("我的作业.png"));
    look::showFormPicture(imgReturn, QStringLiteral("返回.png"));
    hidden->hide();
    first->show();
    second->show();
    // Positions depend on the sizes of the pictures just set, so layout has to come after them.
    placeButtons();
}

void TfraHomeworkHead::placeButtons()
{
    imgLeft->move(0, 0);
    // Title centred on the left picture, then shifted 40 px right: with a left picture 400 wide
    // and a title 200 wide, x = 200 - 100 + 40 = 140.
    imgName->move(imgLeft->width() / 2 - imgName->width() / 2 + 40, (kHeight - imgName->height()) / 2);
    imgRight->setGeometry(width() - imgRight->pixmap().width(), 0, imgRight->pixmap().width(), kHeight);
    // The centre fills the gap between the left and right pieces; qMax keeps the width at 0 when
    // the header is narrower than the left picture.
    imgCenter->setGeometry(imgLeft->width(), 0, qMax(0, imgRight->x() - imgLeft->width()), kHeight);
    // With a header width of 1000 and the 81 px button, x = 1000 - 81 - 10 = 909.
    imgReturn->move(width() - imgReturn->width() - 10, (kHeight - imgReturn->height()) / 2);
    // From the return button leftwards, 5 px apart.
    QWidget *rightNeighbour = imgReturn;
    // The two buttons to place, chosen by kind; here every kind other than STKejian and STPaper
    // takes the last branch.
    ClickLabel *order[2];
    if (FTaskType == STKejian) {
        order[0] = imgMyPaper;
        order[1] = imgMyHomework;
    } else if (FTaskType == STPaper) {
        order[0] = imgMyKejian;
        order[1] = imgMyHomework;
    } else {
        order[0] = imgMyKejian;
        order[1] = imgMyPaper;
    }
    // Each button sits 5 px left of its neighbour: return at 909 and two 100 px buttons give x =
    // 804, then x = 699.
    for (ClickLabel *b : order) {
        b->move(rightNeighbour->x() - b->width() - 5, (kHeight - b->height()) / 2);
        rightNeighbour = b;
    }
    // Raised last, so the left and title pictures stay above the band pieces and buttons wherever
    // they overlap.
    imgLeft->raise();
    imgName->raise();
}

void TfraHomeworkHead::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Every position derives from width(), so each resize must lay everything out again.
    placeButtons();
}

// With no callback set, the click is ignored.
void TfraHomeworkHead::imgMyKejianClick()
{
    if (FOnMyKejian)
        FOnMyKejian();
}

void TfraHomeworkHead::imgMyPaperClick()
{
    if (FOnMyPaper)
        FOnMyPaper();
}

void TfraHomeworkHead::imgMyHomeworkClick()
{
    if (FOnMyHomework)
        FOnMyHomework();
}

void TfraHomeworkHead::imgReturnClick()
{
    if (FOnReturn)
        FOnReturn();
}
