/*
 * Comprehensive test window. A transcript table at the top of the page is filled in two passes:
 * points when the paper is shown, the rest after each commit. The constructor moves the page into
 * a vertical splitter below a hidden second view. A click on lblDiv copies the current document
 * into that view and locks it; closeSplitView empties and hides it again. AfterCommit closes the
 * split view on every commit.
 */
#include "client/papers/PreviewCompreTestFrm.h"

#include "client/widgets/ClickLabel.h"
#include "platform/richcontrols/Control.h"
#include "platform/richview/Document.h"
#include "platform/richview/RichView.h"
#include "platform/win/ExceptionHook.h"

#include <QLayout>
#include <QSplitter>

namespace {

const QString SplitCaption = QStringLiteral("分屏显示");
const QString JoinCaption = QStringLiteral("合并");
constexpr quint32 DivColor = 15503361;
constexpr quint32 DivHover = 0xFFBA00;

// The colour is given as BGR and converted by rc::colorFromBgr; the label fills its background
// only because the constructor sets autoFillBackground before the first call.
void paintLabel(QLabel *l, quint32 bgr)
{
    QPalette pal = l->palette();
    pal.setColor(QPalette::Window, rc::colorFromBgr(bgr));
    pal.setColor(QPalette::WindowText, Qt::white);
    l->setPalette(pal);
}

} // namespace

TFrmPreviewCompreTest::TFrmPreviewCompreTest(QWidget *owner)
    : TFrmPreviewTestBase(owner, AttemptFeatures | PaperFeature::InsertZGQues | PaperFeature::InsertTranscript)
{
    // The page's frame holds a splitter: the second view on top, the page below it.
    QLayout *frame = Panel6->layout();
    // The page leaves the frame's layout first, so the layout keeps no item for a widget the
    // splitter now owns.
    frame->removeWidget(rvePreview);
    Splitter1 = new QSplitter(Qt::Vertical, Panel6);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(10);
    // Neither pane can be dragged down to zero height.
    Splitter1->setChildrenCollapsible(false);
    rvePreview2 = new rv::RichView(Splitter1);
    rvePreview2->setObjectName(QStringLiteral("rvePreview2"));
    rvePreview2->setStyles(rvs);
    rvePreview2->setMargins(40, 60, 40, 60);
    rvePreview2->setItemHintsShown(true);
    // The background is taken again on each open in lblDivClick, not only here.
    rvePreview2->setBackgroundPicture(rvePreview->backgroundPicture());
    // Hidden until the label is clicked; splitShown reads this hidden state, so it is the only
    // record of whether the split is open.
    rvePreview2->hide();
    Splitter1->addWidget(rvePreview2);
    Splitter1->addWidget(rvePreview);
    frame->addWidget(Splitter1);

    lblDiv = new ClickLabel(SplitCaption, Panel7);
    lblDiv->setObjectName(QStringLiteral("lblDiv"));
    lblDiv->setGeometry(528, 25, 70, 37);
    lblDiv->setAlignment(Qt::AlignCenter);
    lblDiv->setFont(rc::pageFont(QStringLiteral("微软雅黑"), 10, true));
    lblDiv->setAutoFillBackground(true);
    paintLabel(lblDiv, DivColor);
    connect(lblDiv, &ClickLabel::entered, this, [this] { paintLabel(lblDiv, DivHover); });
    connect(lblDiv, &ClickLabel::left, this, [this] { paintLabel(lblDiv, DivColor); });
    connect(lblDiv, &ClickLabel::clicked, this, [this] { win::guardEvent(this, [this] { lblDivClick(); }); });
}

// The stream and error set are ignored; passing true fills the transcript points as soon as the
// paper is shown.
void TFrmPreviewCompreTest::ShowOldPaper(QByteArray *, const TIntSet &)
{
    // The comprehensive test reads every standard answer.
    ShowOldTestPaper(TIntSet(), true);
}

void TFrmPreviewCompreTest::ShowNewPaper(QByteArray *stream, const TIntSet &errorSet)
{
    ShowNewTestPaper(stream, errorSet);
}

bool TFrmPreviewCompreTest::CommitOldPaper()
{
    return CommitOldTest(TTestKind::Compre);
}

bool TFrmPreviewCompreTest::CommitNewPaper()
{
    return CommitNewTest(TTestKind::Compre);
}

void TFrmPreviewCompreTest::AfterOldResults()
{
    // The second transcript pass, after the scores; the point pass ran when ShowOldTestPaper was
    // called with true.
    FillTranscriptOld(*rvePreview, false);
}

void TFrmPreviewCompreTest::AfterNewResults()
{
    // The point pass ran in ShowNewTestPaper, because this kind is built with InsertTranscript.
    FillTranscriptNew(*rvePreview, false);
}

void TFrmPreviewCompreTest::AfterCommit()
{
    // Runs on every successful commit of either format, so the split view is closed whenever
    // results are shown.
    closeSplitView();
}

bool TFrmPreviewCompreTest::splitShown() const
{
    return !rvePreview2->isHidden();
}

void TFrmPreviewCompreTest::lblDivClick()
{
    if (splitShown()) {
        closeSplitView();
        return;
    }
    rvePreview2->setBackgroundPicture(rvePreview->backgroundPicture());
    rvePreview2->show();
    // The second view gets 300 pixels and the page the rest, less the 10-pixel handle: a 700-pixel
    // splitter gives 300 and 390. max keeps the page at 1 pixel or more when the splitter is under
    // 311 pixels.
    Splitter1->setSizes({300, std::max(1, Splitter1->height() - 310)});
    // The page is copied item by item, controls included; the user's clipboard is left alone.
    rvePreview2->setReadOnly(false);
    // Editing is allowed only while the copy is made, formatted and locked; the view is set back
    // to read-only afterwards.
    rvePreview2->document().copyFrom(rvePreview->document());
    rvePreview2->format();
    // Set after format, so the copy opens at the place the page shows.
    rvePreview2->setScrollPosition(rvePreview->scrollPosition());
    // The copied answer controls are locked, so answers can only be given on the page below.
    LockAnswerControls(*rvePreview2);
    rvePreview2->setReadOnly(true);
    lblDiv->setText(JoinCaption);
}

void TFrmPreviewCompreTest::closeSplitView()
{
    // Read-only is lifted for the clear, as in lblDivClick; the hidden view stays editable until
    // the next open sets it again.
    rvePreview2->setReadOnly(false);
    rvePreview2->document().clear();
    rvePreview2->format();
    rvePreview2->hide();
    lblDiv->setText(SplitCaption);
}
