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
#include <QList>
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

    // True once the files and the row are in place. False when the disk refused a file: what
    // was there stays whole, and WriteLeft tries the rest again. Throws on anything else.
    bool BuildWeekErrorFile(const QString &AFileName, const QByteArray &xmlFileStream, const TPapersAnswer &UserAnswer,
        const TPapersAnswer &StdAnswer);
    // Writes what a build could not (the same bytes), then the resources and the row; as
    // BuildWeekErrorFile.
    bool WriteLeft();
    // The row goes with the attempt (FOwner.attempt) rather than on its own: its save follows.
    void joinRowToAttempt() { m_joinRow = true; }
    // Whether a build is waiting for WriteLeft, and why the disk refused it.
    bool hasLeft() const { return !m_left.isEmpty() || !m_finished; }
    QString leftBecause() const { return m_leftBecause; }
    // The disk was full or failing: the same write may succeed once there is room.
    bool diskRefused() const { return m_diskRefused; }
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
    // The answer file of a week document: each question's answers under its number.
    static QByteArray WeekAnswerBytes(const pugi::xml_document &week);
    // What a build writes: each file's bytes, written whole in turn, then the resources and
    // the row.
    void AddWrite(const QString &path, const QByteArray &bytes);
    bool WriteAll(const QString &AFileName);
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
    // The copied resources and the table row: what every build ends with.
    void FinishBuild();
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

private:
    struct Write {
        QString path;
        QByteArray bytes;
    };
    QList<Write> m_left; // not yet written
    QString m_paperFolder; // the resources the files name
    bool m_finished = true;
    bool m_diskRefused = false;
    bool m_joinRow = false;
    QString m_leftBecause;
};
