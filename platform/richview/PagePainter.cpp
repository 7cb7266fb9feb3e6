/*
 * Lays the document out once at the paper's content width, keeps the page tops that
 * Layout::paginate returns, and paints any page by scaling the whole paper onto a target
 * rectangle. The constructor builds the layout and the page tops. pageTop and pageBottom turn a
 * page number into a band of layout y. paintPage clips the layout to that band, shifts the band to
 * sit below the top margin, and scales the paper into the target. pageImage and both print
 * overloads draw through paintPage, which passes the control-image function into each paint.
 */
#include "platform/richview/PagePainter.h"

#include <QPainter>
#include <QPrinter>

#include <algorithm>

namespace rv {

// Delegates with an empty Progress, so nothing is reported.
PagePainter::PagePainter(const Document &doc, const QSize &pageSize, const QMargins &margins)
    : PagePainter(doc, pageSize, margins, Progress())
{
}

PagePainter::PagePainter(
    const Document &doc, const QSize &pageSize, const QMargins &margins, const Progress &formatting)
    : m_doc(doc), m_pageSize(pageSize.expandedTo(QSize(1, 1))), m_margins(margins)
{
    // Pagination is one call, so every report comes after the fact: for three pages this gives
    // Starting 0, InProgress 1, 2, 3, then Finished 3.
    if (formatting)
        formatting(Step::Starting, 0);
    // Clamped to 1 so margins wider than the paper still give a usable layout.
    const int contentWidth = std::max(1, m_pageSize.width() - margins.left() - margins.right());
    const int contentHeight = std::max(1, m_pageSize.height() - margins.top() - margins.bottom());
    // The layout gets no margins of its own; paintPage applies the page margins as a translation
    // instead.
    m_layout = std::make_unique<Layout>(doc, contentWidth);
    m_tops = m_layout->paginate(contentHeight);
    if (formatting) {
        for (int n = 1; n <= pageCount(); ++n)
            formatting(Step::InProgress, n);
        formatting(Step::Finished, pageCount());
    }
}

PagePainter::~PagePainter() = default;

QSize PagePainter::pageSizeFor(const QPrinter &printer)
{
    return printer.pageLayout().paintRectPixels(96).size();
}

void PagePainter::setControlImage(std::function<QImage(QWidget *)> controlImage)
{
    m_controlImage = std::move(controlImage);
}

int PagePainter::pageCount() const
{
    return int(m_tops.size());
}

int PagePainter::pageTop(int n) const
{
    return n >= 0 && n < pageCount() ? m_tops[size_t(n)] : 0;
}

int PagePainter::pageBottom(int n) const
{
    if (n < 0 || n >= pageCount())
        return 0;
    // The same content height the constructor paginated with.
    const int contentHeight = std::max(1, m_pageSize.height() - m_margins.top() - m_margins.bottom());
    const int next = n + 1 < pageCount() ? m_tops[size_t(n + 1)] : m_layout->height();
    // The band ends at the next page's top (or the layout's end) but never more than one content
    // height below its own top; with tops {0, 900} and content height 1000, page 0 ends at 900.
    return std::min(next, m_tops[size_t(n)] + contentHeight);
}

void PagePainter::paintPage(QPainter &painter, int n, const QRectF &target) const
{
    if (n < 0 || n >= pageCount())
        return;
    // One scale for both axes keeps the paper's shape: paper 816x1056 into 408x600 gives min(0.5,
    // 0.568) = 0.5.
    const qreal scale = std::min(target.width() / m_pageSize.width(), target.height() / m_pageSize.height());
    const int top = pageTop(n);
    const QRect clip(0, top, m_layout->width(), std::max(0, pageBottom(n) - top));
    painter.save();
    painter.translate(target.topLeft());
    painter.scale(scale, scale);
    // Applied after scaling, so margins and the page top are in layout pixels; layout y `top`
    // lands just under the top margin.
    painter.translate(m_margins.left(), m_margins.top() - top);
    // IntersectClip keeps any clip the caller already set on the painter.
    painter.setClipRect(clip, Qt::IntersectClip);
    PaintOptions opt;
    opt.paintControls = true;
    opt.paintSelection = false;
    opt.controlImage = m_controlImage;
    m_layout->paint(painter, clip, opt);
    painter.restore();
}

QImage PagePainter::pageImage(int n, const QSize &size) const
{
    // Filled white first because paintPage leaves the margins and any empty band unpainted.
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    paintPage(p, n, QRectF(QPointF(0, 0), QSizeF(size)));
    return img;
}

bool PagePainter::print(QPrinter &printer, int first, int last) const
{
    // A negative last, or one past the end, means the last page.
    if (last < 0 || last >= pageCount())
        last = pageCount() - 1;
    first = std::max(0, first);
    if (first > last)
        return false;
    QPainter p;
    if (!p.begin(&printer))
        return false;
    // The printer's paint rectangle in device pixels, so paintPage's scale turns 96-per-inch
    // layout pixels into printer dots.
    const QRectF target(QPointF(0, 0), printer.pageLayout().paintRectPixels(printer.resolution()).size());
    for (int n = first; n <= last; ++n) {
        // begin() has already opened the first sheet; each further page needs newPage.
        if (n > first && !printer.newPage())
            return false;
        paintPage(p, n, target);
    }
    return p.end();
}

bool PagePainter::print(QPrinter &printer, const PrintOptions &options) const
{
    int first = std::max(0, options.first);
    int last = options.last < 0 || options.last >= pageCount() ? pageCount() - 1 : options.last;
    if (first > last)
        return false;
    const int copies = std::max(1, options.copies);
    // For pages 0..1 and two copies, collating gives 0, 1, 0, 1 and not collating gives 0, 0, 1,
    // 1.
    std::vector<int> order;
    if (options.collate) {
        for (int c = 0; c < copies; ++c)
            for (int n = first; n <= last; ++n)
                order.push_back(n);
    } else {
        for (int n = first; n <= last; ++n)
            order.insert(order.end(), size_t(copies), n);
    }
    // The copies are already in the order list, so the printer must not multiply them again.
    printer.setCopyCount(1);
    if (!options.title.isEmpty())
        printer.setDocName(options.title);
    QPainter p;
    if (!p.begin(&printer))
        return false;
    if (options.progress)
        options.progress(Step::Starting, 0);
    const QRectF target(QPointF(0, 0), printer.pageLayout().paintRectPixels(printer.resolution()).size());
    for (size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && !printer.newPage())
            return false;
        paintPage(p, order[i], target);
        if (options.progress)
            options.progress(Step::InProgress, order[i] + 1);
    }
    if (!p.end())
        return false;
    if (options.progress)
        options.progress(Step::Finished, int(order.size()));
    return true;
}

} // namespace rv
