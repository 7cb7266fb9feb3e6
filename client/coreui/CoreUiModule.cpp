// Widgets-side routines of the client core grow here.
namespace coreui {
int moduleVersion() { return 1; }
} // namespace coreui
