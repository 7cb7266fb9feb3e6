#pragma once

// The weekly wrong-question collection of a second-format attempt (".xml2" files, with an
// uncompressed copy beside them).

#include "client/papermodel/TestRecords.h"
#include "client/papermodel/WeekErrorList.h"

class TTestBaseObj;

class TWeekErrorList2 : public TWeekErrorList {
public:
    TWeekErrorList2(int ASubject, const TWeekOwner &owner, const AErrorQes &errorList);

    bool BuildWeekErrorFile2(const QString &AFileName, const QByteArray &xmlFileStream, const TTestBaseObj &testObj);

protected:
    void MakeWeekFileName() override;
    // The compressed file and its plain copy.
    QStringList weekFiles() const override;

    AErrorQes FErrorSet;
};
