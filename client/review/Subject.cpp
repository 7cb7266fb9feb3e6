/*
 * Builds the subject filter row. The constructor creates all ten radio buttons from kButtons,
 * hidden, checks "全部", and then shows only the subjects GetSubjectIdList gives for the stage. A
 * click or SetCurSubject records the previous and current subject and calls FOnSelectSubject. Each
 * button's object name carries its subject number.
 */
#include "client/review/Subject.h"

#include "client/data/Common.h"
#include "client/widgets/FormLook.h"
#include "platform/win/ExceptionHook.h"

#include <QLabel>
#include <QRadioButton>

namespace {

struct ButtonPlace {
    int subject;
    const char *caption;
    int left;
};

// Each subject number from 0 to 9 appears once and indexes m_buttons, so every slot is filled.
// left is the button's x position, and the screen order differs from the number order.
constexpr ButtonPlace kButtons[] = {
    {0, "全部", 91},
    {2, "语文", 167},
    {3, "数学", 242},
    {1, "英语", 317},
    {4, "历史", 390},
    {5, "政治", 463},
    {6, "物理", 537},
    {7, "化学", 612},
    {8, "地理", 686},
    {9, "生物", 753},
};

} // namespace

TfraSubject::TfraSubject(QWidget *owner, int gl) : QWidget(owner), FGralevel(gl)
{
    setFont(look::font(QStringLiteral("微软雅黑"), 13));
    setFixedHeight(40);
    Label1 = new QLabel(QStringLiteral("选择科目："), this);
    Label1->move(13, 11);
    for (const ButtonPlace &b : kButtons) {
        auto *rb = new QRadioButton(QString::fromUtf8(b.caption), this);
        // rb2Click reads the subject back by dropping the first two characters, so "rb7" gives 7.
        rb->setObjectName(QStringLiteral("rb%1").arg(b.subject));
        rb->setGeometry(b.left, 11, 60, 21);
        rb->setVisible(false);
        rb->setCursor(Qt::PointingHandCursor);
        m_buttons[b.subject] = rb;
        connect(rb, &QRadioButton::clicked, this, [this, rb] { win::guardEvent(this, [this, rb] { rb2Click(rb); }); });
    }
    // FOnSelectSubject is still unset here, and checking the button does not emit clicked, so no
    // selection event is raised.
    m_buttons[0]->setChecked(true);
    FCurSubject = 0;
    ShowSubjects();
}

QRadioButton *TfraSubject::button(int subject) const
{
    return subject >= 0 && subject <= 9 ? m_buttons[subject] : nullptr;
}

void TfraSubject::ShowSubjects()
{
    const auto ids = GetSubjectIdList(FGralevel);
    // When there is no list, every button stays hidden, including "全部".
    if (!ids)
        return;
    m_buttons[0]->setVisible(true);
    for (const QString &id : *ids)
        if (QRadioButton *rb = button(id.toInt()))
            rb->setVisible(true);
}

void TfraSubject::rb2Click(QRadioButton *sender)
{
    FOldCurSubject = FCurSubject;
    FCurSubject = sender->objectName().mid(2).toInt();
    if (FOnSelectSubject)
        FOnSelectSubject(sender);
}

void TfraSubject::SetCurSubject(int Value)
{
    QRadioButton *rb = button(Value);
    if (!rb)
        return;
    FOldCurSubject = FCurSubject;
    FCurSubject = Value;
    // For a button that is already checked, only the two fields change and no event is raised.
    if (rb->isChecked())
        return;
    // setChecked does not emit clicked, so the click handler is called directly to raise the
    // selection event.
    rb->setChecked(true);
    rb2Click(rb);
}
