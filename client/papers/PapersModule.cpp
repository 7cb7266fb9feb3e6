// The papers subsystem grows here; the target exists so the dependency graph is fixed.
namespace papers {
int moduleVersion()
{
    return 1;
}
} // namespace papers
