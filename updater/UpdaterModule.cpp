// The updater grows here; the target exists so the dependency graph is fixed.
namespace updater {
int moduleVersion() { return 1; }
} // namespace updater
