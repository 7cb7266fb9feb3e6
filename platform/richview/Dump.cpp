/*
 * Renders a document's item list as text, one line per item, with each table cell's document
 * dumped below its table line and indented further. line() writes the fields every item has, then
 * appends extras picked by the first matching dynamic_cast. dumpInto walks the items and recurses
 * into each cell. dumpItem and dumpItems are the entry points.
 */
#include "platform/richview/Dump.h"

namespace rv {

namespace {

// Each character is examined once: a backslash is doubled so that an escaped quote stays
// unambiguous. For example, a'b\c becomes 'a\'b\\c'.
QString quoted(const QString &s)
{
    QString out;
    out.reserve(s.size() + 2);
    out += QLatin1Char('\'');
    for (QChar c : s) {
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\'':
            out += QStringLiteral("\\'");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        default:
            out += c;
        }
    }
    out += QLatin1Char('\'');
    return out;
}

const char *kindName(ItemKind k)
{
    switch (k) {
    case ItemKind::Text:
        return "text";
    case ItemKind::Tab:
        return "tab";
    case ItemKind::Picture:
        return "picture";
    case ItemKind::Control:
        return "control";
    case ItemKind::Break:
        return "break";
    case ItemKind::Table:
        return "table";
    }
    // Reached only when k holds a value outside the listed kinds.
    return "?";
}

QString vAlignText(const Item &it)
{
    switch (it.vAlign) {
    case VAlign::Baseline:
        // The baseline case adds nothing, so the usual item line carries no alignment word.
        return {};
    case VAlign::AbsMiddle:
        return QStringLiteral(" mid");
    case VAlign::AbsTop:
        return QStringLiteral(" top");
    case VAlign::AbsBottom:
        return QStringLiteral(" bottom");
    }
    return {};
}

void dumpInto(const Document &doc, const QString &indent, QString &out);

QString line(const Document &doc, int i)
{
    const Item &it = doc.item(i);
    // Any paraStart other than Paragraph or Line prints '-'.
    const char start = it.paraStart == ParaStart::Paragraph ? 'P' : it.paraStart == ParaStart::Line ? 'L' : '-';
    // The last arg() fills %6 to %8 in one pass, so a '%' inside tag, name or text is never read
    // as a placeholder by a later arg().
    QString s = QStringLiteral("%1 %2 s%3 %4p%5 tag=%6 name=%7 %8")
                    .arg(i)
                    .arg(QLatin1String(kindName(it.kind())))
                    .arg(it.styleNo)
                    .arg(QLatin1Char(start))
                    .arg(it.paraNo)
                    .arg(it.tag, it.name, quoted(it.text));
    // Items that match none of the casts, such as plain text, get no extra part.
    if (const auto *p = dynamic_cast<const PictureItem *>(&it)) {
        const QSize size = p->displaySize();
        s += QStringLiteral(" %1x%2").arg(size.width()).arg(size.height());
        if (p->floatSide == FloatSide::Left)
            s += QStringLiteral(" float=left");
        else if (p->floatSide == FloatSide::Right)
            s += QStringLiteral(" float=right");
        if (p->transparent)
            s += QStringLiteral(" transparent");
        s += vAlignText(it);
    } else if (const auto *c = dynamic_cast<const ControlItem *>(&it)) {
        const QSize size = c->displaySize();
        s += QStringLiteral(" %1x%2").arg(size.width()).arg(size.height());
        // A control item without a widget prints "none" where the class and object name would go.
        if (QWidget *w = c->widget())
            s += QStringLiteral(" %1 %2").arg(QLatin1String(w->metaObject()->className()), quoted(w->objectName()));
        else
            s += QStringLiteral(" none");
        s += vAlignText(it);
    } else if (const auto *b = dynamic_cast<const BreakItem *>(&it)) {
        // Any line style other than Dotted or Dashed prints as solid.
        const char *style = b->lineStyle == LineStyle::Dotted ? "dotted"
            : b->lineStyle == LineStyle::Dashed               ? "dashed"
                                                              : "solid";
        // QColor::name() gives the #rrggbb form.
        s += QStringLiteral(" %1px %2 %3").arg(b->width).arg(b->color.name(), QLatin1String(style));
    } else if (const auto *t = dynamic_cast<const TableItem *>(&it)) {
        s += QStringLiteral(" %1x%2").arg(t->rowCount()).arg(t->colCount());
    } else if (const auto *tab = dynamic_cast<const TabItem *>(&it)) {
        s += QStringLiteral(" t%1").arg(tab->textStyleNo);
    }
    return s;
}

void dumpInto(const Document &doc, const QString &indent, QString &out)
{
    for (int i = 0; i < doc.itemCount(); ++i) {
        out += indent + line(doc, i) + QLatin1Char('\n');
        // itemTable() yields nullptr for items that are not tables, so only tables descend into
        // cells.
        if (const auto *t = doc.itemTable(i)) {
            for (int r = 0; r < t->rowCount(); ++r)
                for (int c = 0; c < t->colCount(); ++c) {
                    out += indent + QStringLiteral("  [%1,%2]\n").arg(r).arg(c);
                    // Cell items get four more blanks than the enclosing level. For example, a
                    // cell of a top-level table shows "  [0,1]" and then its own items indented by
                    // four blanks.
                    dumpInto(t->cell(r, c).doc(), indent + QStringLiteral("    "), out);
                }
        }
    }
}

} // namespace

QString dumpItem(const Document &doc, int i)
{
    // An invalid number returns an empty string, so item() is never called against its
    // valid-number precondition.
    return doc.validItem(i) ? line(doc, i) : QString();
}

QString dumpItems(const Document &doc)
{
    QString out;
    dumpInto(doc, QString(), out);
    return out;
}

} // namespace rv
