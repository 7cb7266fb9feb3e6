/*
 * Maps the font names the forms use to the first installed CJK family found: a sans one for most
 * names, and a serif one for the rest.
 */
#include "platform/winui/Fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>

namespace winui {

void installFontSubstitutes()
{
    const QStringList families = QFontDatabase::families();
    // Wanted names are tried in order, and the installed spelling is returned whatever case was
    // asked for.
    auto pick = [&](const QStringList &wanted) {
        for (const QString &w : wanted) {
            for (const QString &f : families) {
                if (f.compare(w, Qt::CaseInsensitive) == 0)
                    return f;
            }
        }
        return QString();
    };
    const QString sans = pick(
        {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC"), QStringLiteral("WenQuanYi Zen Hei")});
    const QString serif = pick({QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Serif SC")});
    // Without a sans family nothing is substituted, even when a serif one exists.
    if (sans.isEmpty())
        return;
    for (const char *name : {"黑体", "微软雅黑", "Microsoft YaHei", "SimHei", "Tahoma", "MS Sans Serif"})
        QFont::insertSubstitution(QString::fromUtf8(name), sans);
    for (const char *name : {"宋体", "SimSun", "新宋体"})
        QFont::insertSubstitution(QString::fromUtf8(name), serif.isEmpty() ? sans : serif);
}

} // namespace winui
