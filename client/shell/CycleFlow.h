#pragma once

#include "client/shell/MainFormSeams.h"

// Badge counts from the local database: TUnCompleteStatistics on the data module's con1.
class UnCompleteCounter final : public IUnCompleteCounter {
public:
    std::optional<int> count(TSynType kind, const QDateTime &from, const QDateTime &to, QString *error) override;
};

// Puts the synchronisation cycles into the main window: its cycle timers start the download
// and upload threads, and the badges count unopened items in the local database. Call it
// before the main window is built.
void installCycleFlow();
