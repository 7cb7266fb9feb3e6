#pragma once

// The weekly wrong-question collection of a first-format attempt: one compressed XML file per
// student, subject and week (Friday to Thursday) under "csw\<user>\<subject>\WeekErrorList",
// with copies of the pictures and media its questions use, an answer file beside it and a
// row in WeekErrorQes. Each committed attempt appends its wrong questions.

#include "client/papermodel/DecideScores.h"
#include "client/papermodel/IntSet.h"
#include "client/papermodel/PendingAttempt.h"
#include "platform/win/Messages.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace pugi {
class xml_document;
class xml_node;
} // namespace pugi

// The Friday-to-Thursday week that holds a day.
struct TWeekSpan {
    QDate start;
    QDate end;
};
TWeekSpan WeekOf(const QDate &day);

// What the collection takes of the window that committed: the student whose weeks they are,
// the paper's publish date, which the weekly file keeps, the window a failure box belongs to,
// and the committed attempt, whose save stores the table row when another program's lock or a
// full disk keeps it from being written now.
struct TWeekOwner {
    QString userId;
    QString publishDate;
    win::Handle window = 0;
    TAttemptRows *attempt = nullptr;
};

class TWeekErrorList {
public:
    TWeekErrorList(int ASubject, const TWeekOwner &owner, const TIntSet &errorList);
    virtual ~TWeekErrorList();

    bool BuildWeekErrorFile(const QString &AFileName, const QByteArray &xmlFileStream, const TPapersAnswer &UserAnswer,
        const TPapersAnswer &StdAnswer);
    // False when there is no weekly file name; otherwise the full name.
    bool ExitstWeekFile(QString &WeekFileName) const;

    // Prefixes every picture, sound and flash file name of the paper with attchFlag.
    void UpdateResourceFileName(const QByteArray &xmlFileStream, QByteArray &outStream, const QString &attchFlag);
    QString MyMatchEvaluator(const QString &match) const;

    QString weekPathName() const { return FWeekPathName; }
    QString weekFileName() const { return FWeekFileName; }
    QString fullWeekFileName() const { return FFullWeekFileName; }
    QString weekFolder() const;
    // The name WeekErrorQes stores, relative to the program folder.
    QString storedName() const;
    QString answerFileName() const;

protected:
    virtual void MakeWeekFileName();
    virtual void BuildWeekAnswerFile();
    // What every build starts with: the week folder made and the weekly document read, or
    // begun (a damaged one is kept aside first), returning its root; the paper with its
    // resource names prefixed by Fattach, returning its root element. Both throw when a file
    // cannot be made or read.
    pugi::xml_node OpenWeekDocument(pugi::xml_document &week);
    pugi::xml_node LoadRenamedPaper(const QByteArray &xmlFileStream, pugi::xml_document &paper);
    // The files that make up the weekly file. When it no longer loads they are all renamed
    // aside and logged, so the week starts anew without losing what it held.
    virtual QStringList weekFiles() const;
    void KeepDamagedWeekAside();
    // The week folder, the table row, the copied resources: what every build ends with.
    void FinishBuild(const QString &AFileName);
    // Every text and attribute value below node without what XML 1.0 cannot carry (an older
    // stored answer may hold a control character), so that every file written loads.
    static void DropNonXmlText(pugi::xml_node node);

    QString Fattach;
    int FSubject = 0;
    QDateTime FCurErrorTime;
    QString FWeekFileName;
    QString FWeekPathName;
    QString FFullWeekFileName;
    TIntSet FErrorSet;
    TWeekOwner FOwner;
    // "2" for the second format: the file and stored names end in it.
    QString FNameSuffix;
};
