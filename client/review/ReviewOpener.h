#pragma once

#include "client/papermodel/CswType.h"
#include "client/papermodel/IntSet.h"
#include "client/papermodel/PreviewTypes.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace db {
class Connection;
}

// What a record form hands the paper window when it opens a stored result for review.
struct ReviewOpenRequest {
    TCswShowType kind = cstTestRecord; // the window class the factory makes
    TCswShowType showType = cstTestRecord; // the window's CswShowType
    QString path; // the package, full path
    int column = 0; // becomes g_CurColumn
    QByteArray package;
    std::optional<QByteArray> answers; // the ".ans" file of a first-format record
    double kgScores = 0;
    double zgScores = 0;
    TCswType ct = ctFirst;
    QString testId; // second format only
    int errorQesNo = -1; // the one question a wrong-question review shows
    TIntSet errorChildQesNo; // wrong parts of a composite question
    std::optional<TDuiZhengXiaYao> dzxy; // the base test of a remedy record
};

// Creates the review window, fills its opening fields and shows it modeless; nullptr when no
// window opened. The program uses the paper window factory; tests put in a recorder.
using ReviewOpener = std::function<QWidget *(ReviewOpenRequest &&request, QWidget *owner)>;
ReviewOpener &reviewOpener();

// The lookups of the record forms on a connection.
namespace review {

// The package path of a file id: "Papers" for an all-digit id, else "CswFiles"; empty when
// there is no row.
std::optional<QString> localFileName(db::Connection &conn, const QString &fileId);
// The most recent base test a remedy test answered; empty when there is none.
QString GetBaseTestID(db::Connection &conn, const QString &testid2);
// The base test's wrong question numbers.
TDuiZhengXiaYao LoadErrorQesRec(db::Connection &conn, const QString &BaseTestId);
// The wrong objective parts of a composite question; nullopt when there are none.
std::optional<TIntSet> LoadChildErrorQes(db::Connection &conn, const QString &TestResultID, int ParentId);

} // namespace review
