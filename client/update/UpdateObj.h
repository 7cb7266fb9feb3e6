#pragma once

#include <QString>

// The start-up update steps of the client, run once while the main window is built: put a
// delivered updater in place, apply pending SQL to the local database, and hand a waiting
// update package to the updater, which ends the client.
class TUpdateObj {
public:
    struct Options {
        QString updaterTitle = QStringLiteral("   升级程序");
        int lookAgain = 11; // further looks for the updater's window
        int lookWaitMs = 1000; // between two looks
        QString clientExePath; // empty: this program
    };

    TUpdateObj();
    explicit TUpdateObj(const Options &options);

    // The three steps in order; their results are not looked at. Started while an install
    // runs, the client hands over to the updater that installs (which starts the client once
    // it is over) and ends, or waits for the install to end; the statements do not run while
    // an install runs or may still be taken back.
    void execute();

    // "updateReplace.exe" becomes "Update.exe"; the former updater stays beside it under
    // the time as "yyyymmddhhnnss". Returns 0.
    int ReplaceUpdater();
    // Runs "Data\UpdateSql" line by line in one transaction of the data module's con1 and
    // removes the file after the commit. A failure rolls everything back and keeps the file
    // for the next start; a line holding more than one statement, or one that begins or ends
    // a transaction, fails like a failing statement. True when the statements were applied.
    bool UpdateDataBase();
    // With a package waiting: starts the updater (unless its window is there already), waits
    // for its window, hands over this program's path and asks the client to end; without
    // the window it says so and the client runs on. Without one, a package the updater kept
    // for another try ("Tavinor.sky.retry") is put back to be handed over at the next start.
    void StartUpdater();

private:
    // Looks for the updater's window while the install lock is held, as StartUpdater does;
    // true when this client handed over to it.
    bool WaitForInstall();
    // Hands this client's path to the updater's window and asks the client to end; false
    // when no window took it.
    bool handOver();

    Options m_options;
};

// Keeps the calling thread's events flowing for ms milliseconds.
void WaitWithMessages(int ms);
