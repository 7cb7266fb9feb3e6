#pragma once

// The one window in which the client shows a courseware or paper package: plain courseware,
// a new test attempt, the review of a stored result, one wrong question or a remedy paper.
// Openers get it from TFactory, fill the public fields and show it modeless; from then on
// it owns the streams handed to it and frees itself when closed.
//
// The page is built by the show operations through the window's PaperRenderer (first
// format ".csw", second format ".mer", weekly files), which puts answer controls into it;
// its PaperAnswers gives those controls their behaviour and moves first-format answers
// between them and the engine. PaperResults adds the result boxes and the transcript.

#include "client/papermodel/CswType.h"
#include "client/papermodel/DecideScores.h"
#include "client/papermodel/IntSet.h"
#include "client/papermodel/PreviewTypes.h"
#include "client/papermodel/TestBaseObj.h"
#include "client/papers/AnswerControls.h"
#include "client/widgets/RichInsert.h"
#include "platform/richcontrols/ImageList.h"
#include "platform/richview/StyleSheet.h"
#include "platform/win/ExceptionHook.h"
#include "platform/win/Messages.h"

#include <QByteArray>
#include <QFlags>
#include <QStringList>
#include <QTime>
#include <QWidget>
#include <pugixml.hpp>

#include <functional>
#include <memory>

class QDialog;
class QTimer;
class ClickLabel;
class TfrmBackground;
class TExamClock;
class TDownloadCenter;
class CswUnpacked;
class TWeekErrorList;
class PaperRenderer;
class PaperResults;

namespace rv {
class RichView;
class Document;
} // namespace rv

namespace rc {
class IMediaPlayer;
class PictureControl;
class SimpleGraph;
class GraphObject;
class FlashControl;
} // namespace rc

// What a window kind adds to or leaves out of a second-format page; each kind passes its own
// set to the window. The first format decides by column and show type instead.
enum class PaperFeature : unsigned {
    TestEvent = 1u << 0, // an attempt object and one question object per question
    InsertImport = 1u << 1, // the information line above each question and composite child
    HideAnswerAnalysis = 1u << 2, // "answer" and "analysis" elements are not shown
    InsertZGQues = 1u << 3, // written-answer boxes after subjective questions and children
    InsertTranscript = 1u << 4, // the transcript table
    InsertDzxyTip = 1u << 5, // the remedy tip line
    ShowDzxy = 1u << 6, // only the remedy paper's wrong questions
    ShowErrorQues = 1u << 7, // only the one wrong question and its listed children
    ShowWeekError = 1u << 8, // the origin line of each exercise of a weekly file
};
Q_DECLARE_FLAGS(PaperFeatures, PaperFeature)
Q_DECLARE_OPERATORS_FOR_FLAGS(PaperFeatures)

// What every test and review kind shows: the attempt with its question objects, the
// information lines, and no reference answers or explanations until the results.
constexpr PaperFeatures AttemptFeatures
    = PaperFeature::TestEvent | PaperFeature::InsertImport | PaperFeature::HideAnswerAnalysis;

// Collapse an editor's selection after its last item or before its first.
void CaretToEnd(rv::RichView &edit);
void CaretToStart(rv::RichView &edit);

// The wait cursor while the GUI thread waits (another program's lock, at most the database's
// wait), whichever way the wait ends.
struct TWaitCursor {
    TWaitCursor();
    ~TWaitCursor();
    TWaitCursor(const TWaitCursor &) = delete;
    TWaitCursor &operator=(const TWaitCursor &) = delete;
};

// The current-item context of one window: what the package header and the paper's root say
// the item is. Each window keeps its own, so a second window cannot change the subject or
// column the first one saves under.
struct TCurrentItem {
    int grade = 0;
    int subject = 0;
    int column = 0;
    int version = 0;
    QString title;
    QString courceId;
    QString fileId;

    static TCurrentItem fromGlobals();
    void applyToGlobals() const;
};

// Page column and left band for a screen width: the page is at most 1024 wide and centred.
struct PageColumns {
    int page = 0;
    int left = 0;
};
PageColumns PageColumnsFor(int screenWidth);

// Forms the window opens that are built elsewhere; empty ones are skipped.
struct PaperWindowSeams {
    // The basic-test summary for a saved result, shown modally.
    std::function<std::unique_ptr<QDialog>(QWidget *owner, const QString &testId)> createGatherTestResult;
    // The progress window shown while a result is uploaded at closing.
    std::function<std::unique_ptr<QWidget>(QWidget *owner)> createShowProgress;
};
PaperWindowSeams &paperWindowSeams();

// The paper windows below `owner` (every paper window when it is null), closed through their
// own close as the student's would close them: a committed attempt is saved and sent, an
// unfinished one asks first. False when one of them stays open; the rest are left as they are.
// Once the system asked the program to stop, every window closes without asking: a committed
// attempt is saved (and sent later by the upload cycle), an unfinished one is dropped.
bool ClosePaperWindows(QObject *owner = nullptr);
// For an owner that goes without closing (the program ending while it is open): the committed
// attempts in its windows still close, and so are saved; nothing is asked.
void CloseCommittedPaperWindows(QObject *owner);

class TFrmPreviewBase : public QWidget {
    Q_OBJECT
    // The renderer builds the page from most of the window's state; what it reads and fills
    // is too wide to pass as a narrower interface.
    friend class PaperRenderer;

public:
    explicit TFrmPreviewBase(QWidget *owner = nullptr, PaperFeatures features = {});
    ~TFrmPreviewBase() override;

    // --- public fields (the opening contract) ---------------------------------------------
    unsigned ParamNo = 0;
    TDownloadCenter *IDownload = nullptr; // alive only during UploadResults
    win::Handle CallFormHandle = 0;
    QString FPublishDate;
    int PaperMode = 0; // 0 new attempt, 1 review, 2 committed attempt
    std::unique_ptr<QByteArray> CswMemery; // the package bytes
    QByteArray XmlCswMemery; // the paper XML
    std::unique_ptr<QByteArray> UserAnswerMem; // a stored first-format answer file
    int ErrorQesNo = -1;
    TCswShowType CswShowType = cstYaoDian;
    TDuiZhengXiaYao DuiZhengXiaYao;
    TfrmBackground *frmBackground = nullptr; // created on first use, owned
    QString FileId;
    TIntSet ErrorChildQesNo;
    TCswType ct = ctFirst;
    std::unique_ptr<TTestBaseObj> FTestObj; // the second-format attempt; answers() has its controls

    // The package's file name as the opener gives it.
    QString FCurCswFileName;

    // --- virtual operations ------------------------------------------------------------
    virtual void ShowOldResult(int n);
    virtual void SyncOldUserAnswers();
    virtual void ShowOldPaper(QByteArray *stream, const TIntSet &errorSet);
    virtual void UploadResults();
    virtual bool CommitOldPaper();
    virtual void ShowNewPaper(QByteArray *stream, const TIntSet &errorSet);
    virtual void ShowErrorListFile(const QString &fileName);
    virtual void InsertQuestion(rv::RichView &edit, const pugi::xml_node &node);
    virtual bool CommitNewPaper();
    virtual void ShowCswFile();

    // --- answers (kept by PaperAnswers) ------------------------------------------------------
    PaperAnswers &answers() const { return *m_answers; }
    void LockAnswerControls(rv::RichView &edit);
    bool CheckAllAnswered(QString &firstId);
    void SelectQuestion(rv::RichView &edit, int n);
    void CollectGraphLinks(rc::SimpleGraph &graph, int id);
    void RestoreGraphLinks(rc::SimpleGraph &graph, const QStringList &pairs);
    void StopOtherFlash(rc::FlashControl *keep);
    rv::RichView *InsertAnswerBox(rv::RichView &edit, const QString &name);
    rv::RichView *InsertCollectedAnswerBox(rv::RichView &edit, const QString &name, ControlList &collector);
    void ChoiceButtonClick(QWidget *sender);
    void JudgeButtonClick(QWidget *sender);
    void AnswerBoxChange(rv::RichView *box);
    void GraphObjectInit(rc::SimpleGraph *graph, rc::GraphObject *object);
    void ValidateLinks(rc::SimpleGraph *graph);
    void AddLinkClick(rc::SimpleGraph *graph);
    void FlashClick(QWidget *sender);
    void ImgSoundClick(QWidget *sender);
    void N1Click(rc::SimpleGraph *graph);

    // --- toolbar -------------------------------------------------------------------------
    void lblCommitClick();
    void lblCloseClick();

    // --- exam clock and printing -------------------------------------------------------------
    void StartClock();
    void timeKaoShiTimer();
    // The picker's change: the digits show its value again, which does not advance.
    void dtpCurTimeChange();
    QTime clockValue() const { return dtpCurTime; }
    bool clockRunning() const;
    // The digits the clock shows, "HH:mm:ss" with hidden hour digits left out.
    QString clockText() const;
    // True when the system lists a printer; otherwise says so.
    bool CheckPrinter();
    void lblPreviewClick();
    void lblPrintClick();

    // --- result boxes, transcript and score digits (kept by PaperResults) ---------------------
    void InsertOldResults(const QString &xmlFile);
    void InsertNewResults(const QString &xmlFile);
    void InsertGradeImages(rv::RichView &edit);
    void FillTranscriptOld(rv::RichView &edit, bool points);
    void FillTranscriptNew(rv::RichView &edit, bool points);
    void ShowScoreDigits(rv::RichView &edit, int score);
    void InsertTranscriptTable(rv::RichView &edit, bool flag);
    // The unpacked paper XML the result boxes and the weekly collection read.
    QString paperXmlPath() const;

    // Unpacks the package into this window's own folder and reads its paper XML, once; the
    // show operations use what it found. False (with a log record) for a damaged or empty
    // package. The page reads the package's pictures from memory while the files are
    // written behind it; whatever reads the files waits for them (waitForFiles()).
    bool PreparePackage(QString *error = nullptr);
    void waitForFiles() const;

    // --- what tests and the opener look at ------------------------------------------------
    rv::RichView *page() const { return rvePreview; }
    win::Handle handle() const { return m_handle; }
    const TCurrentItem &currentItem() const { return m_item; }
    // The window's own unpack folder (program folder, "PreviewTemp", this window's name).
    QString previewFolder() const;
    QString folderName() const
    {
        waitForFiles();
        return FolderName;
    }
    const QStringList &typeEntries() const { return typeList; }
    const QStringList &testBeginEntries() const { return testBegin; }
    const QStringList &testEndEntries() const { return testEnd; }
    TDecideScores &scores() { return *FScores; }
    bool allowCommit() const { return FAllowCommit; }
    ClickLabel *commitLabel() const { return lblCommit; }
    ClickLabel *closeLabel() const { return lblClose; }
    QWidget *leftBand() const { return Panel4; }
    QWidget *pageColumn() const { return Panel1; }
    rc::IMediaPlayer &mediaPlayer() const { return *MediaPlayer1; }
    void setMediaPlayer(std::unique_ptr<rc::IMediaPlayer> player);
    const rc::PictureControl &soundTemplate() const { return *ImgSound; }
    // The page width step of showing, for a given screen width.
    void applyPageWidth(int screenWidth);

protected:
    // What this kind adds to a second-format page.
    PaperFeatures FFeatures;
    bool has(PaperFeature f) const { return FFeatures.testFlag(f); }

    QStringList typeList;
    QStringList testBegin;
    QStringList testEnd;
    std::unique_ptr<TDecideScores> FScores;
    bool FAllowCommit = true;
    QString FolderName;

    // Saves a committed attempt: the first-format engine or the second-format attempt. True
    // once its rows are stored (TestID names them); false when they were kept for later or
    // refused, and the student was told.
    virtual bool SaveCommittedAttempt(QString &TestID);
    // Whether the newest version of the committed attempt is on disk.
    bool committedAttemptKept() const;
    // Keeps the attempt of a test on disk as it stands now (PendingAttempt.h): at the commit
    // as soon as it is scored, again once the weekly rows joined it, and when the student
    // changes its self-score. False when the disk refused it.
    bool keepAttempt();
    void keepCommittedAttempt();
    // The student is told that the disk kept the attempt, or its weekly files, from being
    // written: nothing is saved yet, and the close tries again.
    void tellDiskRefused(bool kept);
    // The weekly files a refused write left are written again (their row joins the attempt
    // when join is true); true when none is left.
    bool writeWeekLeft(bool join);
    // The weekly files of the commit that the disk refused, kept until written.
    std::unique_ptr<TWeekErrorList> m_weekLeft;
    // What the first-format engine saves of this window.
    void fillScoresWindowInfo();

    // The review of a stored attempt, shared by the review windows. The first format: the
    // paper, its standard answers and the result boxes. The second format: the paper with the
    // attempt's answers and result boxes of the attempt testId (a TestResult.PKID); false
    // when no attempt record was made.
    void ShowStoredOldPaper();
    bool ShowStoredNewPaper(const QString &testId);

    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

    // The steps of closing: true when the window may close.
    bool FormCloseQuery();
    void FormShow();

    // --- rendering (kept by PaperRenderer) --------------------------------------------------
    PaperRenderer &renderer() const { return *m_renderer; }
    // Reads the standard answers of the first-format page shown and adds its result boxes.
    void showOldResultsOfPage();
    bool IsErrorQuestion(int n) const { return n == ErrorQesNo; }
    bool InDzxyErrorSet(long long n) const { return DuiZhengXiaYao.ErrorQesRec.contains(n); }
    bool isTestColumn() const;

    // The clock's face and digits, built on first StartClock.
    std::unique_ptr<TExamClock> m_clock;

    rv::RichView *rvePreview = nullptr;
    rv::StyleSheetPtr rvs;
    rv::StyleSheetPtr rvs2;
    rv::StyleSheetPtr rvsStudentAnswer;
    rc::ImageList ilChoise {QSize(22, 22)};
    rc::ImageList ilPanDuan {QSize(32, 32)};
    rc::PictureControl *ImgSound = nullptr;
    std::unique_ptr<rc::IMediaPlayer> MediaPlayer1;
    QTimer *timeKaoShi = nullptr;
    QTime dtpCurTime {0, 0, 0};

    QWidget *Panel1 = nullptr;
    QWidget *Panel3 = nullptr;
    QWidget *Panel4 = nullptr;
    QWidget *Panel6 = nullptr;
    QWidget *Panel7 = nullptr;
    QWidget *Panel8 = nullptr;
    ClickLabel *lblPreview = nullptr;
    ClickLabel *lblPrint = nullptr;
    ClickLabel *lblCommit = nullptr;
    ClickLabel *lblClose = nullptr;

    TCurrentItem m_item;

private:
    void FormCreate();
    void buildLayout();
    void buildImageLists();
    static void removeStalePreviewFolders();
    // A picture of the package held in memory, when `folder` is the package's folder.
    const QByteArray *packagePicture(const QString &folder, const QString &name) const;
    // Waits for the package's files and lets it go, before its folder is emptied.
    void releasePackage();

    std::unique_ptr<CswUnpacked> m_unpacked;
    std::unique_ptr<PaperRenderer> m_renderer;
    std::unique_ptr<PaperResults> m_results;
    std::unique_ptr<PaperAnswers> m_answers;
    win::Handle m_handle = 0;
    int m_serial = 0;
    bool m_shown = false;
    bool m_prepared = false;
    bool m_closing = false;
    QString m_packageError;
};
