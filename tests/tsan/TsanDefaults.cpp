// ThreadSanitizer's settings for every test program of a CORVELLO_TSAN build; TSAN_OPTIONS
// given in the environment still override them.

extern "C" const char *__tsan_default_options()
{
    // Qt and the C library are not instrumented: the accesses their own code makes (through
    // their own, invisible locks) are not checked, only ours. The FTP test server is a child
    // process that QProcess starts from a program with threads. A longer history keeps the
    // stacks of both accesses, which the suppressions match.
    return "ignore_noninstrumented_modules=1 die_after_fork=0 history_size=7 suppressions=" CORVELLO_TSAN_SUPPRESSIONS;
}
