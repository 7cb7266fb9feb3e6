/*
 * Weekly wrong-question window, which shows the week's file in the format ct names. The second
 * format goes through the base's ShowErrorListFile, then at once reviews the attempt object and
 * fills its result boxes. The first format is inflated and rendered here by RenderWeekErrorXml,
 * exercise by exercise; typeList and testBegin record each exercise's type-id and first item.
 * ShowOldResult then scores the stored answers against that page, locks it and selects question
 * ErrorQesNo.
 */
#include "client/papers/PreviewWeekErrorFrm.h"

#include "client/data/Common.h"
#include "client/data/CompressedXml.h"
#include "client/data/DataInterface.h"
#include "client/papermodel/PaperXml.h"
#include "client/papers/PageStyles.h"
#include "client/papers/PaperRenderer.h"
#include "client/widgets/ClickLabel.h"
#include "client/widgets/RichInsert.h"
#include "platform/base/ProgramDir.h"
#include "platform/richcontrols/MediaPlayer.h"
#include "platform/richview/RichView.h"

#include <QBuffer>
#include <QFileInfo>

#include <stdexcept>

namespace {

const QString WeekFileFailure = QStringLiteral("读取周错题记录文件失败");
const QString Signature = QStringLiteral("澜岫学苑编审部");

} // namespace

TFrmPreviewWeekError::TFrmPreviewWeekError(QWidget *owner)
    : TFrmPreviewBase(owner, AttemptFeatures | PaperFeature::InsertZGQues | PaperFeature::ShowWeekError)
{
}

void TFrmPreviewWeekError::ShowCswFile()
{
    if (ct == ctSecond) {
        ShowErrorListFile(WeekErrorFileName);
        return;
    }
    // On failure the results step is skipped, and the page stays as RenderWeekErrorXml left it.
    if (!RenderWeekErrorXml(WeekErrorFileName)) {
        ShowInfoBox(handle(), WeekFileFailure, QStringLiteral("提示"));
        return;
    }
    showOldResultsOfPage();
}

bool TFrmPreviewWeekError::RenderWeekErrorXml(const QString &fileName)
{
    // The lists are emptied first, because renderExercise only appends to them.
    typeList.clear();
    testBegin.clear();
    testEnd.clear();
    const bool ok = BuildPageGuarded(*rvePreview, QStringLiteral("RenderWeekErrorXml"), [&](QString &error) {
        renderer().clearPage();
        const QString path = base::fileSystemPath(fileName);
        // The pictures and media of the exercises were copied beside the file.
        FolderName = QFileInfo(path).absolutePath() + QLatin1Char('/');
        XmlCswMemery.clear();
        QBuffer inflated(&XmlCswMemery);
        // Showing a damaged weekly file leaves it alone: the next commit keeps it aside.
        if (path.isEmpty() || !DecompressFileToStream(path, inflated, DamagedFile::Keep)) {
            error = QStringLiteral("cannot read the weekly file \"%1\"").arg(fileName);
            return false;
        }
        pugi::xml_document xml;
        if (LoadPaperXml(xml, XmlCswMemery, &error) != PaperLoadStatus::Ok) {
            // When LoadPaperXml left no message, a generic one naming the file is used.
            if (error.isEmpty())
                error = QStringLiteral("the weekly file \"%1\" holds no exercises").arg(fileName);
            return false;
        }
        renderer().InsertTitle(QFileInfo(path).completeBaseName());
        for (const pugi::xml_node &entry : PaperEntries(xml)) {
            // Headings are rendered but not added to typeList or testBegin, so those lists hold
            // exercises only.
            if (IsSectionHeading(entry)) {
                renderer().renderHeading(entry);
                continue;
            }
            renderExercise(entry);
        }
        renderer().AppendTrailingText(*rvePreview, Signature);
        return true;
    });
    if (!ok) {
        // Nothing of a half-read file stays behind for the answers to be read against.
        XmlCswMemery.clear();
        typeList.clear();
        testBegin.clear();
        testEnd.clear();
    }
    // Scrolled to the top and made read-only whether or not the render succeeded.
    rvePreview->scrollToTop();
    rvePreview->setReadOnly(true);
    return ok;
}

void TFrmPreviewWeekError::renderExercise(const pugi::xml_node &entry)
{
    rv::Document &doc = rvePreview->document();
    const PaperQuestionAttrs a = ReadQuestionAttrs(entry);
    // The id must parse as an integer, because it also tags the separator after the exercise; a
    // type "3" with id "12" adds "3-12" to typeList.
    const std::optional<qint32> tag = ParsePaperInteger(a.id);
    if (!tag)
        throw std::runtime_error(QStringLiteral("exercise id \"%1\" is not a number").arg(a.id).toStdString());
    typeList << a.type + QLatin1Char('-') + a.id;
    // The item number is taken before anything of the exercise is inserted, so it marks where the
    // exercise begins.
    testBegin << QString::number(doc.currentItemNo());

    // Each content element becomes an analysis-styled source line, inserted at the end of the
    // document and followed by two line breaks.
    for (const pugi::xml_node &content : ChildrenNamed(entry, "content")) {
        CaretToEnd(*rvePreview);
        doc.setCurrentTextStyle(tsAnalysis);
        doc.insertText(PaperRenderer::contentSourceLine(content, false), tsAnalysis);
        doc.applyParaStyle(psParagraph);
        doc.insertLineBreak();
        doc.insertLineBreak();
    }
    renderer().AppendQuestionAttrs(*rvePreview, a.difficulty, a.import, a.level, a.point);

    renderer().renderOldEntryBody(entry, a, false);
    renderer().InsertSeparator(*tag);
}

void TFrmPreviewWeekError::ShowErrorListFile(const QString &fileName)
{
    TFrmPreviewBase::ShowErrorListFile(fileName);
    // Without an attempt object only the base's page remains, unlocked and without result boxes.
    if (!FTestObj)
        return;
    // The answers are read from the controls, reviewed, and written back before the result boxes
    // are inserted, so the controls show the reviewed state.
    answers().controls().Read(*FTestObj);
    FTestObj->ReviewTest2();
    answers().controls().Write(*FTestObj);
    InsertNewResults(paperXmlPath());
    CaretToStart(*rvePreview);
    rvePreview->setReadOnly(true);
    LockAnswerControls(*rvePreview);
}

void TFrmPreviewWeekError::ShowOldResult(int)
{
    // Stored answers are loaded only when UserAnswerMem is set; otherwise the scores keep what
    // they hold before the sync with the page.
    if (UserAnswerMem)
        FScores->GetUserAnswerFromStream(*UserAnswerMem);
    SyncOldUserAnswers();
    FScores->CalculateScores();
    // The result boxes are placed against the weekly file rather than paperXmlPath.
    InsertOldResults(WeekErrorFileName);
    LockAnswerControls(*rvePreview);
    CaretToEnd(*rvePreview);
    rvePreview->selectCurrentLine();
    rvePreview->scrollToTop();
    // The final selection moves to question ErrorQesNo after the scroll to the top.
    SelectQuestion(*rvePreview, ErrorQesNo);
}
