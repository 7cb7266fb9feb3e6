// PulseAudio keeps allocations of its own threads until the process ends; a real player
// starts them, and they are none of ours.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libpulse.so\n";
}
