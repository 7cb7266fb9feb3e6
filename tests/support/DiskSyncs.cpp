/*
 * Records the writes and syncs SQLite makes while a DiskSyncs lives, through a wrapper VFS that
 * forwards every call to the default VFS found at first use. The constructor makes the wrapper the
 * default, so connections opened after it go through it. The destructor makes the saved VFS the
 * default again and clears the record. All records and switches sit in one process-wide State
 * behind a mutex, since SQLite may call from any thread. A test sets a probe with watch(), runs
 * its step, and asks logSyncedBeforeStep; failSyncs makes syncs fail instead.
 */
#include "tests/support/DiskSyncs.h"

#include <cstring>
#include <mutex>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace testing_support {

namespace {

struct Event {
    bool sync; // else a write
    std::string file;
    // The probe's answer when the event happened: true while the watched step had not yet taken
    // place.
    bool stepToCome;
};

struct State {
    std::mutex lock;
    bool active = false;
    bool failSyncs = false;
    // Called on every write and sync; with no probe, every event counts as before the step.
    std::function<bool()> stepToCome;
    std::vector<Event> events;
};

State &state()
{
    static State s;
    return s;
}

// Returns what the shim should answer for a sync, after noting it.
bool note(bool sync, const char *file)
{
    State &s = state();
    std::function<bool()> probe;
    {
        std::lock_guard<std::mutex> lock(s.lock);
        // While inactive, every sync passes and nothing is noted.
        if (!s.active)
            return true;
        // The probe is copied and then called outside the lock, so it may take time or touch the
        // database without blocking other threads' notes.
        probe = s.stepToCome;
    }
    const bool toCome = probe ? probe() : true;
    std::lock_guard<std::mutex> lock(s.lock);
    // A failed sync is not recorded, so it never counts in logSyncedBeforeStep.
    if (sync && s.failSyncs)
        return false;
    s.events.push_back({sync, file ? file : "", toCome});
    return true;
}

bool isLog(const std::string &file)
{
    // Write-ahead log files end in "-wal"; the name must be longer than the suffix.
    return file.size() > 4 && file.compare(file.size() - 4, 4, "-wal") == 0;
}

// The VFS that was default at first use; every shim method forwards to it.
sqlite3_vfs *g_real = nullptr;

// SQLite allocates szOsFile bytes for each open file: this header first, then the real VFS's file
// object right after it.
struct ShimFile {
    sqlite3_file base;
    sqlite3_file *real;
    const char *name; // SQLite keeps it valid until the file is closed
};

sqlite3_file *real(sqlite3_file *f)
{
    return reinterpret_cast<ShimFile *>(f)->real;
}

int shimClose(sqlite3_file *f)
{
    return real(f)->pMethods->xClose(real(f));
}
int shimRead(sqlite3_file *f, void *p, int n, sqlite3_int64 o)
{
    return real(f)->pMethods->xRead(real(f), p, n, o);
}
int shimWrite(sqlite3_file *f, const void *p, int n, sqlite3_int64 o)
{
    // Noted before forwarding, so a write is recorded even if the real write then fails.
    note(false, reinterpret_cast<ShimFile *>(f)->name);
    return real(f)->pMethods->xWrite(real(f), p, n, o);
}
int shimTruncate(sqlite3_file *f, sqlite3_int64 size)
{
    return real(f)->pMethods->xTruncate(real(f), size);
}
int shimSync(sqlite3_file *f, int flags)
{
    // The failure code is returned without calling the real sync.
    if (!note(true, reinterpret_cast<ShimFile *>(f)->name))
        return SQLITE_IOERR_FSYNC;
    return real(f)->pMethods->xSync(real(f), flags);
}
int shimFileSize(sqlite3_file *f, sqlite3_int64 *size)
{
    return real(f)->pMethods->xFileSize(real(f), size);
}
int shimLock(sqlite3_file *f, int level)
{
    return real(f)->pMethods->xLock(real(f), level);
}
int shimUnlock(sqlite3_file *f, int level)
{
    return real(f)->pMethods->xUnlock(real(f), level);
}
int shimCheckReservedLock(sqlite3_file *f, int *out)
{
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int shimFileControl(sqlite3_file *f, int op, void *arg)
{
    return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int shimSectorSize(sqlite3_file *f)
{
    return real(f)->pMethods->xSectorSize(real(f));
}
int shimDeviceCharacteristics(sqlite3_file *f)
{
    return real(f)->pMethods->xDeviceCharacteristics(real(f));
}
int shimShmMap(sqlite3_file *f, int region, int size, int extend, void volatile **p)
{
    return real(f)->pMethods->xShmMap(real(f), region, size, extend, p);
}
int shimShmLock(sqlite3_file *f, int offset, int n, int flags)
{
    return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void shimShmBarrier(sqlite3_file *f)
{
    real(f)->pMethods->xShmBarrier(real(f));
}
int shimShmUnmap(sqlite3_file *f, int deleteFlag)
{
    return real(f)->pMethods->xShmUnmap(real(f), deleteFlag);
}
int shimFetch(sqlite3_file *f, sqlite3_int64 o, int n, void **p)
{
    return real(f)->pMethods->xFetch(real(f), o, n, p);
}
int shimUnfetch(sqlite3_file *f, sqlite3_int64 o, void *p)
{
    return real(f)->pMethods->xUnfetch(real(f), o, p);
}

// Version 3 includes the shared-memory and memory-map methods, each forwarded.
const sqlite3_io_methods kMethods = {3, shimClose, shimRead, shimWrite, shimTruncate, shimSync, shimFileSize, shimLock,
    shimUnlock, shimCheckReservedLock, shimFileControl, shimSectorSize, shimDeviceCharacteristics, shimShmMap,
    shimShmLock, shimShmBarrier, shimShmUnmap, shimFetch, shimUnfetch};

int shimOpen(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    auto *f = reinterpret_cast<ShimFile *>(file);
    // The real file object lives right after this header in the same block.
    f->real = reinterpret_cast<sqlite3_file *>(f + 1);
    f->name = name;
    std::memset(f->real, 0, size_t(g_real->szOsFile));
    const int rc = g_real->xOpen(g_real, name, f->real, flags, outFlags);
    // SQLite closes what was opened, failed or not, by the methods it finds here.
    file->pMethods = f->real->pMethods ? &kMethods : nullptr;
    return rc;
}
int shimDelete(sqlite3_vfs *, const char *name, int syncDir)
{
    return g_real->xDelete(g_real, name, syncDir);
}
int shimAccess(sqlite3_vfs *, const char *name, int flags, int *out)
{
    return g_real->xAccess(g_real, name, flags, out);
}
int shimFullPathname(sqlite3_vfs *, const char *name, int n, char *out)
{
    return g_real->xFullPathname(g_real, name, n, out);
}
void *shimDlOpen(sqlite3_vfs *, const char *name)
{
    return g_real->xDlOpen(g_real, name);
}
void shimDlError(sqlite3_vfs *, int n, char *out)
{
    g_real->xDlError(g_real, n, out);
}
void (*shimDlSym(sqlite3_vfs *, void *handle, const char *symbol))(void)
{
    return g_real->xDlSym(g_real, handle, symbol);
}
void shimDlClose(sqlite3_vfs *, void *handle)
{
    g_real->xDlClose(g_real, handle);
}
int shimRandomness(sqlite3_vfs *, int n, char *out)
{
    return g_real->xRandomness(g_real, n, out);
}
int shimSleep(sqlite3_vfs *, int us)
{
    return g_real->xSleep(g_real, us);
}
int shimCurrentTime(sqlite3_vfs *, double *out)
{
    return g_real->xCurrentTime(g_real, out);
}
int shimGetLastError(sqlite3_vfs *, int n, char *out)
{
    return g_real->xGetLastError(g_real, n, out);
}
int shimCurrentTimeInt64(sqlite3_vfs *, sqlite3_int64 *out)
{
    return g_real->xCurrentTimeInt64(g_real, out);
}

// Lives for the process: connections opened through it may outlive the recorder.
sqlite3_vfs *shimVfs()
{
    // Built once through static initialization. Version 2 ends at xCurrentTimeInt64, so the
    // system-call hooks of later versions stay unset.
    static sqlite3_vfs vfs = [] {
        sqlite3_initialize();
        g_real = sqlite3_vfs_find(nullptr);
        sqlite3_vfs v {};
        v.iVersion = 2;
        // Room for the header plus the real file object.
        v.szOsFile = int(sizeof(ShimFile)) + g_real->szOsFile;
        v.mxPathname = g_real->mxPathname;
        v.zName = "disksyncs";
        v.xOpen = shimOpen;
        v.xDelete = shimDelete;
        v.xAccess = shimAccess;
        v.xFullPathname = shimFullPathname;
        v.xDlOpen = shimDlOpen;
        v.xDlError = shimDlError;
        v.xDlSym = shimDlSym;
        v.xDlClose = shimDlClose;
        v.xRandomness = shimRandomness;
        v.xSleep = shimSleep;
        v.xCurrentTime = shimCurrentTime;
        v.xGetLastError = shimGetLastError;
        v.xCurrentTimeInt64 = shimCurrentTimeInt64;
        return v;
    }();
    return &vfs;
}

} // namespace

DiskSyncs::DiskSyncs()
{
    sqlite3_vfs *vfs = shimVfs();
    State &s = state();
    {
        std::lock_guard<std::mutex> lock(s.lock);
        // Set before registering, so the first calls through the wrapper are already noted.
        s.active = true;
    }
    // The second argument makes the wrapper the default VFS.
    sqlite3_vfs_register(vfs, 1);
}

DiskSyncs::~DiskSyncs()
{
    // Connections still open keep using the wrapper, which then forwards without noting.
    sqlite3_vfs_register(g_real, 1);
    State &s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    s.active = false;
    s.failSyncs = false;
    s.stepToCome = nullptr;
    s.events.clear();
}

void DiskSyncs::watch(std::function<bool()> stepToCome)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    s.stepToCome = std::move(stepToCome);
    // Starting a watch forgets earlier events.
    s.events.clear();
}

void DiskSyncs::failSyncs(bool fail)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    s.failSyncs = fail;
}

bool DiskSyncs::logSyncedBeforeStep() const
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    const std::vector<Event> &e = s.events;
    std::size_t last = e.size();
    // Finds the last write to a log file made while the step was still to come.
    for (std::size_t i = 0; i < e.size(); ++i) {
        if (!e[i].sync && e[i].stepToCome && isLog(e[i].file))
            last = i;
    }
    if (last == e.size())
        return false;
    // Then looks for a later sync of that same file, also before the step. A write to the log and
    // a sync, both to come, give true; if the sync only comes after the probe turns false, the
    // result is false.
    for (std::size_t i = last + 1; i < e.size(); ++i) {
        if (e[i].sync && e[i].stepToCome && e[i].file == e[last].file)
            return true;
    }
    return false;
}

} // namespace testing_support
