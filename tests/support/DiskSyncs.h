#pragma once

#include <QString>

#include <functional>

namespace testing_support {

// Stands between SQLite and the disk for the databases opened while it lives (it is SQLite's
// default file system meanwhile) and keeps, in order, the writes and syncs that reach their
// files, each with whether the step that must wait for the disk (an acknowledgment sent, a
// file deleted) was still to come then. One lives at a time.
class DiskSyncs {
public:
    DiskSyncs();
    ~DiskSyncs();
    DiskSyncs(const DiskSyncs &) = delete;
    DiskSyncs &operator=(const DiskSyncs &) = delete;

    // Asked at every write and sync from now on, on the thread that runs the statement:
    // whether the step is still to come. It must not use SQLite. What was recorded before
    // is forgotten.
    void watch(std::function<bool()> stepToCome);
    // From now on every sync fails, as on a disk that lost the data; a failed sync is not
    // recorded.
    void failSyncs(bool fail);
    // Whether a write-ahead log was written while the step was to come, and synced after its
    // last such write, still before the step.
    bool logSyncedBeforeStep() const;
};

} // namespace testing_support
