#include "platform/richview/PagePainter.h"

#include <QPainter>
#include <QPrinter>

#include <algorithm>

namespace rv {

PagePainter::PagePainter(const Document &doc, const QSize &pageSize, const QMargins &margins)
    : m_doc(doc), m_pageSize(pageSize.expandedTo(QSize(1, 1))), m_margins(margins)
{
    const int contentWidth = std::max(1, m_pageSize.width() - margins.left() - margins.right());
    const int contentHeight = std::max(1, m_pageSize.height() - margins.top() - margins.bottom());
    m_layout = std::make_unique<Layout>(doc, contentWidth);
    m_tops = m_layout->paginate(contentHeight);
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

int PagePainter::pageCount() const { return int(m_tops.size()); }

int PagePainter::pageTop(int n) const
{
    return n >= 0 && n < pageCount() ? m_tops[size_t(n)] : 0;
}

int PagePainter::pageBottom(int n) const
{
    if (n < 0 || n >= pageCount())
        return 0;
    const int contentHeight = std::max(1, m_pageSize.height() - m_margins.top() - m_margins.bottom());
    const int next = n + 1 < pageCount() ? m_tops[size_t(n + 1)] : m_layout->height();
    return std::min(next, m_tops[size_t(n)] + contentHeight);
}

void PagePainter::paintPage(QPainter &painter, int n, const QRectF &target) const
{
    if (n < 0 || n >= pageCount())
        return;
    const qreal scale = std::min(target.width() / m_pageSize.width(), target.height() / m_pageSize.height());
    const int top = pageTop(n);
    const QRect clip(0, top, m_layout->width(), std::max(0, pageBottom(n) - top));
    painter.save();
    painter.translate(target.topLeft());
    painter.scale(scale, scale);
    painter.translate(m_margins.left(), m_margins.top() - top);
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
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    paintPage(p, n, QRectF(QPointF(0, 0), QSizeF(size)));
    return img;
}

bool PagePainter::print(QPrinter &printer, int first, int last) const
{
    if (last < 0 || last >= pageCount())
        last = pageCount() - 1;
    first = std::max(0, first);
    if (first > last)
        return false;
    QPainter p;
    if (!p.begin(&printer))
        return false;
    const QRectF target(QPointF(0, 0), printer.pageLayout().paintRectPixels(printer.resolution()).size());
    for (int n = first; n <= last; ++n) {
        if (n > first && !printer.newPage())
            return false;
        paintPage(p, n, target);
    }
    return p.end();
}

} // namespace rv
