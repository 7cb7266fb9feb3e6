#pragma once

#include "client/review/RecordForm.h"
#include "client/widgets/DataList.h"
#include "client/widgets/ListDataSet.h"

#include <QDateTime>

#include <functional>

class ClickLabel;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;

// The grid of the student's questions.
class TfraQuestionDataList : public TfraDataList {
    Q_OBJECT
public:
    using TfraDataList::TfraDataList;

protected:
    QVector<ListColumn> columnList() const override;
};

// Questions to teachers: asking a question about a subject with an optional picture, and
// browsing the questions asked so far with their replies.
class TfrmQuestion : public RecordForm {
    Q_OBJECT
public:
    explicit TfrmQuestion(QWidget *owner = nullptr);
    ~TfrmQuestion() override;

    void LoadSubjects();
    void lblMyQesClick();
    void lblMyAskClick();
    void LoadDataFrame();
    void RefreshData();
    // Submits the question; true when it was stored.
    bool RzBmpButton2Click();
    void btnSelectClick();
    void btnPreviewClick();
    void btDeleteClick();
    void OndblClick(QObject *sender);
    void ShowQuestionContent();
    static QString GetStatusText(int value);

    // The refusal of a question, or an empty text when it may be submitted.
    static QString checkQuestion(const QString &userId, int subjectIndex, const QString &text);
    // Copies the picture into the program folder under a name of our own; the relative
    // path, or an empty text with *error set to what to tell the student.
    static QString storeAskPicture(
        const QString &picture, const QString &platformUserId, const QDateTime &now, QString *error);
    // Starts an upload cycle at once; the review flow puts in the main window's upload timer
    // handler, and none is set until then.
    static std::function<void()> &uploadStarter();
    // The picture dialog; tests answer it.
    static std::function<QString(QWidget *owner)> &pictureChooser();

    QLabel *lblMyQes;
    QLabel *lblMyAsk;
    QStackedWidget *PageControl1;
    QWidget *TabSheet1;
    QWidget *TabSheet2;
    QComboBox *cbbSubject;
    QPlainTextEdit *memContent;
    QLineEdit *edtPic;
    ClickLabel *lblSearch;
    ClickLabel *Label2;
    ClickLabel *Label1; // submit
    ClickLabel *lab; // delete
    ListDataSet ads;
    TfraDataList *FFraData = nullptr;
    bool Fcommitting = false;

protected:
    void FormShow() override;

private:
    void setTabColours(bool myQuestions);
};
