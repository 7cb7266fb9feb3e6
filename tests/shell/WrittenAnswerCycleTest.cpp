// A written answer through the real paper window, end to end: what the box shows after line
// breaks of every kind, spaces that do not break, and more text than the stored row holds, is
// what the stored row and the answer file (read back by the review) hold, and what the upload
// sends of it.
#include "tests/support/CycleFixture.h"
#include "tests/support/PaperWindowInput.h"

#include "client/browse/MyKejian.h"
#include "client/browse/PaperOpenerSeam.h"
#include "client/data/CommonNet.h"
#include "client/data/DataInterface.h"
#include "client/papermodel/WrittenAnswer.h"
#include "client/papers/PreviewBaseFrm.h"
#include "client/review/TestResult.h"
#include "client/shell/Entry.h"
#include "client/shell/MaterialFlow.h"
#include "client/widgets/ClickLabel.h"
#include "client/widgets/RichInsert.h"
#include "platform/base/Ansi.h"
#include "platform/db/Recordset.h"
#include "platform/richcontrols/FillBlankEdit.h"
#include "platform/richcontrols/ImageButton.h"
#include "platform/richview/TextBox.h"
#include "platform/richview/TextEditor.h"
#include "platform/winui/Fonts.h"
#include "tools/testplatform/UploadRoutes.h"

#include <QApplication>
#include <QClipboard>
#include <QTableView>
#include <QTest>

#include <pugixml.hpp>

#include <functional>

// Readable failures for texts.
static void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

using namespace cycles_test;
using namespace paper_input;

namespace {

// What became of the written answer: shown in the box, stored, read back from the answer
// file by the review, and sent.
struct Outcome {
    QString shown;
    QString stored;
    QString reviewed;
    QString sent;
};

class WrittenAnswerCycleTest : public CycleFixture {
protected:
    WrittenAnswerCycleTest()
    {
        winui::installFontSubstitutes();
        shell_testing::linkPictures(dir.path());
        initDataInterface();
        installMaterialFlow();
    }
    ~WrittenAnswerCycleTest() override
    {
        for (const QPointer<QWidget> &w : windows)
            delete w.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        paperOpener() = nullptr;
        finalizeDataInterface();
    }

    // The sample paper with a written question opened from the paper list, answered, its
    // written answer made by `write`, committed, closed offline, reviewed and uploaded.
    Outcome answer(const std::function<void(rv::RichView &page, rv::TextBox &box)> &write)
    {
        Outcome out;
        signIn();
        runDownloadCycle();
        TfrmMyKejian list(STPaper);
        list.show();
        shell_testing::processPending();
        bool found = false;
        for (int r = 0; r < list.qryData.recordCount() && !found; ++r) {
            list.qryData.moveTo(r);
            found = list.qryData.field(QStringLiteral("EP_Title")).asString() == QStringLiteral("示例试卷二");
        }
        EXPECT_TRUE(found);
        list.OnDblClickPaperData(list.FFraData->DBGrid1);
        auto *w = qobject_cast<TFrmPreviewBase *>(list.curTestForm.data());
        EXPECT_TRUE(w);
        if (!w)
            return out;
        windows.push_back(w);
        rv::RichView &page = *w->page();
        const QList<rc::ImageButton *> choices = pageControls<rc::ImageButton>(page, ChoiseName);
        const QList<rc::FillBlankEdit *> blanks = pageControls<rc::FillBlankEdit>(page, FillBlankName);
        const QList<rv::TextBox *> written = pageControls<rv::TextBox>(page, QStringLiteral("UserAnswer"));
        EXPECT_EQ(written.size(), 1);
        if (choices.size() < 2 || blanks.size() < 2 || written.size() != 1)
            return out;
        click(page, choices[1]);
        type(page, blanks[0], QStringLiteral("叶绿体"));
        type(page, blanks[1], QStringLiteral("氧气"));
        rv::TextBox &box = *written[0];
        click(page, &box);
        write(page, box);
        out.shown = box.editor()->text();

        boxes.setAnswer(win::IdOk);
        QTest::mouseClick(w->commitLabel(), Qt::LeftButton);
        EXPECT_EQ(w->PaperMode, 2) << boxes.texts().join('|').toStdString();
        const QPointer<TFrmPreviewBase> guard(w);
        setNetworkCheck([] { return false; });
        QTest::mouseClick(w->closeLabel(), Qt::LeftButton);
        shell_testing::processPending();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        setNetworkCheck([] { return true; });

        out.stored = scalar(QStringLiteral("select UserAnswer from TestDetail where Zkg='2'")).toString();

        TfrmTestResult records;
        records.show();
        shell_testing::processPending();
        EXPECT_EQ(records.adoTestResult.recordCount(), 1);
        records.adoTestResult.moveTo(0);
        if (auto *review = qobject_cast<TFrmPreviewBase *>(records.DisplayCsw())) {
            windows.push_back(review);
            for (rv::TextBox *b : pageControls<rv::TextBox>(*review->page(), QStringLiteral("UserAnswer")))
                out.reviewed = b->editor()->text();
        }

        runUploadCycle();
        const QList<testplatform::Request> posts
            = platform.requests(QString::fromLatin1(testplatform::kUploadPaperPath));
        EXPECT_EQ(posts.size(), 1);
        if (!posts.isEmpty()) {
            // The third question's answer, as the platform loads the posted document.
            const QByteArray data = posts.last().formValue(QStringLiteral("Data")).toUtf8();
            pugi::xml_document doc;
            EXPECT_TRUE(doc.load_buffer(data.constData(), size_t(data.size())));
            QStringList sent;
            for (const pugi::xpath_node &n : doc.select_nodes("/UploadEP/QesList/QesInfo/TestAnswer"))
                sent << QString::fromUtf8(n.node().text().get());
            out.sent = sent.value(2);
        }
        EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
        return out;
    }

    // The stored row and the answer file hold what the box shows, line ends as "\r\n" in
    // the row.
    static void expectStoredAsShown(const Outcome &o)
    {
        EXPECT_EQ(o.stored, QString(o.shown).replace('\n', QStringLiteral("\r\n")));
        EXPECT_EQ(o.reviewed, o.shown);
    }

    std::vector<QPointer<QWidget>> windows;
};

// 300 numbered pieces of 8 bytes each and an end: 1803 characters, under the 2000 the paper
// invites, but 2403 bytes.
QString longAnswer()
{
    QString text;
    for (int i = 1; i <= 300; ++i)
        text += QStringLiteral("第%1字").arg(i, 4, 10, QLatin1Char('0'));
    return text + QStringLiteral("END");
}

void paste(rv::TextBox &box, const QString &text)
{
    QApplication::clipboard()->setText(text);
    QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
}

} // namespace

TEST_F(WrittenAnswerCycleTest, LineBreaksAndNoBreakSpacesAreStoredAndSentAsTheBoxShowsThem)
{
    const Outcome o = answer([](rv::RichView &page, rv::TextBox &box) {
        type(page, &box, QStringLiteral("a"));
        QTest::keyClick(&box, Qt::Key_Return, Qt::ShiftModifier);
        type(page, &box, QStringLiteral("b"));
        paste(box, QStringLiteral("c\u2028d\u00A0e"));
        QTest::keyClick(&box, Qt::Key_Return, Qt::ControlModifier);
        type(page, &box, QStringLiteral("f"));
    });
    EXPECT_EQ(o.shown, QStringLiteral("a\nbc\nd e\nf"));
    expectStoredAsShown(o);
    // The form post sends its document as one line: every CR LF goes, an answer's too.
    EXPECT_EQ(o.sent, QStringLiteral("abcd ef"));
}

// Pasted or typed, as many whole pieces as the stored row holds and not a byte over; a full
// box refuses the rest, also a key.
TEST_F(WrittenAnswerCycleTest, AnAnswerPastedPastTheStoredLimitIsStoredAndSentAsTheBoxShowsIt)
{
    const QString text = longAnswer();
    ASSERT_GT(base::toGb18030(text).size(), kWrittenAnswerBytes);
    const Outcome o = answer([&](rv::RichView &page, rv::TextBox &box) {
        paste(box, text);
        type(page, &box, QStringLiteral("x"));
    });
    EXPECT_EQ(o.shown, text.left(kWrittenAnswerBytes / 8 * 6));
    expectStoredAsShown(o);
    // The upload sends an answer's first 497 characters: those the box shows.
    EXPECT_EQ(o.sent, o.shown.left(497));
}

TEST_F(WrittenAnswerCycleTest, AnAnswerTypedPastTheStoredLimitIsStoredAndSentAsTheBoxShowsIt)
{
    const QString text = longAnswer();
    const Outcome o = answer([&](rv::RichView &page, rv::TextBox &box) { type(page, &box, text + "x"); });
    EXPECT_EQ(o.shown, text.left(kWrittenAnswerBytes / 8 * 6));
    expectStoredAsShown(o);
    // The upload sends an answer's first 497 characters: those the box shows.
    EXPECT_EQ(o.sent, o.shown.left(497));
}
