/*
 * Lets a student ask teachers questions and browse the questions asked so far. PageControl1 holds
 * two pages: a list page, whose grid frame is rebuilt on every visit from the current user's
 * Questions rows, and an asking page with a subject, text and an optional picture. Submitting
 * validates the input with checkQuestion and copies the picture with storeAskPicture. It then
 * inserts a row with status 0 and calls the uploadStarter hook if one is set. Double-clicking a
 * row shows it in TfrmQuestionContent and turns a replied question into a read one. The delete
 * label is moved onto each new grid frame.
 */
#include "client/review/Question.h"

#include "client/data/Common.h"
#include "client/data/DM.h"
#include "client/data/Global.h"
#include "client/data/WindowMessages.h"
#include "client/review/QuestionContent.h"
#include "client/review/ReviewOpener.h"
#include "client/review/ShowPic.h"
#include "client/widgets/ClickLabel.h"
#include "client/widgets/FormLook.h"
#include "platform/base/Ansi.h"
#include "platform/base/Clock.h"
#include "platform/base/JetDate.h"
#include "platform/base/ProgramDir.h"
#include "platform/base/SafePath.h"
#include "platform/db/SqlText.h"
#include "platform/richcontrols/XmlTextEntry.h"
#include "platform/win/ExceptionHook.h"
#include "platform/win/MessageBox.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The colour of the selected tab label and of the other tab label. kActiveTab is also used for the
// submit label.
constexpr quint32 kActiveTab = 90609;
constexpr quint32 kOtherTab = 1358204;
// checkQuestion measures this limit in bytes of the ANSI text. kMaxMemoChars is enforced while
// typing.
constexpr int kMaxAnsiBytes = 1000;
constexpr int kMaxMemoChars = 2000;

void info(const QString &text)
{
    // The notice has no owner window.
    ShowInfoBox(0, text, QStringLiteral("提示"));
}

ClickLabel *actionLabel(const QString &text, QWidget *parent, const QRect &geometry, quint32 colour)
{
    // Builds a centred label with white text on a filled background and a hand cursor; callers
    // connect its clicked signal themselves.
    auto *l = new ClickLabel(text, parent);
    l->setGeometry(geometry);
    l->setAlignment(Qt::AlignCenter);
    l->setAutoFillBackground(true);
    QPalette pal = l->palette();
    pal.setColor(QPalette::Window, look::tcolor(colour));
    pal.setColor(QPalette::WindowText, Qt::white);
    l->setPalette(pal);
    l->setCursor(Qt::PointingHandCursor);
    return l;
}

// Only letters, digits, "_" and "-" of a name that came from the platform.
QString safePart(const QString &s)
{
    QString out;
    for (const QChar c : s)
        out += (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('_') || c == QLatin1Char('-')
            ? c
            : QLatin1Char('_');
    return out;
}

} // namespace

QVector<ListColumn> TfraQuestionDataList::columnList() const
{
    return {
        {QStringLiteral("Subject1"), QStringLiteral("科目"), 100},
        {QStringLiteral("AskDate"), QStringLiteral("提问时间"), 150, true, false, true},
        {QStringLiteral("AnswerDate"), QStringLiteral("回复时间"), 150, true, false, true},
        {QStringLiteral("quesStatus"), QStringLiteral("状态"), 80},
        {QStringLiteral("TeacherName"), QStringLiteral("老师"), 80, false},
        {QStringLiteral("Topic"), QStringLiteral("主题"), 80, false},
        {QStringLiteral("Grade"), QString(), 0, false},
        {QStringLiteral("Version"), QString(), 0, false},
        {QStringLiteral("ColumnType"), QString(), 0, false},
        {QStringLiteral("VisitTimes"), QString(), 0, false},
        {QStringLiteral("LastVisitTime"), QString(), 0, false},
        {QStringLiteral("cswFileVersion"), QString(), 0, false},
    };
}

std::function<void()> &TfrmQuestion::uploadStarter()
{
    // A function-local static, so all forms share one hook. It is empty until something assigns
    // it, and RzBmpButton2Click checks for that before calling.
    static std::function<void()> start;
    return start;
}

std::function<QString(QWidget *)> &TfrmQuestion::pictureChooser()
{
    // Assigning through the returned reference replaces the dialog for every form. btnSelectClick
    // treats an empty function as a cancelled choice.
    static std::function<QString(QWidget *)> choose = [](QWidget *owner) {
        return QFileDialog::getOpenFileName(owner, QString(), QString(),
            QStringLiteral("All (*.png;*.gif;*.png;*.jpg;*.jpeg;*.bmp;*.tif;*.tiff;*.ico;*.emf;*.wmf) (*.png *.png "
                           "*.jpg *.jpeg *.bmp);;Portable network graphics (AlphaControls) (*.png) (*.png);;JPEG "
                           "Image File (*.jpg) (*.jpg);;JPEG Image File (*.jpeg) (*.jpeg);;Bitmaps (*.bmp) (*.bmp)"));
    };
    return choose;
}

TfrmQuestion::TfrmQuestion(QWidget *owner)
    : RecordForm(owner, QStringLiteral("老师答疑"), QStringLiteral("        我要提问"), 619, 35)
{
    setFont(look::font(QStringLiteral("微软雅黑"), 13));
    lblMyQes = actionLabel(QStringLiteral("我的问题"), pnlTop2, QRect(11, 0, 100, 35), kActiveTab);
    lblMyAsk = actionLabel(QStringLiteral("我要提问"), pnlTop2, QRect(118, 0, 100, 35), kOtherTab);
    for (QLabel *l : {lblMyQes, lblMyAsk})
        l->setFont(look::font(QStringLiteral("黑体"), 16, true));
    connect(static_cast<ClickLabel *>(lblMyQes), &ClickLabel::clicked, this,
        [this] { win::guardEvent(this, [this] { lblMyQesClick(); }); });
    connect(static_cast<ClickLabel *>(lblMyAsk), &ClickLabel::clicked, this,
        [this] { win::guardEvent(this, [this] { lblMyAskClick(); }); });

    PageControl1 = new QStackedWidget(this);
    PageControl1->setGeometry(7, 105, 883, 509);
    TabSheet1 = new QWidget;
    auto *l1 = new QVBoxLayout(TabSheet1);
    l1->setContentsMargins(0, 0, 0, 0);
    // pnlClient is moved into the first page, so grid frames added to its layout appear on the
    // list page.
    pnlClient->setParent(TabSheet1);
    l1->addWidget(pnlClient);
    TabSheet2 = look::colourPanel(nullptr, Qt::white);
    PageControl1->addWidget(TabSheet1);
    PageControl1->addWidget(TabSheet2);

    auto label = [this](const QString &text, int x, int y) {
        auto *l = new QLabel(text, TabSheet2);
        l->move(x, y);
    };
    label(QStringLiteral("科  目"), 170, 44);
    label(QStringLiteral("内  容"), 170, 101);
    label(QStringLiteral("上传图片"), 170, 331);
    cbbSubject = new QComboBox(TabSheet2);
    cbbSubject->setGeometry(247, 40, 431, 28);
    cbbSubject->setMaxVisibleItems(9);
    memContent = new QPlainTextEdit(TabSheet2);
    memContent->setGeometry(247, 97, 431, 203);
    rc::keepXmlText(memContent);
    // Text over the limit is cut back to its first kMaxMemoChars characters; for example, pasting
    // 2500 keeps 2000. The setPlainText call fires this handler once more, but the text is then
    // within the limit.
    connect(memContent, &QPlainTextEdit::textChanged, this, [this] {
        const QString t = memContent->toPlainText();
        if (t.size() > kMaxMemoChars)
            memContent->setPlainText(t.left(kMaxMemoChars));
    });
    edtPic = new QLineEdit(TabSheet2);
    edtPic->setGeometry(247, 327, 431, 26);
    edtPic->setReadOnly(true);
    lblSearch = actionLabel(QStringLiteral("选择图片"), TabSheet2, QRect(687, 327, 65, 26), 15503361);
    Label2 = actionLabel(QStringLiteral("预览图片"), TabSheet2, QRect(758, 327, 65, 26), 15503361);
    Label1 = actionLabel(QStringLiteral("提    交"), TabSheet2, QRect(400, 390, 100, 30), kActiveTab);
    connect(lblSearch, &ClickLabel::clicked, this, [this] { win::guardEvent(this, [this] { btnSelectClick(); }); });
    connect(Label2, &ClickLabel::clicked, this, [this] { win::guardEvent(this, [this] { btnPreviewClick(); }); });
    connect(Label1, &ClickLabel::clicked, this, [this] { win::guardEvent(this, [this] { RzBmpButton2Click(); }); });

    // The delete label starts without a parent; lblMyQesClick places it on each new grid frame.
    lab = actionLabel(QStringLiteral("删  除"), nullptr, QRect(360, 10, 100, 26), 15503361);
    connect(lab, &ClickLabel::clicked, this, [this] { win::guardEvent(this, [this] { btDeleteClick(); }); });
}

TfrmQuestion::~TfrmQuestion()
{
    // The delete button lives on the list frame, which may be gone already.
    if (!lab->parent())
        delete lab;
}

void TfrmQuestion::FormShow()
{
    // Subjects are filled in before the list page is shown.
    LoadSubjects();
    lblMyQesClick();
}

void TfrmQuestion::LoadSubjects()
{
    cbbSubject->clear();
    // This extra item sits at index 0, and the subject names follow from index 1. The insert
    // stores the combo index as Subject1 and the item text as TeacherName.
    cbbSubject->addItem(QStringLiteral("其它"));
    // If no subject list is returned, only the extra item remains.
    for (const QString &s : GetSubjectNameList(3).value_or(QStringList()))
        cbbSubject->addItem(s);
    cbbSubject->setCurrentIndex(0);
}

void TfrmQuestion::setTabColours(bool myQuestions)
{
    const auto paint = [](QLabel *l, quint32 colour) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::Window, look::tcolor(colour));
        l->setPalette(pal);
    };
    paint(lblMyQes, myQuestions ? kActiveTab : kOtherTab);
    paint(lblMyAsk, myQuestions ? kOtherTab : kActiveTab);
}

void TfrmQuestion::lblMyQesClick()
{
    PageControl1->setCurrentWidget(TabSheet1);
    setTabColours(true);
    // The label is detached first because LoadDataFrame deletes the old frame, and Qt would delete
    // the label along with it. Reparenting hides a widget, so show() is needed afterwards.
    lab->setParent(nullptr);
    LoadDataFrame();
    RefreshData();
    lab->setParent(FFraData->pnlPage);
    lab->setGeometry(360, 10, 100, 26);
    lab->show();
    lab->raise();
}

void TfrmQuestion::lblMyAskClick()
{
    PageControl1->setCurrentWidget(TabSheet2);
    setTabColours(false);
}

void TfrmQuestion::LoadDataFrame()
{
    delete FFraData;
    FFraData = new TfraQuestionDataList(pnlClient, &ads, 10, [this](QObject *s) { OndblClick(s); });
    pnlClient->layout()->addWidget(FFraData);
    FFraData->show();
}

void TfrmQuestion::RefreshData()
{
    // The user id is quoted into the text and rows come newest first. An open failure throws,
    // which leaves the grid unloaded.
    if (!ads.open(frmDM->con1,
            QStringLiteral("select * from Questions where UserId=%1 order by AskDate Desc")
                .arg(db::sqlQuoted(g_CurUserId.get()))))
        throw std::runtime_error(ads.lastError().toStdString());
    FFraData->InitData();
}

QString TfrmQuestion::checkQuestion(const QString &userId, int subjectIndex, const QString &text)
{
    // The first refusal found wins, so the checks run in this order.
    if (userId == QLatin1String("GGV_DEMO"))
        return QStringLiteral("请先登录！");
    // The combo is reset to -1 after a successful submit, so the next question is refused here
    // until a subject is picked.
    if (subjectIndex < 0)
        return QStringLiteral("请选择科目！");
    const QString t = text.trimmed();
    if (t.isEmpty())
        return QStringLiteral("请输入你要提问的内容！");
    // The trimmed text is measured in ANSI bytes. For example, 1000 ASCII letters pass and 1001
    // are refused.
    if (base::toAnsi(t).size() > kMaxAnsiBytes)
        return QStringLiteral("提问的内容不能超过1000，汉字不能超过500！");
    return QString();
}

QString TfrmQuestion::storeAskPicture(
    const QString &picture, const QString &platformUserId, const QDateTime &now, QString *error)
{
    // The user id and the extension come from outside: only plain characters go into the name.
    const QString user = safePart(platformUserId);
    // For user "ab/c" and picture x.JPG, the relative name is
    // Question\ab_c\<yyyyMMdd>\Ask\ab_c_<yyyyMMddhhmmss>.JPG. The suffix keeps its case, and a
    // picture without a suffix gets no dot.
    const QString folder = QStringLiteral("Question\\") + user + QLatin1Char('\\')
        + now.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("\\Ask\\");
    const QString ext = safePart(QFileInfo(picture).suffix());
    const QString name = user + QLatin1Char('_') + now.toString(QStringLiteral("yyyyMMddhhmmss"))
        + (ext.isEmpty() ? QString() : QLatin1Char('.') + ext);
    const QString relative = folder + name;
    if (!base::isSafeRelativeName(relative)) {
        *error = QStringLiteral("拷贝上传图片失败，请重试！");
        return QString();
    }
    // The stored relative path keeps backslashes; only the copy target uses forward slashes under
    // the program folder.
    const QString target = base::programDir() + QLatin1Char('/') + QString(relative).replace('\\', '/');
    if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
        *error = QStringLiteral("创建保存图片路径失败，请重试！");
        return QString();
    }
    // QFile::copy does not overwrite an existing file, so any file already at the target is
    // removed first.
    QFile::remove(target);
    if (!QFile::copy(picture, target)) {
        *error = QStringLiteral("拷贝上传图片失败，请重试！");
        return QString();
    }
    return relative;
}

bool TfrmQuestion::RzBmpButton2Click()
{
    // Fcommitting blocks a second submit while one is running. Reset clears it on every return and
    // on an exception.
    if (Fcommitting)
        return false;
    Fcommitting = true;
    struct Reset {
        bool &flag;
        ~Reset() { flag = false; }
    } reset {Fcommitting};

    const QString refusal = checkQuestion(g_CurUserId.get(), cbbSubject->currentIndex(), memContent->toPlainText());
    if (!refusal.isEmpty()) {
        info(refusal);
        // Focus goes back to the text only for refusals about the text itself.
        if (refusal != QLatin1String("请先登录！") && refusal != QLatin1String("请选择科目！"))
            memContent->setFocus();
        return false;
    }
    const QDateTime now = base::now();
    QString attach;
    const QString picture = edtPic->text();
    // A path that is not an existing file is ignored, and the question is stored without an
    // attachment.
    if (!picture.isEmpty() && QFileInfo(picture).isFile()) {
        QString error;
        attach = storeAskPicture(picture, g_UserInfo.get().g_UserId, now, &error);
        if (attach.isEmpty()) {
            info(error);
            return false;
        }
    }
    QString ask = memContent->toPlainText();
    // Line ends are normalised in two steps, CRLF to LF and then LF to CRLF, so mixed input such
    // as "a\r\nb\nc" becomes "a\r\nb\r\nc".
    ask.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace('\n', QStringLiteral("\r\n"));
    const int rows = frmDM->con1.execute(
        QStringLiteral("insert into questions(UserId,Subject1,TeacherName, Ask,AskDate, quesStatus, QuestionType, "
                       "AskAttach)values(:UserId, :Subject, :TeacherName, :Ask, :AskDate, 0, 0, :AskAttach)"),
        {{QStringLiteral(":UserId"), g_CurUserId.get()}, {QStringLiteral(":Subject"), cbbSubject->currentIndex()},
            {QStringLiteral(":TeacherName"), cbbSubject->currentText()}, {QStringLiteral(":Ask"), ask},
            {QStringLiteral(":AskDate"), now}, {QStringLiteral(":AskAttach"), attach}});
    // A negative row count means the insert failed; the form is left as it was, so the student can
    // retry.
    if (rows < 0) {
        info(QStringLiteral("提交错误，请确定输入是否合法！") + frmDM->con1.lastError());
        return false;
    }
    // The question is stored; a cycle that cannot start now sends it with the next one, so
    // the student is not asked to submit it again.
    try {
        if (const auto &start = uploadStarter())
            start();
    } catch (const std::exception &e) {
        // An exception from the upload hook is only reported, and the submit still counts as a
        // success.
        win::reportException(QString::fromLatin1(metaObject()->className()), QString::fromLocal8Bit(e.what()));
    }
    info(QStringLiteral("提交成功！"));
    memContent->clear();
    edtPic->clear();
    cbbSubject->setCurrentIndex(-1);
    return true;
}

void TfrmQuestion::btnSelectClick()
{
    // A cancelled or empty choice keeps the path that was chosen before.
    const QString file = pictureChooser() ? pictureChooser()(this) : QString();
    if (!file.isEmpty())
        edtPic->setText(file);
}

void TfrmQuestion::btnPreviewClick()
{
    if (!edtPic->text().isEmpty() && QFileInfo(edtPic->text()).isFile()) {
        // The preview is modal and opens only for an existing file.
        TfrmShowPic pic(this);
        pic.FPicName = edtPic->text();
        pic.exec();
    } else {
        info(QStringLiteral("请先选择图片！"));
    }
}

void TfrmQuestion::btDeleteClick()
{
    // Deleting needs an open data set with a current row. After confirmation, a failed removal
    // throws and the list is not refreshed.
    if (!ads.isOpen() || ads.recNo() < 0)
        return;
    if (win::messageBox({QStringLiteral("你确定要删除选定的记录吗?"), QStringLiteral("提示"), win::MbIcon::Information,
            win::MbButtons::YesNo})
        != win::IdYes)
        return;
    QString error;
    if (!ads.removeCurrent(&error))
        throw std::runtime_error(error.toStdString());
    RefreshData();
}

// Maps the stored quesStatus codes 0 to 3 to their captions. Any other code, including the -99
// that ShowQuestionContent passes for null, gives an empty text.
QString TfrmQuestion::GetStatusText(int value)
{
    switch (value) {
    case 0:
        return QStringLiteral("未上传");
    case 1:
        return QStringLiteral("未回复");
    case 2:
        return QStringLiteral("已回复");
    case 3:
        return QStringLiteral("已读");
    default:
        return QString();
    }
}

void TfrmQuestion::ShowQuestionContent()
{
    if (ads.recordCount() < 1 || ads.recNo() < 0)
        return;
    const auto f = [this](const char *name) { return ads.field(QLatin1String(name)); };
    TfrmQuestionContent content(this);
    TQuesStru &q = content.FStruQ;
    q.Subject = f("TeacherName").asString();
    q.AskTime = f("AskDate").asDateTime();
    q.AskContent = f("Ask").asString();
    // Both attachment paths are resolved against the program folder; the dialog shows an
    // attachment only when its path is an existing file.
    q.AskAttach = base::programPath(f("AskAttach").asString());
    q.Status = GetStatusText(f("quesStatus").isNull() ? -99 : f("quesStatus").asInteger());
    q.AnswerTime = f("AnswerDate").asDateTime();
    q.AnswerContent = f("Answer").asString();
    q.AnswerAttach = base::programPath(f("ReplyAttach").asString());
    content.exec();
}

void TfrmQuestion::OndblClick(QObject *)
{
    ShowQuestionContent();
    // The status is checked after the modal dialog closes. Only status 2 changes, to 3, so opening
    // a question again or opening an unanswered one changes nothing.
    if (ads.recNo() < 0 || ads.field(QStringLiteral("quesStatus")).asInteger() != 2)
        return;
    QString error;
    if (!ads.setCurrentValue(QStringLiteral("quesStatus"), 3, &error))
        throw std::runtime_error(error.toStdString());
    // requery is followed by moveTo so that the grid keeps the row that was opened selected.
    const int row = ads.recNo();
    ads.requery();
    ads.moveTo(row);
    FFraData->RefreshData();
    // The main window is told to recount, with STTeacherReply as the message argument.
    win::postMessage(g_MainHandle, WM_REFRESHUNCOMPLETE, STTeacherReply);
}
