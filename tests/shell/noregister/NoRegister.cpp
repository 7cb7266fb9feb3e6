// Exports one C-linkage function that takes no arguments and always returns zero.
extern "C" int NotARegistrationEntry()
{
    return 0;
}
