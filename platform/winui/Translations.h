#pragma once

namespace winui {

// Qt's own texts in Chinese, as on the Chinese system the program was made for: standard
// buttons, the file dialog and the calendar's month and weekday names. Call once the
// application exists. False when Qt's Chinese catalogue is not installed.
bool installQtTranslations();

} // namespace winui
