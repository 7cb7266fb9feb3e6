/*
 * Builds the subject column: for each code 0 to 9, a clickable picture and a count label. Code 0
 * stands for the whole set and codes 1 to 9 for single subjects. Each picture loads from the
 * subject's name plus a suffix: none for normal, "1" for hover, "2" for the chosen one.
 * FOldCurSubject and FCurSubject hold the last and current choice, and UpdateImages repaints only
 * those two. A click moves the choice, swaps which count label is hidden and passes the picture to
 * FOnSelectSubject.
 */
#include "client/browse/SubjectList.h"

#include "client/widgets/ClickLabel.h"
#include "client/widgets/FormLook.h"
#include "platform/win/ExceptionHook.h"

namespace {

constexpr quint32 kColumnColour = 11268567;

// The array index is the subject code.
const char *const kNames[10] = {"全部", "英语", "语文", "数学", "历史", "政治", "物理", "化学", "地理", "生物"};

// Top of each subject's picture, by code.
constexpr int kTop[10] = {10, 179, 66, 123, 349, 236, 462, 519, 292, 405};

} // namespace

TfraSubjectList::TfraSubjectList(win::Handle formHandle, int gradeClass)
    : QWidget(nullptr), m_formHandle(formHandle), FGralevel(gradeClass)
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, look::tcolor(kColumnColour));
    setPalette(pal);
    for (int code = 0; code < 10; ++code) {
        auto *img = new ClickLabel(QString(), this);
        img->move(11, kTop[code]);
        img->setCursor(Qt::PointingHandCursor);
        img->hide();
        m_images[size_t(code)] = img;
        // Each handler captures its code, so one set of methods serves all ten pictures.
        connect(img, &ClickLabel::clicked, this,
            [this, code] { win::guardEvent(this, [this, code] { imgEnglishClick(code); }); });
        connect(img, &ClickLabel::entered, this,
            [this, code] { win::guardEvent(this, [this, code] { imgEnglishMouseEnter(code); }); });
        connect(img, &ClickLabel::left, this,
            [this, code] { win::guardEvent(this, [this, code] { imgEnglishMouseLeave(code); }); });

        auto *lbl = new ClickLabel(QStringLiteral("0"), this);
        lbl->setFont(look::font(QStringLiteral("黑体"), 13, true));
        lbl->setAlignment(Qt::AlignCenter);
        lbl->setFixedWidth(31);
        lbl->setCursor(Qt::PointingHandCursor);
        lbl->hide();
        m_labels[size_t(code)] = lbl;
        connect(lbl, &ClickLabel::clicked, this,
            [this, code] { win::guardEvent(this, [this, code] { lbl0Click(code); }); });
    }
    // Every picture starts in its normal look; then the chosen one is marked.
    for (int code = 0; code < 10; ++code)
        loadPicture(code, "");
    UpdateImages();
    for (int code = 0; code < 10; ++code) {
        ClickLabel *img = m_images[size_t(code)];
        // A picture with no height yet counts as 46 pixels, and the 20-pixel label is centred on
        // it; with 46 the label sits at kTop + 13.
        const int h = img->height() > 0 ? img->height() : 46;
        m_labels[size_t(code)]->setGeometry(126, kTop[code] + (h - 20) / 2, 31, 20);
    }
    ShowSubjects();
}

QString TfraSubjectList::subjectName(int code)
{
    // Codes outside 0 to 9 give an empty name; loadPicture checks the range itself.
    return code >= 0 && code < 10 ? QString::fromUtf8(kNames[code]) : QString();
}

void TfraSubjectList::loadPicture(int code, const char *suffix)
{
    if (code < 0 || code > 9)
        return;
    look::showFormPicture(m_images[size_t(code)], subjectName(code) + QLatin1String(suffix) + QStringLiteral(".jpg"));
}

void TfraSubjectList::setCurSubject(int v)
{
    // The old choice returns to its normal picture and the new one is marked.
    FOldCurSubject = FCurSubject;
    FCurSubject = v;
    UpdateImages();
    ShowSubjects();
}

void TfraSubjectList::RefreshData()
{
    // All ten labels get their FSC counts, including code 0's, which ShowSubjects keeps hidden.
    for (int k = 0; k < 10; ++k)
        m_labels[size_t(k)]->setText(QString::number(FSC[size_t(k)]));
}

void TfraSubjectList::ShowSubjects()
{
    m_images[0]->show();
    m_labels[0]->hide();
    // Every grade class shows the nine subjects of the senior stage.
    for (int code = 1; code <= 9; ++code) {
        m_images[size_t(code)]->show();
        m_labels[size_t(code)]->show();
    }
}

void TfraSubjectList::UpdateImages()
{
    loadPicture(FOldCurSubject, "");
    loadPicture(FCurSubject, "2");
}

void TfraSubjectList::imgEnglishClick(int code)
{
    FOldCurSubject = FCurSubject;
    FCurSubject = code;
    // The previous choice's count label shows again with its count, and the new choice's label is
    // hidden.
    if (FOldCurSubject >= 0 && FOldCurSubject < 10) {
        m_labels[size_t(FOldCurSubject)]->show();
        m_labels[size_t(FOldCurSubject)]->setText(QString::number(FSC[size_t(FOldCurSubject)]));
    }
    m_labels[size_t(code)]->hide();
    UpdateImages();
    // The picture itself is passed as the sender.
    if (FOnSelectSubject)
        FOnSelectSubject(m_images[size_t(code)]);
}

void TfraSubjectList::imgEnglishMouseEnter(int code)
{
    loadPicture(code, "1");
}

void TfraSubjectList::imgEnglishMouseLeave(int code)
{
    loadPicture(code, "");
    // Leaving restores the normal picture, then UpdateImages marks the chosen one again, so the
    // chosen subject keeps its mark after a hover.
    UpdateImages();
}
