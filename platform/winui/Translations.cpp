#include "platform/winui/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

namespace winui {

bool installQtTranslations()
{
    // The calendar takes its month and weekday names from the default locale. The program
    // writes and reads its dates and numbers with fixed formats of its own, which no locale
    // changes.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // "qt_zh_CN" gathers the catalogues of every Qt module; "qtbase_zh_CN" alone still
    // covers the widgets' dialogs.
    for (const char *name : {"qt_zh_CN", "qtbase_zh_CN"}) {
        auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
        if (translator->load(QLatin1String(name), folder)) {
            QCoreApplication::installTranslator(translator.release());
            return true;
        }
    }
    return false;
}

} // namespace winui
